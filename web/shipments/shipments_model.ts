// The shipments list apart from its rendering: the stored filters and their
// reading rules, the page query with its carrier values, the tile counts,
// the texts derived for each row (provider, carrier, customer, destination,
// age, tracking link) and the looks of the status tag, badge and path.
import { order_number_text } from "../shared/orders/order_number";
import { carrier_label, resolve_carrier, type StatusStep } from "../shared/channels";
import type { ShipmentTextKey } from "./use_shipment_texts";
import { plural_pl } from "../i18n/plural";
import type { ShipmentRecord, ShipmentOrder, ShipmentRow, ShipmentTotals, ShipmentBucket, ShipmentsQuery } from "../state/records";
export type {
  ShipmentRecord,
  ShipmentOrder,
  ShipmentRow,
  ShipmentTotals,
  ShipmentBucket,
  ShipmentsPageReply,
  ShipmentsQuery,
} from "../state/records";

export const SHIPMENT_STATUSES = ["CREATED", "IN_TRANSIT", "READY_FOR_PICKUP", "DELIVERED", "ISSUES"] as const;
export type ShipmentStatusFilter = (typeof SHIPMENT_STATUSES)[number] | "ALL";
export const STATUS_CHOICES: readonly ShipmentStatusFilter[] = [...SHIPMENT_STATUSES, "ALL"];

export const STATUS_TEXT: Record<ShipmentStatusFilter, ShipmentTextKey> = {
  CREATED: "shp_created",
  IN_TRANSIT: "shp_in_transit",
  READY_FOR_PICKUP: "shp_ready",
  DELIVERED: "shp_delivered",
  ISSUES: "shp_issues",
  ALL: "shp_all_statuses",
};

export const STORAGE_KEYS = {
  status: "shipmentStatusFilter",
  channels: "shipmentChannelFilter",
  courier: "shipmentCourierFilter",
} as const;

export function status_from_storage(value: string | null): ShipmentStatusFilter {
  return (STATUS_CHOICES as readonly string[]).includes(value ?? "") ? (value as ShipmentStatusFilter) : "ALL";
}

// A missing value reads as "all"; any other is taken as it is.
export function courier_from_storage(value: string | null): string {
  return value === null || value === "" ? "all" : value;
}

// The value that no shipment's carrier holds: a chosen tile that no bucket
// resolves to asks for it and gets an empty page.
export const NO_CARRIER_MATCH = "\u0000brak-dopasowania";

export const NO_TOTALS: ShipmentTotals = { total: 0, moving: 0, ready: 0, delivered: 0, stale: 0, missingTracking: 0 };

// Tile counts: "all" sums the buckets; each bucket adds its count to the
// catalogue id its carrier resolves to.
export function shipment_carrier_counts(buckets: readonly ShipmentBucket[] | null | undefined): Record<string, number> {
  const counts: Record<string, number> = { all: 0 };
  for (const bucket of buckets ?? []) {
    const count = Number(bucket.count) || 0;
    counts.all += count;
    const id = resolve_carrier(bucket.carrier);
    counts[id] = (counts[id] ?? 0) + count;
  }
  return counts;
}

// The carriers of the query for a chosen tile: the last reply's bucket
// carriers that resolve to it, else the value that matches nothing.
export function carriers_for(courier: string, buckets: readonly ShipmentBucket[] | null | undefined): string[] | undefined {
  if (courier === "all") return undefined;
  const matching = (buckets ?? []).filter((bucket) => resolve_carrier(bucket.carrier) === courier).map((bucket) => bucket.carrier ?? "");
  return matching.length > 0 ? [...new Set(matching)] : [NO_CARRIER_MATCH];
}

export interface ShipmentFilters {
  page: number;
  page_size: number;
  status: ShipmentStatusFilter;
  channels_key: string; // sorted values joined with "|"
  search: string;
  carriers: string[] | undefined;
}

export function shipments_query(filters: ShipmentFilters): ShipmentsQuery {
  const query: ShipmentsQuery = { page: filters.page, pageSize: filters.page_size };
  if (filters.status !== "ALL") query.status = filters.status;
  if (filters.channels_key !== "") query.channels = filters.channels_key.split("|");
  const search = filters.search.trim();
  if (search !== "") query.search = search;
  if (filters.carriers) query.carriers = filters.carriers;
  return query;
}

const PROVIDER_NAMES: Record<string, string> = {
  allegro_wza: "Wysyłam z Allegro",
  allegro_order_tracking: "Allegro tracking",
  inpost_shipx: "InPost ShipX",
  inpost_merchant: "InPost Merchant",
  erli: "ERLI",
};

export function provider_name(provider: string | null | undefined): string {
  if (!provider) return "-";
  return PROVIDER_NAMES[provider] ?? provider;
}

// The carrier a tracking link and a carrier name are chosen by.
export function tracking_carrier(text: string | null | undefined): string | null {
  const value = (text ?? "").trim().toLowerCase();
  if (value === "") return null;
  if (value.includes("inpost")) return "inpost";
  if (value.includes("dpd")) return "dpd";
  if (value.includes("dhl")) return "dhl";
  if (value.includes("ups")) return "ups";
  if (value.includes("orlen") || value.includes("ruch")) return "orlen";
  if (value.includes("poczta") || value.includes("pocztex")) return "poczta";
  if (value.includes("gls")) return "gls";
  if (value.includes("fedex")) return "fedex";
  return value.replace(/[\s_-]+/g, "");
}

const CARRIER_NAMES: Record<string, string> = { poczta: "Poczta Polska", gls: "GLS", fedex: "FedEx", orlen: "ORLEN Paczka" };

export function carrier_name(carrier_key: string | null | undefined, t: (key: string) => string): string {
  const raw = (carrier_key ?? "").trim();
  const carrier = tracking_carrier(raw);
  if (carrier && CARRIER_NAMES[carrier]) return CARRIER_NAMES[carrier];
  return (carrier && carrier_label(carrier, t)) || carrier_label(raw, t) || raw || "-";
}

export function customer_name(order: ShipmentOrder): string {
  if (order.deliveryFirstName && order.deliveryLastName) return `${order.deliveryFirstName} ${order.deliveryLastName}`;
  if (order.buyerFirstName) return `${order.buyerFirstName} ${order.buyerLastName ?? ""}`.trim();
  return order.buyerLogin || order.buyerCompanyName || "-";
}

export function destination(order: ShipmentOrder): string {
  const place = [order.deliveryZipCode, order.deliveryCity].filter((part) => part && part.trim() !== "").join(" ");
  return place || order.pickupPointId || "-";
}

const DAY_MS = 86_400_000;

// Whole days since the shipment was made, never below 0; none without a
// readable date.
export function age_days(created_at: string | null | undefined, now: number): number | null {
  if (!created_at) return null;
  const at = Date.parse(created_at);
  if (Number.isNaN(at)) return null;
  return Math.max(0, Math.floor((now - at) / DAY_MS));
}

// The public tracking pages, by carrier: host, path, the number's key and
// any fixed parameters before it.
export const TRACKING_PAGES: Record<string, { host: string; path: string; key: string; fixed?: string }> = {
  inpost: { host: "https://inpost.pl", path: "/sledzenie-przesylek", key: "number" },
  dpd: { host: "https://tracktrace.dpd.com.pl", path: "/parcelDetails", key: "p1" },
  dhl: { host: "https://www.dhl.com", path: "/pl-pl/home/tracking/tracking-parcel.html", key: "tracking-id", fixed: "submit=1" },
  ups: { host: "https://www.ups.com", path: "/track", key: "tracknum" },
  orlen: { host: "https://www.orlenpaczka.pl", path: "/sledzenie-przesylki", key: "number" },
  poczta: { host: "https://emonitoring.poczta-polska.pl", path: "/", key: "numer" },
  gls: { host: "https://gls-group.com", path: "/PL/pl/sledzenie-paczek", key: "match" },
  fedex: { host: "https://www.fedex.com", path: "/fedextrack/", key: "trknbr" },
};

export function tracking_link(carrier_id: string, number: string | null | undefined): string | null {
  const tracking = (number ?? "").trim();
  const carrier = tracking_carrier(carrier_id);
  const target = carrier ? TRACKING_PAGES[carrier] : undefined;
  if (!target || tracking === "") return null;
  const parameters = [target.fixed, `${target.key}=${encodeURIComponent(tracking)}`].filter(Boolean).join("&");
  return `${target.host}${target.path}?${parameters}`;
}

export function has_label(shipment: ShipmentRecord): boolean {
  return Boolean(shipment.labelPath) || shipment.provider === "allegro_wza";
}

// The row with what the view shows of it.
export interface ShownShipment extends ShipmentRow {
  carrier_id: string;
  carrier: string;
  provider: string;
  platform_code: string;
  customer: string;
  place: string;
  age: number | null;
  link: string | null;
}

export function shown_row(row: ShipmentRow, now: number, t: (key: string) => string): ShownShipment {
  const carrier_id = resolve_carrier(row.carrierKey);
  return {
    ...row,
    carrier_id,
    carrier: carrier_name(row.carrierKey, t),
    provider: provider_name(row.shipment?.provider),
    platform_code: row.shipment?.marketplace || row.order?.marketplace || "",
    customer: customer_name(row.order ?? ({} as ShipmentOrder)),
    place: destination(row.order ?? ({} as ShipmentOrder)),
    age: age_days(row.createdAt, now),
    link: tracking_link(carrier_id, row.tracking),
  };
}

export function count_key(total: number): "shp_count_one" | "shp_count_few" | "shp_count_many" {
  return plural_pl(total, "shp_count_one", "shp_count_few", "shp_count_many");
}

export function status_text(status: string | null | undefined, text: (key: ShipmentTextKey) => string): string {
  if (!status) return "-";
  if (status === "CANCELED") return "Anulowana";
  if (status === "FAILED") return "Błąd";
  const key = STATUS_TEXT[status as ShipmentStatusFilter];
  return key && status !== "ALL" && status !== "ISSUES" ? text(key) : status;
}

export type TagLook = "accent" | "outline" | "neutral" | "struck";
export function status_tag_look(status: string | null | undefined): TagLook {
  if (status === "CREATED" || status === "IN_TRANSIT") return "accent";
  if (status === "READY_FOR_PICKUP" || status === "FAILED") return "outline";
  if (status === "CANCELED") return "struck";
  return "neutral";
}

export function badge_tone(status: string | null | undefined, stale: boolean): "neutral" | "accent" | "good" | "warn" | "danger" {
  if (stale) return "warn";
  if (status === "DELIVERED") return "good";
  if (status === "READY_FOR_PICKUP") return "warn";
  if (status === "IN_TRANSIT") return "accent";
  if (status === "CANCELED" || status === "FAILED") return "danger";
  return "neutral";
}

export function status_steps(status: string | null | undefined, text: (key: ShipmentTextKey) => string): StatusStep[] {
  if (status === "CANCELED" || status === "FAILED") {
    return [
      { key: "created", label: text("shp_path_created"), state: "done" },
      { key: "issue", label: text(status === "CANCELED" ? "shp_path_canceled" : "shp_path_issue"), state: "issue" },
      { key: "pickup", label: text("shp_path_pickup"), state: "pending" },
      { key: "delivered", label: text("shp_path_delivered"), state: "pending" },
    ];
  }
  const current = status === "DELIVERED" ? 3 : status === "READY_FOR_PICKUP" ? 2 : status === "IN_TRANSIT" ? 1 : 0;
  const labels: [string, ShipmentTextKey][] = [
    ["created", "shp_path_created"],
    ["transit", "shp_path_in_transit"],
    ["pickup", "shp_path_pickup"],
    ["delivered", "shp_path_delivered"],
  ];
  return labels.map(([key, label], index) => ({
    key,
    label: text(label),
    state: index < current ? "done" : index === current ? "current" : "pending",
  }));
}

// The arguments of `get_label` for a row of an Allegro shipment.
export function label_request(row: ShipmentRow): { login: string; shipmentIds: string[]; pageSize: string; fileName: string } {
  const id = row.shipment?.id ?? "";
  return {
    login: row.order?.accountName ?? "",
    shipmentIds: [id],
    pageSize: "A6",
    fileName: `${row.order?.externalOrderId ?? ""}_${id.slice(0, 8)}`,
  };
}

export function short_order_number(order: ShipmentOrder): string {
  return order_number_text(order.externalOrderId);
}

// The channel choice is stored as the orders view stores its own: a JSON
// array; "all" or nothing is none; other text is a one-value choice.
export function channels_from_storage(value: string | null): string[] {
  if (value === null || value === "" || value === "all") return [];
  try {
    const parsed: unknown = JSON.parse(value);
    return Array.isArray(parsed) ? parsed.filter((item): item is string => typeof item === "string") : [value];
  } catch {
    return [value];
  }
}
