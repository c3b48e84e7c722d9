// The warehouse map's data and the pure rules of the editor and the canvas:
// item families of a building, the codes new and moved items take, the
// compact-grid conversion of old plans, occupancy colours, the outline of a
// section, and the view's zoom, pan limits, fit and grid. Nothing here calls
// a command; the editor (map_editor.ts) does, through these rules.
import type { Kind, MapNode, LocationInput } from "../../state/records";
export type { Kind, LocationFields, MapNode, LocationMap, LocationInput } from "../../state/records";

export interface Box {
  x: number;
  y: number;
  width: number;
  height: number;
}

export const SNAP = 16;
export const SECTION_MARGIN = 24;
export const WALL_COLOR = "#3a4250";
export const TEXT_COLOR = "var-text";
export const PALETTE = ["#6c5fc7", "#4b82d0", "#2f9e73", "#d88935", "#b4794b", "#5a6b7b", "#c14953", "#7a5cd0"] as const;
export const DEFAULT_COLOR = "#6c5fc7";
export const UNDO_LIMIT = 120;
export const PASTE_OFFSET = 64;

export const KIND_PREFIX: Record<Kind, string> = { warehouse: "MAG", building: "H", zone: "S", rack: "R", bin: "P" };

export function default_size(kind: Kind): { width: number; height: number } {
  if (kind === "zone") return { width: 480, height: 384 };
  if (kind === "rack") return { width: 96, height: 256 };
  return { width: 96, height: 96 };
}

export const snap = (value: number, step = SNAP) => Math.round(value / step) * step;
export const two_digits = (n: number) => String(n).padStart(2, "0");
export const same_code = (a: string, b: string) => a.trim().toUpperCase() === b.trim().toUpperCase();

export const is_wall = (node: MapNode) => node.shape === "wall";
export const is_text = (node: MapNode) => node.shape === "text";
export const is_section = (node: MapNode) => node.kind === "zone" && !is_wall(node) && !is_text(node);
export const is_element = (node: MapNode) => (node.kind === "rack" || node.kind === "bin") && !is_wall(node) && !is_text(node);
export const is_building = (node: MapNode) => node.kind === "building";
export const is_container = (node: MapNode) => node.kind === "building" || node.kind === "warehouse";

// One collator for every sort by name: a comparison through it costs far
// less than String.localeCompare, which builds its rules on every call.
const names = new Intl.Collator();
export const by_priority_then_name = (a: MapNode, b: MapNode) => a.priority - b.priority || names.compare(a.name, b.name);

// A node's direct children by priority, then by name in locale order.
export function children_of(nodes: readonly MapNode[], parent_id: number): MapNode[] {
  return nodes.filter((node) => node.parentId === parent_id).sort(by_priority_then_name);
}

export const buildings_of = (nodes: readonly MapNode[]) => nodes.filter(is_building).sort(by_priority_then_name);

export interface Families {
  sections: MapNode[];
  walls: MapNode[];
  texts: MapNode[];
  elements: MapNode[];
  editable: MapNode[];
}

// The items of a building: its sections, walls and labels, and the racks and
// pallet places directly under it or inside one of its sections.
export function families(nodes: readonly MapNode[], building_id: number | null): Families {
  const empty: Families = { sections: [], walls: [], texts: [], elements: [], editable: [] };
  if (building_id === null) return empty;
  const by_parent = new Map<number, MapNode[]>();
  for (const node of nodes) {
    if (node.parentId === null) continue;
    const list = by_parent.get(node.parentId);
    if (list) list.push(node);
    else by_parent.set(node.parentId, [node]);
  }
  const children = (id: number) => (by_parent.get(id) ?? []).sort(by_priority_then_name);
  const direct = children(building_id);
  const sections = direct.filter(is_section);
  const walls = direct.filter(is_wall);
  const texts = direct.filter(is_text);
  const elements = direct.filter(is_element);
  for (const section of sections) elements.push(...children(section.id).filter(is_element));
  return { sections, walls, texts, elements, editable: [...sections, ...walls, ...texts, ...elements] };
}

// What the yards list tells of each building: the racks and pallet places
// and the sections that families() would give it, counted in one pass over
// the nodes (the list shows every building, and families() sorts).
export interface YardCounts {
  racks: number;
  pallets: number;
  sections: number;
}

export function yard_counts(nodes: readonly MapNode[]): Map<number, YardCounts> {
  const by_id = new Map<number, MapNode>();
  for (const node of nodes) by_id.set(node.id, node);
  const counts = new Map<number, YardCounts>();
  const of = (id: number) => {
    let entry = counts.get(id);
    if (!entry) counts.set(id, (entry = { racks: 0, pallets: 0, sections: 0 }));
    return entry;
  };
  for (const node of nodes) {
    const parent = node.parentId === null ? undefined : by_id.get(node.parentId);
    if (!parent) continue;
    const in_section = is_section(parent) && parent.parentId !== null;
    // The building an element is counted for: its parent, or its section's.
    const building_id = in_section ? parent.parentId! : parent.id;
    if (!in_section && is_section(node)) of(parent.id).sections += 1;
    else if (is_element(node)) {
      if (node.kind === "rack") of(building_id).racks += 1;
      else if (node.kind === "bin") of(building_id).pallets += 1;
    }
  }
  return counts;
}

// Every location below `id` (not itself), deepest first. A visited set ends
// parent links that loop.
export function descendants_deepest_first(nodes: readonly MapNode[], id: number): MapNode[] {
  const out: MapNode[] = [];
  const seen = new Set<number>([id]);
  const walk = (parent: number, depth: number, into: { node: MapNode; depth: number }[]) => {
    for (const child of nodes) {
      if (child.parentId !== parent || seen.has(child.id)) continue;
      seen.add(child.id);
      into.push({ node: child, depth });
      walk(child.id, depth + 1, into);
    }
  };
  const found: { node: MapNode; depth: number }[] = [];
  walk(id, 0, found);
  found.sort((a, b) => b.depth - a.depth);
  for (const entry of found) out.push(entry.node);
  return out;
}

export function input_of(node: MapNode, changes: Partial<LocationInput> = {}): LocationInput {
  return {
    id: node.id,
    parentId: node.parentId,
    kind: node.kind,
    name: node.name,
    code: node.code,
    color: node.color,
    capacity: node.capacity,
    pickable: node.pickable,
    priority: node.priority,
    x: node.x,
    y: node.y,
    width: node.width,
    height: node.height,
    shape: node.shape,
    rotation: node.rotation,
    meta: node.meta,
    ...changes,
  };
}

// The node a stored input stands for (units unknown until the next load).
export function node_of(input: LocationInput, id: number, units = 0): MapNode {
  return { ...input, id, units };
}

// The code an element takes under a new parent: the parent's code, "-" and
// the last "-"-separated part of its own code; the old code stays when
// another location (other than `self_id`) already has the new one.
export function reprefixed_code(old_code: string, target_code: string, taken: ReadonlySet<string>): string {
  const last = old_code.split("-").at(-1) ?? old_code;
  const code = `${target_code}-${last}`;
  if (same_code(code, old_code)) return old_code;
  return taken.has(code.toUpperCase()) ? old_code : code;
}

export const taken_codes = (nodes: readonly MapNode[]) => new Set(nodes.map((node) => node.code.trim().toUpperCase()));

// The smallest free code `base-PREFIXnn` (nn from 1, two digits at least,
// below 9999) not in `taken`; the chosen code is added to `taken`.
export function free_code(base: string, prefix: string, taken: Set<string>): string {
  for (let n = 1; n < 9999; n += 1) {
    const code = `${base}-${prefix}${two_digits(n)}`;
    if (!taken.has(code.toUpperCase())) {
      taken.add(code.toUpperCase());
      return code;
    }
  }
  return `${base}-${prefix}9999`;
}

export function paste_prefix(node: MapNode): string {
  if (is_wall(node)) return "W";
  if (is_text(node)) return "T";
  if (is_section(node)) return "S";
  if (node.kind === "rack") return "R";
  return "P";
}

// Old plans stored children on a grid of percent-like units (all inside
// 0..101 and at most 60 wide and tall); they are scaled to world units once.
export function compact_grid_conversion(nodes: readonly MapNode[]): LocationInput[] {
  const out: LocationInput[] = [];
  for (const building of nodes.filter(is_building)) {
    const direct = nodes.filter((node) => node.parentId === building.id);
    if (direct.length === 0) continue;
    const compact = direct.every(
      (node) =>
        node.x >= 0 && node.y >= 0 && node.x + node.width <= 101 && node.y + node.height <= 101 && node.width <= 60 && node.height <= 60,
    );
    if (!compact) continue;
    for (const node of direct)
      out.push(
        input_of(node, {
          x: Math.round(node.x * 24),
          y: Math.round(node.y * 16),
          width: Math.max(16, Math.round(node.width * 24)),
          height: Math.max(16, Math.round(node.height * 16)),
        }),
      );
  }
  return out;
}

export function occupancy(node: Pick<MapNode, "capacity" | "units">): number {
  if (!(node.capacity > 0)) return 0;
  return Math.min(100, Math.round((node.units / node.capacity) * 100));
}

export function occupancy_color(node: Pick<MapNode, "capacity" | "units">): string {
  if (!(node.capacity > 0)) return "#94a3b8";
  const value = occupancy(node);
  if (value >= 90) return "#dc2626";
  if (value >= 70) return "#e2673b";
  if (value >= 40) return "#d9a520";
  if (value > 0) return "#2f9e73";
  return "#7d99b4";
}

// Units placed at the location itself (its node's units less its children's).
export function own_units(nodes: readonly MapNode[], node: MapNode): number {
  let below = 0;
  for (const child of nodes) if (child.parentId === node.id) below += child.units;
  return Math.max(0, node.units - below);
}

// The codes among `codes` that hold goods as the stock service sees it when
// asked to delete: goods at the code itself or at any code that begins with
// the code and "-" (its numbered slots, and the service also counts codes of
// other locations under that prefix). A delete of any of them is refused,
// so a delete of several must not start while one is listed.
export function codes_holding_goods(nodes: readonly MapNode[], codes: readonly string[]): string[] {
  const holding = nodes.filter((node) => own_units(nodes, node) > 0).map((node) => node.code.trim().toUpperCase());
  return codes.filter((code) => {
    const upper = code.trim().toUpperCase();
    return holding.some((held) => held === upper || held.startsWith(`${upper}-`));
  });
}

export function bounding_box(boxes: readonly Box[]): Box | null {
  if (boxes.length === 0) return null;
  let left = Infinity;
  let top = Infinity;
  let right = -Infinity;
  let bottom = -Infinity;
  for (const box of boxes) {
    left = Math.min(left, box.x);
    top = Math.min(top, box.y);
    right = Math.max(right, box.x + box.width);
    bottom = Math.max(bottom, box.y + box.height);
  }
  return { x: left, y: top, width: right - left, height: bottom - top };
}

export const intersects = (a: Box, b: Box) =>
  a.x <= b.x + b.width && b.x <= a.x + a.width && a.y <= b.y + b.height && b.y <= a.y + a.height;

// The part of the world whose element names are laid out, for the part in
// view (`seen`): the one laid out before (`last`) while the view stays inside
// it and has not been zoomed in to under a third of its width; else the view
// with half its size around it on each side.
export function names_window(last: Box | null, seen: Box): Box {
  if (
    last &&
    seen.x >= last.x &&
    seen.y >= last.y &&
    seen.x + seen.width <= last.x + last.width &&
    seen.y + seen.height <= last.y + last.height &&
    last.width <= seen.width * 3
  )
    return last;
  return { x: seen.x - seen.width / 2, y: seen.y - seen.height / 2, width: seen.width * 2, height: seen.height * 2 };
}

export type Point = [number, number];

export function wall_points(node: Pick<MapNode, "meta">): Point[] {
  const pts = node.meta?.pts;
  if (!Array.isArray(pts)) return [];
  return pts
    .filter((p): p is Point => Array.isArray(p) && p.length >= 2 && Number.isFinite(p[0]) && Number.isFinite(p[1]))
    .map((p) => [p[0], p[1]]);
}

// Half the width a wall is drawn with, and some air beside it.
const WALL_CLEARANCE = 12;

// Whether the segment a-b passes through `box` (Liang–Barsky clipping).
function segment_hits_box(a: Point, b: Point, box: Box): boolean {
  const [x0, y0] = a;
  const dx = b[0] - x0;
  const dy = b[1] - y0;
  let low = 0;
  let high = 1;
  const edges: [number, number][] = [
    [-dx, x0 - box.x],
    [dx, box.x + box.width - x0],
    [-dy, y0 - box.y],
    [dy, box.y + box.height - y0],
  ];
  for (const [p, q] of edges) {
    if (p === 0) {
      if (q < 0) return false;
      continue;
    }
    const r = q / p;
    if (p < 0) low = Math.max(low, r);
    else high = Math.min(high, r);
    if (low > high) return false;
  }
  return true;
}

// Whether `box` lies on any of the walls (each a polyline, closed when its
// flag says so).
export function box_on_wall(box: Box, walls: readonly { points: readonly Point[]; closed: boolean }[]): boolean {
  const grown = {
    x: box.x - WALL_CLEARANCE,
    y: box.y - WALL_CLEARANCE,
    width: box.width + 2 * WALL_CLEARANCE,
    height: box.height + 2 * WALL_CLEARANCE,
  };
  return walls.some(({ points, closed }) => {
    const ends = closed && points.length > 2 ? [...points, points[0]] : points;
    for (let i = 1; i < ends.length; i += 1) if (segment_hits_box(ends[i - 1], ends[i], grown)) return true;
    return false;
  });
}

// `box` moved by the fewest grid steps (right, down, left, up in turn) so
// that it lies on no wall; as it is when it lies on none or no place within
// 64 steps is clear.
export function clear_of_walls(box: Box, walls: readonly { points: readonly Point[]; closed: boolean }[], step = SNAP): Box {
  for (let i = 0; i <= 64; i += 1)
    for (const [dx, dy] of [
      [i, 0],
      [0, i],
      [-i, 0],
      [0, -i],
    ]) {
      const moved = { ...box, x: box.x + dx * step, y: box.y + dy * step };
      if (!box_on_wall(moved, walls)) return moved;
    }
  return box;
}

export function points_box(points: readonly Point[]): Box {
  const box = bounding_box(points.map(([x, y]) => ({ x, y, width: 0, height: 0 }))) ?? { x: 0, y: 0, width: 0, height: 0 };
  return { ...box, width: Math.max(1, box.width), height: Math.max(1, box.height) };
}

// A segment of a section's outline, in world units.
export interface Segment {
  x1: number;
  y1: number;
  x2: number;
  y2: number;
}

const EDGE_TOLERANCE = 0.75;
const INSIDE_TOLERANCE = 0.01;

// The outline of the union of `boxes`: every box edge cut at the other
// boxes' edge coordinates that fall within it, keeping the pieces whose
// outer side (0.75 outside the box at the piece's middle) lies strictly
// inside no box. The boxes are bucketed by a coarse grid so that a section
// of hundreds of racks stays quick; the loops make no array or closure per
// box, as a hall's sections are outlined in its first draw.
export function section_outline(boxes: readonly Box[]): Segment[] {
  const out: Segment[] = [];
  trace_outline(boxes, (x1, y1, x2, y2) => out.push({ x1, y1, x2, y2 }));
  return out;
}

// The same outline as SVG path data, a subpath per segment (what the canvas
// draws, made without a segment object each).
export function section_outline_path(boxes: readonly Box[]): string {
  let d = "";
  trace_outline(boxes, (x1, y1, x2, y2) => {
    d += `M${x1} ${y1}L${x2} ${y2}`;
  });
  return d;
}

function trace_outline(boxes: readonly Box[], emit: (x1: number, y1: number, x2: number, y2: number) => void): void {
  const count = boxes.length;
  if (count === 0) return;
  const bounds = bounding_box(boxes)!;
  const cell = Math.max(32, Math.sqrt((bounds.width * bounds.height) / count) * 2);
  // A cell's key: its column and row in one number (cells are 32 units or
  // more, so a row index stays far within the multiplier's range).
  const ROW = 4194304;
  const buckets = new Map<number, number[]>();
  for (let index = 0; index < count; index += 1) {
    const box = boxes[index];
    const last_column = Math.floor((box.x + box.width) / cell);
    const first_row = Math.floor(box.y / cell);
    const last_row = Math.floor((box.y + box.height) / cell);
    for (let cx = Math.floor(box.x / cell); cx <= last_column; cx += 1)
      for (let cy = first_row; cy <= last_row; cy += 1) {
        const list = buckets.get(cx * ROW + cy);
        if (list) list.push(index);
        else buckets.set(cx * ROW + cy, [index]);
      }
  }
  const inside_any = (x: number, y: number) => {
    const list = buckets.get(Math.floor(x / cell) * ROW + Math.floor(y / cell));
    if (list === undefined) return false;
    for (let i = 0; i < list.length; i += 1) {
      const b = boxes[list[i]];
      if (
        x > b.x + INSIDE_TOLERANCE &&
        x < b.x + b.width - INSIDE_TOLERANCE &&
        y > b.y + INSIDE_TOLERANCE &&
        y < b.y + b.height - INSIDE_TOLERANCE
      )
        return true;
    }
    return false;
  };
  const xs = distinct_sorted(boxes, "x", "width");
  const ys = distinct_sorted(boxes, "y", "height");
  // The cuts of an edge from `from` to `to`: its ends and the coordinates
  // strictly within it, into one array reused for every edge.
  const cuts: number[] = [];
  const cut = (sorted: Float64Array, from: number, to: number) => {
    cuts.length = 0;
    cuts.push(from);
    let low = 0;
    let high = sorted.length;
    while (low < high) {
      const mid = (low + high) >> 1;
      if (sorted[mid] < from - EDGE_TOLERANCE) low = mid + 1;
      else high = mid;
    }
    for (let i = low; i < sorted.length && sorted[i] <= to + EDGE_TOLERANCE; i += 1)
      if (sorted[i] > from + EDGE_TOLERANCE && sorted[i] < to - EDGE_TOLERANCE) cuts.push(sorted[i]);
    cuts.push(to);
  };
  const across = (y: number, outward: number) => {
    for (let i = 0; i + 1 < cuts.length; i += 1)
      if (!inside_any((cuts[i] + cuts[i + 1]) / 2, y + outward)) emit(cuts[i], y, cuts[i + 1], y);
  };
  const down = (x: number, outward: number) => {
    for (let i = 0; i + 1 < cuts.length; i += 1)
      if (!inside_any(x + outward, (cuts[i] + cuts[i + 1]) / 2)) emit(x, cuts[i], x, cuts[i + 1]);
  };
  for (let index = 0; index < count; index += 1) {
    const b = boxes[index];
    cut(xs, b.x, b.x + b.width);
    across(b.y, -EDGE_TOLERANCE);
    across(b.y + b.height, EDGE_TOLERANCE);
    cut(ys, b.y, b.y + b.height);
    down(b.x, -EDGE_TOLERANCE);
    down(b.x + b.width, EDGE_TOLERANCE);
  }
}

// The boxes' starts and ends on one axis, each value once, ascending.
function distinct_sorted(boxes: readonly Box[], start: "x" | "y", size: "width" | "height"): Float64Array {
  const values = new Float64Array(boxes.length * 2);
  for (let i = 0; i < boxes.length; i += 1) {
    values[2 * i] = boxes[i][start];
    values[2 * i + 1] = boxes[i][start] + boxes[i][size];
  }
  values.sort();
  let kept = 0;
  for (let i = 0; i < values.length; i += 1) if (kept === 0 || values[i] !== values[kept - 1]) values[kept++] = values[i];
  return values.subarray(0, kept);
}

// The view: screen = pan + world × zoom.
export interface View {
  x: number;
  y: number;
  zoom: number;
}

export const ZOOM_MIN = 0.05;
export const ZOOM_MAX = 4;
export const PAN_MARGIN = 140;
export const START_VIEW: View = { x: 60, y: 40, zoom: 0.8 };
export const ZOOM_STEP = 1.25;

export const clamp = (value: number, low: number, high: number) => Math.min(high, Math.max(low, value));

// Zooms to `zoom` (clamped) keeping the world point under (sx, sy) in place.
export function zoom_around(view: View, zoom: number, sx: number, sy: number): View {
  const next = clamp(zoom, ZOOM_MIN, ZOOM_MAX);
  const wx = (sx - view.x) / view.zoom;
  const wy = (sy - view.y) / view.zoom;
  return { x: sx - wx * next, y: sy - wy * next, zoom: next };
}

export const wheel_zoom = (view: View, delta: number, sx: number, sy: number) =>
  zoom_around(view, view.zoom * Math.exp(-0.0014 * delta), sx, sy);

// The box the pan is held to: the items' bounding box (at least 64 × 64),
// or 0, 0, 1200 × 800 without items.
export function content_box(boxes: readonly Box[]): Box {
  const box = bounding_box(boxes);
  if (!box) return { x: 0, y: 0, width: 1200, height: 800 };
  return { ...box, width: Math.max(64, box.width), height: Math.max(64, box.height) };
}

// Keeps at least PAN_MARGIN px of the content box inside the canvas on each axis.
export function clamp_pan(view: View, box: Box, width: number, height: number): View {
  const hold = (pan: number, start: number, size: number, canvas: number) => {
    const low = PAN_MARGIN - (start + size) * view.zoom; // right edge ≥ margin
    const high = canvas - PAN_MARGIN - start * view.zoom; // left edge ≤ canvas − margin
    return low > high ? (low + high) / 2 : clamp(pan, low, high);
  };
  return { zoom: view.zoom, x: hold(view.x, box.x, box.width, width), y: hold(view.y, box.y, box.height, height) };
}

export function fit_view(box: Box, width: number, height: number): View {
  const zoom = clamp(Math.min(width / (box.width + 200), height / (box.height + 200)), ZOOM_MIN, 1.4);
  return { zoom, x: width / 2 - (box.x + box.width / 2) * zoom, y: height / 2 - (box.y + box.height / 2) * zoom };
}

// The minor grid step on screen: 32 × zoom, doubled below 26 px, halved above 104 px.
export function grid_step(zoom: number): number {
  let step = 32 * zoom;
  while (step < 26) step *= 2;
  while (step > 104) step /= 2;
  return step;
}
