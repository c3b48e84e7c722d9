// The country flags of the phone input, drawn as small vector images (30 by
// 20 units, shown at 18 by 12 pixels) so that they show without an emoji
// font. Simplified: stripes and the main shape of each flag; coats of arms
// and fine detail are left out, as they would not read at this size.
import type { ReactNode } from "react";

interface FlagShape {
  horizontal?: string[]; // stripes from the top
  vertical?: string[]; // stripes from the left
  weights?: number[]; // relative stripe sizes; equal when absent
  extra?: ReactNode; // shapes drawn over the stripes
}

const nordic = (cross: string, inner?: string): ReactNode => (
  <>
    <path d="M0 10H30M11 0V20" stroke={cross} strokeWidth={inner ? 5 : 4} />
    {inner && <path d="M0 10H30M11 0V20" stroke={inner} strokeWidth="2.4" />}
  </>
);

const union = (
  <>
    <rect width="30" height="20" fill="#012169" />
    <path d="M0 0L30 20M30 0L0 20" stroke="#fff" strokeWidth="4" />
    <path d="M0 0L30 20M30 0L0 20" stroke="#c8102e" strokeWidth="1.5" />
    <path d="M15 0V20M0 10H30" stroke="#fff" strokeWidth="6" />
    <path d="M15 0V20M0 10H30" stroke="#c8102e" strokeWidth="3.5" />
  </>
);

const star = (cx: number, cy: number, r: number, fill: string): ReactNode => {
  const points = Array.from({ length: 10 }, (_, index) => {
    const angle = (Math.PI / 5) * index - Math.PI / 2;
    const radius = index % 2 === 0 ? r : r * 0.4;
    return `${(cx + radius * Math.cos(angle)).toFixed(2)},${(cy + radius * Math.sin(angle)).toFixed(2)}`;
  });
  return <polygon points={points.join(" ")} fill={fill} />;
};

const FLAGS: Record<string, FlagShape> = {
  PL: { horizontal: ["#fff", "#dc143c"] },
  DE: { horizontal: ["#000", "#dd0000", "#ffce00"] },
  CZ: { horizontal: ["#fff", "#d7141a"], extra: <path d="M0 0L15 10L0 20Z" fill="#11457e" /> },
  SK: {
    horizontal: ["#fff", "#0b4ea2", "#ee1c25"],
    extra: <path d="M7 5h7v6.5c0 2-3.5 3.5-3.5 3.5S7 13.5 7 11.5Z" fill="#ee1c25" stroke="#fff" strokeWidth="0.8" />,
  },
  UA: { horizontal: ["#0057b7", "#ffd700"] },
  LT: { horizontal: ["#fdb913", "#006a44", "#c1272d"] },
  LV: { horizontal: ["#9e3039", "#fff", "#9e3039"], weights: [2, 1, 2] },
  EE: { horizontal: ["#0072ce", "#000", "#fff"] },
  BY: { horizontal: ["#c8313e", "#4aa657"], weights: [2, 1], extra: <rect width="4" height="20" fill="#fff" /> },
  GB: { extra: union },
  IE: { vertical: ["#169b62", "#fff", "#ff883e"] },
  FR: { vertical: ["#002395", "#fff", "#ed2939"] },
  ES: { horizontal: ["#aa151b", "#f1bf00", "#aa151b"], weights: [1, 2, 1] },
  PT: {
    vertical: ["#006600", "#ff0000"],
    weights: [2, 3],
    extra: <circle cx="12" cy="10" r="3.6" fill="#ffe000" stroke="#fff" strokeWidth="0.6" />,
  },
  IT: { vertical: ["#009246", "#fff", "#ce2b37"] },
  NL: { horizontal: ["#ae1c28", "#fff", "#21468b"] },
  BE: { vertical: ["#000", "#fdda24", "#ef3340"] },
  LU: { horizontal: ["#ed2939", "#fff", "#00a1de"] },
  AT: { horizontal: ["#ed2939", "#fff", "#ed2939"] },
  CH: { horizontal: ["#da291c"], extra: <path d="M15 5V15M10 10H20" stroke="#fff" strokeWidth="3.2" /> },
  DK: { horizontal: ["#c8102e"], extra: nordic("#fff") },
  SE: { horizontal: ["#006aa7"], extra: nordic("#fecc00") },
  NO: { horizontal: ["#ba0c2f"], extra: nordic("#fff", "#00205b") },
  FI: { horizontal: ["#fff"], extra: nordic("#002f6c") },
  IS: { horizontal: ["#02529c"], extra: nordic("#fff", "#dc1e35") },
  HU: { horizontal: ["#ce2939", "#fff", "#477050"] },
  RO: { vertical: ["#002b7f", "#fcd116", "#ce1126"] },
  BG: { horizontal: ["#fff", "#00966e", "#d62612"] },
  GR: {
    horizontal: ["#0d5eaf", "#fff", "#0d5eaf", "#fff", "#0d5eaf", "#fff", "#0d5eaf", "#fff", "#0d5eaf"],
    extra: (
      <>
        <rect width="11.1" height="11.1" fill="#0d5eaf" />
        <path d="M5.55 0V11.1M0 5.55H11.1" stroke="#fff" strokeWidth="2.2" />
      </>
    ),
  },
  HR: {
    horizontal: ["#ff0000", "#fff", "#171796"],
    extra: <rect x="12" y="5" width="6" height="8" fill="#ff0000" stroke="#fff" strokeWidth="0.6" />,
  },
  SI: {
    horizontal: ["#fff", "#0000ff", "#ff0000"],
    extra: <path d="M6 3h5v5c0 2-2.5 3-2.5 3S6 10 6 8Z" fill="#0000ff" stroke="#ff0000" strokeWidth="0.6" />,
  },
  RS: {
    horizontal: ["#c6363c", "#0c4076", "#fff"],
    extra: <path d="M8 5h5v6c0 2-2.5 3-2.5 3S8 13 8 11Z" fill="#c6363c" stroke="#fff" strokeWidth="0.6" />,
  },
  CY: { horizontal: ["#fff"], extra: <ellipse cx="15" cy="9" rx="7" ry="3.2" fill="#d57800" /> },
  MT: { vertical: ["#fff", "#cf142b"] },
  TR: {
    horizontal: ["#e30a17"],
    extra: (
      <>
        <circle cx="11" cy="10" r="5" fill="#fff" />
        <circle cx="12.3" cy="10" r="4" fill="#e30a17" />
        {star(18, 10, 2.6, "#fff")}
      </>
    ),
  },
  US: {
    horizontal: [
      "#b22234",
      "#fff",
      "#b22234",
      "#fff",
      "#b22234",
      "#fff",
      "#b22234",
      "#fff",
      "#b22234",
      "#fff",
      "#b22234",
      "#fff",
      "#b22234",
    ],
    extra: <rect width="12" height="10.8" fill="#3c3b6e" />,
  },
  CA: { vertical: ["#d52b1e", "#fff", "#d52b1e"], weights: [1, 2, 1], extra: star(15, 10, 4.4, "#d52b1e") },
  AU: {
    horizontal: ["#012169"],
    extra: (
      <>
        <svg width="15" height="10" viewBox="0 0 30 20">
          {union}
        </svg>
        {star(7.5, 15.5, 2.4, "#fff")}
        {star(23, 6, 1.4, "#fff")}
        {star(20, 11, 1.4, "#fff")}
        {star(25.5, 13, 1.4, "#fff")}
        {star(23, 17, 1.4, "#fff")}
      </>
    ),
  },
  IL: {
    horizontal: ["#fff", "#0038b8", "#fff", "#fff", "#0038b8", "#fff"],
    weights: [1, 1.5, 2.5, 2.5, 1.5, 1],
    extra: <path d="M15 5.5L19 12.5H11ZM15 14.5L11 7.5H19Z" fill="none" stroke="#0038b8" strokeWidth="1" />,
  },
  AE: { horizontal: ["#00732f", "#fff", "#000"], extra: <rect width="7.5" height="20" fill="#ff0000" /> },
  CN: { horizontal: ["#de2910"], extra: star(6, 6, 3.6, "#ffde00") },
  JP: { horizontal: ["#fff"], extra: <circle cx="15" cy="10" r="6" fill="#bc002d" /> },
  IN: {
    horizontal: ["#ff9933", "#fff", "#138808"],
    extra: <circle cx="15" cy="10" r="2.4" fill="none" stroke="#000080" strokeWidth="0.8" />,
  },
  BR: {
    horizontal: ["#009c3b"],
    extra: (
      <>
        <path d="M15 2.5L27 10L15 17.5L3 10Z" fill="#ffdf00" />
        <circle cx="15" cy="10" r="4.4" fill="#002776" />
      </>
    ),
  },
  MX: { vertical: ["#006847", "#fff", "#ce1126"], extra: <circle cx="15" cy="10" r="2.6" fill="#8c5a2b" /> },
};

function stripes(colours: string[], weights: number[] | undefined, across: boolean): ReactNode[] {
  const sizes = weights ?? colours.map(() => 1);
  const total = sizes.reduce((sum, size) => sum + size, 0);
  const length = across ? 20 : 30;
  let at = 0;
  return colours.map((colour, index) => {
    const size = (sizes[index] / total) * length;
    const start = at;
    at += size;
    // A hair of overlap hides the seam between neighbouring stripes.
    const extent = size + (index < colours.length - 1 ? 0.05 : 0);
    return across ? (
      <rect key={index} y={start} width="30" height={extent} fill={colour} />
    ) : (
      <rect key={index} x={start} width={extent} height="20" fill={colour} />
    );
  });
}

// Whether a flag is drawn for the region (every region of the phone list is).
export const has_flag = (region: string): boolean => region in FLAGS;

// The flag of a region code ("PL"); a neutral grey field for an unknown one.
export function CountryFlag({ region }: { region: string }) {
  const shape = FLAGS[region] ?? { horizontal: ["#9a9bab"] };
  return (
    <svg className="flag" width="18" height="12" viewBox="0 0 30 20" aria-hidden="true" data-region={region}>
      {shape.horizontal && stripes(shape.horizontal, shape.weights, true)}
      {shape.vertical && stripes(shape.vertical, shape.weights, false)}
      {shape.extra}
    </svg>
  );
}
