// The additional marketplaces and the AI marks of the Allegro offer editor.
import { as_record, list_at, text_at, type Json } from "./payload";

export interface MarketplaceOption {
  id: string;
  label: string;
  currency: string;
}

export const MARKETPLACES: readonly MarketplaceOption[] = [
  { id: "allegro-cz", label: "Allegro Czechy", currency: "CZK" },
  { id: "allegro-sk", label: "Allegro Słowacja", currency: "EUR" },
  { id: "allegro-hu", label: "Allegro Węgry", currency: "HUF" },
  { id: "allegro-business-pl", label: "Allegro Business Polska", currency: "PLN" },
  { id: "allegro-business-cz", label: "Allegro Business Czechy", currency: "CZK" },
  { id: "allegro-business-sk", label: "Allegro Business Słowacja", currency: "EUR" },
];

export function marketplace_used(entry: unknown): boolean {
  const record = as_record(entry);
  return (
    text_at(record, ["sellingMode", "price", "amount"]).trim() !== "" ||
    text_at(record, ["sellingMode", "price", "currency"]).trim() !== "" ||
    Object.keys(as_record(record.publication)).length > 0
  );
}

export function marketplaces_in_use(
  stored: Record<string, unknown>,
  context: Record<string, unknown>,
): { options: MarketplaceOption[]; in_use: string[] } {
  const options: MarketplaceOption[] = [];
  const add = (option: MarketplaceOption) => {
    if (!options.some((entry) => entry.id === option.id)) options.push(option);
  };
  for (const raw of Array.isArray(context.marketplaces) ? context.marketplaces : []) {
    const entry = as_record(raw);
    if (entry.id === undefined || entry.id === null) continue;
    const id = String(entry.id);
    add({
      id,
      label: String(entry.label ?? entry.name ?? id),
      currency: typeof entry.currency === "string" && entry.currency !== "" ? entry.currency : "PLN",
    });
  }
  MARKETPLACES.forEach(add);
  const in_use = Object.keys(stored).filter((id) => marketplace_used(stored[id]));
  for (const id of in_use) add({ id, label: id, currency: "PLN" });
  return { options, in_use };
}

export function toggle_ai_mark(content: Json, url: string): Record<string, unknown> {
  const record = as_record(content);
  const marked = list_at(record, ["images"])
    .map((entry) => text_at(entry, ["url"]))
    .filter((entry) => entry !== "");
  const next = marked.includes(url) ? marked.filter((entry) => entry !== url) : [...marked, url];
  const paths = list_at(record, ["paths"]).filter(
    (path): path is string => typeof path === "string" && path.trim() !== "" && path !== "images" && path !== "/images",
  );
  return { ...record, images: next.map((entry) => ({ url: entry })), paths: next.length > 0 ? [...paths, "images"] : paths };
}
