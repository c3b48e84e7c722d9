import { describe, expect, it } from "vitest";
import { translate } from "../i18n/dictionary";
import type { ReturnCase, ReturnItem } from "./api";
import {
  can_save,
  commission_eligible,
  condition_name,
  date_after,
  detail_lines,
  details_heading,
  editor_value,
  event_time,
  match_item,
  order_facts,
  reason_name,
  timeline,
  with_resolution,
} from "./details_model";
import type { LinkedOrder } from "./order_link";

const t = (key: string, params?: Record<string, unknown>) => translate("en", key, params);
const locale = "en-GB";

const line = (over: Partial<ReturnItem> = {}): ReturnItem => ({
  id: 1,
  orderItemId: null,
  sku: null,
  name: "Mug",
  quantity: 1,
  itemCondition: "NEW",
  resolution: "REFUND",
  ...over,
});

const base: ReturnCase = {
  id: 41,
  sourcePlatform: "allegro",
  accountName: "Ceramika",
  orderDbId: null,
  externalOrderId: null,
  customerName: "Anna Nowak",
  customerEmail: "anna@example.com",
  returnType: "WITHDRAWAL",
  status: "REQUESTED",
  resolution: "PENDING",
  reasonCode: "DAMAGED",
  requestedAt: "2025-01-30T09:15:00Z",
  refundStatus: "NOT_REQUIRED",
  refundAmount: 59.9,
  currency: "PLN",
  restockPolicy: "INSPECT",
  revision: 3,
  createdAt: "2025-01-30T09:15:00Z",
  updatedAt: "2025-02-04T12:00:00Z",
  items: [line()],
};
const of_case = (over: Partial<ReturnCase> = {}): ReturnCase => ({ ...base, ...over });

const order: LinkedOrder = {
  id: 7,
  externalOrderId: "A-100",
  orderCreatedAt: "2025-01-20T10:00:00Z",
  paymentFinishedAt: "2025-01-20T10:05:00Z",
  externalUpdatedAt: "2025-01-25T08:00:00Z",
  derivedStatus: "wyslane",
  shipments: [{ createdAt: null }, { createdAt: "2025-01-21T14:00:00Z" }],
  buyerEmail: "buyer@allegro.test",
  items: [
    { externalOfferId: "OF-1", productName: "Mug", quantity: 2 },
    { externalOfferId: "OF-2", productName: "  Blue PLATE ", quantity: 1 },
    { externalOfferId: "OF-3", productName: "Spoon" },
  ],
  totalToPay: "129.80",
  currency: "PLN",
  paymentProvider: "P24",
  deliveryMethodName: "InPost Paczkomat",
};

describe("lines of the details", () => {
  it("shows a manual case without order by its own items, all marked as returned", () => {
    const item = of_case({ sourcePlatform: "manual", items: [line({ sku: "KUB-1" }), line({ id: 2, name: "Plate", orderItemId: "L2" })] });
    const lines = detail_lines(item, null);
    expect(lines.map((entry) => [entry.line.externalOfferId, entry.returned?.id])).toEqual([
      ["KUB-1", 1],
      ["L2", 2],
    ]);
    expect(order_facts(t, locale, of_case({ externalOrderId: null }), null).map((fact) => fact.label)).toEqual([
      "return_field_order",
      "return_field_requested",
    ]);
  });

  it("marks only the order lines that are returned, by identifier or by a trimmed, case-blind name", () => {
    const item = of_case({ items: [line({ orderItemId: "OF-1", name: "Something else" }), line({ id: 2, name: "blue plate" })] });
    expect(detail_lines(item, order).map((entry) => entry.returned?.id ?? null)).toEqual([1, 2, null]);
  });

  it.each([
    ["sku", { sku: "OF-9" }, { externalOfferId: "OF-9", productName: "x" }, true],
    ["order line id", { orderItemId: "OF-9" }, { externalOfferId: "OF-9", productName: "x" }, true],
    ["blank identifiers never match each other", { sku: " ", name: "a" }, { externalOfferId: "", productName: "b" }, false],
    ["blank names never match each other", { name: " " }, { productName: "" }, false],
  ])("matching by %s", (_name, item, product, matched) => {
    expect(match_item(product, [line(item)]) !== null).toBe(matched);
  });
});

describe("heading and order panel", () => {
  it.each([
    ["the order number", [line()], order, "#A-100"],
    ["the only item's name", [line({ name: "Teapot" })], null, "Teapot"],
    ["the number of items", [line(), line({ id: 2 })], null, "2 returned products"],
  ])("shows %s", (_name, items, linked, heading) => {
    expect(details_heading(t, locale, of_case({ items }), linked)).toBe(heading);
  });

  it("shows the order's creation time as the request time when an order is linked", () => {
    const facts = order_facts(t, locale, of_case({ externalOrderId: "A-100" }), order);
    expect(Object.fromEntries(facts.map((fact) => [fact.label, fact.value]))).toEqual({
      return_field_order: "A-100",
      return_field_requested: event_time(order.orderCreatedAt!, locale),
      od_total: "129.80 zł",
      od_payment: "Payment confirmed",
      od_delivery: "InPost Paczkomat",
    });
  });

  it.each([
    [{ paymentFinishedAt: null }, "P24", "InPost Paczkomat"],
    [
      { paymentFinishedAt: null, paymentProvider: null, paymentType: "CASH_ON_DELIVERY", deliveryMethodName: null, carrier: "DPD" },
      "CASH_ON_DELIVERY",
      "DPD",
    ],
    [{ paymentFinishedAt: null, paymentProvider: null, deliveryMethodName: null }, "-", "No shipment data"],
  ])("falls back for payment and delivery (%j)", (over, payment, delivery) => {
    const facts = order_facts(t, locale, base, { ...order, ...over });
    expect(facts.slice(3).map((fact) => fact.value)).toEqual([payment, delivery]);
  });
});

describe("commission claim", () => {
  it.each([
    ["allegro", "ACCEPTED", null, true],
    ["allegro", "REFUNDED", "", true],
    ["allegro", "CLOSED", null, true],
    ["allegro", "RECEIVED", null, false],
    ["allegro", "ACCEPTED", "claim-1", false],
    ["erli", "ACCEPTED", null, false],
    ["manual", "REFUNDED", null, false],
  ] as const)("%s case %s with claims %j: eligible %s", (sourcePlatform, status, commissionClaimIds, eligible) => {
    expect(commission_eligible(of_case({ sourcePlatform, status, commissionClaimIds }))).toBe(eligible);
  });
});

describe("timeline", () => {
  const titles = (item: ReturnCase, linked: LinkedOrder | null = null) => timeline(t, locale, item, linked).map((event) => event.title);

  it("runs through the order's and the case's steps in a fixed order, not by time", () => {
    const item = of_case({
      status: "REFUNDED",
      resolution: "REFUND",
      refundStatus: "COMPLETED",
      returnCarrier: "InPost",
      trackingNumber: "6200",
      receivedAt: "2025-02-01T10:00:00Z",
      refundedAt: "2025-01-01T10:00:00Z",
      items: [line({ quantity: 2 }), line({ id: 2, name: "Plate", itemCondition: "WORN" })],
    });
    const events = timeline(t, locale, item, { ...order, derivedStatus: "anulowane" });
    expect(events).toEqual([
      { title: "od_hist_created", at: order.orderCreatedAt, detail: "" },
      { title: "od_hist_paid", at: order.paymentFinishedAt, detail: "" },
      { title: "od_hist_shipped", at: "2025-01-21T14:00:00Z", detail: "" },
      { title: "od_hist_cancelled", at: order.externalUpdatedAt, detail: "" },
      { title: "return_timeline_reported", at: item.requestedAt, detail: "Returned: Mug x2, Plate" },
      { title: "return_timeline_shipped", at: null, detail: "InPost / 6200" },
      { title: "return_timeline_received", at: item.receivedAt, detail: "" },
      { title: "return_timeline_inspecting", at: item.receivedAt, detail: "Mug: New · Plate: Not determined" },
      { title: "return_timeline_accepted", at: item.refundedAt, detail: "Full refund" },
      { title: "return_timeline_refunded", at: item.refundedAt, detail: "59.90 zł" },
    ]);
  });

  it("puts the refund of a refunded case without a refund time at its last change", () => {
    const events = timeline(t, locale, of_case({ status: "REFUNDED", resolution: "STORE_CREDIT", refundedAt: null }), null);
    expect(events.at(-1)).toEqual({ title: "return_timeline_refunded", at: base.updatedAt, detail: "Store credit" });
  });

  it.each([
    ["in transit: the shipment at the last change", "IN_TRANSIT", { trackingNumber: "T1" }, "return_timeline_shipped", base.updatedAt],
    [
      "inspecting: the inspection at the last change",
      "INSPECTING",
      { receivedAt: "2025-02-02" },
      "return_timeline_inspecting",
      base.updatedAt,
    ],
    ["accepted: the decision at the last change", "ACCEPTED", {}, "return_timeline_accepted", base.updatedAt],
  ] as const)("%s", (_name, status, over, title, expected_at) => {
    const event = timeline(t, locale, of_case({ status, ...over }), null).find((entry) => entry.title === title);
    expect(event?.at).toBe(expected_at);
  });

  it("shows a shipped order without shipment times at its last update, and no order steps without an order", () => {
    expect(timeline(t, locale, base, { ...order, shipments: [], paymentFinishedAt: null }).slice(0, 2)).toEqual([
      { title: "od_hist_created", at: order.orderCreatedAt, detail: "" },
      { title: "od_hist_shipped", at: order.externalUpdatedAt, detail: "" },
    ]);
    expect(titles(of_case({ items: [] }))).toEqual(["return_timeline_reported"]);
    expect(timeline(t, locale, of_case({ items: [] }), null)[0].detail).toBe("");
  });

  it("gives a time of day only for values that carry one", () => {
    expect(event_time(null, locale)).toBe("-");
    expect(event_time("2025-02-13", locale)).toBe("13 Feb 2025");
    expect(event_time("2025-02-13T10:00:00Z", locale)).toMatch(/^13 Feb 2025, \d\d:\d\d$/);
  });
});

describe("names", () => {
  it.each([
    ["TOO_SMALL", "Too small"],
    ["SOMETHING_NEW", "Other reason"],
  ])("reason %s reads %s", (code, name) => expect(reason_name(t, code)).toBe(name));

  it("reads an unknown condition as not determined", () => expect(condition_name(t, "")).toBe("Not determined"));
});

describe("case editor", () => {
  it("copies the case in the order save_return takes it, guarded by the revision", () => {
    const value = editor_value(of_case({ items: [line({ id: 9, sku: "S", orderItemId: "L" })] }));
    expect(Object.keys(value)).toEqual([
      "id",
      "expectedRevision",
      "orderDbId",
      "externalOrderId",
      "customerName",
      "customerEmail",
      "returnType",
      "resolution",
      "reasonCode",
      "reasonDetails",
      "requestedAt",
      "refundDueAt",
      "refundAmount",
      "currency",
      "returnCarrier",
      "trackingNumber",
      "restockPolicy",
      "notes",
      "items",
    ]);
    expect(value.expectedRevision).toBe(3);
    expect(value.items).toEqual([{ orderItemId: "L", sku: "S", name: "Mug", quantity: 1, itemCondition: "NEW", resolution: "REFUND" }]);
  });

  it("sets the deadline 14 days after the request for a refund and drops it for other resolutions", () => {
    const start = editor_value(of_case({ resolution: "REPLACEMENT", requestedAt: "2025-01-30T23:30:00Z", refundDueAt: null }));
    const refund = with_resolution(start, "REFUND");
    expect(refund.refundDueAt).toBe("2025-02-13");
    const back = with_resolution(refund, "REPLACEMENT");
    expect(back.refundDueAt).toBeNull();
    expect(with_resolution(back, "PARTIAL_REFUND").refundDueAt).toBe("2025-02-13");
    expect(with_resolution({ ...refund, refundDueAt: "2025-03-01" }, "PARTIAL_REFUND").refundDueAt).toBe("2025-03-01");
  });

  it.each([
    ["2025-01-30", "2025-02-13"],
    ["2024-02-20", "2024-03-05"],
    ["2025-12-25T08:00:00+01:00", "2026-01-08"],
    ["not a date", null],
  ])("the day 14 days after %s is %s", (value, expected) => {
    expect(date_after(value, 14)).toBe(expected);
  });

  const valid = editor_value(base);
  it.each([
    ["a complete case", {}, true],
    ["a blank customer", { customerName: "  " }, false],
    ["a blank reason code", { reasonCode: "" }, false],
    ["no request date", { requestedAt: "" }, false],
    ["an amount that is not a number", { refundAmount: Number.NaN }, false],
    ["a negative amount", { refundAmount: -0.01 }, false],
    ["a zero amount", { refundAmount: 0 }, true],
    ["a lower-case currency", { currency: "pln" }, false],
    ["no items", { items: [] }, false],
    ["a quantity of 1.5", { items: [{ ...valid.items[0], quantity: 1.5 }] }, false],
    ["a quantity of 0", { items: [{ ...valid.items[0], quantity: 0 }] }, false],
    ["a blank item name", { items: [{ ...valid.items[0], name: " " }] }, false],
  ])("%s: save %s", (_name, over, enabled) => {
    expect(can_save({ ...valid, ...over })).toBe(enabled);
  });
});
