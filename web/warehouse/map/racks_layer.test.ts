// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import type { Box, MapNode } from "./map_model";
import { draw_racks, no_racks } from "./racks_layer";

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
}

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
  ])("%s", (_, steps, expected) => {
    const layer = document.createElementNS(SVG, "g");
    const racks = no_racks();
    for (const { elements, boxes = new Map(), selected = [], heatmap = false } of steps)
      draw_racks(layer, racks, elements, boxes, new Set(selected), heatmap);
    expect(shown(layer)).toEqual(expected);
    expect([...racks.drawn.keys()].sort()).toEqual(expected.map((item) => Number(item["data-id"])).sort());
  });

  it("keeps the rects it drew and rewrites only what changed", () => {
    const layer = document.createElementNS(SVG, "g");
    const racks = no_racks();
    draw_racks(layer, racks, [a, b], new Map(), new Set(), false);
    const [first, second] = layer.children;
    const written: string[] = [];
    for (const element of [first, second]) {
      const set = element.setAttribute.bind(element);
      element.setAttribute = (name: string, value: string) => {
        written.push(`${element.getAttribute("data-id")} ${name}`);
        set(name, value);
      };
    }
    draw_racks(layer, racks, [a, b], new Map([[502, { x: 80, y: 0, width: 48, height: 96 }]]), new Set(), false);
    expect([...layer.children]).toEqual([first, second]);
    expect(written).toEqual(["502 x"]);
  });
});
