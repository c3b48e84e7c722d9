import { describe, expect, it } from "vitest";
import { translate } from "../i18n/dictionary";
import {
  address_form_of,
  address_request,
  cancel_failure_note,
  delivery_lines,
  format_order_time,
  group_items,
  history_rows,
  invoice_created_message,
  invoice_header,
  invoice_rows,
  items_subtotal,
  label_file_name,
  products_value,
  status_path_steps,
  tracking_url,
} from "./order_details_model";
import type { OrderRecord, OrderShipment } from "./order_record";
import { note_text } from "../shared/notes";

const t = (key: string, params?: Record<string, unknown>) => translate("pl", key, params);

const order = (change: Partial<OrderRecord>): OrderRecord => ({ id: 7, externalOrderId: "abc", ...change });
const shipment = (status: string): OrderShipment => ({ id: "s-" + status, provider: "allegro_wza", status });
const path = (change: Partial<OrderRecord>) =>
  status_path_steps(order(change), "pl")
    .map((step) => `${step.label}:${step.state}`)
    .join(" ");

describe("status path", () => {
  it.each([
    // Cancelled before payment: the payment step carries the issue.
    [{ derivedStatus: "anulowane" }, "Zamówione:done Opłacone:issue Do wysyłki:pending Anulowane:pending"],
    // Cancelled after payment (a payment time counts even in the cancelled bucket).
    [
      { derivedStatus: "anulowane", paymentFinishedAt: "2025-01-02T10:00:00Z" },
      "Zamówione:done Opłacone:done Do wysyłki:done Anulowane:issue",
    ],
    [
      { derivedStatus: "do_wyslania", shipments: [shipment("CREATED"), shipment("failed")] },
      "Zamówione:done Opłacone:done Nadane:done Problem:issue",
    ],
    [
      { derivedStatus: "do_wyslania" },
      "Zamówione:done Opłacone:done Do wysyłki:current Nadane:pending W drodze:pending Do odbioru:pending Doręczone:pending",
    ],
    [
      { derivedStatus: "nieoplacone" },
      "Zamówione:current Opłacone:pending Do wysyłki:pending Nadane:pending W drodze:pending Do odbioru:pending Doręczone:pending",
    ],
    // Archived counts as shipped even without a stored shipment.
    [
      { derivedStatus: "archiwum" },
      "Zamówione:done Opłacone:done Do wysyłki:done Nadane:current W drodze:pending Do odbioru:pending Doręczone:pending",
    ],
    // The furthest shipment state wins, whatever the order of the shipments.
    [
      { derivedStatus: "wyslane", shipments: [shipment("DELIVERED"), shipment("in_transit")] },
      "Zamówione:done Opłacone:done Do wysyłki:done Nadane:done W drodze:done Do odbioru:done Doręczone:current",
    ],
    [
      { derivedStatus: "wyslane", shipments: [shipment("READY_FOR_PICKUP")] },
      "Zamówione:done Opłacone:done Do wysyłki:done Nadane:done W drodze:done Do odbioru:current Doręczone:pending",
    ],
    // The bucket says unpaid: a stray payment time does not make it paid.
    [
      { derivedStatus: "nieoplacone", paymentFinishedAt: "2025-01-02T10:00:00Z" },
      "Zamówione:current Opłacone:pending Do wysyłki:pending Nadane:pending W drodze:pending Do odbioru:pending Doręczone:pending",
    ],
    // Cash on delivery: to be paid at the door, collected once delivered.
    [
      { derivedStatus: "do_wyslania", paymentType: "CASH_ON_DELIVERY" },
      "Zamówione:done Przy odbiorze:pending Do wysyłki:current Nadane:pending W drodze:pending Do odbioru:pending Doręczone:pending",
    ],
    [
      { derivedStatus: "wyslane", deliveryMethodName: "Kurier DPD pobranie", shipments: [shipment("DELIVERED")] },
      "Zamówione:done Przy odbiorze:done Do wysyłki:done Nadane:done W drodze:done Do odbioru:done Doręczone:current",
    ],
    [
      { derivedStatus: "do_wyslania", paymentType: "CASH_ON_DELIVERY", paymentFinishedAt: "2025-01-02T10:00:00Z" },
      "Zamówione:done Opłacone:done Do wysyłki:current Nadane:pending W drodze:pending Do odbioru:pending Doręczone:pending",
    ],
  ])("%j", (change, expected) => {
    expect(path(change as Partial<OrderRecord>)).toBe(expected);
  });

  it("speaks English", () => {
    expect(status_path_steps(order({ derivedStatus: "anulowane" }), "en").map((step) => step.label)).toEqual([
      "Ordered",
      "Paid",
      "To ship",
      "Canceled",
    ]);
  });
});

describe("lines", () => {
  it("merges lines of one offer, else of one name, and keeps anonymous lines apart", () => {
    const items = group_items([
      { externalOfferId: "111", productName: "Kubek", quantity: 1, price: "19.99" },
      { externalOfferId: "222", productName: "Talerz", price: "5.00" },
      { externalOfferId: "111", productName: "Kubek (inna nazwa)", quantity: 2, price: "19.99" },
      { productName: "Miska", quantity: "2", price: "10" },
      { productName: "Miska", price: "10" },
      { price: "1.00" },
      { price: "1.00" },
    ]);
    expect(items.map((item) => [item.productName ?? null, item.quantity])).toEqual([
      ["Kubek", 3],
      ["Talerz", 1],
      ["Miska", 3],
      [null, 1],
      [null, 1],
    ]);
    expect(items_subtotal(items)).toBeCloseTo(3 * 19.99 + 5 + 30 + 2);
  });

  it("never values the goods below zero", () => {
    expect(products_value({ totalToPay: "50.00", deliveryCost: "60.00" })).toBe(0);
    expect(products_value({ totalToPay: "129.99", deliveryCost: "9.99" })).toBeCloseTo(120);
    expect(products_value({ totalToPay: null, deliveryCost: null })).toBe(0);
  });
});

describe("address", () => {
  const stored = order({
    deliveryFirstName: "Anna",
    deliveryLastName: "Nowak",
    deliveryCompany: "Ceramika",
    deliveryStreet: "ul. Długa 5",
    deliveryZipCode: "00-001",
    deliveryCity: "Warszawa",
    deliveryCountry: "PL",
  });

  it("lists the name and the lines that are not empty", () => {
    expect(delivery_lines(stored)).toEqual({ name: "Anna Nowak", lines: ["Ceramika", "ul. Długa 5", "00-001 Warszawa", "PL"] });
    expect(delivery_lines(order({ deliveryCity: "Łódź" }))).toEqual({ name: "—", lines: ["Łódź"] });
  });

  it("sends all eight fields, an emptied company as an empty text", () => {
    const form = { ...address_form_of(stored), company: "" };
    expect(address_request(7, form)).toEqual({
      orderId: 7,
      firstName: "Anna",
      lastName: "Nowak",
      company: "",
      street: "ul. Długa 5",
      zipCode: "00-001",
      city: "Warszawa",
      country: "PL",
      phone: "",
    });
  });
});

describe("shipments", () => {
  it.each([
    ["inpost", "AB 12/3", "https://inpost.pl/sledzenie-przesylek?number=AB%2012%2F3"],
    ["DHL", "123", "https://www.dhl.com/pl-pl/home/tracking/tracking-parcel.html?submit=1&tracking-id=123"],
    ["ups", "1Z9", "https://www.ups.com/track?tracknum=1Z9"],
    ["poczta_polska", "123", null],
    ["dpd", "  ", null],
  ])("tracking %s %j", (carrier, number, url) => {
    expect(tracking_url(carrier, number)).toBe(url);
  });

  it("names the label file after the order and the shipment", () => {
    expect(label_file_name({ externalOrderId: "29f1-aa" }, "0123456789abcdef")).toBe("29f1-aa_01234567");
  });

  it("gives an unsupported cancel its own alert", () => {
    expect(note_text(cancel_failure_note("Allegro odrzuciło anulowanie: CARRIER_OPERATION_UNSUPPORTED"), t)).toBe(
      t("od_cancel_unsupported"),
    );
    expect(note_text(cancel_failure_note("Command cancel_shipment not found"), t)).toBe(
      "Nie udało się anulować: Command cancel_shipment not found",
    );
  });
});

describe("invoice card rules", () => {
  it("shows only the invoice rows with a value, the buyer's id type or else NIP", () => {
    const rows = (change: Partial<OrderRecord>) =>
      invoice_rows(order(change)).map((row) => ["key" in row.label ? row.label.key : row.label.text, row.value]);
    expect(rows({})).toEqual([]);
    expect(
      rows({
        invoiceFirstName: "Jan",
        invoiceCompany: "  ",
        invoiceZipCode: "30-001",
        invoiceCity: "Kraków",
        invoiceCompanyIdValue: "PL123",
        invoiceDueDate: "2025-02-01",
      }),
    ).toEqual([
      ["od_full_name", "Jan"],
      ["od_zip_city", "30-001 Kraków"],
      ["NIP", "PL123"],
      ["od_due_date", "2025-02-01"],
    ]);
    // A type the marketplace sends as a code reads in words.
    expect(rows({ invoiceCompanyIdType: "VAT_UE", invoiceTaxId: "DE1", invoiceCompanyIdValue: "X" })).toEqual([
      ["od_company_id_eu", "DE1"],
    ]);
    expect(rows({ invoiceCompanyIdType: "PL_VAT", invoiceCompanyIdValue: "5260250995" })).toEqual([["NIP", "5260250995"]]);
    expect(rows({ invoiceCompanyIdType: "OTHER_ID", invoiceCompanyIdValue: "7" })).toEqual([["od_company_id", "7"]]);
    const vat = invoice_rows(order({ invoiceVatPayerStatus: "ACTIVE" }));
    expect(vat.map((row) => [row.value, row.value_key])).toEqual([["ACTIVE", "od_vat_status_active"]]);
  });

  it("heads a stored invoice with its number, type and states", () => {
    expect(invoice_header({ invoiceNumber: "FV/1/2025", documentType: "CORRECTION", status: "ISSUED", ksefStatus: "PENDING" }, t)).toEqual({
      number: "FV/1/2025",
      type_key: "invoice_type_correction",
      status_line: "Wystawiona | KSeF W toku",
    });
    expect(invoice_header({ invoiceNumber: "", documentType: "INVOICE", status: "DRAFT", ksefStatus: "NOT_SENT" }, t).number).toBeNull();
  });

  it("notes an issued invoice that did not reach KSeF", () => {
    expect(invoice_created_message({ invoiceNumber: "FV/7", warningCode: null }, t)).toBe("Wystawiono fakturę FV/7.");
    expect(invoice_created_message({ invoiceNumber: "FV/7", warningCode: "KSEF_QUEUE_FAILED" }, t)).toBe(
      "Wystawiono fakturę FV/7. · Niewysłana",
    );
  });
});

describe("history", () => {
  it("adds payment, dispatch and cancellation only when they happened", () => {
    const keys = (change: Partial<OrderRecord>) => history_rows(order(change)).map((row) => row.key);
    expect(keys({ derivedStatus: "nieoplacone" })).toEqual(["od_hist_created"]);
    expect(keys({ derivedStatus: "wyslane", paymentFinishedAt: "2025-01-01T10:00:00Z" })).toEqual([
      "od_hist_created",
      "od_hist_paid",
      "od_hist_shipped",
    ]);
    expect(history_rows(order({ derivedStatus: "anulowane" }))[1]).toEqual({ key: "od_hist_cancelled", time: "—" });
    // An order the marketplace still holds as unpaid confirms no payment.
    expect(keys({ derivedStatus: "nieoplacone", paymentFinishedAt: "2025-01-01T10:00:00Z" })).toEqual(["od_hist_created"]);
  });

  it("dates the dispatch by the first live shipment, the order's change only without one", () => {
    const shipped = (change: Partial<OrderRecord>) =>
      history_rows(order({ derivedStatus: "wyslane", externalUpdatedAt: "2025-12-20T09:00:00Z", ...change })).find(
        (row) => row.key === "od_hist_shipped",
      )?.time;
    const at = (text: string) => format_order_time(text);
    const made = (createdAt: string, status = "IN_TRANSIT"): OrderShipment => ({ id: createdAt, status, createdAt });
    expect(shipped({ shipments: [made("2025-11-27T15:00:00Z"), made("2025-11-25T08:30:00Z")] })).toBe(at("2025-11-25T08:30:00Z"));
    expect(shipped({ shipments: [made("2025-11-20T08:00:00Z", "CANCELED"), made("2025-11-26T08:00:00Z")] })).toBe(
      at("2025-11-26T08:00:00Z"),
    );
    expect(shipped({ shipments: [] })).toBe(at("2025-12-20T09:00:00Z"));
  });
});
