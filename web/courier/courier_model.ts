// The courier view apart from its rendering: the pickup sources, account
// labels, the carrier brands and keys, the planner's rows and carriers,
// the slot of the next working day, and the texts of dates and slots.
import { order_number_text } from "../shared/orders/order_number";
import { carrier_label } from "../shared/channels";
import type { OrderRow } from "../shared/orders/order_row";
import type { AllegroAccount, Integration } from "../state/records";
import type { SenderAddress, CourierData, DeliveryService, PickupSlot, PickupHistoryRow } from "../state/records";
import { parse_platform, platform_has } from "../shared/channels/platforms";
export type {
  CreatedShipment,
  PickupGroup,
  SenderAddress,
  CourierData,
  DeliveryService,
  PickupSlot,
  PickupHistoryRow,
  BulkOutcome,
} from "../state/records";

export const SOURCE_KEY = "courierSource";
export const SECTION_PREFIX = "cpSection:";
export type SectionId = "auto-pickup" | "allegro-created" | "pickup-history" | "courier-accounts";

export interface PickupSource {
  key: string;
  kind: "allegro" | "erli" | "inpost";
  label: string;
  account: string;
}

export const SOURCE_NAMES: Record<PickupSource["kind"], string> = { allegro: "Allegro", erli: "Erli", inpost: "InPost ShipX" };

// The integration account name of a login: by account key, else by the
// integration id of the Allegro account; else the login.
export function account_label_of(login: string, accounts: readonly AllegroAccount[], integrations: readonly Integration[]): string {
  const allegro = integrations.filter((item) => parse_platform(item.platform) === "allegro");
  const by_key = allegro.find((item) => item.accountKey === login && item.accountName);
  if (by_key?.accountName) return by_key.accountName;
  const account = accounts.find((item) => item.login === login);
  const by_id = account ? allegro.find((item) => item.id === account.integrationId && item.accountName) : undefined;
  return by_id?.accountName || login;
}

export function pickup_sources(accounts: readonly AllegroAccount[], integrations: readonly Integration[]): PickupSource[] {
  const sources: PickupSource[] = accounts.map((account) => {
    const integration = integrations.find(
      (item) => parse_platform(item.platform) === "allegro" && (item.accountKey === account.login || item.id === account.integrationId),
    );
    return {
      key: `allegro:${account.login}`,
      kind: "allegro",
      label: integration?.accountName || account.accountName || account.login,
      account: account.login,
    };
  });
  for (const item of integrations) {
    if (parse_platform(item.platform) !== "erli") continue;
    const name = item.accountKey || item.accountName || "";
    sources.push({ key: `erli:${name}`, kind: "erli", label: item.accountName || name, account: name });
  }
  if (integrations.some((item) => platform_has(item.platform, "carrier")))
    sources.push({ key: "inpost", kind: "inpost", label: SOURCE_NAMES.inpost, account: "" });
  return sources;
}

// ---- carriers ---------------------------------------------------------------

export function normalize_brand(text: string | null | undefined): string {
  return (text ?? "").toUpperCase().replace(/[\s_]+/g, "");
}

const BRANDS: readonly { patterns: string[]; short: string; colour: string }[] = [
  { patterns: ["INPOST", "PACZKOMAT"], short: "InPost", colour: "#ffcc00" },
  { patterns: ["DPD"], short: "DPD", colour: "#dc0032" },
  { patterns: ["DHL"], short: "DHL", colour: "#fecc00" },
  { patterns: ["UPS"], short: "UPS", colour: "#c8922f" },
  { patterns: ["POCZTA"], short: "Poczta", colour: "#e30613" },
  { patterns: ["ORLEN", "RUCH"], short: "ORLEN", colour: "#e2231a" },
  { patterns: ["GLS"], short: "GLS", colour: "#f5c400" },
  { patterns: ["FEDEX"], short: "FedEx", colour: "#8e5bd6" },
  { patterns: ["PACKETA", "ZASILKOVNA"], short: "Packeta", colour: "#e2495b" },
  { patterns: ["WEDO"], short: "WeDo", colour: "#00a0e3" },
  { patterns: ["EXPRESSONE"], short: "ExpressOne", colour: "#e2001a" },
  { patterns: ["ALLEGROONE"], short: "One", colour: "#ff5a00" },
  { patterns: ["ALLEGRO"], short: "Allegro", colour: "#ff5a00" },
];

export function carrier_brand(text: string | null | undefined): { short: string; colour: string } | null {
  const normal = normalize_brand(text);
  if (normal === "") return null;
  const brand = BRANDS.find((item) => item.patterns.some((pattern) => normal.includes(pattern)));
  return brand ? { short: brand.short, colour: brand.colour } : null;
}

export function carrier_key(text: string | null | undefined): string {
  const brand = carrier_brand(text);
  return brand ? normalize_brand(brand.short) : normalize_brand(text);
}

export function is_inpost(text: string | null | undefined): boolean {
  const normal = normalize_brand(text);
  return normal.includes("INPOST") || normal.includes("PACZKOMAT");
}

// ---- courier data -----------------------------------------------------------

export function has_address(address: SenderAddress | null | undefined): address is SenderAddress {
  return Boolean(address) && typeof address === "object" && Object.keys(address as object).length > 0;
}

export function address_text(address: SenderAddress | null | undefined): string {
  if (!has_address(address)) return "—";
  const place = [address.postalCode, address.city].filter(Boolean).join(" ");
  const parts = [address.name || address.company, address.street, place].filter((part) => part && String(part).trim() !== "");
  return parts.length > 0 ? parts.join(", ") : "—";
}

// ---- planner ----------------------------------------------------------------

export interface PlannerRow {
  id: string; // a shipment id, or "order:" and the order's local id
  primary: string;
  secondary: string; // for an order without a shipment: the tag's key
  carrier: string;
  pending: boolean;
  order?: { orderId: string; orderDbId: number };
}

export const NO_SHIPMENT_TAG = "cp_no_shipment_tag";

function short_number(text: string): string {
  return order_number_text(text);
}

export function planner_rows(
  login: string,
  data: CourierData | null,
  ready: readonly OrderRow[] | null,
  created_this_visit: ReadonlySet<number>,
  t: (key: string) => string,
): PlannerRow[] {
  const created = data?.created ?? [];
  const by_shipment = new Map(created.map((entry) => [entry.shipmentId, entry]));
  const rows: PlannerRow[] = [];
  for (const group of data?.prep?.groups ?? []) {
    for (const id of group.shipmentIds ?? []) {
      const entry = by_shipment.get(id);
      rows.push({
        id,
        primary: short_number(entry?.orderId || id),
        secondary: entry?.waybill || group.program || "",
        carrier: group.carrier,
        pending: false,
      });
    }
  }
  const ordered = new Set(created.map((entry) => entry.orderId));
  for (const order of ready ?? []) {
    if (parse_platform(order.marketplace) !== "allegro" || order.accountName !== login) continue;
    if (order.derivedStatus && order.derivedStatus !== "do_wyslania") continue;
    if ((order.shipments?.length ?? 0) > 0) continue;
    const number = order.externalOrderId ?? "";
    if (ordered.has(number) || created_this_visit.has(order.id)) continue;
    rows.push({
      id: `order:${order.id}`,
      primary: short_number(number),
      secondary: NO_SHIPMENT_TAG,
      carrier: carrier_label(order.carrier, t) || order.carrier || "—",
      pending: true,
      order: { orderId: number, orderDbId: order.id },
    });
  }
  return rows.sort(
    (a, b) =>
      carrier_key(a.carrier).localeCompare(carrier_key(b.carrier)) ||
      Number(a.pending) - Number(b.pending) ||
      a.primary.localeCompare(b.primary),
  );
}

export interface CarrierEntry {
  key: string;
  label: string;
  count: number;
}

export function planner_carriers(
  rows: readonly PlannerRow[],
  services: readonly DeliveryService[],
  prep_carriers: readonly string[],
): CarrierEntry[] {
  const entries = new Map<string, CarrierEntry>();
  const add = (text: string, count: number, from_row: boolean) => {
    const key = carrier_key(text);
    if (key === "" || key === "—") return;
    const entry = entries.get(key);
    if (!entry) {
      entries.set(key, { key, label: text, count });
      return;
    }
    entry.count += count;
    if (from_row && text.length < entry.label.length) entry.label = text;
  };
  for (const row of rows) add(row.carrier, 1, true);
  for (const service of services) add(service.realCarrier || service.carrierId || "", 0, false);
  for (const name of prep_carriers) add(name, 0, false);
  return [...entries.values()].sort((a, b) => b.count - a.count || a.label.localeCompare(b.label));
}

// ---- dates and slots --------------------------------------------------------

export function local_date(at: Date): string {
  const month = String(at.getMonth() + 1).padStart(2, "0");
  const day = String(at.getDate()).padStart(2, "0");
  return `${at.getFullYear()}-${month}-${day}`;
}

// Today, or the coming Monday on a Saturday or Sunday, as a local date.
export function next_working_day(now: Date): string {
  const day = now.getDay();
  const shift = day === 6 ? 2 : day === 0 ? 1 : 0;
  const at = new Date(now.getFullYear(), now.getMonth(), now.getDate() + shift, 12);
  return local_date(at);
}

// The slots offered for a carrier: the answer, else for InPost one slot of
// the next working day without hours.
export function slots_for(answer: readonly PickupSlot[], carrier_label_text: string, now: Date): PickupSlot[] {
  if (answer.length > 0) return [...answer];
  return is_inpost(carrier_label_text) ? [{ date: next_working_day(now), minTime: null, maxTime: null }] : [];
}

export function slot_dates(slots: readonly PickupSlot[]): string[] {
  return [...new Set(slots.map((slot) => slot.date))];
}

export function slot_hours(slot: PickupSlot, all_day: string): string {
  return slot.minTime && slot.maxTime ? `${slot.minTime} – ${slot.maxTime}` : all_day;
}

// A date-only value read as local noon of that day.
export function date_label(date: string, locale: string): string {
  const match = /^(\d{4})-(\d{2})-(\d{2})$/.exec(date);
  if (!match) return date;
  const at = new Date(Number(match[1]), Number(match[2]) - 1, Number(match[3]), 12);
  return new Intl.DateTimeFormat(locale, { weekday: "short", day: "numeric", month: "short" }).format(at);
}

export function created_date_text(at: string | null | undefined): string {
  if (!at) return "—";
  const date = new Date(at);
  if (Number.isNaN(date.getTime())) return "—";
  const two = (value: number) => String(value).padStart(2, "0");
  return `${two(date.getDate())}.${two(date.getMonth() + 1)}.${date.getFullYear()} ${two(date.getHours())}:${two(date.getMinutes())}`;
}

export function history_hours(row: PickupHistoryRow): string {
  const date = row.date ?? "";
  return row.minTime && row.maxTime ? `${date} · ${row.minTime}–${row.maxTime}` : date || "—";
}
