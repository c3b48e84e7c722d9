// Rules of the settings view that need no rendering.
import type { Note } from "../shared/notes";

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

// The labels of the storage card's tables; any other table shows its own name.
export const STORAGE_TABLE_LABELS: Readonly<Record<string, string>> = {
  orders: "set_storage_orders",
  order_items: "set_storage_items",
  shipments: "set_storage_shipments",
  offers: "set_storage_offers",
  offer_image_cache: "set_storage_image_cache",
  buyers: "set_storage_buyers",
  delivery: "set_storage_delivery",
  stock_history: "set_storage_stock_history",
  stock_products: "set_storage_products",
  customer_returns: "set_storage_returns",
  sales_invoices: "set_storage_invoices",
  commerce_events: "set_storage_events",
};

export function storage_table_label(name: string, t: (key: string) => string): string {
  const key = STORAGE_TABLE_LABELS[name];
  return key ? t(key) : name;
}

export interface StorageStats {
  dbBytes: number;
  walBytes: number;
  labelsBytes: number;
  labelsFiles: number;
  oldestOrder?: string | null;
  tables: { name: string; bytes: number }[];
}

export interface RetentionSettings {
  enabled: boolean;
  months: number;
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

// The reply of `purge_all_local_data`.
export interface PurgeAllLocalReply {
  orders: number;
  labelsDeleted: number;
  freedBytes: number;
}
