// The rules of the shipment form apart from its drawing: which tabs an order
// gets and which opens first, the starting values, how typed amounts read,
// what each dispatch checks before it sends anything, and the argument
// records of the dispatch commands. Every function here is pure.
import {
  DEFAULT_ERLI_VENDOR,
  EXTRA_SERVICES,
  LOCKER_SIZES,
  TABS_BY_SOURCE,
  is_locker_service,
  type ExtraService,
  type LockerSize,
  type Source,
  type TabKey,
} from "./catalogue";
import type { Note } from "../notes/note";
import { note } from "../notes/note";
import { is_cash_on_delivery } from "../orders/payment";
import type { DeliveryService } from "../../state/records";
import { parse_platform, platform_has } from "../channels/platforms";

// The members of an order record the form reads.
export interface ShipmentOrder {
  id: number;
  externalOrderId: string;
  marketplace?: string | null;
  accountName?: string | null;
  carrier?: string | null;
  currency?: string | null;
  totalToPay?: string | null;
  paymentType?: string | null;
  deliveryMethodId?: string | null;
  deliveryMethodName?: string | null;
  pickupPointId?: string | null;
  pickupPointName?: string | null;
  shipments?: readonly { provider?: string | null; status?: string | null }[] | null;
}

const text_of = (value: unknown): string => (value === null || value === undefined ? "" : String(value).trim());

export function order_source(order: Pick<ShipmentOrder, "marketplace">): Source {
  const platform = parse_platform(order.marketplace);
  return platform === "erli" || platform === "inpost_merchant" ? platform : "allegro";
}

// Only Allegro orders are marked shipped through `mark_order_sent`; an Erli
// order is marked through its own tab, an InPost merchant order needs no mark,
// and no other platform has the command.
export function supports_mark_sent(order: Pick<ShipmentOrder, "marketplace">): boolean {
  return platform_has(order.marketplace, "mark_order_sent");
}

export function order_login(order: Pick<ShipmentOrder, "accountName">): string {
  return text_of(order.accountName);
}

export function has_pickup_point(order: Pick<ShipmentOrder, "pickupPointId" | "pickupPointName">): boolean {
  return text_of(order.pickupPointId) !== "" || text_of(order.pickupPointName) !== "";
}

export function tabs_of(order: ShipmentOrder): readonly TabKey[] {
  return TABS_BY_SOURCE[order_source(order)];
}

export function default_tab(order: ShipmentOrder): TabKey {
  const source = order_source(order);
  if (source === "erli") return "erli";
  if (source === "inpost_merchant" || text_of(order.carrier).toLowerCase() === "inpost") {
    return has_pickup_point(order) ? "inpost_paczkomat" : "inpost_kurier";
  }
  return "allegro";
}

// The service a tab starts with.
export function service_for_tab(order: ShipmentOrder, tab: TabKey): string {
  if (tab === "inpost_kurier") return "inpost_courier_standard";
  return order_source(order) === "inpost_merchant" ? "inpost_locker_standard" : "inpost_locker_allegro";
}

export function default_erli_type(order: ShipmentOrder): string {
  const carrier = text_of(order.carrier).toLowerCase();
  if (has_pickup_point(order)) {
    if (carrier === "orlen") return "erliOrlenPaczkaM";
    if (carrier === "dhl") return "erliDHLPunktyOdbioru10kg";
    return "erliPaczkomat";
  }
  if (carrier === "inpost") return "erliKurier24InPost10kg";
  if (carrier === "dhl") return "erliDHL10kg";
  if (carrier === "dpd") return "erliDPDKurier10kg";
  return "erliPocztexKurierM";
}

export interface ShipmentForm {
  tab: TabKey;
  service: string;
  locker_size: LockerSize;
  length: string;
  width: string;
  height: string;
  weight: string;
  printer: string; // "" is the label printer of the print settings
  cod: string;
  insurance: string;
  content: string;
  tracking_number: string;
  extras: Record<ExtraService, boolean>;
  delivery_method_id: string;
  erli_type: string;
  posting_point: string; // "" is the method's default
  vendor: string;
}

export function cod_prefill(order: ShipmentOrder): string {
  return is_cash_on_delivery(order) ? text_of(order.totalToPay) : "";
}

export function initial_form(order: ShipmentOrder): ShipmentForm {
  const tab = default_tab(order);
  const service =
    tab === "inpost_kurier"
      ? "inpost_courier_standard"
      : order_source(order) === "inpost_merchant"
        ? "inpost_locker_standard"
        : "inpost_locker_allegro";
  return {
    tab,
    service,
    locker_size: "medium",
    length: "20",
    width: "15",
    height: "10",
    weight: "1",
    printer: "",
    cod: cod_prefill(order),
    insurance: "",
    content: "",
    tracking_number: "",
    extras: { sms: false, email: false, saturday: false, rod: false, rl: false },
    delivery_method_id: "",
    erli_type: default_erli_type(order),
    posting_point: "",
    vendor: DEFAULT_ERLI_VENDOR,
  };
}

// A tab switch: entering an InPost tab picks that tab's first service.
export function switch_tab(form: ShipmentForm, order: ShipmentOrder, tab: TabKey): ShipmentForm {
  if (tab === "inpost_paczkomat" || tab === "inpost_kurier") return { ...form, tab, service: service_for_tab(order, tab) };
  return { ...form, tab };
}

export function pick_locker_size(form: ShipmentForm, size: LockerSize): ShipmentForm {
  const entry = LOCKER_SIZES.find((candidate) => candidate.value === size);
  if (!entry) return form;
  return { ...form, locker_size: size, length: String(entry.length), width: String(entry.width), height: String(entry.height) };
}

// The order's shipments that still stand (not cancelled nor failed): a new
// dispatch for such an order is asked about first, since each is paid for.
export function standing_shipments(order: Pick<ShipmentOrder, "shipments">): number {
  return (order.shipments ?? []).filter((shipment) => {
    const status = text_of(shipment.status).toUpperCase();
    return status !== "CANCELED" && status !== "CANCELLED" && status !== "FAILED";
  }).length;
}

// ---------------------------------------------------------------------------
// Typed amounts

// A typed decimal: blank reads as 0, "12,50" and "12.50" as 12.5 (a comma is
// the decimal separator of Polish sellers; spaces between thousands are
// allowed); anything else reads as none.
export function read_decimal(value: string): number | null {
  const raw = value.trim().replace(/[\s\u00a0]/g, "");
  if (raw === "") return 0;
  if (!/^-?(\d+([.,]\d*)?|[.,]\d+)$/.test(raw)) return null;
  const number = Number(raw.replace(",", "."));
  return Number.isFinite(number) ? number : null;
}

// A money amount to send: above 0, else none; rounded to grosze.
export function positive_amount(value: string): number | null {
  const amount = read_decimal(value);
  if (amount === null || amount <= 0) return null;
  return Math.round(amount * 100) / 100;
}

export interface Package {
  lengthCm: number | null;
  widthCm: number | null;
  heightCm: number | null;
  weightKg: number | null;
}

export function package_of(form: ShipmentForm): Package {
  return {
    lengthCm: read_decimal(form.length),
    widthCm: read_decimal(form.width),
    heightCm: read_decimal(form.height),
    weightKg: read_decimal(form.weight),
  };
}

export function order_currency(order: Pick<ShipmentOrder, "currency">): string {
  return text_of(order.currency).toUpperCase() || "PLN";
}

// The carriers take cash on delivery in PLN only.
export const COD_CURRENCY = "PLN";

// What a dispatch checks before it sends anything: a failure's message, or
// none. The field labels of the dimension messages are keys.
export function validate(form: ShipmentForm, order: ShipmentOrder): Note | null {
  if (!order_login(order)) return note("ship_no_account");
  if (form.tab === "manual") {
    return form.tracking_number.trim() === "" ? note("ship_enter_waybill") : null;
  }
  if (form.tab === "erli" && !form.erli_type) return note("ship_choose_method");
  const fields: [string, string][] = [
    ["ship_length", form.length],
    ["ship_width", form.width],
    ["ship_height", form.height],
    ["ship_weight", form.weight],
  ];
  for (const [key, value] of fields) {
    if (read_decimal(value) === null) return note("ship_decimal_invalid", { field: note(key) });
  }
  if (fields.some(([, value]) => (read_decimal(value) ?? 0) <= 0)) return note("ship_dims_invalid");
  if (form.tab === "inpost_paczkomat" || form.tab === "inpost_kurier") {
    if (read_decimal(form.cod) === null) return note("ship_decimal_invalid", { field: note("ship_cod") });
    if (read_decimal(form.insurance) === null) return note("ship_decimal_invalid", { field: note("ship_insurance") });
    const currency = order_currency(order);
    if (positive_amount(form.cod) !== null && currency !== COD_CURRENCY) return note("ship_cod_currency", { currency });
  }
  return null;
}

// ---------------------------------------------------------------------------
// Dispatch arguments

// The switched-on extra services in their order. The saturday and documents
// switches show on the courier tab only; one left on there is still sent.
export function extra_services(form: ShipmentForm): ExtraService[] {
  return EXTRA_SERVICES.filter((entry) => form.extras[entry.value]).map((entry) => entry.value);
}

export function inpost_request(form: ShipmentForm, order: ShipmentOrder) {
  const merchant = order_source(order) === "inpost_merchant";
  const base = {
    orderId: order.externalOrderId,
    orderDbId: order.id,
    template: is_locker_service(form.service) ? form.locker_size : null,
    ...package_of(form),
    sendingMethod: null,
    serviceOverride: form.service,
    codAmount: positive_amount(form.cod),
    insuranceAmount: positive_amount(form.insurance),
    comments: form.content.trim() || null,
  };
  if (merchant) return { account: order_login(order), ...base };
  return { login: order_login(order), ...base, additionalServices: extra_services(form) };
}

export function erli_request(form: ShipmentForm, order: ShipmentOrder) {
  const point = form.posting_point === "" ? null : Number(form.posting_point);
  return {
    account: order_login(order),
    orderId: order.externalOrderId,
    orderDbId: order.id,
    shippingTypeId: form.erli_type,
    ...package_of(form),
    postingPointId: point !== null && Number.isSafeInteger(point) ? point : null,
  };
}

export function erli_mark_args(form: ShipmentForm, order: ShipmentOrder) {
  return {
    account: order_login(order),
    orderId: order.externalOrderId,
    orderDbId: order.id,
    vendor: form.vendor,
    trackingNumber: form.tracking_number.trim(),
  };
}

type Json = Record<string, unknown>;

// The Allegro shipment input: the proposal's suggested input with one
// package of the form's size, and "sendingAtPoint" once for InPost orders.
export function allegro_input(suggested: Json | null | undefined, form: ShipmentForm, order: ShipmentOrder): Json {
  const size = package_of(form);
  const input: Json = { ...(suggested ?? {}) };
  input.packages = [
    {
      type: "PACKAGE",
      length: { value: size.lengthCm, unit: "CENTIMETER" },
      width: { value: size.widthCm, unit: "CENTIMETER" },
      height: { value: size.heightCm, unit: "CENTIMETER" },
      weight: { value: size.weightKg, unit: "KILOGRAMS" },
    },
  ];
  if (text_of(order.carrier).toLowerCase() === "inpost") {
    const services = Array.isArray(input.additionalServices) ? (input.additionalServices as unknown[]) : [];
    input.additionalServices = services.includes("sendingAtPoint") ? [...services] : [...services, "sendingAtPoint"];
  }
  return input;
}

// The proposal's first package fills the size fields it holds.
export function apply_proposal(form: ShipmentForm, suggested: Json | null | undefined): ShipmentForm {
  const first = Array.isArray(suggested?.packages) ? (suggested.packages[0] as Json | undefined) : undefined;
  if (!first || typeof first !== "object") return form;
  const value = (member: string): string | null => {
    const entry = first[member] as { value?: unknown } | undefined;
    const raw = entry?.value;
    return raw === null || raw === undefined || raw === "" ? null : String(raw);
  };
  return {
    ...form,
    length: value("length") ?? form.length,
    width: value("width") ?? form.width,
    height: value("height") ?? form.height,
    weight: value("weight") ?? form.weight,
  };
}

// The label file of an Allegro shipment: the order's marketplace id, "_" and
// the first 8 characters of the shipment id.
export function allegro_label_name(order: Pick<ShipmentOrder, "externalOrderId">, shipment_id: string): string {
  return `${order.externalOrderId}_${shipment_id.slice(0, 8)}`;
}

// ---------------------------------------------------------------------------
// Allegro delivery services and Erli posting points

export type { DeliveryService } from "../../state/records";

export interface ServiceGroup {
  carrier: string;
  services: { id: string; label: string }[];
}

// Services without a method id are dropped; the rest grouped by carrier in
// order of first appearance, each pair of carrier and name once.
export function group_delivery_services(services: readonly DeliveryService[]): ServiceGroup[] {
  const groups: ServiceGroup[] = [];
  const seen = new Set<string>();
  for (const service of services) {
    const id = text_of(service.deliveryMethodId);
    if (!id) continue;
    const carrier = text_of(service.carrierId) || "—";
    const label = text_of(service.name) || id;
    const pair = `${carrier}\u0000${label}`;
    if (seen.has(pair)) continue;
    seen.add(pair);
    let group = groups.find((candidate) => candidate.carrier === carrier);
    if (!group) groups.push((group = { carrier, services: [] }));
    group.services.push({ id, label });
  }
  return groups;
}

// Whether the order's own delivery method is among the account's services
// (else the list shows it first, marked as the order's).
export function order_method_listed(order: ShipmentOrder, services: readonly DeliveryService[]): boolean {
  const wanted = text_of(order.deliveryMethodId);
  return wanted !== "" && services.some((service) => text_of(service.deliveryMethodId) === wanted);
}

export interface PostingPoint {
  id?: number | string | null;
  groupId?: string | null;
  isDefault?: boolean | null;
}

// The point of a shipping type: the first whose group is a prefix of it.
export function matching_point(points: readonly PostingPoint[], shipping_type: string): string {
  const point = points.find((candidate) => {
    const group = text_of(candidate.groupId);
    return group !== "" && shipping_type.startsWith(group);
  });
  return point ? text_of(point.id) : "";
}
