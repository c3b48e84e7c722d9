import { describe, expect, it } from "vitest";
import type { ImportCandidate, MapNode, StockProductRow } from "./api";
import { collect_candidates, first_sources, import_items } from "./import_model";
import {
  building_for_value,
  building_items,
  building_totals,
  fit_view,
  held_view,
  is_pan,
  items_box,
  mini_match,
  quantities_by_code,
  receiving_location_codes,
} from "./locations";
import { chart_model, labelled_day } from "./movements_model";
import { add_scan, booking_items } from "./receiving_model";

const node = (patch: Partial<MapNode>): MapNode => ({
  id: 1,
  parentId: null,
  kind: "rack",
  name: "",
  code: "",
  color: "#6c5fc7",
  capacity: 0,
  pickable: true,
  priority: 0,
  rotation: 0,
  units: 0,
  x: 0,
  y: 0,
  width: 96,
  height: 256,
  shape: "rect",
  meta: null,
  ...patch,
});

const plan = [
  node({ id: 1, kind: "building", code: "H1", name: "Hala 1" }),
  node({ id: 2, kind: "zone", parentId: 1, code: "H1-A", name: "Strefa A", x: 0, y: 0, width: 480, height: 384 }),
  node({ id: 3, parentId: 2, code: "H1-R01", name: "R01", meta: { shelves: 4 }, x: 20, y: 20 }),
  node({ id: 4, parentId: 2, code: "H1-R02", name: "R02", pickable: false, x: 200, y: 20 }),
  node({
    id: 5,
    parentId: 1,
    kind: "zone",
    shape: "wall",
    code: "W1",
    name: "Ściana",
    meta: {
      pts: [
        [-100, 0],
        [600, 0],
      ],
    },
  }),
  node({ id: 6, parentId: 1, kind: "zone", shape: "text", code: "T1", name: "Wejście", x: 900, y: 900 }),
  node({ id: 7, kind: "building", code: "H2", name: "Hala 2" }),
  node({ id: 8, parentId: 7, code: "H2-R01", name: "R01", meta: { shelves: 60 }, x: 0, y: 0 }),
  // A loop of parents ends.
  node({ id: 9, parentId: 10, code: "X1", name: "loop" }),
  node({ id: 10, parentId: 9, code: "X2", name: "loop" }),
];

describe("the storage plan", () => {
  it("draws a building's items but its texts, walls by their corners", () => {
    const items = building_items(plan, 1);
    expect(items.map((item) => item.id).sort()).toEqual([2, 3, 4, 5]);
    expect(items_box(items)).toEqual({ x: -100, y: 0, width: 700, height: 384 });
    expect(items_box([])).toEqual({ x: 0, y: 0, width: 1200, height: 800 });
    expect(building_items(plan, 9).map((item) => item.id)).toEqual([10]);
  });

  it("offers places and the shelves of racks, at most 40", () => {
    const codes = receiving_location_codes(plan);
    expect(codes).toContain("H1-A");
    expect(codes).toContain("H1-R01-4");
    expect(codes).not.toContain("H1-R01-5");
    expect(codes).not.toContain("H1-R02");
    expect(codes).not.toContain("W1");
    expect(codes).toContain("H2-R01-40");
    expect(codes).not.toContain("H2-R01-41");
  });

  it("counts shelf stock for its rack, and per building", () => {
    const placements = [
      { code: "h1-r01-3", qty: 5 },
      { code: "H1-R01", qty: 2 },
      { code: "H2-R01-1", qty: 4 },
      { code: "ELSEWHERE", qty: 9 },
    ];
    const by_code = quantities_by_code(placements);
    expect(by_code.get("H1-R01")).toBe(7);
    expect(by_code.get("H1-R01-3")).toBe(5);
    expect([...building_totals(plan, placements)]).toEqual([
      [1, 7],
      [7, 4],
    ]);
  });

  it("fits, holds the pan and starts a pan at 4 px", () => {
    const box = { x: 0, y: 0, width: 1000, height: 500 };
    const view = fit_view(box, 640, 340);
    expect(view.zoom).toBeCloseTo(0.568);
    expect(view.x).toBeCloseTo(320 - 500 * view.zoom);
    expect(fit_view({ x: 0, y: 0, width: 100000, height: 10 }, 640, 340).zoom).toBe(0.08);
    const far = held_view({ ...view, x: 5000 }, box, 640, 340);
    expect(far.x).toBeCloseTo(0.5 * 1000 * view.zoom);
    expect(is_pan(2, 1)).toBe(false);
    expect(is_pan(2, -2)).toBe(true);
  });

  it("matches a place text on the mini map: a code, a rack's shelf, its building", () => {
    const items = building_items(plan, 7);
    expect(mini_match(items, "h2-r01-3")).toMatchObject({ item: { id: 8 }, shelf: 3 });
    expect(mini_match(items, "H2-R01")).toMatchObject({ item: { id: 8 }, shelf: null });
    expect(mini_match(items, "H2-X")).toEqual({ item: null, shelf: null });
    const buildings = plan.filter((entry) => entry.kind === "building");
    expect(building_for_value(buildings, "h2-r01-3")?.id).toBe(7);
    expect(building_for_value(buildings, "Z9")).toBeNull();
  });
});

describe("receiving lines", () => {
  const products = [{ id: 1, sku: "KUB-1", ean: "5901234123457", name: "Kubek" }] as StockProductRow[];
  it("three scans of one EAN give one line of 3 under the SKU; an unknown code twice one line of 2", () => {
    let lines = add_scan([], products, "5901234123457", "H1-R01", 1);
    lines = add_scan(lines, products, " kub-1 ", "", 2);
    lines = add_scan(lines, products, "5901234123457", "", 3);
    expect(lines).toEqual([{ key: "KUB-1-1", sku: "KUB-1", name: "Kubek", qty: 3, location: "H1-R01" }]);
    lines = add_scan(add_scan(lines, products, "ZZZ", "", 4), products, "zzz", "", 5);
    expect(lines[1]).toMatchObject({ sku: "ZZZ", name: null, qty: 2 });
    expect(add_scan(lines, products, "   ", "", 6)).toEqual(lines);
  });

  it("sends lines above 0 with a trimmed place, unknown ones too", () => {
    const lines = [
      { key: "a", sku: " KUB-1 ", name: "Kubek", qty: 3, location: " H1-R01-2 " },
      { key: "b", sku: "ZZZ", name: null, qty: 2, location: "" },
      { key: "c", sku: "X", name: "X", qty: 0, location: "" },
    ];
    expect(booking_items(lines)).toEqual([
      { sku: "KUB-1", qty: 3, location: "H1-R01-2" },
      { sku: "ZZZ", qty: 2, location: null },
    ]);
    expect(booking_items([lines[2]])).toEqual([]);
  });
});

describe("the stock import", () => {
  const integrations = [
    { id: "s1", platform: "inpost", accountName: "ShipX" },
    { id: "e1", platform: "erli", accountName: "Sklep" },
    { id: "a1", platform: "allegro", accountName: "Ceramika" },
    { id: "a2", platform: "allegro", accountName: "Kubki" },
    { id: "w1", platform: "woocommerce", accountName: "Moj" },
  ];
  const candidate = (patch: Partial<ImportCandidate>): ImportCandidate => ({
    offerId: "1",
    marketplace: "allegro",
    account: "Ceramika",
    name: "n",
    qty: 1,
    ...patch,
  });

  it("chooses the first Allegro account at first, none without one", () => {
    expect(first_sources(integrations)).toEqual(["a1"]);
    expect(first_sources(integrations.filter((entry) => entry.platform !== "allegro"))).toEqual([]);
  });

  it("lists an offer of both the history and its account once, with the account's data; names failed accounts", async () => {
    const history = [
      candidate({ offerId: "10", name: "z historii" }),
      candidate({ offerId: "11", marketplace: "woocommerce", account: "Moj" }),
    ];
    const collected = await collect_candidates(["orders", "a1", "a2", "e1", "w1", "s1"], integrations, {
      candidates: async () => history,
      allegro: async (account) => {
        if (account === "Kubki") throw new Error("Allegro: usługa chwilowo niedostępna");
        return [candidate({ offerId: "10", name: "z konta", qty: 8 })];
      },
      erli: async () => [candidate({ offerId: "10", marketplace: "erli", account: "Sklep" })],
      inpost_merchant: async () => [],
    });
    expect(collected.failed_accounts).toEqual(["Kubki"]);
    expect(collected.candidates.map((entry) => `${entry.marketplace}:${entry.offerId}:${entry.name}`)).toEqual([
      "allegro:10:z konta",
      "woocommerce:11:n",
      "erli:10:n",
    ]);
    // Two entries of one offer id share a tick.
    const items = import_items(collected.candidates, new Set(["10"]));
    expect(items).toHaveLength(2);
    expect(items[0]).toEqual({
      offerId: "10",
      marketplace: "allegro",
      name: "z konta",
      imageUrl: null,
      sku: null,
      ean: null,
      qty: 8,
      account: "Ceramika",
      unitValue: null,
    });
  });

  it("fails whole when the order history cannot be read", async () => {
    const failing = {
      candidates: async () => Promise.reject(new Error("db")),
      allegro: async () => [],
      erli: async () => [],
      inpost_merchant: async () => [],
    };
    await expect(collect_candidates(["orders"], integrations, failing)).rejects.toThrow("db");
  });
});

describe("the movements chart", () => {
  const today = new Date("2026-12-17T10:00:00Z");
  it("labels the first and last days and every fifth, or every fifteenth beyond 30 days", () => {
    const ninety = Array.from({ length: 90 }, (_, index) => index).filter((index) => labelled_day(index, 90));
    expect(ninety.map((index) => index + 1)).toEqual([1, 15, 30, 45, 60, 75, 90]);
    const seven = Array.from({ length: 7 }, (_, index) => index).filter((index) => labelled_day(index, 7));
    expect(seven).toEqual([0, 4, 6]);
  });

  it("draws a day of 1 in and 0 out as a green bar of at least 2 and no red bar; fills missing days", () => {
    const model = chart_model(
      [
        { date: "2026-12-17", inbound: 1, outbound: 0 },
        { date: "2026-12-16", inbound: 0, outbound: 300 },
      ],
      30,
      today,
    );
    expect(model.days).toHaveLength(30);
    expect(model.days[0].date).toBe("2026-11-18");
    const last = model.days[29];
    expect(last).toMatchObject({ date: "2026-12-17", out_height: 0 });
    expect(last.in_height).toBe(2);
    expect(model.days[28].out_height).toBe(142);
    expect(model.days[5]).toMatchObject({ inbound: 0, outbound: 0, in_height: 0 });
    expect(model.axis).toEqual([
      { value: 300, y: 8 },
      { value: 150, y: 79 },
      { value: 0, y: 150 },
    ]);
    expect(last.bar_width).toBeCloseTo(9);
    expect(chart_model([], 90, today).days[0].bar_width).toBeCloseTo(1000 / 90 / 2 - 1);
  });
});
