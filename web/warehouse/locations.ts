// The storage plan as the stock register sends it (`stock_location_map`),
// read for the product card's placement plan and the receiving dialog's
// place codes and mini map: buildings, what lies below them, the places
// goods may be put, placed quantities per code, and the plan's fit, zoom
// and pan rules.
import type { MapNode } from "./api";
import { buildings_of, clamp, is_text, is_wall } from "./map/map_model";
import { base_code } from "./model";

export { buildings_of, is_text, is_wall };

// Every location below `root` at any depth (a stored loop of parent links
// ends at a location already seen).
export function descendants(nodes: readonly MapNode[], root: number): MapNode[] {
  const children = new Map<number, MapNode[]>();
  for (const node of nodes) {
    if (node.parentId === null || node.parentId === undefined) continue;
    const list = children.get(node.parentId);
    if (list) list.push(node);
    else children.set(node.parentId, [node]);
  }
  const seen = new Set<number>([root]);
  const found: MapNode[] = [];
  const stack = [root];
  while (stack.length > 0) {
    const id = stack.pop() as number;
    for (const child of children.get(id) ?? []) {
      if (seen.has(child.id)) continue;
      seen.add(child.id);
      found.push(child);
      stack.push(child.id);
    }
  }
  return found;
}

// The drawn items of a building: everything below it but text labels.
export function building_items(nodes: readonly MapNode[], building: number): MapNode[] {
  return descendants(nodes, building).filter((node) => !is_text(node));
}

export interface Box {
  x: number;
  y: number;
  width: number;
  height: number;
}

// The items' bounding box, at least 64 × 64; 0, 0, 1200 × 800 for none.
export function items_box(items: readonly MapNode[]): Box {
  if (items.length === 0) return { x: 0, y: 0, width: 1200, height: 800 };
  let left = Infinity;
  let top = Infinity;
  let right = -Infinity;
  let bottom = -Infinity;
  for (const item of items) {
    for (const [x, y] of item_points(item)) {
      left = Math.min(left, x);
      top = Math.min(top, y);
      right = Math.max(right, x);
      bottom = Math.max(bottom, y);
    }
  }
  return { x: left, y: top, width: Math.max(64, right - left), height: Math.max(64, bottom - top) };
}

// A wall's corners, else the item's box corners.
function item_points(item: MapNode): [number, number][] {
  const pts = wall_points(item);
  if (pts.length >= 2) return pts;
  return [
    [item.x, item.y],
    [item.x + item.width, item.y + item.height],
  ];
}

export function wall_points(item: MapNode): [number, number][] {
  if (!is_wall(item)) return [];
  const pts = item.meta?.pts as unknown;
  if (!Array.isArray(pts)) return [];
  return pts.filter((pt): pt is [number, number] => Array.isArray(pt) && Number.isFinite(pt[0]) && Number.isFinite(pt[1]));
}

export const shelves_of = (node: MapNode) => {
  const shelves = Number(node.meta?.shelves ?? 0);
  return Number.isFinite(shelves) ? Math.max(0, Math.trunc(shelves)) : 0;
};

// The places goods may be put: pickable locations and zones, neither walls nor texts.
export function place_nodes(nodes: readonly MapNode[]): MapNode[] {
  return nodes.filter((node) => (node.pickable || node.kind === "zone") && !is_wall(node) && !is_text(node));
}

// The codes offered while typing a place: each place's code and, for a
// rack, its numbered shelves up to min(40, shelves).
export function receiving_location_codes(nodes: readonly MapNode[]): string[] {
  const codes: string[] = [];
  for (const node of place_nodes(nodes)) {
    codes.push(node.code);
    if (node.kind !== "rack") continue;
    const shelves = Math.min(40, shelves_of(node));
    for (let shelf = 1; shelf <= shelves; shelf += 1) codes.push(`${node.code}-${shelf}`);
  }
  return codes;
}

// Quantity per upper-case code; shelf stock counts for its rack as well.
export function quantities_by_code(placements: readonly { code: string; qty: number }[]): Map<string, number> {
  const by_code = new Map<string, number>();
  const add = (code: string, qty: number) => by_code.set(code, (by_code.get(code) ?? 0) + qty);
  for (const placement of placements) {
    const code = placement.code.toUpperCase();
    add(code, placement.qty);
    const base = base_code(code);
    if (base) add(base, placement.qty);
  }
  return by_code;
}

// The units placed in each building: a placement counts where its code, or
// its base code, is a location below the building.
export function building_totals(nodes: readonly MapNode[], placements: readonly { code: string; qty: number }[]): Map<number, number> {
  const totals = new Map<number, number>();
  for (const building of buildings_of(nodes)) {
    const codes = new Set(descendants(nodes, building.id).map((node) => node.code.toUpperCase()));
    let total = 0;
    for (const placement of placements) {
      const code = placement.code.toUpperCase();
      const base = base_code(code);
      if (codes.has(code) || (base !== null && codes.has(base))) total += placement.qty;
    }
    totals.set(building.id, total);
  }
  return totals;
}

export interface View {
  x: number;
  y: number;
  zoom: number;
}

export const MIN_ZOOM = 0.08;
export const MAX_ZOOM = 3;
export const clamp_zoom = (zoom: number) => clamp(zoom, MIN_ZOOM, MAX_ZOOM);

// The zoom that fits the box with 28 px around it, the box centred.
export function fit_view(box: Box, width: number, height: number): View {
  const zoom = clamp_zoom(Math.min((width - 56) / box.width, (height - 56) / box.height));
  return {
    zoom,
    x: width / 2 - (box.x + box.width / 2) * zoom,
    y: height / 2 - (box.y + box.height / 2) * zoom,
  };
}

// The box's left edge on screen kept between width − 1.5 × box width × zoom
// and 0.5 × box width × zoom (in whichever order those come), likewise for
// the top edge.
export function held_view(view: View, box: Box, width: number, height: number): View {
  const hold = (pan: number, start: number, size: number, canvas: number) => {
    const edge = pan + start * view.zoom;
    const a = canvas - 1.5 * size * view.zoom;
    const b = 0.5 * size * view.zoom;
    return clamp(edge, Math.min(a, b), Math.max(a, b)) - start * view.zoom;
  };
  return { zoom: view.zoom, x: hold(view.x, box.x, box.width, width), y: hold(view.y, box.y, box.height, height) };
}

// The zoom multiplied by `factor` around the screen point (px, py).
export function zoom_around(view: View, factor: number, px: number, py: number): View {
  const zoom = clamp_zoom(view.zoom * factor);
  const ratio = zoom / view.zoom;
  return { zoom, x: px - (px - view.x) * ratio, y: py - (py - view.y) * ratio };
}

// A press becomes a pan once the pointer has moved 4 px or more (the sum of
// the horizontal and vertical distances).
export const PAN_START = 4;
export const is_pan = (dx: number, dy: number) => Math.abs(dx) + Math.abs(dy) >= PAN_START;

// The rack a code or its base names, for the shelf strip and the mini map.
export function rack_of(nodes: readonly MapNode[], code: string | null): MapNode | null {
  if (!code) return null;
  const upper = code.toUpperCase();
  const base = base_code(upper);
  return nodes.find((node) => node.kind === "rack" && (node.code.toUpperCase() === upper || node.code.toUpperCase() === base)) ?? null;
}

// The node whose code is the code or its base (ignoring case).
export function node_for_code(nodes: readonly MapNode[], code: string): MapNode | null {
  const upper = code.toUpperCase();
  const base = base_code(upper);
  return (
    nodes.find((node) => node.code.toUpperCase() === upper) ??
    (base ? (nodes.find((node) => node.code.toUpperCase() === base) ?? null) : null)
  );
}

export interface MiniMatch {
  item: MapNode | null;
  shelf: number | null;
}

// The mini map's match: the item whose code is the value, else a rack with
// "-" and a shelf number after its code.
export function mini_match(items: readonly MapNode[], value: string): MiniMatch {
  const upper = value.trim().toUpperCase();
  if (upper === "") return { item: null, shelf: null };
  const exact = items.find((item) => item.code.toUpperCase() === upper);
  if (exact) return { item: exact, shelf: null };
  const match = /^(.*)-(\d+)$/.exec(upper);
  if (match) {
    const rack = items.find((item) => item.kind === "rack" && item.code.toUpperCase() === match[1]);
    if (rack) return { item: rack, shelf: Number(match[2]) };
  }
  return { item: null, shelf: null };
}

// The building a place text names by its first "-"-separated part.
export function building_for_value(buildings: readonly MapNode[], value: string): MapNode | null {
  const first = value.trim().toUpperCase().split("-")[0];
  if (first === "") return null;
  return buildings.find((building) => building.code.toUpperCase() === first) ?? null;
}
