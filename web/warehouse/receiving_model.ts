// The lines of a delivery being received: a scan adds 1 to the line of its
// product (found by SKU or EAN, ignoring case) or starts a line; an unknown
// code keeps its own text as the SKU. The booking sends the lines with a
// SKU and a quantity above 0.
import type { StockProductRow } from "./api";

export interface ReceivingLine {
  key: string;
  sku: string;
  name: string | null;
  qty: number;
  location: string;
}

export function add_scan(
  lines: readonly ReceivingLine[],
  products: readonly StockProductRow[],
  scanned: string,
  default_place: string,
  now: number,
): ReceivingLine[] {
  const text = scanned.trim();
  if (text === "") return [...lines];
  const lower = text.toLowerCase();
  const product = products.find((row) => row.sku.toLowerCase() === lower || (row.ean ?? "").toLowerCase() === lower) ?? null;
  const sku = product ? product.sku : text;
  const index = lines.findIndex((line) => line.sku.toLowerCase() === sku.toLowerCase());
  if (index >= 0) return lines.map((line, at) => (at === index ? { ...line, qty: line.qty + 1 } : line));
  return [...lines, { key: `${sku}-${now}`, sku, name: product ? product.name : null, qty: 1, location: default_place }];
}

export function booking_items(lines: readonly ReceivingLine[]): { sku: string; qty: number; location: string | null }[] {
  return lines
    .filter((line) => line.sku.trim() !== "" && line.qty > 0)
    .map((line) => ({ sku: line.sku.trim(), qty: line.qty, location: line.location.trim() === "" ? null : line.location.trim() }));
}

// An edited quantity: max(0, the text as an integer), 0 when no number.
export function typed_qty(text: string): number {
  const value = Number.parseInt(text, 10);
  return Number.isFinite(value) ? Math.max(0, value) : 0;
}
