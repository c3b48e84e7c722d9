import { describe, expect, it } from "vitest";
import type { StockProductRow } from "./api";
import { alerts_threshold, initial_values, product_input } from "./product_form";
import {
  base_code,
  filter_counts,
  filter_rows,
  grouped_number_text,
  held_page,
  list_figures,
  money_pln_text,
  stock_value_of,
} from "./model";
import type { SyncSummary } from "../state/sync_progress";
import { error_text } from "../bridge/call_command";
import { translate } from "../i18n/dictionary";
import { summary_text, sync_interval_minutes, warehouse_sync, type StockSyncSummary, type SyncDeps } from "./sync";

const row = (patch: Partial<StockProductRow>): StockProductRow => ({
  id: 1,
  sku: "SKU",
  ean: null,
  name: "Kubek",
  imageUrl: null,
  unitValue: null,
  currency: "PLN",
  qty: 0,
  minQty: 0,
  effectiveMinQty: 5,
  location: null,
  archived: false,
  placedQty: 0,
  unplacedQty: 0,
  placeCount: 0,
  offerCount: 0,
  low: false,
  out: false,
  ...patch,
});

describe("stock value and texts", () => {
  it.each([
    ["12,5", 2, 25],
    ["12.50", 3, 37.5],
    ["abc", 4, 0],
    [null, 4, 0],
    ["10", -3, 0],
  ])("unit %j × %d = %d", (unit, qty, value) => {
    expect(stock_value_of({ qty, unitValue: unit })).toBe(value);
  });

  it.each([
    [1234.5, "1 234,50 zł"],
    [0, "0,00 zł"],
    [-1234567.891, "\u22121 234 567,89 zł"],
    [999.999, "1 000,00 zł"],
  ])("money %d -> %s", (amount, text) => expect(money_pln_text(amount).replace(/\u00a0/g, " ")).toBe(text));

  it("groups counts", () => {
    expect(grouped_number_text(20000)).toBe("20 000");
    expect(grouped_number_text(12)).toBe("12");
  });
});

describe("the product list", () => {
  const rows = [
    row({ id: 1, sku: "A-1", name: "Kubek biały", low: true, qty: 2, unitValue: "12,5", location: "H1-R01" }),
    row({ id: 2, sku: "B-2", name: "Talerz", out: true, low: true, qty: -3, unitValue: "9" }),
    row({ id: 3, sku: "C-3", name: "Misa", qty: 7, unplacedQty: 7, ean: "5901234123457" }),
    row({ id: 4, sku: "D-4", name: "Stary kubek", archived: true, qty: 40, low: true, unitValue: "100" }),
  ];

  it("counts an archived product only under the archive, never in the figures", () => {
    expect(filter_counts(rows)).toEqual({ all: 3, low: 2, out: 1, unplaced: 1, archived: 1 });
    expect(list_figures(rows)).toEqual({ value: 25, products: 3, units: 9, low: 2, out: 1 });
  });

  it.each([
    ["all", "", [1, 2, 3]],
    ["low", "", [1, 2]],
    ["out", "", [2]],
    ["unplaced", "", [3]],
    ["archived", "", [4]],
    ["all", "  KUBEK ", [1]],
    ["archived", "kubek", [4]],
    ["all", "5901234", [3]],
    ["all", "h1-r01", [1]],
    ["all", "zzz", []],
  ] as const)("filter %s, search %j", (filter, search, ids) => {
    expect(filter_rows(rows, filter, search).map((kept) => kept.id)).toEqual(ids);
  });

  it.each([
    [3, 20, 100, 3],
    [3, 20, 41, 3],
    [3, 20, 25, 2],
    [5, 20, 0, 1],
    [0, 50, 10, 1],
  ])("page %d of size %d over %d rows shows page %d", (page, size, total, shown) => {
    expect(held_page(page, size, total)).toBe(shown);
  });
});

describe("codes", () => {
  it.each([
    ["H1-R01-2", "H1-R01"],
    ["h1-r01-12", "H1-R01"],
    ["H1-R01", null],
    ["H1-R01-", null],
    ["A-2b", null],
  ])("base of %s is %s", (code, base) => expect(base_code(code)).toBe(base));
});

describe("the product form and the alerts", () => {
  it.each([
    [false, "0", 1],
    [true, "0", 0],
    [false, "", 1],
    [false, "12", 12],
    [true, "12", 0],
  ])("alerts off %s with %j saves %d", (off, field, saved) => expect(alerts_threshold(off, field)).toBe(saved));

  it("sends a new product with its start and place, empty texts as null", () => {
    const values = { ...initial_values(null, 5), sku: "K-1", name: "Kubek", initial: "7", place: "H1-R01" };
    expect(product_input(null, values)).toEqual({
      id: null,
      sku: "K-1",
      name: "Kubek",
      ean: null,
      imageUrl: null,
      unitValue: null,
      minQty: 0,
      location: "H1-R01",
      initialQty: 7,
    });
  });

  it("keeps an edited product's picture and sends no start nor place; an empty own threshold saves 1", () => {
    const product = { id: 9, sku: "K", name: "N", imageUrl: "https://x/p.jpg", unitValue: "3,5", minQty: 4, ean: "590" };
    const values = initial_values(product, 5);
    expect(values.mode).toBe("custom");
    expect(values.own).toBe("4");
    const input = product_input(product, { ...values, own: "" });
    expect(input).toMatchObject({
      id: 9,
      imageUrl: "https://x/p.jpg",
      unitValue: "3,5",
      ean: "590",
      minQty: 1,
      location: null,
      initialQty: null,
    });
    expect(product_input(product, { ...values, mode: "off" }).minQty).toBe(-1);
    expect(initial_values({ ...product, minQty: 0 }, 0).own).toBe("5");
  });
});

describe("the warehouse synchronisation", () => {
  const deps = (over: Partial<SyncDeps> = {}): SyncDeps => ({
    orders: [
      async () => {
        throw new Error("allegro down");
      },
      async () => null,
      async () => null,
    ],
    stock_sync: async () => ({ pushed: 3, errors: 0 }),
    now: () => 1000,
    ...over,
  });
  // The summary as the banner words it.
  const shown = (summary: StockSyncSummary) =>
    summary_text(
      summary,
      (key, params) => `${key}:${JSON.stringify(params ?? {})}`,
      (failure) => String((failure as Error).message),
    );

  it("goes on past a failed order fetch, stores the time and reloads", async () => {
    const summaries: unknown[] = [];
    const stored: number[] = [];
    let reloads = 0;
    await warehouse_sync({ current: false }, deps(), {
      running: () => {},
      summary: (summary) => summaries.push(summary && shown(summary)),
      synced_at: (at) => stored.push(at),
      reload: () => {
        reloads += 1;
      },
    });
    expect(summaries.at(-1)).toEqual({ ok: true, title: 'wh_sync_ok:{"n":3}', detail: "", at: 1000 });
    expect(stored).toEqual([1000]);
    expect(reloads).toBe(1);
  });

  it("reports listings with errors and a failed push; a second start while running does nothing", async () => {
    const summaries: SyncSummary[] = [];
    const sinks = {
      running: () => {},
      summary: (summary: StockSyncSummary | null) => {
        if (summary) summaries.push(shown(summary));
      },
      synced_at: () => {},
      reload: () => {},
    };
    await warehouse_sync({ current: false }, deps({ stock_sync: async () => ({ pushed: 1, errors: 2, lastError: "HTTP 500" }) }), sinks);
    expect(summaries.at(-1)).toMatchObject({ ok: false, title: 'wh_sync_errors_few:{"n":2}', detail: "HTTP 500" });
    await warehouse_sync({ current: false }, deps({ stock_sync: async () => Promise.reject(new Error("boom")) }), sinks);
    expect(summaries.at(-1)).toMatchObject({ ok: false, title: "wh_sync_fail:{}", detail: "boom" });
    let calls = 0;
    const guard = { current: false };
    const slow = deps({ stock_sync: async () => ((calls += 1), { pushed: 0, errors: 0 }) });
    await Promise.all([warehouse_sync(guard, slow, sinks), warehouse_sync(guard, slow, sinks)]);
    expect(calls).toBe(1);
  });

  // A stored summary, then its title and detail in Polish and in English.
  it.each<[string, StockSyncSummary, [string, string], [string, string]]>([
    [
      "a push with errors",
      { pushed: 1, errors: 2, last_error: "HTTP 500", at: 1 },
      ["Stan wyrównany, 2 oferty z błędem.", "HTTP 500"],
      ["Stock aligned, 2 listings with errors.", "HTTP 500"],
    ],
    [
      "a failed push",
      { failure: new Error("i18n:err_marketplace_unavailable"), at: 1 },
      ["Synchronizacja nie udała się", "Nie udało się połączyć z marketplace. Sprawdź połączenie i spróbuj ponownie."],
      ["Synchronisation failed", "Could not connect to the marketplace. Check the connection and try again."],
    ],
  ])("keeps %s as a value, worded in the language it is shown in", (_name, summary, polish, english) => {
    const words = (language: "pl" | "en") => {
      const t = (key: string, params?: Record<string, unknown>) => translate(language, key, params as never);
      const { title, detail } = summary_text(summary, t, (failure) => error_text(failure, t));
      return [title, detail];
    };
    expect([words("pl"), words("en")]).toEqual([polish, english]);
  });

  it.each([
    [null, null],
    ["", null],
    ["abc", null],
    ["0", null],
    ["-5", null],
    ["15", 15],
  ])("stored interval %j runs every %j minutes", (stored, minutes) => expect(sync_interval_minutes(stored)).toBe(minutes));
});
