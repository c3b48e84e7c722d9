// What the return details and the case editor show and decide, apart from
// rendering: the lines beside the order with the returned ones marked, the
// heading, the order facts, the timeline, the commission claim's
// eligibility and the editor's value with its save rule.
import { money_text } from "../shared/money";
import type { ProductLine } from "../shared/thumbnails";
import type { MessageKey } from "../i18n/dictionary";
import type { RestockPolicy, ReturnCase, ReturnItem, ReturnResolution, ReturnType, SaveReturnInput } from "./api";
import type { LinkedOrder } from "./order_link";
import { format_return_date, resolution_name } from "./return_format";
import { platform_has } from "../shared/channels/platforms";

type Translate = (key: string, params?: Record<string, unknown>) => string;

const TYPE_KEYS: Record<ReturnType, MessageKey> = {
  WITHDRAWAL: "return_type_withdrawal",
  COMPLAINT: "return_type_complaint",
  MARKETPLACE_RETURN: "return_type_marketplace",
};

const REASON_KEYS: Record<string, MessageKey> = {
  CHANGED_MIND: "return_reason_changed",
  DAMAGED: "return_reason_damaged",
  NOT_AS_DESCRIBED: "return_reason_description",
  WRONG_ITEM: "return_reason_wrong",
  OTHER: "return_reason_other",
  NONE: "return_reason_none",
  MISTAKE: "return_reason_mistake",
  TRANSPORT: "return_reason_transport",
  DONT_LIKE_IT: "return_reason_dont_like",
  OVERDUE_DELIVERY: "return_reason_overdue",
  INCOMPLETE: "return_reason_incomplete",
  HIDDEN_FLAW: "return_reason_hidden_flaw",
  OTHER_FLAW: "return_reason_other_flaw",
  DIFFERENT: "return_reason_different",
  COUNTERFEIT: "return_reason_counterfeit",
  NOT_NEW: "return_reason_not_new",
  TOO_LARGE: "return_reason_too_large",
  TOO_SMALL: "return_reason_too_small",
  NOT_AS_EXPECTED: "return_reason_not_expected",
  ORDERED_FOR_COMPARISON: "return_reason_comparison",
};

export const ITEM_CONDITIONS = ["UNKNOWN", "NEW", "OPENED", "USED", "DAMAGED"] as const;
const CONDITION_KEYS: Record<(typeof ITEM_CONDITIONS)[number], MessageKey> = {
  UNKNOWN: "return_condition_unknown",
  NEW: "return_condition_new",
  OPENED: "return_condition_opened",
  USED: "return_condition_used",
  DAMAGED: "return_condition_damaged",
};

export const RESTOCK_POLICIES: readonly RestockPolicy[] = ["INSPECT", "RESTOCK", "QUARANTINE", "DISPOSE", "RETURN_TO_SUPPLIER"];
const RESTOCK_KEYS: Record<RestockPolicy, MessageKey> = {
  INSPECT: "return_restock_inspect",
  RESTOCK: "return_restock_stock",
  QUARANTINE: "return_restock_quarantine",
  DISPOSE: "return_restock_dispose",
  RETURN_TO_SUPPLIER: "return_restock_supplier",
};

// The editor's resolution choice, in the order it offers them.
export const EDITOR_RESOLUTIONS: readonly ReturnResolution[] = [
  "REFUND",
  "PARTIAL_REFUND",
  "REPLACEMENT",
  "REPAIR",
  "STORE_CREDIT",
  "PENDING",
];

export function type_name(t: Translate, code: string): string {
  const key = TYPE_KEYS[code as ReturnType];
  return key ? t(key) : code;
}

// Any code without a name of its own reads as "other reason".
export function reason_name(t: Translate, code: string): string {
  return t(REASON_KEYS[code] ?? "return_reason_other");
}

// Any value without a name of its own reads as "not determined".
export function condition_name(t: Translate, value: string): string {
  return t(CONDITION_KEYS[value as keyof typeof CONDITION_KEYS] ?? "return_condition_unknown");
}

export function restock_name(t: Translate, policy: string): string {
  const key = RESTOCK_KEYS[policy as RestockPolicy];
  return key ? t(key) : policy;
}

const text_of = (value: string | null | undefined) => (value ?? "").trim();

// A case item as a product line of the thumbnails.
export function case_line(item: ReturnItem): ProductLine {
  return {
    externalOfferId: text_of(item.sku) || text_of(item.orderItemId) || null,
    productName: item.name,
    quantity: item.quantity,
    imageUrl: item.imageUrl ?? null,
  };
}

// The first case item the line stands for: an identifier equal to the
// item's order line id or SKU, or else equal names (trimmed, any case).
export function match_item(line: ProductLine, items: readonly ReturnItem[]): ReturnItem | null {
  const id = text_of(line.externalOfferId);
  const name = text_of(line.productName).toLowerCase();
  return (
    items.find((item) => {
      if (id !== "" && (id === text_of(item.orderItemId) || id === text_of(item.sku))) return true;
      const own = text_of(item.name).toLowerCase();
      return name !== "" && own !== "" && name === own;
    }) ?? null
  );
}

export interface DetailLine {
  line: ProductLine;
  returned: ReturnItem | null;
}

// The order's lines when it has any, else the case's own items.
export function detail_lines(item: ReturnCase, order: LinkedOrder | null): DetailLine[] {
  const lines = order?.items && order.items.length > 0 ? order.items : item.items.map(case_line);
  return lines.map((line) => ({ line, returned: match_item(line, item.items) }));
}

// "#" and the order number; else the only item's name; else how many
// items the case has.
export function details_heading(t: Translate, locale: string, item: ReturnCase, order: LinkedOrder | null): string {
  const number = text_of(order?.externalOrderId);
  if (order && number !== "") return `#${number}`;
  if (item.items.length === 1) return item.items[0].name;
  return `${item.items.length} ${t("return_section_items").toLocaleLowerCase(locale)}`;
}

export interface Fact {
  label: MessageKey;
  value: string;
}

function amount_of(value: string | number | null | undefined): number {
  if (value === null || value === undefined || value === "") return 0;
  const number = typeof value === "number" ? value : Number(String(value).replace(",", "."));
  return Number.isFinite(number) ? number : 0;
}

// The order panel: the number and the request time always; the total,
// payment and delivery only with a linked order.
export function order_facts(t: Translate, locale: string, item: ReturnCase, order: LinkedOrder | null): Fact[] {
  const number = text_of(order?.externalOrderId) || text_of(item.externalOrderId) || "-";
  const facts: Fact[] = [
    { label: "return_field_order", value: number },
    { label: "return_field_requested", value: format_return_date(order ? order.orderCreatedAt : item.requestedAt, locale, true) },
  ];
  if (!order) return facts;
  const payment = order.paymentFinishedAt ? t("od_hist_paid") : text_of(order.paymentProvider) || text_of(order.paymentType) || "-";
  const delivery = text_of(order.deliveryMethodName) || text_of(order.carrier) || t("return_detail_no_tracking");
  facts.push(
    { label: "od_total", value: money_text(amount_of(order.totalToPay), text_of(order.currency) || item.currency, locale) },
    { label: "od_payment", value: payment },
    { label: "od_delivery", value: delivery },
  );
  return facts;
}

// The commission of an Allegro case can be claimed once, after the goods
// came back and the case was decided.
export function commission_eligible(item: ReturnCase): boolean {
  return (
    platform_has(item.sourcePlatform, "marketplace_returns") &&
    text_of(item.commissionClaimIds) === "" &&
    (item.status === "ACCEPTED" || item.status === "REFUNDED" || item.status === "CLOSED")
  );
}

export function has_commission_claim(item: ReturnCase): boolean {
  return text_of(item.commissionClaimIds) !== "";
}

// The carrier and tracking number joined by " / ", or "" without either.
export function logistics_text(item: Pick<ReturnCase, "returnCarrier" | "trackingNumber">): string {
  return [text_of(item.returnCarrier), text_of(item.trackingNumber)].filter((part) => part !== "").join(" / ");
}

export interface TimelineEvent {
  title: MessageKey;
  // The moment as stored, or null for an event without a known time.
  at: string | null;
  detail: string;
}

const DECIDED = new Set(["ACCEPTED", "REFUNDED", "CLOSED"]);

// The order's events, then the case's own, in this fixed order whatever
// their times: a timeline of what happened, not a sort by time.
export function timeline(t: Translate, locale: string, item: ReturnCase, order: LinkedOrder | null): TimelineEvent[] {
  const events: TimelineEvent[] = [];
  const at = (value: string | null | undefined) => (text_of(value) === "" ? null : (value as string));
  if (order) {
    if (at(order.orderCreatedAt)) events.push({ title: "od_hist_created", at: at(order.orderCreatedAt), detail: "" });
    if (at(order.paymentFinishedAt)) events.push({ title: "od_hist_paid", at: at(order.paymentFinishedAt), detail: "" });
    const shipped = (order.shipments ?? []).find((shipment) => at(shipment.createdAt));
    if (shipped || order.derivedStatus === "wyslane") {
      events.push({ title: "od_hist_shipped", at: at(shipped ? shipped.createdAt : order.externalUpdatedAt), detail: "" });
    }
    if (order.derivedStatus === "anulowane") events.push({ title: "od_hist_cancelled", at: at(order.externalUpdatedAt), detail: "" });
  }
  const products = item.items.map((line) => (line.quantity > 1 ? `${line.name} x${line.quantity}` : line.name)).join(", ");
  events.push({
    title: "return_timeline_reported",
    at: at(item.requestedAt),
    detail: item.items.length > 0 ? `${t("return_timeline_product")}: ${products}` : "",
  });
  const logistics = logistics_text(item);
  if (logistics !== "") {
    events.push({ title: "return_timeline_shipped", at: item.status === "IN_TRANSIT" ? at(item.updatedAt) : null, detail: logistics });
  }
  if (at(item.receivedAt)) events.push({ title: "return_timeline_received", at: at(item.receivedAt), detail: "" });
  if (item.status === "INSPECTING" || DECIDED.has(item.status)) {
    events.push({
      title: "return_timeline_inspecting",
      at: at(item.status === "INSPECTING" ? item.updatedAt : item.receivedAt),
      detail: item.items.map((line) => `${line.name}: ${condition_name(t, line.itemCondition)}`).join(" · "),
    });
  }
  if (DECIDED.has(item.status)) {
    events.push({
      title: "return_timeline_accepted",
      at: at(item.status === "ACCEPTED" ? item.updatedAt : item.refundedAt),
      detail: resolution_name(t, item.resolution),
    });
  }
  if (at(item.refundedAt) || item.status === "REFUNDED") {
    events.push({
      title: "return_timeline_refunded",
      at: at(item.refundedAt) ?? at(item.updatedAt),
      detail:
        item.refundStatus === "COMPLETED" ? money_text(item.refundAmount, item.currency, locale) : resolution_name(t, item.resolution),
    });
  }
  return events;
}

// The time of an event: with the time of day when the value holds one.
export function event_time(value: string | null, locale: string): string {
  return format_return_date(value, locale, (value ?? "").length > 10);
}

// The editor's value: the case as `save_return` takes it, guarded by the
// case's revision.
export function editor_value(item: ReturnCase): SaveReturnInput {
  return {
    id: item.id,
    expectedRevision: item.revision,
    orderDbId: item.orderDbId ?? null,
    externalOrderId: item.externalOrderId ?? null,
    customerName: item.customerName,
    customerEmail: item.customerEmail ?? null,
    returnType: item.returnType,
    resolution: item.resolution,
    reasonCode: item.reasonCode,
    reasonDetails: item.reasonDetails ?? null,
    requestedAt: item.requestedAt,
    refundDueAt: item.refundDueAt ?? null,
    refundAmount: item.refundAmount,
    currency: item.currency,
    returnCarrier: item.returnCarrier ?? null,
    trackingNumber: item.trackingNumber ?? null,
    restockPolicy: item.restockPolicy,
    notes: item.notes ?? null,
    items: item.items.map((line) => ({
      orderItemId: line.orderItemId ?? null,
      sku: line.sku ?? null,
      name: line.name,
      quantity: line.quantity,
      itemCondition: line.itemCondition,
      resolution: line.resolution,
    })),
  };
}

export const refund_resolution = (resolution: string) => resolution === "REFUND" || resolution === "PARTIAL_REFUND";

// The calendar date `days` after the date of a stored moment (its first ten
// characters when they are a date), as YYYY-MM-DD; null when unreadable.
export function date_after(value: string, days: number): string | null {
  const text = value.trim();
  const day = /^\d{4}-\d{2}-\d{2}/.test(text) ? text.slice(0, 10) : null;
  const base = day ? new Date(`${day}T00:00:00Z`) : new Date(text);
  if (Number.isNaN(base.getTime())) return null;
  const moved = new Date(Date.UTC(base.getUTCFullYear(), base.getUTCMonth(), base.getUTCDate() + days));
  return moved.toISOString().slice(0, 10);
}

// A refund resolution keeps a deadline already set, else gets the day 14
// days after the request; any other resolution has no deadline.
export function with_resolution(value: SaveReturnInput, resolution: ReturnResolution): SaveReturnInput {
  const refundDueAt = refund_resolution(resolution) ? value.refundDueAt || date_after(value.requestedAt, 14) : null;
  return { ...value, resolution, refundDueAt };
}

const blank = (value: string | null | undefined) => (value ?? "").trim() === "";

// Whether the value may be sent; the application checks its own rules
// (revision, limits) on saving.
export function can_save(value: SaveReturnInput): boolean {
  return (
    !blank(value.customerName) &&
    !blank(value.reasonCode) &&
    !blank(value.requestedAt) &&
    Number.isFinite(value.refundAmount) &&
    value.refundAmount >= 0 &&
    /^[A-Z]{3}$/.test(value.currency) &&
    value.items.length > 0 &&
    value.items.every((line) => !blank(line.name) && Number.isInteger(line.quantity) && line.quantity > 0)
  );
}

// A number field's text as a number; a blank field is not a number.
export function field_number(text: string): number {
  return text.trim() === "" ? Number.NaN : Number(text);
}
