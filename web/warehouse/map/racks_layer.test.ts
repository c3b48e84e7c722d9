// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import type { Box, MapNode } from "./map_model";
import { draw_racks, no_racks, rack_at, rack_paths } from "./racks_layer";

const SVG = "http://www.w3.org/2000/svg";

const shown = (layer: Element) =>
  [...layer.children].map((rect) =>
    Object.fromEntries([...rect.attributes].map((attribute) => [attribute.name, attribute.value]).sort(([a], [b]) => a.localeCompare(b))),
  );

const node = (fields: Partial<MapNode>): MapNode => ({
  id: 0,
  parentId: 1,
  kind: "rack",
  name: "",
  code: "",
  color: "#6c5fc7",
  capacity: 0,
  pickable: true,
  priority: 100,
  x: 0,
  y: 0,
  width: 48,
  height: 96,
  shape: "rect",
  rotation: 0,
  meta: null,
  units: 0,
  ...fields,
});

const a = node({ id: 501, code: "H1-R01", x: 0, y: 0, width: 48, height: 96, color: "#4b82d0", capacity: 10, units: 9 });
const b = node({ id: 502, code: "H1-R02", x: 64, y: 0, width: 48, height: 96, color: "#2f9e73" });
const c = node({ id: 503, code: "H1-R03", x: 128, y: 0, width: 48, height: 96, color: "#4b82d0" });

const rect = (item: MapNode, changes: Record<string, string> = {}) => ({
  class: "whm-element",
  color: item.color,
  "data-code": item.code,
  "data-id": String(item.id),
  height: String(item.height),
  width: String(item.width),
  x: String(item.x),
  y: String(item.y),
  ...changes,
});

interface Step {
  elements: MapNode[];
  boxes?: Map<number, Box>;
  selected?: number[];
  heatmap?: boolean;
  within?: Box;
}

const EVERYWHERE: Box = { x: -1e6, y: -1e6, width: 2e6, height: 2e6 };

describe("racks layer", () => {
  it.each<[string, Step[], ReturnType<typeof rect>[]]>([
    ["a first draw", [{ elements: [a, b, c] }], [rect(a), rect(b), rect(c)]],
    [
      "a selection",
      [{ elements: [a, b] }, { elements: [a, b], selected: [502] }],
      [rect(a), rect(b, { class: "whm-element whm-selected" })],
    ],
    ["a selection dropped", [{ elements: [a, b], selected: [501] }, { elements: [a, b] }], [rect(a), rect(b)]],
    // a rack added and selected in one step (the palette selects what it adds)
    [
      "one added selected",
      [{ elements: [a] }, { elements: [a, b], selected: [502] }],
      [rect(a), rect(b, { class: "whm-element whm-selected" })],
    ],
    ["a first draw with a selection", [{ elements: [a, b], selected: [501] }], [rect(a, { class: "whm-element whm-selected" }), rect(b)]],
    [
      "a draft box",
      [{ elements: [a, b] }, { elements: [a, b], boxes: new Map([[501, { x: 16, y: 32, width: 64, height: 112 }]]) }],
      [rect(a, { x: "16", y: "32", width: "64", height: "112" }), rect(b)],
    ],
    [
      "occupancy colours",
      [{ elements: [a, b] }, { elements: [a, b], heatmap: true }],
      [rect(a, { color: "#dc2626" }), rect(b, { color: "#94a3b8" })],
    ],
    ["a new code", [{ elements: [a] }, { elements: [{ ...a, code: "H1-S01-R01" }] }], [rect(a, { "data-code": "H1-S01-R01" })]],
    ["one removed", [{ elements: [a, b, c] }, { elements: [a, c] }], [rect(a), rect(c)]],
    ["one added between", [{ elements: [a, c] }, { elements: [a, b, c] }], [rect(a), rect(b), rect(c)]],
    ["a new order", [{ elements: [a, b, c] }, { elements: [c, a, b] }], [rect(c), rect(a), rect(b)]],
    ["all gone, then back", [{ elements: [a, b] }, { elements: [] }, { elements: [b, a] }], [rect(b), rect(a)]],
    // the part of the world drawn: a box that touches one counts
    ["only those within", [{ elements: [a, b, c], within: { x: 50, y: 50, width: 78, height: 10 } }], [rect(b), rect(c)]],
    [
      "the part moved",
      [
        { elements: [a, b, c], within: { x: 0, y: 0, width: 10, height: 10 } },
        { elements: [a, b, c], within: { x: 100, y: 0, width: 100, height: 10 } },
      ],
      [rect(b), rect(c)],
    ],
    [
      "a draft box into the part",
      [
        { elements: [a, b], within: { x: 200, y: 0, width: 10, height: 10 } },
        {
          elements: [a, b],
          within: { x: 200, y: 0, width: 10, height: 10 },
          boxes: new Map([[502, { x: 192, y: 0, width: 48, height: 96 }]]),
        },
      ],
      [rect(b, { x: "192" })],
    ],
  ])("%s", (_, steps, expected) => {
    const layer = document.createElementNS(SVG, "g");
    const racks = no_racks();
    for (const { elements, boxes = new Map(), selected = [], heatmap = false, within = EVERYWHERE } of steps)
      draw_racks(layer, racks, elements, boxes, new Set(selected), heatmap, within);
    expect(shown(layer)).toEqual(expected);
    expect([...racks.drawn.keys()].sort()).toEqual(expected.map((item) => Number(item["data-id"])).sort());
  });

  it("keeps the rects it drew and rewrites only what changed", () => {
    const layer = document.createElementNS(SVG, "g");
    const racks = no_racks();
    draw_racks(layer, racks, [a, b], new Map(), new Set(), false, EVERYWHERE);
    const [first, second] = layer.children;
    const written: string[] = [];
    for (const element of [first, second]) {
      const set = element.setAttribute.bind(element);
      element.setAttribute = (name: string, value: string) => {
        written.push(`${element.getAttribute("data-id")} ${name}`);
        set(name, value);
      };
    }
    draw_racks(layer, racks, [a, b], new Map([[502, { x: 80, y: 0, width: 48, height: 96 }]]), new Set(), false, EVERYWHERE);
    expect([...layer.children]).toEqual([first, second]);
    expect(written).toEqual(["502 x"]);
  });

  it.each<[string, Map<number, Box>, boolean, boolean, [string, string][]]>([
    [
      "one path per colour, in the elements' order",
      new Map(),
      false,
      false,
      [
        ["#4b82d0", "M0 0h48v96h-48zM128 0h48v96h-48z"],
        ["#2f9e73", "M64 0h48v96h-48z"],
      ],
    ],
    [
      "occupancy colours",
      new Map(),
      true,
      false,
      [
        ["#dc2626", "M0 0h48v96h-48z"],
        ["#94a3b8", "M64 0h48v96h-48zM128 0h48v96h-48z"],
      ],
    ],
    [
      "the still ones leave out the moving",
      new Map([[501, { x: 16, y: 16, width: 48, height: 96 }]]),
      false,
      false,
      [
        ["#2f9e73", "M64 0h48v96h-48z"],
        ["#4b82d0", "M128 0h48v96h-48z"],
      ],
    ],
    [
      "the moving ones at their draft box",
      new Map([[501, { x: 16, y: 16, width: 64, height: 80 }]]),
      false,
      true,
      [["#4b82d0", "M16 16h64v80h-64z"]],
    ],
  ])("rack shapes: %s", (_, boxes, heatmap, moving, expected) => {
    expect([...rack_paths([a, b, c], boxes, heatmap, moving)]).toEqual(expected);
  });

  it.each<[string, number, number, Map<number, Box>, number | null]>([
    ["inside a rack", 24, 48, new Map(), 501],
    ["on its outline, outside", -0.5, 48, new Map(), 501],
    ["past the outline", -1, 48, new Map(), null],
    ["between two racks", 56, 48, new Map(), null],
    ["where two overlap, the one drawn last", 70, 48, new Map([[501, { x: 32, y: 0, width: 48, height: 96 }]]), 502],
    ["at its draft box, not its stored one", 24, 48, new Map([[501, { x: 300, y: 0, width: 48, height: 96 }]]), null],
  ])("rack at a point: %s", (_, x, y, boxes, expected) => {
    expect(rack_at([a, b, c], boxes, x, y)).toBe(expected);
  });
});
