// Rules of the settings view that need no rendering.
import type { Note } from "../shared/notes";
import type { RetentionSettings } from "../state/records";
export type { StorageStats, RetentionSettings, PurgeAllLocalReply } from "../state/records";

export const PASSWORD_MIN = 10;

// The message key that refuses a password change before any call, or null.
export function password_change_refusal(new_password: string, repeat: string): "set_pw_min" | "set_pw_mismatch" | null {
  if (new_password.length < PASSWORD_MIN) return "set_pw_min";
  if (new_password !== repeat) return "set_pw_mismatch";
  return null;
}

// A byte size as text: B below 1024, whole kB below 1 MiB, MB with at most
// one decimal below 1 GiB, else GB with at most two; negative sizes count as 0.
export function byte_size_text(bytes: number, locale: string): string {
  const size = Number.isFinite(bytes) && bytes > 0 ? bytes : 0;
  if (size < 1024) return `${size} B`;
  if (size < 1024 * 1024) return `${Math.round(size / 1024)} kB`;
  const format = (value: number, digits: number) => new Intl.NumberFormat(locale, { maximumFractionDigits: digits }).format(value);
  if (size < 1024 * 1024 * 1024) return `${format(size / (1024 * 1024), 1)} MB`;
  return `${format(size / (1024 * 1024 * 1024), 2)} GB`;
}

// The steps of automatic deletion, in months.
export const RETENTION_STEPS = [1, 2, 3, 6, 12, 24] as const;

// The step of a stored number of months; null when it is no step (the
// slider then stands at the first step with no step highlighted).
export function retention_step_index(months: number): number | null {
  const index = (RETENTION_STEPS as readonly number[]).indexOf(months);
  return index >= 0 ? index : null;
}

// The labels of the storage card's tables, by what the seller keeps in them
// (the lists' derived tables count with what they list). A table this map
// does not name reads "Inne dane" ("Other data"): a table name is no word.
export const STORAGE_TABLE_LABELS: Readonly<Record<string, string>> = {
  orders: "set_storage_orders",
  orders_v2: "set_storage_orders",
  order_items: "set_storage_items",
  order_list_rows: "set_storage_order_list",
  order_list_counts: "set_storage_order_list",
  order_list_dirty: "set_storage_order_list",
  order_delivery_overrides: "set_storage_delivery",
  order_platform_params: "set_storage_orders",
  payment_details: "set_storage_payments",
  shipments: "set_storage_shipments",
  shipment_list_rows: "set_storage_shipment_list",
  shipment_list_counts: "set_storage_shipment_list",
  pickups: "set_storage_pickups",
  pickup_shipments: "set_storage_pickups",
  pickup_details: "set_storage_pickups",
  offers: "set_storage_offers",
  offer_category_map: "set_storage_offers",
  offer_pending_images: "set_storage_image_cache",
  offer_image_cache: "set_storage_image_cache",
  buyers: "set_storage_buyers",
  delivery: "set_storage_delivery",
  stock_history: "set_storage_stock_history",
  stock_products: "set_storage_products",
  stock_locations: "set_storage_products",
  stock_product_locations: "set_storage_products",
  stock_product_offers: "set_storage_products",
  customer_returns: "set_storage_returns",
  customer_return_items: "set_storage_returns",
  return_stock_receipts: "set_storage_returns",
  sales_invoices: "set_storage_invoices",
  sales_invoice_items: "set_storage_invoices",
  invoices: "set_storage_invoices",
  invoice_attachments: "set_storage_invoices",
  invoice_ksef_events: "set_storage_invoices",
  invoice_number_sequences: "set_storage_invoices",
  invoice_seller_profiles: "set_storage_invoices",
  commerce_events: "set_storage_events",
  integration_outbox: "set_storage_outbox",
  print_jobs: "set_storage_print_jobs",
};

export function storage_table_label(name: string, t: (key: string) => string): string {
  return t(STORAGE_TABLE_LABELS[name] ?? "set_storage_other");
}

// The card's rows: tables of one label as one row with their sizes added,
// in the order the first of them came (the largest first), at most `limit`.
export function storage_rows(
  tables: readonly { name: string; bytes: number }[],
  t: (key: string) => string,
  limit = 4,
): { label: string; bytes: number; tables: string[] }[] {
  const rows = new Map<string, { label: string; bytes: number; tables: string[] }>();
  for (const table of tables) {
    const label = storage_table_label(table.name, t);
    const row = rows.get(label) ?? { label, bytes: 0, tables: [] };
    row.bytes += Number(table.bytes) || 0;
    row.tables.push(table.name);
    rows.set(label, row);
  }
  return [...rows.values()].slice(0, limit);
}

export const DEFAULT_RETENTION: RetentionSettings = { enabled: false, months: 12 };

// What the updates card shows for the frame's last check.
export type UpdateCardState = "unknown" | "up_to_date" | "optional" | "required";

export function update_card_state(update: { updateAvailable?: boolean; updateRequired?: boolean } | null): UpdateCardState {
  if (!update) return "unknown";
  if (update.updateRequired) return "required";
  return update.updateAvailable ? "optional" : "up_to_date";
}

// A card's outcome line: good in the success colour, else as an error. The
// message is kept as a Note, so it follows a change of language.
export type CardNote = { note: Note; good: boolean } | null;
