// The racks and pallet places of the canvas, drawn two ways.
//
// Where they can be told apart (the zoom at which their names are
// readable), each one in and near the view is a plain SVG rect, made and
// patched by hand rather than by React: a hall holds thousands of them, and
// as React elements (a fiber, a memo check and a props diff each) their
// first draw cost about twice the DOM's own work. Each rect carries
// `class="whm-element"` (with `whm-selected` when selected), data-id,
// data-code, its box and its colour, in the elements' order: what the
// canvas's `closest("[data-id]")` and the style sheet look for.
//
// Below that zoom they are a few pixels each, and all of them are in view:
// they are drawn as one path per colour (`rack_paths`), which the browser
// styles, lays out and paints as one element, and a press on them is told
// apart by its position (`rack_at`).
import { intersects, occupancy_color, type Box, type MapNode } from "./map_model";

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

// Brings `layer`'s rects in line with those of `elements` whose box (their
// draft box where they have one) meets `within`: new ones made, gone ones
// removed, changed attributes written, the order that of `elements`.
export function draw_racks(
  layer: SVGGElement,
  racks: Racks,
  elements: readonly MapNode[],
  boxes: ReadonlyMap<number, Box>,
  selected: ReadonlySet<number>,
  heatmap: boolean,
  within: Box,
): void {
  const pass = (racks.pass += 1);
  const { drawn } = racks;
  const document = layer.ownerDocument;
  const fresh = drawn.size === 0;
  for (const node of elements) {
    if (!intersects(boxes.get(node.id) ?? node, within)) continue;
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
    for (const node of elements) {
      const item = drawn.get(node.id);
      if (item) all.append(item.rect);
    }
    layer.append(all);
    return;
  }
  let cursor = layer.firstChild;
  for (const node of elements) {
    const item = drawn.get(node.id);
    if (!item) continue;
    if (item.rect === cursor) cursor = cursor.nextSibling;
    else layer.insertBefore(item.rect, cursor);
  }
}

// A shape of each of the given elements gathered into one path's data per
// colour (its own, or its occupancy's), in the order the colours first come:
// those with a draft box (`moving`) or those without. An element whose
// shape is "" adds nothing.
export function colour_paths(
  elements: readonly MapNode[],
  boxes: ReadonlyMap<number, Box>,
  heatmap: boolean,
  moving: boolean,
  shape: (node: MapNode, box: Box) => string,
): Map<string, string> {
  const parts = new Map<string, string[]>();
  for (const node of elements) {
    const box = boxes.get(node.id);
    if ((box !== undefined) !== moving) continue;
    const part = shape(node, box ?? node);
    if (!part) continue;
    const color = heatmap ? occupancy_color(node) : node.color;
    const list = parts.get(color);
    if (list) list.push(part);
    else parts.set(color, [part]);
  }
  return new Map([...parts].map(([color, list]) => [color, list.join("")]));
}

// A rack's outline: a closed rectangle, as its rect would be.
export const rack_outline = (_node: MapNode, { x, y, width, height }: Box) => `M${x} ${y}h${width}v${height}h${-width}z`;

// The racks' outlines, one path's data per colour (colour_paths).
export const rack_paths = (elements: readonly MapNode[], boxes: ReadonlyMap<number, Box>, heatmap: boolean, moving: boolean) =>
  colour_paths(elements, boxes, heatmap, moving, rack_outline);

// Half the outline's width: a press on a rack's outline is a press on the
// rack, as it is on its rect.
const OUTLINE_REACH = 0.75;

// The id of the element a press at (x, y) in world units falls on: the last
// drawn (the topmost) whose box, outline included, holds the point; null
// where none does.
export function rack_at(elements: readonly MapNode[], boxes: ReadonlyMap<number, Box>, x: number, y: number): number | null {
  for (let i = elements.length - 1; i >= 0; i -= 1) {
    const node = elements[i];
    const box = boxes.get(node.id) ?? node;
    if (
      x >= box.x - OUTLINE_REACH &&
      x <= box.x + box.width + OUTLINE_REACH &&
      y >= box.y - OUTLINE_REACH &&
      y <= box.y + box.height + OUTLINE_REACH
    )
      return node.id;
  }
  return null;
}
