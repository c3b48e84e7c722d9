// The racks and pallet places of the canvas as plain SVG rects, made and
// patched by hand rather than by React: a hall holds thousands of them, and
// as React elements (a fiber, a memo check and a props diff each) their
// first draw cost about twice the DOM's own work. Each rect carries
// `class="whm-element"` (with `whm-selected` when selected), data-id,
// data-code, its box and its colour, in the elements' order: what the
// canvas's `closest("[data-id]")` and the style sheet look for.
import { occupancy_color, type Box, type MapNode } from "./map_model";

const SVG = "http://www.w3.org/2000/svg";

// A drawn rect with the values last written to it: a patch writes only the
// attributes whose value changed.
export interface DrawnRack {
  rect: SVGRectElement;
  code: string;
  x: number;
  y: number;
  width: number;
  height: number;
  color: string;
  // The class written, "" before the first: a rack made already selected
  // (one just added or pasted) gets its class like any other.
  class_name: string;
  pass: number;
}

export interface Racks {
  drawn: Map<number, DrawnRack>;
  pass: number;
}

export const no_racks = (): Racks => ({ drawn: new Map(), pass: 0 });

// Brings `layer`'s rects in line with `elements` (at their draft boxes where
// they have one): new ones made, gone ones removed, changed attributes
// written, the order that of `elements`.
export function draw_racks(
  layer: SVGGElement,
  racks: Racks,
  elements: readonly MapNode[],
  boxes: ReadonlyMap<number, Box>,
  selected: ReadonlySet<number>,
  heatmap: boolean,
): void {
  const pass = (racks.pass += 1);
  const { drawn } = racks;
  const document = layer.ownerDocument;
  const fresh = drawn.size === 0;
  for (const node of elements) {
    let item = drawn.get(node.id);
    if (!item) {
      const rect = document.createElementNS(SVG, "rect");
      rect.setAttribute("data-id", String(node.id));
      item = { rect, code: "", x: NaN, y: NaN, width: NaN, height: NaN, color: "", class_name: "", pass };
      drawn.set(node.id, item);
    }
    item.pass = pass;
    const { rect } = item;
    const { x, y, width, height } = boxes.get(node.id) ?? node;
    const color = heatmap ? occupancy_color(node) : node.color;
    const class_name = selected.has(node.id) ? "whm-element whm-selected" : "whm-element";
    if (item.class_name !== class_name) rect.setAttribute("class", class_name);
    if (item.code !== node.code) rect.setAttribute("data-code", node.code);
    if (item.x !== x) rect.setAttribute("x", String(x));
    if (item.y !== y) rect.setAttribute("y", String(y));
    if (item.width !== width) rect.setAttribute("width", String(width));
    if (item.height !== height) rect.setAttribute("height", String(height));
    if (item.color !== color) rect.setAttribute("color", color);
    item.class_name = class_name;
    item.code = node.code;
    item.x = x;
    item.y = y;
    item.width = width;
    item.height = height;
    item.color = color;
  }
  // The gone ones leave first, so that removing one rack does not move
  // every rack after it.
  for (const [id, item] of drawn)
    if (item.pass !== pass) {
      item.rect.remove();
      drawn.delete(id);
    }
  if (fresh) {
    // The first draw: built apart, then put in the document at once.
    const all = document.createDocumentFragment();
    for (const node of elements) all.append(drawn.get(node.id)!.rect);
    layer.append(all);
    return;
  }
  let cursor = layer.firstChild;
  for (const node of elements) {
    const { rect } = drawn.get(node.id)!;
    if (rect === cursor) cursor = cursor.nextSibling;
    else layer.insertBefore(rect, cursor);
  }
}
