// Where an anchored popover opens: below its anchor unless less than 200 px
// is free there and more is free above; its height limit is the free space
// on the chosen side, held between 160 and 360 px; 6 px from the anchor.

export interface AnchorBox {
  top: number;
  bottom: number;
  left: number;
  right: number;
}

export interface PopoverPlace {
  above: boolean;
  max_height: number;
  // Fixed-position offsets: `top` when below, `bottom` (from the window's
  // bottom edge) when above; `left` or `right` by alignment.
  top?: number;
  bottom?: number;
  left?: number;
  right?: number;
}

const EDGE = 12;
const GAP = 6;

export function popover_place(anchor: AnchorBox, window_width: number, window_height: number, align: "left" | "right"): PopoverPlace {
  const below = window_height - anchor.bottom - EDGE;
  const above_space = anchor.top - EDGE;
  const above = below < 200 && above_space > below;
  const max_height = Math.min(360, Math.max(160, above ? above_space : below));
  const place: PopoverPlace = { above, max_height };
  if (above) place.bottom = window_height - anchor.top + GAP;
  else place.top = anchor.bottom + GAP;
  if (align === "right") place.right = window_width - anchor.right;
  else place.left = anchor.left;
  return place;
}
