import { describe, expect, it } from "vitest";
import {
  clamp_pan,
  codes_holding_goods,
  compact_grid_conversion,
  content_box,
  families,
  fit_view,
  free_code,
  grid_step,
  names_window,
  occupancy_color,
  reprefixed_code,
  section_outline,
  section_outline_path,
  wheel_zoom,
  yard_counts,
  type Box,
  type MapNode,
} from "./map_model";

let next_id = 1;
export function node(fields: Partial<MapNode>): MapNode {
  return {
    id: next_id++,
    parentId: null,
    kind: "rack",
    name: "",
    code: "",
    color: "#6c5fc7",
    capacity: 0,
    pickable: true,
    priority: 100,
    x: 0,
    y: 0,
    width: 96,
    height: 96,
    shape: "rect",
    rotation: 0,
    meta: null,
    units: 0,
    ...fields,
  };
}

describe("codes", () => {
  it.each([
    // into a section, and back out
    ["H1-R01", "H1-S01", [], "H1-S01-R01"],
    ["H1-S01-R01", "H1", [], "H1-R01"],
    // the target code is taken (ignoring case): the old code stays
    ["H1-S01-R01", "H1", ["h1-r01"], "H1-S01-R01"],
    // a code without "-" keeps all of it as its last part
    ["R7", "H2", [], "H2-R7"],
  ])("%s under %s (taken %j) becomes %s", (old_code, target, taken, expected) => {
    expect(reprefixed_code(old_code, target, new Set(taken.map((code) => code.toUpperCase())))).toBe(expected);
  });

  it("pastes into the smallest free number and never gives one code twice", () => {
    const taken = new Set(["H1-R01"]);
    expect(free_code("H1", "R", taken)).toBe("H1-R02");
    expect(free_code("H1", "R", taken)).toBe("H1-R03");
    expect(taken.has("H1-R03")).toBe(true);
  });
});

describe("families", () => {
  it("splits a building's items and finds elements inside its sections", () => {
    const building = node({ kind: "building", code: "H1" });
    const section = node({ kind: "zone", parentId: building.id, code: "H1-S01" });
    const wall = node({ kind: "zone", shape: "wall", parentId: building.id });
    const label = node({ kind: "zone", shape: "text", parentId: building.id });
    const loose = node({ kind: "bin", parentId: building.id, priority: 102 });
    const inside = node({ kind: "rack", parentId: section.id });
    const elsewhere = node({ kind: "rack", parentId: 999 });
    const found = families([building, section, wall, label, loose, inside, elsewhere], building.id);
    expect(found.sections).toEqual([section]);
    expect(found.walls).toEqual([wall]);
    expect(found.texts).toEqual([label]);
    expect(found.elements).toEqual([loose, inside]);
    expect(found.editable).toHaveLength(5);
  });
});

describe("yard counts", () => {
  // Two halls: a section with a rack and a pallet place, a loose rack, a wall,
  // a label, a section within a section and what lies in it, a stray rack.
  const h1 = node({ kind: "building", code: "H1" });
  const h2 = node({ kind: "building", code: "H2" });
  const s1 = node({ kind: "zone", parentId: h1.id });
  const nested = node({ kind: "zone", parentId: s1.id });
  const nodes = [
    h1,
    h2,
    s1,
    nested,
    node({ kind: "rack", parentId: s1.id }),
    node({ kind: "bin", parentId: s1.id }),
    node({ kind: "rack", parentId: nested.id }),
    node({ kind: "rack", parentId: h1.id }),
    node({ kind: "zone", shape: "wall", parentId: h1.id }),
    node({ kind: "zone", shape: "text", parentId: h1.id }),
    node({ kind: "rack", shape: "wall", parentId: h1.id }),
    node({ kind: "zone", parentId: h2.id }),
    node({ kind: "bin", parentId: h2.id }),
    node({ kind: "rack", parentId: 999 }),
  ];
  const counted = yard_counts(nodes);

  it.each([
    ["a hall with a section", h1, { racks: 2, pallets: 1, sections: 1 }],
    ["a hall with an empty section", h2, { racks: 0, pallets: 1, sections: 1 }],
  ])("%s", (_, building, expected) => {
    expect(counted.get(building.id)).toEqual(expected);
    // The same as the families the canvas draws.
    const family = families(nodes, building.id);
    expect({
      racks: family.elements.filter((item) => item.kind === "rack").length,
      pallets: family.elements.filter((item) => item.kind === "bin").length,
      sections: family.sections.length,
    }).toEqual(expected);
  });

  it("counts nothing for a hall without items", () => {
    expect(yard_counts([node({ kind: "building" })]).size).toBe(0);
  });
});

describe("compact grid conversion", () => {
  it("scales a building whose children all lie on the small grid, and leaves others", () => {
    const small = node({ kind: "building", code: "H1" });
    const big = node({ kind: "building", code: "H2" });
    const a = node({ parentId: small.id, x: 10, y: 20, width: 0.2, height: 30 });
    const b = node({ parentId: big.id, x: 10, y: 20, width: 30, height: 30 });
    const c = node({ parentId: big.id, x: 200, y: 20, width: 30, height: 30 });
    const converted = compact_grid_conversion([small, big, a, b, c]);
    expect(converted).toEqual([expect.objectContaining({ id: a.id, x: 240, y: 320, width: 16, height: 480 })]);
  });
});

describe("occupancy", () => {
  it.each([
    [0, 50, "#94a3b8"],
    [10, 9, "#dc2626"],
    [10, 7, "#e2673b"],
    [10, 4, "#d9a520"],
    [100, 1, "#2f9e73"],
    [10, 0, "#7d99b4"],
    [10, 30, "#dc2626"],
  ])("capacity %i with %i units is %s", (capacity, units, colour) => {
    expect(occupancy_color({ capacity, units })).toBe(colour);
  });
});

describe("deleting", () => {
  it("lists codes holding goods, counting slots and locations under the code's prefix", () => {
    const section = node({ kind: "zone", code: "H1-S01", units: 5 });
    const inside = node({ parentId: section.id, code: "H1-S01-R01", units: 5 });
    const empty = node({ code: "H1-R02" });
    const other = node({ code: "H1-R10", units: 3 });
    const nodes = [section, inside, empty, other];
    expect(codes_holding_goods(nodes, ["H1-S01", "h1-r02", "H1-S01-R01"])).toEqual(["H1-S01", "H1-S01-R01"]);
    // "H1-R10" begins with the letters of "H1-R1" but is no code under it
    expect(codes_holding_goods(nodes, ["H1-R1", "H1-R10"])).toEqual(["H1-R10"]);
  });
});

describe("section outline", () => {
  const length = (segments: ReturnType<typeof section_outline>) =>
    segments.reduce((sum, s) => sum + Math.hypot(s.x2 - s.x1, s.y2 - s.y1), 0);

  it.each<[string, Box[], number]>([
    ["one box", [{ x: 0, y: 0, width: 10, height: 20 }], 60],
    // two boxes side by side share an edge that is not drawn
    [
      "two touching",
      [
        { x: 0, y: 0, width: 10, height: 10 },
        { x: 10, y: 0, width: 10, height: 10 },
      ],
      60,
    ],
    // a shorter box beside a taller one: the shared edge is drawn where it is open
    [
      "an L",
      [
        { x: 0, y: 0, width: 10, height: 20 },
        { x: 10, y: 0, width: 10, height: 10 },
      ],
      80,
    ],
    // apart: both outlines
    [
      "apart",
      [
        { x: 0, y: 0, width: 10, height: 10 },
        { x: 30, y: 0, width: 10, height: 10 },
      ],
      80,
    ],
  ])("%s", (_name, boxes, expected) => {
    const segments = section_outline(boxes);
    expect(length(segments)).toBeCloseTo(expected, 6);
    // The canvas's path: the same segments, a subpath each.
    expect(section_outline_path(boxes)).toBe(segments.map((s) => `M${s.x1} ${s.y1}L${s.x2} ${s.y2}`).join(""));
  });

  it.each<[string, Box[], string]>([
    ["no box", [], ""],
    ["one box", [{ x: 0, y: 0, width: 10, height: 20 }], "M0 0L10 0M0 20L10 20M0 0L0 20M10 0L10 20"],
  ])("as path data: %s", (_name, boxes, expected) => {
    expect(section_outline_path(boxes)).toBe(expected);
  });

  it("stays quick on 500 racks", () => {
    const boxes = Array.from({ length: 500 }, (_, i) => ({ x: (i % 25) * 112, y: Math.floor(i / 25) * 272, width: 96, height: 256 }));
    expect(section_outline(boxes)).toHaveLength(2000);
  });
});

describe("view", () => {
  it("never zooms beyond 400 % nor below 5 %, and keeps the point under the pointer", () => {
    expect(wheel_zoom({ x: 0, y: 0, zoom: 1 }, -100000, 0, 0).zoom).toBe(4);
    expect(wheel_zoom({ x: 0, y: 0, zoom: 1 }, 100000, 0, 0).zoom).toBe(0.05);
    const zoomed = wheel_zoom({ x: 10, y: 20, zoom: 1 }, -200, 110, 220);
    expect((110 - zoomed.x) / zoomed.zoom).toBeCloseTo(100);
    expect((220 - zoomed.y) / zoomed.zoom).toBeCloseTo(200);
  });

  it("holds the content within 140 px of the canvas's edges", () => {
    const box = content_box([{ x: 0, y: 0, width: 100, height: 100 }]);
    expect(clamp_pan({ x: -5000, y: 5000, zoom: 1 }, box, 800, 600)).toEqual({ x: 40, y: 460, zoom: 1 });
    expect(content_box([])).toEqual({ x: 0, y: 0, width: 1200, height: 800 });
  });

  it("fits the content with 100 units around it, at most 140 %", () => {
    const fitted = fit_view({ x: 0, y: 0, width: 600, height: 200 }, 800, 600);
    expect(fitted.zoom).toBe(1);
    expect(fitted.x).toBe(100);
    expect(fit_view({ x: 0, y: 0, width: 10, height: 10 }, 800, 600).zoom).toBe(1.4);
  });

  it.each([
    [1, 32],
    [0.5, 32],
    [0.1, 25.6 * 2],
    [4, 64],
  ])("a zoom of %d draws a minor grid of %d px", (zoom, step) => {
    expect(grid_step(zoom)).toBeCloseTo(step);
  });

  const laid = { x: -50, y: -25, width: 200, height: 100 };
  it.each<[string, Box | null, Box, Box]>([
    ["nothing laid out yet: the view and half of it around", null, { x: 0, y: 0, width: 100, height: 50 }, laid],
    ["a pan within the margin keeps it", laid, { x: 40, y: 20, width: 100, height: 50 }, laid],
    ["a pan past its edge lays out anew", laid, { x: 60, y: 0, width: 100, height: 50 }, { x: 10, y: -25, width: 200, height: 100 }],
    [
      "a zoom to under a third of it lays out anew",
      laid,
      { x: 0, y: 0, width: 60, height: 30 },
      { x: -30, y: -15, width: 120, height: 60 },
    ],
  ])("names: %s", (_name, last, seen, expected) => {
    const window = names_window(last, seen);
    expect(window).toEqual(expected);
    if (last && expected === laid) expect(window).toBe(last);
  });
});
