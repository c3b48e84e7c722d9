// The carrier catalogue and its rules: normalising a carrier text, matching
// a facet carrier against an entry, resolving any carrier text to an entry,
// the counts of the carrier tiles, and the label of a short carrier code.

export interface CarrierEntry {
  id: string;
  label: string;
  code: string;
  aliases: readonly string[];
  logo: string | null;
}

// In display order; "other" stays last.
export const CARRIER_CATALOGUE: readonly CarrierEntry[] = [
  { id: "inpost", label: "InPost", code: "inpost", aliases: [], logo: "/logos/inpost.png" },
  { id: "dpd", label: "DPD", code: "dpd", aliases: [], logo: "/logos/dpd.svg" },
  { id: "dhl", label: "DHL", code: "dhl", aliases: [], logo: "/logos/dhl.svg" },
  { id: "ups", label: "UPS", code: "ups", aliases: [], logo: "/logos/ups.svg" },
  { id: "orlen", label: "ORLEN Paczka", code: "orlen", aliases: ["ruch"], logo: "/logos/orlen.svg" },
  { id: "poczta-polska", label: "Poczta Polska", code: "poczta_polska", aliases: ["poczta", "pocztex"], logo: "/logos/poczta-polska.svg" },
  { id: "gls", label: "GLS", code: "gls", aliases: [], logo: "/logos/gls.svg" },
  { id: "fedex", label: "FedEx", code: "fedex", aliases: [], logo: "/logos/fedex.svg" },
  { id: "packeta", label: "Packeta", code: "packeta", aliases: [], logo: "/logos/packeta.svg" },
  { id: "wedo", label: "WeDo", code: "wedo", aliases: [], logo: "/logos/wedo.svg" },
  { id: "express-one", label: "Express One", code: "express_one", aliases: [], logo: null },
  { id: "allegro-one", label: "Allegro One", code: "allegro_one", aliases: [], logo: "/logos/allegro-one.svg" },
  { id: "other", label: "Inny", code: "other", aliases: [], logo: null },
];

const BY_ID = new Map(CARRIER_CATALOGUE.map((entry) => [entry.id, entry]));

export function carrier_entry(id: string): CarrierEntry | undefined {
  return BY_ID.get(id);
}

export function is_carrier_id(id: unknown): id is string {
  return typeof id === "string" && BY_ID.has(id);
}

// Upper case without white space, "_" and "-"; nothing gives "".
export function normalize_carrier(text: string | null | undefined): string {
  return (text ?? "").toUpperCase().replace(/[\s_-]+/g, "");
}

function names_of(entry: CarrierEntry): string[] {
  return [entry.code, ...entry.aliases].map(normalize_carrier);
}

export function carrier_matches(carrier: string | null | undefined, entry: CarrierEntry): boolean {
  return names_of(entry).includes(normalize_carrier(carrier));
}

// Any carrier text to a catalogue id: an exact name first, then the first
// entry one of whose names (3 characters or more) occurs inside the text.
export function resolve_carrier(text: string | null | undefined): string {
  const normal = normalize_carrier(text);
  if (normal === "") return "other";
  const exact = CARRIER_CATALOGUE.find((entry) => names_of(entry).includes(normal));
  if (exact) return exact.id;
  const contained = CARRIER_CATALOGUE.find((entry) => names_of(entry).some((name) => name.length >= 3 && normal.includes(name)));
  return contained?.id ?? "other";
}

// The carriers of a query for a chosen tile: the entry's code and aliases,
// normalised; none for "all" or an unknown id.
export function carrier_query_values(id: string): string[] | undefined {
  const entry = BY_ID.get(id);
  return entry ? names_of(entry) : undefined;
}

export interface CarrierBucket {
  carrier?: string | null;
  deliveryMethodName?: string | null;
  count?: number | null;
}

// Tile counts: "all" sums every bucket; an entry sums the buckets whose
// carrier matches it.
export function carrier_counts(buckets: readonly CarrierBucket[] | null | undefined): Record<string, number> {
  const counts: Record<string, number> = { all: 0 };
  for (const entry of CARRIER_CATALOGUE) counts[entry.id] = 0;
  for (const bucket of buckets ?? []) {
    const count = Number(bucket.count) || 0;
    counts.all += count;
    for (const entry of CARRIER_CATALOGUE) if (carrier_matches(bucket.carrier, entry)) counts[entry.id] += count;
  }
  return counts;
}

const SHORT_LABELS: Record<string, string> = { inpost: "InPost", dpd: "DPD", dhl: "DHL", ups: "UPS", orlen: "Orlen" };

// The label of a short carrier code as rows carry it: the short names
// above, else the label of the catalogue entry whose code it is
// ("allegro_one" reads "Allegro One"), else the text as it came (a carrier
// name such as "Pocztex" is already a word).
export function carrier_label(code: string | null | undefined, t: (key: string) => string): string {
  if (!code) return "";
  if (code === "other") return t("carrier_other");
  if (SHORT_LABELS[code]) return SHORT_LABELS[code];
  const normal = normalize_carrier(code);
  const entry = CARRIER_CATALOGUE.find((item) => normalize_carrier(item.code) === normal);
  if (!entry) return code;
  return entry.id === "other" ? t("carrier_other") : entry.label;
}
