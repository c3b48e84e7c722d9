// The line icons of the orders view, drawn in the current text colour.
import type { ReactNode } from "react";

function Icon({ size = 16, children }: { size?: number; children: ReactNode }) {
  return (
    <svg
      width={size}
      height={size}
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      strokeWidth="2"
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden="true"
    >
      {children}
    </svg>
  );
}

// The shapes of the three marker icons. The rows of the table draw them as
// CSS masks (one element per marker instead of an inline SVG of several,
// which a page of 100 rows would create 300 of); the marker chooser and the
// legend draw them as the icons below.
interface Shapes {
  paths: readonly string[];
  circles?: readonly (readonly [number, number, number])[]; // cx, cy, r
}
const MARKER_SHAPES = {
  paid: { paths: ["M12 2v20M17 6.5c-.8-1.5-2.6-2.5-5-2.5-3 0-5 1.5-5 3.8 0 5.2 10 2.7 10 8.2 0 2.3-2.2 4-5.2 4-2.5 0-4.4-1-5.3-2.8"] },
  shipment: {
    paths: ["M2 6h11v10H2zM13 9h4.5l3.5 3.5V16h-8"],
    circles: [
      [6, 17.5, 1.8],
      [17, 17.5, 1.8],
    ],
  },
  invoice: {
    paths: ["M14 3H6.5A1.5 1.5 0 0 0 5 4.5v15A1.5 1.5 0 0 0 6.5 21h11a1.5 1.5 0 0 0 1.5-1.5V8l-5-5Z", "M14 3v5h5M8.5 13h7M8.5 17h5"],
  },
} as const satisfies Record<string, Shapes>;
export type MarkerGlyph = keyof typeof MARKER_SHAPES;

function ShapesIcon({ size, shapes }: { size?: number; shapes: Shapes }) {
  return (
    <Icon size={size}>
      {shapes.paths.map((d) => (
        <path key={d} d={d} />
      ))}
      {shapes.circles?.map(([cx, cy, r]) => (
        <circle key={`${cx},${cy}`} cx={cx} cy={cy} r={r} />
      ))}
    </Icon>
  );
}

export const DollarIcon = ({ size }: { size?: number }) => <ShapesIcon size={size} shapes={MARKER_SHAPES.paid} />;
export const VanIcon = ({ size }: { size?: number }) => <ShapesIcon size={size} shapes={MARKER_SHAPES.shipment} />;
export const DocumentIcon = ({ size }: { size?: number }) => <ShapesIcon size={size} shapes={MARKER_SHAPES.invoice} />;

// The marker icon as a CSS image for `mask-image`, drawn like Icon (black
// strokes: the mask keeps their shape, the element's text colour fills it).
function glyph_image(shapes: Shapes): string {
  const circles = (shapes.circles ?? []).map(([cx, cy, r]) => `<circle cx="${cx}" cy="${cy}" r="${r}"/>`).join("");
  const svg =
    '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" fill="none" stroke="black" stroke-width="2" stroke-linecap="round" stroke-linejoin="round">' +
    shapes.paths.map((d) => `<path d="${d}"/>`).join("") +
    circles +
    "</svg>";
  return `url("data:image/svg+xml,${encodeURIComponent(svg)}")`;
}

// Custom properties "--ord-glyph-paid", "--ord-glyph-shipment" and
// "--ord-glyph-invoice" for an element that holds glyph masks (orders.css).
export const MARKER_GLYPH_PROPERTIES: Readonly<Record<string, string>> = Object.fromEntries(
  (Object.keys(MARKER_SHAPES) as MarkerGlyph[]).map((glyph) => [`--ord-glyph-${glyph}`, glyph_image(MARKER_SHAPES[glyph])]),
);

export const PencilIcon = ({ size }: { size?: number }) => (
  <Icon size={size}>
    <path d="M16.5 3.5a2.1 2.1 0 0 1 3 3L8 18l-4 1 1-4 11.5-11.5Z" />
  </Icon>
);
export const SyncIcon = ({ size }: { size?: number }) => (
  <Icon size={size}>
    <path d="M20 11a8 8 0 0 0-14.3-4.9L4 8M4 4v4h4M4 13a8 8 0 0 0 14.3 4.9L20 16M20 20v-4h-4" />
  </Icon>
);
export const SearchIcon = ({ size }: { size?: number }) => (
  <Icon size={size}>
    <circle cx="11" cy="11" r="6.5" />
    <path d="m20 20-4.2-4.2" />
  </Icon>
);
export const ChevronIcon = ({ size }: { size?: number }) => (
  <Icon size={size}>
    <path d="m9 6 6 6-6 6" />
  </Icon>
);
