// The rules of the order details, apart from their drawing: the status path,
// the grouped lines and their amounts, the customer's address and its form,
// the shipment groups and tracking links, and the payment, invoice, history
// facts. Every function here is pure; texts are message keys or values.
import { order_number_text } from "../shared/orders/order_number";
import { payment_state } from "../shared/orders/payment";
import { failure_text } from "../bridge/call_command";
import { translate, type Language, type MessageKey } from "../i18n/dictionary";
import { failure_note, note, type Note } from "../shared/notes";
import type { StatusStep, StepState } from "../shared/channels/status_path_math";
import { money_text } from "../shared/money";
import type { DeliveryAddressRequest } from "../state/records";
import type { OrderInvoice, OrderItem, OrderRecord, OrderShipment } from "./order_record";
import { INVOICE_STATUS_KEYS, KSEF_STATUS_KEYS, code_words } from "../shared/invoices/status_words";

// A text member as shown: trimmed, absent and blank giving "".
export function text_of(value: unknown): string {
  if (value === null || value === undefined) return "";
  return String(value).trim();
}

// The order number of the header (shared/orders/order_number.ts).
export function short_order_number(order: Pick<OrderRecord, "externalOrderId">): string {
  return order_number_text(text_of(order.externalOrderId));
}

// Day, short month, year, hours and minutes in the interface's locale; "—"
// for a missing or unreadable time.
export function format_order_time(value: string | null | undefined, locale = "pl-PL"): string {
  const raw = text_of(value);
  if (!raw) return "—";
  const at = new Date(raw);
  if (Number.isNaN(at.getTime())) return "—";
  return new Intl.DateTimeFormat(locale, {
    day: "numeric",
    month: "short",
    year: "numeric",
    hour: "2-digit",
    minute: "2-digit",
  }).format(at);
}

// A decimal text as a number; none when absent, blank or not a number.
export function amount_of(value: unknown): number | null {
  const raw = text_of(value);
  if (!raw) return null;
  const number = Number(raw);
  return Number.isFinite(number) ? number : null;
}

export function order_currency(order: Pick<OrderRecord, "currency">): string {
  return text_of(order.currency) || "PLN";
}

// An amount with two decimals in the interface's locale and the currency:
// "zł" for PLN, the code otherwise (shared/money.ts).
export function format_money(amount: number, currency: string, locale: string): string {
  return money_text(amount, currency, locale);
}

export function format_amount_text(value: unknown, currency: string, locale: string): string {
  const amount = amount_of(value);
  return amount === null ? "—" : format_money(amount, currency, locale);
}

// ---------------------------------------------------------------------------
// Status path

export type StepKey = "ordered" | "paid" | "to_ship" | "dispatched" | "in_transit" | "pickup" | "delivered" | "canceled" | "issue";

export interface PathStep extends StatusStep {
  key: StepKey;
}

// The step names, from the dictionary (`od_path_` + the step's key).
function step_label(language: Language, key: StepKey): string {
  return translate(language, `od_path_${key}`);
}

type PathFacts = Pick<
  OrderRecord,
  "paymentFinishedAt" | "derivedStatus" | "shipments" | "paymentType" | "paymentProvider" | "deliveryMethodName"
>;

// Paid as shared/orders/payment.ts reads it; a cancelled order counts as
// paid when its payment was made (the path then stops after "Paid").
export function order_is_paid(order: PathFacts): boolean {
  const state = payment_state(order);
  if (state === "cancelled") return text_of(order.paymentFinishedAt) !== "";
  return state === "paid";
}

export function order_is_shipped(order: PathFacts): boolean {
  const status = text_of(order.derivedStatus);
  return (order.shipments?.length ?? 0) > 0 || status === "wyslane" || status === "archiwum";
}

function steps_around(keys: StepKey[], index: number, at: StepState, language: Language): PathStep[] {
  return keys.map((key, position) => ({
    key,
    label: step_label(language, key),
    state: position < index ? "done" : position === index ? at : "pending",
  }));
}

export function status_path_steps(order: PathFacts, language: Language): PathStep[] {
  const paid = order_is_paid(order);
  const statuses = (order.shipments ?? []).map((shipment) => text_of(shipment.status).toUpperCase());
  if (text_of(order.derivedStatus) === "anulowane") {
    return steps_around(["ordered", "paid", "to_ship", "canceled"], paid ? 3 : 1, "issue", language);
  }
  if (statuses.some((status) => status === "FAILED" || status === "CANCELED")) {
    return steps_around(["ordered", "paid", "dispatched", "issue"], 3, "issue", language);
  }
  // Cash on delivery goes to shipping unpaid: its payment step reads "on
  // delivery" and stays pending until the parcel is delivered.
  const on_delivery = payment_state(order) === "on_delivery";
  let current = 0;
  if (paid || on_delivery) current = 2;
  if (order_is_shipped(order)) current = 3;
  if (statuses.includes("IN_TRANSIT")) current = 4;
  if (statuses.includes("READY_FOR_PICKUP")) current = 5;
  if (statuses.includes("DELIVERED")) current = 6;
  const steps = steps_around(
    ["ordered", "paid", "to_ship", "dispatched", "in_transit", "pickup", "delivered"],
    current,
    "current",
    language,
  );
  if (on_delivery) {
    steps[1] = { ...steps[1], label: translate(language, "od_path_cod"), state: current === 6 ? "done" : "pending" };
  }
  return steps;
}

// ---------------------------------------------------------------------------
// Lines

export interface GroupedItem extends OrderItem {
  quantity: number;
}

// A missing or unreadable quantity counts as 1.
export function quantity_of(item: OrderItem): number {
  const quantity = amount_of(item.quantity);
  return quantity === null ? 1 : quantity;
}

// Lines of the same offer (else of the same product name) merge into the
// first of them with the sum of the quantities; lines with neither stay apart.
export function group_items(items: readonly OrderItem[] | null | undefined): GroupedItem[] {
  const grouped: GroupedItem[] = [];
  const by_key = new Map<string, GroupedItem>();
  for (const item of items ?? []) {
    const offer = text_of(item.externalOfferId);
    const name = text_of(item.productName);
    const key = offer ? "offer:" + offer : name ? "name:" + name : "";
    const known = key ? by_key.get(key) : undefined;
    if (known) {
      known.quantity += quantity_of(item);
      continue;
    }
    const line: GroupedItem = { ...item, quantity: quantity_of(item) };
    grouped.push(line);
    if (key) by_key.set(key, line);
  }
  return grouped;
}

// The unit price, "—" when missing or empty.
export function item_price_text(item: OrderItem, locale: string): string {
  return format_amount_text(item.price, text_of(item.currency) || "PLN", locale);
}

export function item_total(item: GroupedItem): number | null {
  const price = amount_of(item.price);
  return price === null ? null : price * item.quantity;
}

export function items_subtotal(items: readonly GroupedItem[]): number {
  return items.reduce((sum, item) => sum + (item_total(item) ?? 0), 0);
}

// The value of the goods: what the buyer pays less the delivery, never below 0.
export function products_value(order: Pick<OrderRecord, "totalToPay" | "deliveryCost">): number {
  return Math.max(0, (amount_of(order.totalToPay) ?? 0) - (amount_of(order.deliveryCost) ?? 0));
}

// ---------------------------------------------------------------------------
// Customer and delivery address

export function customer_name(order: OrderRecord): string {
  const first = text_of(order.deliveryFirstName);
  const last = text_of(order.deliveryLastName);
  if (first && last) return `${first} ${last}`;
  const buyer_first = text_of(order.buyerFirstName);
  if (buyer_first) return `${buyer_first} ${text_of(order.buyerLastName)}`.trim();
  return text_of(order.buyerLogin) || "Nieznany";
}

export function customer_phone(order: OrderRecord): string {
  return text_of(order.deliveryPhone) || text_of(order.buyerPhone);
}

// The delivery name ("—" without one) and the address lines that are not empty.
export function delivery_lines(order: OrderRecord): { name: string; lines: string[] } {
  const name = [text_of(order.deliveryFirstName), text_of(order.deliveryLastName)].filter(Boolean).join(" ");
  const place = [text_of(order.deliveryZipCode), text_of(order.deliveryCity)].filter(Boolean).join(" ");
  const lines = [text_of(order.deliveryCompany), text_of(order.deliveryStreet), place, text_of(order.deliveryCountry)];
  return { name: name || "—", lines: lines.filter(Boolean) };
}

export interface AddressForm {
  firstName: string;
  lastName: string;
  company: string;
  street: string;
  zipCode: string;
  city: string;
  country: string;
  phone: string;
}

// The form as it opens: the order's delivery values, "" where absent.
export function address_form_of(order: OrderRecord): AddressForm {
  const value = (member: unknown) => (member === null || member === undefined ? "" : String(member));
  return {
    firstName: value(order.deliveryFirstName),
    lastName: value(order.deliveryLastName),
    company: value(order.deliveryCompany),
    street: value(order.deliveryStreet),
    zipCode: value(order.deliveryZipCode),
    city: value(order.deliveryCity),
    country: value(order.deliveryCountry),
    phone: value(order.deliveryPhone),
  };
}

// The `request` of `update_order_delivery`: all eight fields as they stand,
// empty texts included (the register turns an empty field back into the
// marketplace's value).
export function address_request(order_id: number, form: AddressForm): DeliveryAddressRequest {
  return {
    orderId: order_id,
    firstName: form.firstName,
    lastName: form.lastName,
    company: form.company,
    street: form.street,
    zipCode: form.zipCode,
    city: form.city,
    country: form.country,
    phone: form.phone,
  };
}

// ---------------------------------------------------------------------------
// Shipments

export const ALLEGRO_PROVIDER = "allegro_wza";

export function split_shipments(shipments: readonly OrderShipment[] | null | undefined) {
  const all = shipments ?? [];
  return {
    allegro: all.filter((shipment) => shipment.provider === ALLEGRO_PROVIDER),
    other: all.filter((shipment) => shipment.provider !== ALLEGRO_PROVIDER),
  };
}

// The carrier cell of a shipment not made through Allegro: a message key
// for the providers the application ships with itself, else the text.
export function other_shipment_carrier(shipment: OrderShipment): { key: string } | { text: string } {
  switch (shipment.provider) {
    case "erli":
      return { key: "od_ship_erli" };
    case "inpost_merchant":
      return { key: "od_ship_inpost_merchant" };
    case "inpost_shipx":
      return { key: "od_ship_shipx" };
    default:
      return { text: text_of(shipment.carrier) || text_of(shipment.provider) };
  }
}

// Public tracking sites by carrier code. The hosts are this table's settings;
// the paths and query keys are the carriers' own.
export const TRACKING_SITES: Record<string, { host: string; path: string; key: string; extra?: string }> = {
  inpost: { host: "https://inpost.pl", path: "/sledzenie-przesylek", key: "number" },
  dpd: { host: "https://tracktrace.dpd.com.pl", path: "/parcelDetails", key: "p1" },
  dhl: { host: "https://www.dhl.com", path: "/pl-pl/home/tracking/tracking-parcel.html", key: "tracking-id", extra: "submit=1" },
  ups: { host: "https://www.ups.com", path: "/track", key: "tracknum" },
  orlen: { host: "https://nadaj.orlenpaczka.pl", path: "/sledzenie-przesylki", key: "number" },
};

// The tracking page of a number at a carrier; none for an unknown carrier
// or without a number.
export function tracking_url(carrier: string | null | undefined, number: string | null | undefined): string | null {
  const site = TRACKING_SITES[text_of(carrier).toLowerCase()];
  const waybill = text_of(number);
  if (!site || !waybill) return null;
  const query = (site.extra ? site.extra + "&" : "") + `${site.key}=${encodeURIComponent(waybill)}`;
  return `${site.host}${site.path}?${query}`;
}

// The label file of an Allegro shipment: the order's marketplace id, "_" and
// the first 8 characters of the shipment id.
export function label_file_name(order: Pick<OrderRecord, "externalOrderId">, shipment_id: string): string {
  return `${order.externalOrderId}_${shipment_id.slice(0, 8)}`;
}

// The alert after a failed cancel: the dedicated text when the carrier
// does not support cancelling through the interface.
export function cancel_failure_note(failure: unknown): Note {
  if (failure_text(failure).includes("CARRIER_OPERATION_UNSUPPORTED")) return note("od_cancel_unsupported");
  return failure_note("od_cancel_fail", failure);
}

// ---------------------------------------------------------------------------
// Invoice facts (the payment method's words are shared/orders/payment.ts)

export function invoice_header(
  invoice: OrderInvoice,
  t: (key: MessageKey) => string,
): { number: string | null; type_key: string; status_line: string } {
  return {
    number: text_of(invoice.invoiceNumber) || null,
    type_key: invoice.documentType === "CORRECTION" ? "invoice_type_correction" : "invoice_type_sales",
    status_line: `${code_words(INVOICE_STATUS_KEYS, invoice.status, t)} | KSeF ${code_words(KSEF_STATUS_KEYS, invoice.ksefStatus, t)}`,
  };
}

// The label and value rows under the invoice card's header, each only when
// its value is not empty. A label is a message key, or `text` for the
// buyer's own identifier type.
export interface InvoiceRow {
  label: { key: string } | { text: string };
  value: string;
  value_key?: string; // the value in words, where it is a code
}

// The buyer's identifier type in words: Allegro's "PL_VAT" is the NIP,
// another country's VAT number ("DE_VAT", "VAT_UE") the EU VAT ID; a type
// that is no code ("NIP") reads as it came.
function company_id_label(type: string | null | undefined): InvoiceRow["label"] {
  const code = text_of(type).toUpperCase();
  if (code === "" || code === "PL_VAT" || code === "NIP") return { text: "NIP" };
  if (/^([A-Z]{2}_VAT|VAT_UE|VAT_EU)$/.test(code)) return { key: "od_company_id_eu" };
  return /^[A-Z0-9]+(_[A-Z0-9]+)+$/.test(code) ? { key: "od_company_id" } : { text: text_of(type) };
}

const VAT_PAYER_KEYS: Readonly<Record<string, string>> = {
  ACTIVE: "od_vat_status_active",
  EXEMPT: "od_vat_status_exempt",
  INACTIVE: "od_vat_status_inactive",
};

export function invoice_rows(order: OrderRecord): InvoiceRow[] {
  const rows: InvoiceRow[] = [];
  const add = (label: InvoiceRow["label"], value: string) => {
    if (value) rows.push({ label, value });
  };
  add({ key: "od_full_name" }, [text_of(order.invoiceFirstName), text_of(order.invoiceLastName)].filter(Boolean).join(" "));
  add({ key: "auth_company" }, text_of(order.invoiceCompany));
  add({ key: "od_address" }, text_of(order.invoiceStreet));
  add({ key: "od_zip_city" }, [text_of(order.invoiceZipCode), text_of(order.invoiceCity)].filter(Boolean).join(" "));
  add(company_id_label(order.invoiceCompanyIdType), text_of(order.invoiceTaxId) || text_of(order.invoiceCompanyIdValue));
  add({ key: "od_vat_status" }, text_of(order.invoiceVatPayerStatus));
  const vat_key = VAT_PAYER_KEYS[text_of(order.invoiceVatPayerStatus).toUpperCase()];
  if (vat_key) rows[rows.length - 1].value_key = vat_key;
  add({ key: "od_due_date" }, text_of(order.invoiceDueDate));
  return rows;
}

// The message after issuing, with the "not sent to KSeF" note when the
// issue reply carries a warning.
export function invoice_created_message(
  issued: { invoiceNumber?: string | null; warningCode?: string | null },
  t: (key: string, params?: Record<string, unknown>) => string,
): string {
  const message = t("od_invoice_created", { number: text_of(issued.invoiceNumber) });
  return text_of(issued.warningCode) ? `${message} · ${t("invoice_ksef_not_sent")}` : message;
}

export interface HistoryRow {
  key: string;
  time: string;
}

// The time the order's first shipment was made: the earliest creation time
// of its shipments that are neither cancelled nor failed; none without one.
export function first_shipment_time(order: Pick<OrderRecord, "shipments">): string | null {
  let first: { at: number; text: string } | null = null;
  for (const shipment of order.shipments ?? []) {
    const status = text_of(shipment.status).toUpperCase();
    if (status === "CANCELED" || status === "FAILED") continue;
    const text = text_of(shipment.createdAt);
    const at = Date.parse(text);
    if (!Number.isNaN(at) && (first === null || at < first.at)) first = { at, text };
  }
  return first?.text ?? null;
}

// The payment row only for a paid order (an order the marketplace still
// holds as unpaid confirms no payment); the shipped row with the shipment's
// own time, the order's last change only when no shipment is known.
export function history_rows(order: OrderRecord, locale = "pl-PL"): HistoryRow[] {
  const status = text_of(order.derivedStatus);
  const rows: HistoryRow[] = [{ key: "od_hist_created", time: format_order_time(order.orderCreatedAt, locale) }];
  if (text_of(order.paymentFinishedAt) && order_is_paid(order))
    rows.push({ key: "od_hist_paid", time: format_order_time(order.paymentFinishedAt, locale) });
  if (status === "wyslane")
    rows.push({ key: "od_hist_shipped", time: format_order_time(first_shipment_time(order) ?? order.externalUpdatedAt, locale) });
  if (status === "anulowane") rows.push({ key: "od_hist_cancelled", time: format_order_time(order.externalUpdatedAt, locale) });
  return rows;
}
