// The arithmetic of product thumbnails: line quantities, tile layouts of the
// mosaic and the places of the floating panels (in window coordinates).

export interface ProductLine {
  imageUrl?: string | null;
  productName?: string | null;
  quantity?: number | string | null;
  productUrl?: string | null;
  externalOfferId?: string | null;
}

// A missing or unreadable quantity counts as 1.
export function line_quantity(line: ProductLine): number {
  const value = Number(line.quantity);
  return line.quantity === null || line.quantity === undefined || line.quantity === "" || !Number.isFinite(value) ? 1 : value;
}

// The placeholder letter: the trimmed name's first character in upper case,
// or none (a package icon) for a blank name.
export function placeholder_letter(line: ProductLine): string | null {
  const name = (line.productName ?? "").trim();
  return name === "" ? null : name.charAt(0).toUpperCase();
}

export interface MosaicTile {
  area: "a" | "b" | "c" | "d";
  line: ProductLine | null; // null for the "+n" tile
  more: number; // lines not tiled, on the "+n" tile
}

export interface MosaicLayout {
  columns: number;
  rows: number;
  areas: string; // grid-template-areas
  tiles: MosaicTile[];
}

const AREAS = ["a", "b", "c", "d"] as const;

export function mosaic_layout(lines: readonly ProductLine[]): MosaicLayout {
  const count = lines.length;
  const tiles: MosaicTile[] =
    count >= 5
      ? [...lines.slice(0, 3).map((line, index) => ({ area: AREAS[index], line, more: 0 })), { area: "d", line: null, more: count - 3 }]
      : lines.map((line, index) => ({ area: AREAS[index], line, more: 0 }));
  const shown = Math.min(count, 4);
  if (shown <= 1) return { columns: 1, rows: 1, areas: '"a"', tiles };
  if (shown === 2) return { columns: 2, rows: 1, areas: '"a b"', tiles };
  if (shown === 3) return { columns: 2, rows: 2, areas: '"a b" "a c"', tiles };
  return { columns: 2, rows: 2, areas: '"a b" "c d"', tiles };
}

export interface Box {
  left: number;
  top: number;
  width: number;
  height: number;
}

const EDGE = 12;

export function enlarged_side(size: number): number {
  return Math.max(200, Math.round(size * 2.5));
}

// The enlarged picture of a thumbnail: right of it, else left of it, else
// at its left edge, kept 12 px inside the window; centred vertically on it.
export function enlarged_place(thumb: Box, side: number, window_width: number, window_height: number): { left: number; top: number } {
  let left = thumb.left + thumb.width + EDGE;
  if (left + side > window_width - EDGE) {
    left = thumb.left - EDGE - side;
    if (left < EDGE) left = Math.min(Math.max(thumb.left, EDGE), window_width - EDGE - side);
  }
  left = Math.max(EDGE, left);
  let top = thumb.top + thumb.height / 2 - side / 2;
  top = Math.max(EDGE, Math.min(top, window_height - EDGE - side));
  return { left, top: Math.max(EDGE, top) };
}

export const LIST_WIDTH = 320;
export const LIST_MAX_HEIGHT = 380;

export interface ListPlace {
  left: number;
  top?: number; // below the mosaic
  bottom?: number; // above it, from the window's bottom edge
  max_height: number;
}

// The line list of a mosaic: 8 px below it (its top at most 12 px above the
// window's bottom edge), aligned with its left edge, kept between 12 px from
// the left edge and 320 px from the right edge, at most 380 px high. Where
// less than 160 px would stay visible below, it opens above the mosaic
// instead, so a row near the window's bottom still shows its lines.
export function list_place(mosaic: Box, window_width: number, window_height: number): ListPlace {
  const left = Math.max(EDGE, Math.min(mosaic.left, window_width - LIST_WIDTH));
  const top = Math.min(mosaic.top + mosaic.height + 8, window_height - EDGE);
  const below = window_height - EDGE - top;
  const above = mosaic.top - 8 - EDGE;
  if (below < 160 && above > below) return { left, bottom: window_height - mosaic.top + 8, max_height: Math.min(LIST_MAX_HEIGHT, above) };
  return { left, top, max_height: Math.min(LIST_MAX_HEIGHT, Math.max(below, 0)) };
}
