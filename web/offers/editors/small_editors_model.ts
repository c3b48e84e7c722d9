// The InPost Merchant and Erli editors' rules: images, links, prices and
// the gates of their save buttons.
import { as_record, get_path, list_at, text_at, type Json } from "./payload";

export interface InpostImage {
  fileName: string;
  fileUrl: string;
  priority: number;
}

export function inpost_images(payload: Json): InpostImage[] {
  return list_at(payload, ["images"]).map((entry, index) =>
    typeof entry === "string"
      ? { fileName: `image-${index + 1}`, fileUrl: entry, priority: index + 1 }
      : { ...(as_record(entry) as unknown as InpostImage) },
  );
}

// The gallery's new order as image entries: each address takes the first
// unused entry with that address (else a new one), priorities renumbered.
export function inpost_images_from(urls: readonly string[], previous: readonly InpostImage[]): InpostImage[] {
  const used = new Set<number>();
  return urls.map((url, index) => {
    const found = previous.findIndex((entry, at) => !used.has(at) && entry.fileUrl === url);
    if (found >= 0) used.add(found);
    const base = found >= 0 ? previous[found] : { fileName: `image-${index + 1}` };
    return { ...base, fileUrl: url, priority: index + 1 } as InpostImage;
  });
}

const web_address = (value: unknown) => typeof value === "string" && /^https?:\/\/\S+$/i.test(value.trim());

export function inpost_link(payload: Json, external_id: string, portal: string): string | null {
  for (const key of ["publicUrl", "offerUrl", "url"]) {
    const value = get_path(payload, [key]);
    if (web_address(value)) return String(value).trim();
  }
  const id = external_id.trim() || text_at(payload, ["id"]).trim();
  return id === "" ? null : `${portal}/offers/${encodeURIComponent(id)}`;
}

export function inpost_can_save(payload: Json): boolean {
  const price = Number(get_path(payload, ["price", "grossPrice", "amount"]) ?? 0);
  const quantity = Number(get_path(payload, ["stock", "quantity"]) ?? 0);
  return (
    text_at(payload, ["product", "name"]).trim() !== "" &&
    Number.isFinite(price) &&
    price >= 0 &&
    Number.isInteger(quantity) &&
    quantity >= 0
  );
}

export const SHIPPING_TIMES = ["P1D", "P2D", "P3D", "P4D", "P5D", "P7D", "P10D", "P14D", "P21D", "P30D"];

export function slug(text: string): string {
  return text
    .trim()
    .toLocaleLowerCase("pl-PL")
    .normalize("NFKD")
    .replace(/[\u0300-\u036f]/g, "")
    .replace(/ł/g, "l")
    .replace(/[^a-z0-9]+/g, "-")
    .replace(/^-+|-+$/g, "");
}

export function erli_link(payload: Json, title: string, external_id: string, web: string): string | null {
  const name = slug(text_at(payload, ["slug"])) || slug(title);
  const candidates = [get_path(payload, ["marketplaceId"]), get_path(payload, ["externalId"]), external_id];
  const raw = candidates.find((value) => value !== undefined && value !== null && String(value).trim() !== "");
  const number = raw === undefined ? Number.NaN : Number(raw);
  if (name === "" || !Number.isFinite(number) || number <= 0) return null;
  return `${web}/produkt/${encodeURIComponent(name)},${number}`;
}

export function erli_price_grosze(typed: string): number {
  const value = Number(typed);
  if (!Number.isFinite(value)) return 0;
  return Math.max(0, Math.floor(value * 100 + 0.5 + 1e-9));
}

export function erli_stock(typed: string): number {
  const value = Number(typed);
  return Number.isFinite(value) ? Math.max(0, Math.trunc(value)) : 0;
}

export function erli_image_urls(payload: Json): string[] {
  return list_at(payload, ["images"])
    .map((entry) => (typeof entry === "string" ? entry : text_at(entry, ["url"]) || text_at(entry, ["internalUrl"])))
    .filter((url) => url !== "");
}

export function erli_images_from(urls: readonly string[], previous: readonly unknown[]): unknown[] {
  return urls.map((url) => {
    const found = previous.map(as_record).find((entry) => entry.url === url || entry.internalUrl === url);
    if (!found) return { url };
    const next: Record<string, unknown> = { url: typeof found.url === "string" && found.url !== "" ? found.url : url };
    if (typeof found.isVariantImage === "boolean") next.isVariantImage = found.isVariantImage;
    if (typeof found.isLifestyleImage === "boolean") next.isLifestyleImage = found.isLifestyleImage;
    return next;
  });
}

export function erli_can_save(payload: Json): boolean {
  const price = Number(get_path(payload, ["price"]) ?? 0);
  const stock = Number(get_path(payload, ["stock"]) ?? 0);
  return text_at(payload, ["name"]).trim() !== "" && price >= 0 && Number.isInteger(stock) && stock >= 0;
}
