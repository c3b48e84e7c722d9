import { describe, expect, it } from "vitest";
import type { ContentRow, MapApi } from "./api";
import { MapEditor } from "./map_editor";
import type { LocationInput, MapNode } from "./map_model";

// The stock service as the editor sees it: codes unique per seller (ignoring
// case), a changed code carries the goods placed at it, a delete is refused
// for a location with children or with goods at its code or under "CODE-".
class FakeStock implements MapApi {
  nodes = new Map<number, LocationInput & { id: number }>();
  goods = new Map<string, number>(); // code (upper case) -> units
  calls: string[] = [];
  fail_remove_of = new Set<string>();
  private next = 1;

  add(input: Partial<LocationInput> & { code: string }): number {
    const id = this.next++;
    this.nodes.set(id, { ...base(), ...input, id });
    return id;
  }

  by_code(code: string) {
    return [...this.nodes.values()].find((node) => node.code.toUpperCase() === code.toUpperCase());
  }

  async load() {
    const rows = [...this.nodes.values()];
    const units = (id: number): number => {
      const node = this.nodes.get(id)!;
      const own = this.goods.get(node.code.toUpperCase()) ?? 0;
      return own + rows.filter((row) => row.parentId === id).reduce((sum, row) => sum + units(row.id), 0);
    };
    const nodes: MapNode[] = rows.map((row) => ({ ...row, units: units(row.id) }));
    return { nodes, unassignedProducts: 0, unassignedUnits: 0 };
  }

  async upsert(input: LocationInput) {
    this.calls.push(`upsert ${input.id ?? "new"} ${input.code}`);
    const clash = [...this.nodes.values()].find((node) => node.code.toUpperCase() === input.code.toUpperCase() && node.id !== input.id);
    if (clash) throw `Kod ${input.code} jest już używany`;
    if (input.id === null) return this.add(input);
    const old = this.nodes.get(input.id);
    if (!old) throw "Nie znaleziono lokalizacji";
    if (old.code.toUpperCase() !== input.code.toUpperCase()) {
      const held = this.goods.get(old.code.toUpperCase());
      if (held) {
        this.goods.delete(old.code.toUpperCase());
        this.goods.set(input.code.toUpperCase(), held);
      }
    }
    this.nodes.set(input.id, { ...input, id: input.id });
    return input.id;
  }

  async remove(id: number) {
    const node = this.nodes.get(id);
    this.calls.push(`remove ${node?.code}`);
    if (!node) throw "Nie znaleziono lokalizacji";
    if (this.fail_remove_of.has(node.code)) throw "Usuwanie lokalizacji: disk I/O error";
    if ([...this.nodes.values()].some((other) => other.parentId === id)) throw "Najpierw usuń podrzędne sekcje i miejsca";
    const code = node.code.toUpperCase();
    if ([...this.goods.keys()].some((held) => held === code || held.startsWith(`${code}-`)))
      throw "W tym miejscu leżą produkty — najpierw je przenieś";
    this.nodes.delete(id);
  }

  async create_starter() {}

  async contents(code: string): Promise<ContentRow[]> {
    const qty = this.goods.get(code.toUpperCase()) ?? 0;
    return qty > 0 ? [{ productId: 1, name: "Kubek", sku: "KUB-1", code, qty }] : [];
  }
}

function base(): LocationInput {
  return {
    id: null,
    parentId: null,
    kind: "rack",
    name: "x",
    code: "",
    color: "#6c5fc7",
    capacity: 40,
    pickable: true,
    priority: 101,
    x: 0,
    y: 0,
    width: 96,
    height: 256,
    shape: "rect",
    rotation: 0,
    meta: null,
  };
}

async function editor_with(setup: (stock: FakeStock, building: number) => void) {
  const stock = new FakeStock();
  const building = stock.add({ kind: "building", code: "H1", name: "Hala 1", priority: 10 });
  setup(stock, building);
  const editor = new MapEditor({ api: stock, kind_name: (kind) => kind, wall_name: () => "Wall" });
  await editor.load();
  return { stock, editor, building };
}

const codes = (stock: FakeStock) =>
  [...stock.nodes.values()].map((node) => `${node.code}<${node.parentId === null ? "-" : stock.nodes.get(node.parentId)?.code}`).sort();

describe("sections and re-prefixing", () => {
  it("groups two racks into a new section carrying their goods, and undo and redo put everything back", async () => {
    const { stock, editor } = await editor_with((stock, building) => {
      stock.add({ code: "H1-R01", parentId: building, x: 0 });
      stock.add({ code: "H1-R02", parentId: building, x: 128 });
      stock.goods.set("H1-R01", 7);
    });
    editor.select([stock.by_code("H1-R01")!.id, stock.by_code("H1-R02")!.id]);
    await editor.create_section();
    expect(editor.get_state().error).toBeNull();
    expect(codes(stock)).toEqual(["H1-S01-R01<H1-S01", "H1-S01-R02<H1-S01", "H1-S01<H1", "H1<-"]);
    expect(stock.goods.get("H1-S01-R01")).toBe(7);
    const section = stock.by_code("H1-S01")!;
    expect(section).toMatchObject({ x: -24, y: -24, width: 128 + 96 + 48, height: 256 + 48, kind: "zone", priority: 1 });

    await editor.undo();
    expect(codes(stock)).toEqual(["H1-R01<H1", "H1-R02<H1", "H1<-"]);
    expect(stock.goods.get("H1-R01")).toBe(7);

    await editor.redo();
    expect(codes(stock)).toEqual(["H1-S01-R01<H1-S01", "H1-S01-R02<H1-S01", "H1-S01<H1", "H1<-"]);
    expect(stock.goods.get("H1-S01-R01")).toBe(7);
    // The re-created section has a new id; undo still finds it.
    await editor.undo();
    expect(codes(stock)).toEqual(["H1-R01<H1", "H1-R02<H1", "H1<-"]);
  });

  it("detaching gives the building's code again unless that code is taken meanwhile", async () => {
    const { stock, editor } = await editor_with((stock, building) => {
      const section = stock.add({ kind: "zone", code: "H1-S01", parentId: building, priority: 1 });
      stock.add({ code: "H1-S01-R01", parentId: section });
      stock.add({ code: "H1-S01-R02", parentId: section });
      stock.add({ code: "H1-R02", parentId: building });
    });
    editor.select([stock.by_code("H1-S01-R01")!.id]);
    await editor.assign(null);
    editor.select([stock.by_code("H1-S01-R02")!.id]);
    await editor.assign(null);
    expect(codes(stock)).toEqual(["H1-R01<H1", "H1-R02<H1", "H1-S01-R02<H1", "H1-S01<H1", "H1<-"]);
  });

  it("keeps the newest 120 edits undoable", async () => {
    const { stock, editor } = await editor_with((stock, building) => void stock.add({ code: "H1-R01", parentId: building, capacity: 0 }));
    editor.select([stock.by_code("H1-R01")!.id]);
    for (let i = 1; i <= 121; i += 1) await editor.change_active({ capacity: i });
    expect(editor.undo_depth()).toBe(120);
    for (let i = 0; i < 120; i += 1) await editor.undo();
    expect(stock.by_code("H1-R01")!.capacity).toBe(1);
    expect(editor.get_state().can_undo).toBe(false);
  });
});

describe("paste", () => {
  it("takes the smallest free code and never one code twice", async () => {
    const { stock, editor } = await editor_with((stock, building) => {
      stock.add({ code: "H1-R01", parentId: building });
      stock.add({ code: "H1-R03", parentId: building });
    });
    editor.select([stock.by_code("H1-R01")!.id, stock.by_code("H1-R03")!.id]);
    editor.copy();
    await editor.paste();
    expect(codes(stock)).toEqual(["H1-R01<H1", "H1-R02<H1", "H1-R03<H1", "H1-R04<H1", "H1<-"]);
    expect(stock.by_code("H1-R02")).toMatchObject({ x: 64, y: 64 });
    expect(editor.get_state().selection).toHaveLength(2);
    await editor.undo();
    expect(codes(stock)).toEqual(["H1-R01<H1", "H1-R03<H1", "H1<-"]);
  });
});

describe("deleting", () => {
  it("deletes a section keeping its racks under the building; undo puts them back into a re-created section", async () => {
    const { stock, editor } = await editor_with((stock, building) => {
      const section = stock.add({ kind: "zone", code: "H1-S01", parentId: building, priority: 1 });
      stock.add({ code: "H1-S01-R01", parentId: section });
    });
    editor.select([stock.by_code("H1-S01")!.id]);
    await editor.delete_selected();
    expect(codes(stock)).toEqual(["H1-S01-R01<H1", "H1<-"]);
    await editor.undo();
    expect(codes(stock)).toEqual(["H1-S01-R01<H1-S01", "H1-S01<H1", "H1<-"]);
    await editor.redo();
    expect(codes(stock)).toEqual(["H1-S01-R01<H1", "H1<-"]);
  });

  it("refuses a delete of several when one holds goods, and removes nothing", async () => {
    const { stock, editor } = await editor_with((stock, building) => {
      stock.add({ code: "H1-R01", parentId: building });
      stock.add({ code: "H1-R02", parentId: building });
      stock.add({ code: "H1-R03", parentId: building });
      stock.goods.set("H1-R02", 3);
    });
    editor.select(["H1-R01", "H1-R02", "H1-R03"].map((code) => stock.by_code(code)!.id));
    await editor.delete_selected();
    expect(stock.calls.filter((call) => call.startsWith("remove"))).toEqual([]);
    expect(editor.get_state().error).toEqual({ key: "wh_map_delete_refused", params: { codes: "H1-R02" } });
    expect(codes(stock)).toHaveLength(4);
    expect(editor.get_state().can_undo).toBe(false);
  });

  it("refuses to delete a section whose racks hold goods before moving any of them", async () => {
    const { stock, editor } = await editor_with((stock, building) => {
      const section = stock.add({ kind: "zone", code: "H1-S01", parentId: building, priority: 1 });
      stock.add({ code: "H1-S01-R01", parentId: section });
      stock.goods.set("H1-S01-R01", 2);
    });
    editor.select([stock.by_code("H1-S01")!.id]);
    await editor.delete_selected();
    expect(stock.calls).toEqual([]);
    expect(codes(stock)).toEqual(["H1-S01-R01<H1-S01", "H1-S01<H1", "H1<-"]);
  });

  it("puts back what was deleted when a later delete fails", async () => {
    const { stock, editor } = await editor_with((stock, building) => {
      const section = stock.add({ kind: "zone", code: "H1-S01", parentId: building, priority: 1 });
      stock.add({ code: "H1-S01-R01", parentId: section });
      stock.add({ code: "H1-R02", parentId: building });
      stock.add({ code: "H1-R03", parentId: building });
    });
    stock.fail_remove_of.add("H1-R03");
    editor.select(["H1-S01", "H1-R02", "H1-R03"].map((code) => stock.by_code(code)!.id));
    await editor.delete_selected();
    expect(editor.get_state().error).toEqual({ failure: "Usuwanie lokalizacji: disk I/O error" });
    expect(codes(stock)).toEqual(["H1-R02<H1", "H1-R03<H1", "H1-S01-R01<H1-S01", "H1-S01<H1", "H1<-"]);
    expect(editor.get_state().can_undo).toBe(false);
  });

  it("deletes a yard deepest first and empties the history; a yard holding goods is refused whole", async () => {
    const { stock, editor, building } = await editor_with((stock, building) => {
      const section = stock.add({ kind: "zone", code: "H1-S01", parentId: building, priority: 1 });
      stock.add({ code: "H1-S01-R01", parentId: section });
      stock.add({ code: "H1-R02", parentId: building });
    });
    editor.select([stock.by_code("H1-R02")!.id]);
    await editor.change_active({ capacity: 3 });
    stock.goods.set("H1-R02", 1);
    await editor.delete_yard(building);
    expect(codes(stock)).toHaveLength(4);
    expect(stock.calls.filter((call) => call.startsWith("remove"))).toEqual([]);

    stock.goods.clear();
    await editor.delete_yard(building);
    expect(stock.calls.filter((call) => call.startsWith("remove"))).toEqual([
      "remove H1-S01-R01",
      "remove H1-S01",
      "remove H1-R02",
      "remove H1",
    ]);
    expect(stock.nodes.size).toBe(0);
    expect(editor.get_state().can_undo).toBe(false);
  });

  it("deletes a wall whose corners were dragged down to one", async () => {
    const { stock, editor } = await editor_with(
      (stock, building) =>
        void stock.add({
          kind: "zone",
          shape: "wall",
          code: "H1-W01",
          parentId: building,
          meta: {
            pts: [
              [0, 0],
              [64, 0],
            ],
            closed: false,
          },
        }),
    );
    const wall = stock.by_code("H1-W01")!;
    await editor.save_gesture([{ id: wall.id, changes: { meta: { pts: [[0, 0]], closed: false } } }]);
    expect(stock.by_code("H1-W01")).toBeUndefined();
    await editor.undo();
    expect(stock.by_code("H1-W01")).toMatchObject({
      meta: {
        pts: [
          [0, 0],
          [64, 0],
        ],
      },
    });
  });
});

describe("creating", () => {
  it("names, codes and places palette items", async () => {
    const { stock, editor } = await editor_with((stock, building) => void stock.add({ code: "H1-R01", parentId: building }));
    await editor.add_item("rack", { x: 500, y: 300 });
    expect(stock.by_code("H1-R02")).toMatchObject({
      name: "rack 2",
      capacity: 40,
      pickable: true,
      priority: 102,
      x: 448 + 32,
      y: 176 + 32,
    });
    await editor.add_item("zone", { x: 0, y: 0 });
    expect(stock.by_code("H1-S01")).toMatchObject({ color: "#d88935", capacity: 0, pickable: false, priority: 1, width: 480 });
    // A code clash fails with the service's text; nothing is created.
    stock.add({ code: "H1-P01", parentId: null, kind: "building" });
    await editor.add_item("bin", { x: 0, y: 0 });
    expect(editor.get_state().error).toEqual({ failure: "Kod H1-P01 jest już używany" });
  });

  it("places a new rack beside a wall that runs through the canvas's centre, never on it", async () => {
    const { stock, editor } = await editor_with(
      (stock, building) =>
        void stock.add({
          kind: "zone",
          shape: "wall",
          code: "H1-W01",
          parentId: building,
          meta: {
            pts: [
              [500, 0],
              [500, 900],
            ],
            closed: false,
          },
        }),
    );
    await editor.add_item("rack", { x: 500, y: 300 });
    const rack = stock.by_code("H1-R01")!;
    expect(rack.x >= 500 + 12 || rack.x + rack.width <= 500 - 12).toBe(true);
    expect(rack.y).toBe(176);
    expect(Math.abs(rack.x - 448)).toBeLessThanOrEqual(5 * 16); // the nearest clear place
    // A section may lie over a wall: it is drawn under everything.
    await editor.add_item("zone", { x: 500, y: 300 });
    const section = stock.by_code("H1-S01")!;
    expect(section.x).toBeLessThan(500);
    expect(section.x + section.width).toBeGreaterThan(500);
  });
});
