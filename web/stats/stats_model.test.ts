import { describe, expect, it } from "vitest";
import { translate } from "../i18n/dictionary";
import type { StorageArea } from "../state/storage";
import {
  FX_RATES_KEY,
  LatestOnly,
  aggregate,
  axis_label,
  chart_geometry,
  compare,
  comparison_text,
  currency_convert,
  currency_groups,
  display_currency,
  format_money,
  fx_rate_cache,
  tip_centre,
  unconverted_list,
  type DashboardBucket,
  type DashboardProduct,
  type DashboardStats,
  type Filters,
  type Rates,
} from "./stats_model";

const t = (key: string, params?: Record<string, string | number>) => translate("pl", key, params);
const none: Filters = { channels: new Set(), accounts: new Set() };

function bucket(fields: Partial<DashboardBucket>): DashboardBucket {
  return {
    day: "2026-03-10",
    marketplace: "allegro",
    carrier: "inpost",
    accountName: "sklep_a",
    accountDisplayName: "",
    currency: "PLN",
    orders: 1,
    units: 1,
    revenue: 100,
    ...fields,
  };
}

function product(fields: Partial<DashboardProduct>): DashboardProduct {
  return { sku: "K-1", name: "Kubek", marketplace: "allegro", accountName: "sklep_a", currency: "PLN", units: 1, revenue: 10, ...fields };
}

function reply(buckets: DashboardBucket[], products: DashboardProduct[] = [], days = 7): DashboardStats {
  return { days, rangeStart: "2026-03-10", previousStart: "2026-03-03", buckets, products };
}

function run(stats: DashboardStats, currency: string, rates: Rates | null, filters: Filters = none) {
  return aggregate({ reply: stats, period: stats.days, currency, rates, filters, today: "2026-03-16", t });
}

function memory_area(initial: Record<string, string> = {}): StorageArea & { items: Map<string, string> } {
  const items = new Map(Object.entries(initial));
  return {
    items,
    getItem: (key) => items.get(key) ?? null,
    setItem: (key, value) => void items.set(key, value),
    removeItem: (key) => void items.delete(key),
  };
}

describe("currency", () => {
  it("takes EUR by itself when every order is in EUR, and needs no rates", () => {
    const stats = reply([bucket({ currency: "EUR", revenue: 50 }), bucket({ currency: "eur", revenue: 25, day: "2026-03-11" })]);
    const currency = display_currency(null, stats.buckets);
    expect(currency).toBe("EUR");
    const result = run(stats, currency, null);
    expect(result.totals.revenue).toBe(75);
    expect(result.unconverted).toEqual([]);
  });

  it.each([
    ["stored choice wins", "czk", [bucket({ currency: "EUR" })], "CZK"],
    ["most orders", null, [bucket({ currency: "EUR", orders: 2 }), bucket({ currency: "", orders: 3 })], "PLN"],
    ["nothing at all", null, [], "PLN"],
  ])("display currency: %s", (_, stored, buckets, expected) => {
    expect(display_currency(stored, buckets)).toBe(expected);
  });

  it("groups the select: currencies in orders by count, then the rest of the fixed list", () => {
    const groups = currency_groups([bucket({ currency: "SEK", orders: 1 }), bucket({ currency: "EUR", orders: 4 })]);
    expect(groups.in_orders).toEqual(["EUR", "SEK"]);
    expect(groups.other).toEqual(["PLN", "USD", "GBP", "CZK", "NOK", "DKK", "HUF", "RON", "BGN", "CHF", "UAH"]);
  });

  it.each([
    [100, "EUR", "PLN", { PLN: 1, EUR: 4.3 }, 430],
    [430, "PLN", "EUR", { PLN: 1, EUR: 4.3 }, 100],
    [100, "EUR", "CZK", { PLN: 1, EUR: 4.2618, CZK: 0.1737 }, (100 * 4.2618) / 0.1737],
    [100, "", "pln", null, 100],
    [100, "EUR", "PLN", null, null],
    [100, "SEK", "PLN", { PLN: 1, EUR: 4.3 }, null],
  ])("converts %d %s to %s", (amount, from, to, rates, expected) => {
    const value = currency_convert(amount, from, to, rates);
    if (expected === null) expect(value).toBeNull();
    else expect(value).toBeCloseTo(expected, 9);
  });

  it("counts 100 EUR as 430 PLN, and a currency without a rate as 0 while naming it", () => {
    const stats = reply([
      bucket({ currency: "EUR", revenue: 100 }),
      bucket({ currency: "SEK", revenue: 120, orders: 2 }),
      bucket({ currency: "SEK", revenue: 30, day: "2026-03-12" }),
      bucket({ currency: "HUF", revenue: 45 }),
      bucket({ currency: "SEK", revenue: 999, day: "2026-03-05" }), // previous period: not named
    ]);
    const result = run(stats, "PLN", { PLN: 1, EUR: 4.3 });
    expect(result.totals.revenue).toBeCloseTo(430, 9);
    expect(result.totals.orders).toBe(5);
    expect(result.unconverted).toEqual([
      { currency: "SEK", amount: 150 },
      { currency: "HUF", amount: 45 },
    ]);
    expect(unconverted_list(result.unconverted, "pl-PL")).toMatch(/^150,00\sSEK · 45,00\sHUF$/);
  });

  it("names only what the filters keep", () => {
    const stats = reply([bucket({ currency: "SEK", revenue: 120 }), bucket({ currency: "HUF", revenue: 45, marketplace: "erli" })]);
    const result = run(stats, "PLN", { PLN: 1 }, { channels: new Set(["erli"]), accounts: new Set() });
    expect(result.unconverted).toEqual([{ currency: "HUF", amount: 45 }]);
  });
});

describe("rate cache", () => {
  const hour = 3_600_000;
  const old = { ts: 0, data: { base: "PLN", rates: { PLN: 1, EUR: 4.1 } } };

  it.each([
    ["11-hour cache is used as it is", 11, async () => ({ rates: { PLN: 1, EUR: 4.5 } }), 4.1, 0],
    ["13-hour cache is refreshed", 13, async () => ({ rates: { PLN: 1, EUR: 4.5 } }), 4.5, 13],
    ["13-hour cache stays when the refresh fails", 13, () => Promise.reject(new Error("offline")), 4.1, 0],
  ])("%s", async (_, age, fetch, eur, stored_ts_hours) => {
    const area = memory_area({ [FX_RATES_KEY]: JSON.stringify(old) });
    const rates = await fx_rate_cache({ area, now: () => age * hour, fetch });
    expect(rates?.EUR).toBe(eur);
    expect(JSON.parse(area.items.get(FX_RATES_KEY)!).ts).toBe(stored_ts_hours * hour);
  });

  it("fetches over unreadable JSON, and gives none when that fails too", async () => {
    const area = memory_area({ [FX_RATES_KEY]: "{not json" });
    expect(await fx_rate_cache({ area, now: () => 5, fetch: () => Promise.reject(new Error("x")) })).toBeNull();
    expect(await fx_rate_cache({ area, now: () => 5, fetch: async () => ({ rates: { PLN: 1 } }) })).toEqual({ PLN: 1 });
    expect(JSON.parse(area.items.get(FX_RATES_KEY)!)).toEqual({ ts: 5, data: { rates: { PLN: 1 } } });
  });
});

describe("aggregation", () => {
  it("splits the periods, fills the days and sums per day", () => {
    const stats = reply([
      bucket({ day: "2026-03-03", revenue: 40, orders: 2, units: 3 }),
      bucket({ day: "2026-03-10", revenue: 100, orders: 2, units: 5 }),
      bucket({ day: "2026-03-16", revenue: 50, orders: 1, units: 1, carrier: "" }),
    ]);
    const result = run(stats, "PLN", null);
    expect(result.days).toEqual(["2026-03-10", "2026-03-11", "2026-03-12", "2026-03-13", "2026-03-14", "2026-03-15", "2026-03-16"]);
    expect(result.series.revenue).toEqual([100, 0, 0, 0, 0, 0, 50]);
    expect(result.series.aov).toEqual([50, 0, 0, 0, 0, 0, 50]);
    expect(result.totals).toEqual({ revenue: 150, orders: 3, units: 6, aov: 50 });
    expect(result.previous).toEqual({ revenue: 40, orders: 2, units: 3, aov: 20 });
    // The row without a carrier is left out of the carrier breakdown only.
    expect(result.breakdown.carrier).toEqual([{ name: "InPost", amount: 100 }]);
    expect(result.breakdown.channel).toEqual([{ name: "Allegro", amount: 150 }]);
  });

  it("takes the days from today without a reply", () => {
    const result = aggregate({ reply: null, period: 7, currency: "PLN", rates: null, filters: none, today: "2026-02-26", t });
    expect(result.days).toEqual(["2026-02-26", "2026-02-27", "2026-02-28", "2026-03-01", "2026-03-02", "2026-03-03", "2026-03-04"]);
    expect(result.previous).toBeNull();
  });

  it("has no previous value when the previous period holds revenue but no orders", () => {
    const stats = reply([bucket({}), bucket({ day: "2026-03-04", orders: 0, revenue: 80 })]);
    expect(run(stats, "PLN", null).previous).toBeNull();
  });

  it("has no previous value when the retention run emptied the previous period", () => {
    const stats = reply([bucket({ revenue: 65106 }), bucket({ day: "2026-03-04", orders: 1, revenue: 100 })]);
    expect(run(stats, "PLN", null).previous).not.toBeNull();
    expect(run({ ...stats, previousComplete: false }, "PLN", null).previous).toBeNull();
  });

  it("builds facets from the unfiltered period and filters by channel and account", () => {
    const stats = reply([
      bucket({ marketplace: "Allegro", accountName: "sklep_a", accountDisplayName: "Sklep A", orders: 1, revenue: 10 }),
      bucket({ marketplace: "allegro", accountName: "sklep_b", orders: 3, revenue: 30 }),
      bucket({ marketplace: "erli", accountName: "", orders: 2, revenue: 20, carrier: "dpd" }),
      bucket({ marketplace: "", accountName: "", orders: 1, revenue: 5 }),
      bucket({ day: "2026-03-09", marketplace: "amazon", accountName: "old", orders: 9 }),
    ]);
    const all = run(stats, "PLN", null);
    expect(all.channels).toEqual([
      { value: "allegro", label: "Allegro", count: 4 },
      { value: "erli", label: "Erli", count: 2 },
      { value: "", label: "Inne", count: 1 },
    ]);
    expect(all.accounts).toEqual([
      { value: "sklep_b", label: "sklep_b", count: 3 },
      { value: "sklep_a", label: "Sklep A", count: 1 },
    ]);
    expect(all.breakdown.account).toEqual([
      { name: "sklep_b", amount: 30 },
      { name: "Sklep A", amount: 10 },
    ]);
    const erli = run(stats, "PLN", null, { channels: new Set(["erli"]), accounts: new Set() });
    expect(erli.totals.revenue).toBe(20);
    expect(erli.channels).toEqual(all.channels);
    const both = run(stats, "PLN", null, { channels: new Set(["allegro"]), accounts: new Set(["sklep_a"]) });
    expect(both.totals).toMatchObject({ revenue: 10, orders: 1 });
  });

  it.each([
    ["woocommerce", "Sklep własny"],
    ["shopify", "Sklep własny"],
    ["inpost_merchant", "InPost"],
    ["ebay", "eBay"],
    ["temu", "Temu"],
  ])("labels channel %s as %s", (marketplace, label) => {
    expect(run(reply([bucket({ marketplace })]), "PLN", null).breakdown.channel[0].name).toBe(label);
  });

  it("merges one SKU sold on two accounts into one top product, converted, best five by revenue", () => {
    const rows = [
      product({ sku: "K-1", name: "Kubek", accountName: "sklep_a", units: 2, revenue: 20 }),
      product({ sku: "K-1", name: "Kubek (inna nazwa)", accountName: "sklep_b", units: 1, revenue: 10, currency: "EUR" }),
      ...["A", "B", "C", "D", "E"].map((sku, i) => product({ sku, name: sku, revenue: 30 + i })),
    ];
    const top = run(reply([bucket({})], rows), "PLN", { PLN: 1, EUR: 4 }).top;
    expect(top.map((row) => row.sku)).toEqual(["K-1", "E", "D", "C", "B"]);
    expect(top[0]).toEqual({ sku: "K-1", name: "Kubek", units: 3, revenue: 60 });
  });
});

describe("comparison", () => {
  it.each([
    [104, 100, "≈ Mniej więcej tyle samo co zwykle"],
    [106, 100, "↑ o 6% więcej niż w poprzednich 30 dniach"],
    [94, 100, "↓ o 6% mniej niż w poprzednich 30 dniach"],
    [95, 100, "↓ o 5% mniej niż w poprzednich 30 dniach"],
    [50, 0, "Brak danych z poprzedniego okresu"],
    [50, null, "Brak danych z poprzedniego okresu"],
  ])("%d against %s", (total, previous, text) => {
    expect(comparison_text(compare(total, previous), 30, t)).toBe(text);
  });
});

describe("formats", () => {
  it.each([
    [1234.5, "PLN", "pl-PL", /^1\u00a0234,50 zł$/],
    [1234.5, "EUR", "en-GB", /^1,234\.50 EUR$/],
    [12.5, "X1", "pl-PL", /^12,50 X1$/],
  ])("money %d %s in %s", (amount, code, locale, pattern) => {
    expect(format_money(amount, code, locale)).toMatch(pattern);
  });

  it.each([
    [2_450_000, "PLN", "2,5 mln zł"],
    [1_000_000, null, "1 mln"],
    [845.4, null, "845"],
    [3942, "PLN", "3 942 zł"],
    [3942, "EUR", "3 942 EUR"],
  ])("axis label of %d", (value, code, text) => {
    expect(axis_label(value, code, "pl-PL", t).replace(/\s/g, " ")).toBe(text);
  });
});

describe("chart", () => {
  it("draws 7 days with all sales on one day as one peak with bands of 1100/6", () => {
    const chart = chart_geometry([0, 0, 0, 500, 0, 0, 0], true);
    expect(chart.width).toBe(1188);
    expect(chart.band).toBeCloseTo(1100 / 6, 9);
    expect(chart.points.map((point) => point.x)).toEqual([88, 271, 455, 638, 821, 1005, 1188]);
    expect(chart.points.map((point) => point.y)).toEqual([150, 150, 150, 12, 150, 150, 150]);
    expect(chart.ticks).toEqual([
      { value: 500, y: 12 },
      { value: 250, y: 81 },
      { value: 0, y: 150 },
    ]);
    expect(chart.line.startsWith("M88,150 L271,150")).toBe(true);
    expect(chart.area).toMatch(/^M88,150 L88,150 .* L1188,150 Z$/);
  });

  it("keeps a top of 1 over an empty series and gives one point the whole width", () => {
    const empty = chart_geometry([0, 0], false);
    expect(empty.top).toBe(1);
    expect(empty.axis).toBe(54);
    expect(chart_geometry([3], false).band).toBe(1100);
  });

  it.each([
    [
      { x: 88, y: 12, value: 1 },
      { x: 150, y: 30 },
    ],
    [
      { x: 1188, y: 150, value: 0 },
      { x: 1126, y: 123 },
    ],
    [
      { x: 600, y: 100, value: 0 },
      { x: 600, y: 73 },
    ],
  ])("holds the tip of %j inside the plot", (point, centre) => {
    expect(tip_centre(point, 88)).toEqual(centre);
  });
});

describe("loading", () => {
  it("ignores a reply that arrives after a newer request", async () => {
    const latest = new LatestOnly();
    const seen: number[] = [];
    let finish_old: (value: number) => void = () => {};
    const old = latest.run(
      () => new Promise<number>((resolve) => (finish_old = resolve)),
      (outcome) => outcome.ok && seen.push(outcome.value),
    );
    const fresh = latest.run(
      async () => 7,
      (outcome) => outcome.ok && seen.push(outcome.value),
    );
    await fresh;
    finish_old(30);
    await old;
    expect(seen).toEqual([7]);
  });

  it("hands on a failure of the newest request", async () => {
    const latest = new LatestOnly();
    const failures: unknown[] = [];
    await latest.run(
      () => Promise.reject(new Error("down")),
      (outcome) => !outcome.ok && failures.push(outcome.failure),
    );
    expect(failures).toHaveLength(1);
  });
});
