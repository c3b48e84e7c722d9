import { describe, expect, it } from "vitest";
import { translate } from "../i18n/dictionary";
import {
  amount_text,
  channels_from_storage,
  count_line_key,
  register_empty,
  courier_from_storage,
  courier_text,
  customer_detail,
  customer_name,
  icon_columns_from_storage,
  order_number,
  orders_query,
  payment_marker,
  shipment_marker,
  status_from_storage,
  type ListFilters,
} from "./orders_model";

const t = (key: string) => translate("pl", key);

describe("persisted view settings", () => {
  it.each([
    [null, "do_wyslania"],
    ["wyslane", "wyslane"],
    ["all", "all"],
    ["shipped", "do_wyslania"],
  ])("status %j reads %s", (stored, status) => expect(status_from_storage(stored)).toBe(status));

  it.each([
    [null, []],
    ["all", []],
    ['["allegro::a","erli::b"]', ["allegro::a", "erli::b"]],
    ["allegro::shop1", ["allegro::shop1"]], // plain text, not JSON
    ['{"a":1}', ['{"a":1}']],
    ['["x", 3, null, "y"]', ["x", "y"]],
  ])("channels %j read %j", (stored, values) => expect(channels_from_storage(stored)).toEqual(values));

  it.each([
    [null, "all"],
    ["dpd", "dpd"],
    ["poczta-polska", "poczta-polska"],
    ["Poczta", "all"],
  ])("courier %j reads %s", (stored, id) => expect(courier_from_storage(stored)).toBe(id));

  it.each([
    [null, { paid: true, shipment: true, invoice: true }],
    ['{"invoice":false}', { paid: true, shipment: true, invoice: false }],
    ['{"paid":"no","shipment":false}', { paid: true, shipment: false, invoice: true }],
    ["{broken", { paid: true, shipment: true, invoice: true }],
    ["[false]", { paid: true, shipment: true, invoice: true }],
  ])("icon columns %j", (stored, columns) => expect(icon_columns_from_storage(stored)).toEqual(columns));
});

describe("query", () => {
  const base: ListFilters = { page: 2, page_size: 50, status: "all", channels_key: "", search: "  ", courier: "all" };
  it("omits 'all', an empty selection and a blank search", () => {
    expect(orders_query(base)).toEqual({ page: 2, pageSize: 50 });
  });
  it("carries the bucket, the channels, the trimmed search and the carrier's normalised names", () => {
    expect(
      orders_query({ ...base, status: "anulowane", channels_key: "allegro::a|erli::b", search: " Nowak ", courier: "poczta-polska" }),
    ).toEqual({
      page: 2,
      pageSize: 50,
      status: "anulowane",
      channels: ["allegro::a", "erli::b"],
      search: "Nowak",
      carriers: ["POCZTAPOLSKA", "POCZTA", "POCZTEX"],
    });
  });
});

describe("row texts", () => {
  it.each([
    [{ deliveryFirstName: "Anna", deliveryLastName: "Nowak", buyerFirstName: "Jan" }, "Anna Nowak"],
    [{ deliveryFirstName: "Anna", buyerFirstName: "Jan", buyerLastName: null }, "Jan"],
    [{ buyerFirstName: "Jan", buyerLastName: "Kos" }, "Jan Kos"],
    [{ buyerLastName: "Kos", buyerLogin: "kos77" }, "kos77"],
    [{}, null],
  ])("customer of %j", (row, name) => expect(customer_name({ id: 1, ...row })).toBe(name));

  it("shows the city, else the account; the first 8 characters of the number in upper case", () => {
    expect(customer_detail({ id: 1, deliveryCity: "Łódź", accountName: "shop" })).toBe("Łódź");
    expect(customer_detail({ id: 1, accountName: "shop" })).toBe("shop");
    expect(order_number({ id: 1, externalOrderId: "5a3c1ef2-0001-4e21" })).toBe("#5A3C1EF2");
  });

  it.each([
    [{ deliveryMethodName: "Paczkomat InPost", carrier: "inpost" }, "Paczkomat InPost"],
    [{ carrier: "inpost" }, "InPost"],
    [{ carrier: "other" }, "Inny"],
    [{ carrier: "Pocztex" }, "Pocztex"],
    [{}, "—"],
  ])("courier of %j", (row, text) => expect(courier_text({ id: 1, ...row }, t)).toBe(text));

  it("shows the amount with two decimals and the order's currency", () => {
    expect(amount_text("12345.5", "pl-PL").replace(/\s/g, " ")).toBe("12 345,50 zł");
    expect(amount_text("19", "en-GB", "PLN")).toBe("19.00 zł");
    // An allegro-cz order keeps its koruny.
    expect(amount_text("18870", "pl-PL", "CZK").replace(/\s/g, " ")).toBe("18 870,00 CZK");
    expect(amount_text("1887", "en-GB", "EUR")).toBe("1,887.00 EUR");
    expect(amount_text(null, "pl-PL", "CZK")).toBe("—");
    expect(amount_text("", "pl-PL")).toBe("—");
  });

  it("marks a cancelled order's payment grey with the cancelled status", () => {
    expect(payment_marker({ id: 1, derivedStatus: "anulowane" })).toEqual({ tone: "none", state_key: "status_anulowane" });
    expect(payment_marker({ id: 1, derivedStatus: "nieoplacone" })).toEqual({ tone: "bad", state_key: "status_nieoplacone" });
    expect(payment_marker({ id: 1, derivedStatus: "wyslane" })).toEqual({ tone: "good", state_key: "od_paid" });
    expect(payment_marker({ id: 1, derivedStatus: "do_wyslania", paymentType: "CASH_ON_DELIVERY" })).toEqual({
      tone: "none",
      state_key: "od_payment_on_delivery",
    });
    expect(shipment_marker({ id: 1, shipments: [{}] }).tone).toBe("good");
    expect(shipment_marker({ id: 1, shipments: [] }).tone).toBe("none");
  });

  it.each([
    [0, "ord_count_many"],
    [1, "ord_count_one"],
    [2, "ord_count_few"],
    [21, "ord_count_many"],
    [392, "ord_count_few"],
    [412, "ord_count_many"],
  ])("a total of %i uses %s", (total, key) => expect(count_line_key(total)).toBe(key));
});

describe("the first orders view", () => {
  const empty = { total: 0, status_counts: { do_wyslania: 0, wyslane: 0 }, search: "", channels: [], courier: "all" };
  it.each([
    ["no order at all", {}, true],
    ["no reply yet", { status_counts: {} }, true],
    ["orders in another status", { status_counts: { do_wyslania: 0, wyslane: 3 } }, false],
    ["a search", { search: "Kowalski" }, false],
    ["a channel filter", { channels: ["allegro::sklep"] }, false],
    ["a carrier filter", { courier: "dpd" }, false],
  ])("%s: %s", (_name, change, first) => {
    expect(register_empty({ ...empty, ...change })).toBe(first);
  });
});
