// The icon of a shipment action: a mask in the current text colour
// (shipments.css draws each kind).
export type GlyphName = "track" | "label" | "print" | "order" | "details";

export function Glyph({ name }: { name: GlyphName }) {
  return <span className={`shp-glyph shp-glyph-${name}`} aria-hidden="true" />;
}
