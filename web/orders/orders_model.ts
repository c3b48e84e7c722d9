// The orders list apart from its rendering: the persisted view settings and
// their reading rules, the page query, the rows' texts (customer, carrier,
// amount, date) and the states of the three markers.
import { order_number_text } from "../shared/orders/order_number";
import { payment_state } from "../shared/orders/payment";
import { carrier_label, carrier_query_values, is_carrier_id } from "../shared/channels/carriers";
import type { OrderRow } from "../shared/orders/order_row";
import { money_text } from "../shared/money";
import { count_key, type MessageKey } from "../i18n/dictionary";
import type { OrdersQuery } from "../state/records";
export type { OrdersQuery, OrdersPageReply } from "../state/records";

export type { OrderRow } from "../shared/orders/order_row";
export { status_tag_look } from "../shared/orders/status_tag";

export const STATUS_BUCKETS = ["do_wyslania", "nieoplacone", "wyslane", "anulowane", "archiwum"] as const;
export type StatusBucket = (typeof STATUS_BUCKETS)[number];
export type StatusFilter = StatusBucket | "all";

export const STORAGE_KEYS = {
  status: "orderStatusFilter",
  channels: "orderChannelFilter",
  courier: "orderCourierFilter",
  icon_cols: "orderIconCols",
} as const;

// "all" or a bucket; anything else reads as the to-ship bucket.
export function status_from_storage(value: string | null): StatusFilter {
  return value === "all" || (STATUS_BUCKETS as readonly string[]).includes(value ?? "") ? (value as StatusFilter) : "do_wyslania";
}

// A JSON array of channel values; "all" or nothing is no selection; text
// that is no JSON array is a one-value selection; non-text elements drop.
export function channels_from_storage(value: string | null): string[] {
  if (value === null || value === "" || value === "all") return [];
  let parsed: unknown;
  try {
    parsed = JSON.parse(value);
  } catch {
    return [value];
  }
  if (!Array.isArray(parsed)) return [value];
  return parsed.filter((item): item is string => typeof item === "string");
}

export function channels_to_storage(values: readonly string[]): string {
  return JSON.stringify([...values]);
}

// "all" or a catalogue id; anything else reads as "all".
export function courier_from_storage(value: string | null): string {
  return value !== null && is_carrier_id(value) ? value : "all";
}

export interface IconColumns {
  paid: boolean;
  shipment: boolean;
  invoice: boolean;
}
export const DEFAULT_ICON_COLUMNS: IconColumns = { paid: true, shipment: true, invoice: true };

// A stored object is laid over the defaults (boolean members only);
// unreadable text gives the defaults.
export function icon_columns_from_storage(value: string | null): IconColumns {
  if (value === null) return { ...DEFAULT_ICON_COLUMNS };
  try {
    const parsed: unknown = JSON.parse(value);
    if (parsed === null || typeof parsed !== "object" || Array.isArray(parsed)) return { ...DEFAULT_ICON_COLUMNS };
    const result = { ...DEFAULT_ICON_COLUMNS };
    for (const key of Object.keys(result) as (keyof IconColumns)[]) {
      const member = (parsed as Record<string, unknown>)[key];
      if (typeof member === "boolean") result[key] = member;
    }
    return result;
  } catch {
    return { ...DEFAULT_ICON_COLUMNS };
  }
}

export interface ListFilters {
  page: number;
  page_size: number;
  status: StatusFilter;
  channels_key: string; // the selected values sorted and joined with "|"
  search: string; // as typed; trimmed for the query
  courier: string; // "all" or a catalogue id
}

// The selection as a stable text: the request repeats only when the set
// really changes.
export function channels_key(values: readonly string[]): string {
  return [...new Set(values)].sort().join("|");
}

export function orders_query(filters: ListFilters): OrdersQuery {
  const query: OrdersQuery = { page: filters.page, pageSize: filters.page_size };
  if (filters.status !== "all") query.status = filters.status;
  if (filters.channels_key !== "") query.channels = filters.channels_key.split("|");
  const search = filters.search.trim();
  if (search !== "") query.search = search;
  if (filters.courier !== "all") {
    const carriers = carrier_query_values(filters.courier);
    if (carriers) query.carriers = carriers;
  }
  return query;
}

export function query_key(query: OrdersQuery): string {
  return JSON.stringify(query);
}

// Delivery name when both parts exist; else the buyer's names when a first
// name exists; else the login; else none (the caller shows "unknown").
export function customer_name(row: OrderRow): string | null {
  if (row.deliveryFirstName && row.deliveryLastName) return `${row.deliveryFirstName} ${row.deliveryLastName}`;
  if (row.buyerFirstName) return `${row.buyerFirstName} ${row.buyerLastName ?? ""}`.trim();
  return row.buyerLogin || null;
}

export function customer_detail(row: OrderRow): string {
  return row.deliveryCity || row.accountName || "";
}

export function order_number(row: OrderRow): string {
  return order_number_text(row.externalOrderId);
}

export function courier_text(row: OrderRow, t: (key: string) => string): string {
  return row.deliveryMethodName || carrier_label(row.carrier, t) || "—";
}

// Formatters are costly to make (milliseconds each) and a page formats two
// texts per row: one of each kind per locale, made on first use (amounts:
// shared/money.ts).
const date_formats = new Map<string, Intl.DateTimeFormat>();

function date_format(locale: string): Intl.DateTimeFormat {
  let format = date_formats.get(locale);
  if (!format)
    date_formats.set(
      locale,
      (format = new Intl.DateTimeFormat(locale, { day: "numeric", month: "short", hour: "2-digit", minute: "2-digit" })),
    );
  return format;
}

// The amount with two decimals and the order's currency ("zł" for PLN, the
// code otherwise).
export function amount_text(total: string | null | undefined, locale: string, currency?: string | null): string {
  if (total === null || total === undefined || total.trim() === "") return "—";
  const value = Number(total);
  if (!Number.isFinite(value)) return "—";
  return money_text(value, currency, locale);
}

export function order_date_text(at: string | null | undefined, locale: string): string {
  if (!at) return "—";
  const date = new Date(at);
  if (Number.isNaN(date.getTime())) return "—";
  return date_format(locale).format(date);
}

export type MarkerTone = "good" | "bad" | "none";
export interface MarkerState {
  tone: MarkerTone;
  state_key: string;
}

// Cash on delivery not yet collected is grey like "none": nothing is owed
// before the parcel reaches the buyer.
export function payment_marker(row: OrderRow): MarkerState {
  switch (payment_state(row)) {
    case "unpaid":
      return { tone: "bad", state_key: "status_nieoplacone" };
    case "cancelled":
      return { tone: "none", state_key: "status_anulowane" };
    case "on_delivery":
      return { tone: "none", state_key: "od_payment_on_delivery" };
    case "paid":
      return { tone: "good", state_key: "od_paid" };
  }
}

export function shipment_marker(row: OrderRow): MarkerState {
  return (row.shipments?.length ?? 0) > 0 ? { tone: "good", state_key: "od_ship_made" } : { tone: "none", state_key: "od_ship_none" };
}

export function invoice_marker(row: OrderRow): MarkerState {
  return row.invoiceRequired ? { tone: "good", state_key: "od_inv_req" } : { tone: "none", state_key: "od_inv_none" };
}

// No order at all in the register (every status counts none, and neither a
// search nor a channel or carrier filter narrows the list): the first view
// after signing in, which says how orders are fetched.
export function register_empty(page: {
  total: number;
  status_counts: Readonly<Record<string, number>>;
  search: string;
  channels: readonly string[];
  courier: string;
}): boolean {
  return (
    page.total === 0 &&
    Object.values(page.status_counts).every((count) => !count) &&
    page.search.trim() === "" &&
    page.channels.length === 0 &&
    page.courier === "all"
  );
}

export function count_line_key(total: number): MessageKey {
  return count_key("ord_count_many", total);
}
