import { describe, expect, it } from "vitest";
import {
  address_text,
  invoice_to_save_input,
  invoice_value_complete,
  new_invoice_value,
  save_invoice_input,
  SAVE_INVOICE_KEYS,
  type InvoiceValue,
} from "./invoice_value";

function complete(): InvoiceValue {
  return {
    ...new_invoice_value(new Date("2025-03-07T23:30:00Z")),
    sellerProfileId: "p1",
    sellerName: "Sklep",
    sellerTaxId: "5260250274",
    sellerStreet: "ul. Długa 5",
    sellerPostCode: "00-001",
    sellerCity: "Warszawa",
    buyerName: "Anna",
    buyerStreet: "ul. Krótka 1",
    buyerPostCode: "90-001",
    buyerCity: "Łódź",
    items: [
      { name: "Kubek", sku: "", quantity: 1, unit: "szt.", unitNet: 10, taxRate: "23", ean: "", pkwiu: "", cn: "", pkob: "", gtu: "" },
    ],
  };
}

describe("the invoice value", () => {
  it("starts today in UTC with the due date 14 days on", () => {
    const value = new_invoice_value(new Date("2025-03-07T23:30:00Z"));
    expect([value.issueDate, value.saleDate, value.dueDate]).toEqual(["2025-03-07", "2025-03-07", "2025-03-21"]);
    expect(value.items).toHaveLength(1);
    expect(value).toMatchObject({
      currency: "PLN",
      paymentMethod: "TRANSFER",
      fa3PayloadJson: "{}",
      sellerCountry: "PL",
      buyerCountry: "PL",
    });
  });

  it.each([
    ["complete", (v: InvoiceValue) => v, true],
    ["no profile", (v: InvoiceValue) => ({ ...v, sellerProfileId: undefined }), false],
    ["seller country lower case", (v: InvoiceValue) => ({ ...v, sellerCountry: "pl" }), false],
    ["EUR without a rate date", (v: InvoiceValue) => ({ ...v, currency: "EUR", currencyRate: 4.3 }), false],
    ["EUR with rate and date", (v: InvoiceValue) => ({ ...v, currency: "EUR", currencyRate: 4.3, currencyRateDate: "2025-03-06" }), true],
    ["company buyer without tax id", (v: InvoiceValue) => ({ ...v, buyerCompany: true }), false],
    ["ZW without a basis", (v: InvoiceValue) => ({ ...v, items: [{ ...v.items[0], taxRate: "ZW" }] }), false],
    ["ZW with a basis", (v: InvoiceValue) => ({ ...v, exemptTaxKind: "art. 43", items: [{ ...v.items[0], taxRate: "ZW" }] }), true],
    ["NP without a basis", (v: InvoiceValue) => ({ ...v, items: [{ ...v.items[0], taxRate: "NP" }] }), false],
    ["correction without a reason", (v: InvoiceValue) => ({ ...v, documentType: "CORRECTION" }), false],
    [
      "correction with a negative quantity",
      (v: InvoiceValue) => ({ ...v, documentType: "CORRECTION", correctionReason: "zwrot", items: [{ ...v.items[0], quantity: -1 }] }),
      true,
    ],
    ["invoice with a negative quantity", (v: InvoiceValue) => ({ ...v, items: [{ ...v.items[0], quantity: -1 }] }), false],
    [
      "quantity 0 on a correction",
      (v: InvoiceValue) => ({ ...v, documentType: "CORRECTION", correctionReason: "x", items: [{ ...v.items[0], quantity: 0 }] }),
      false,
    ],
    ["a period with one end", (v: InvoiceValue) => ({ ...v, periodFrom: "2025-03-01" }), false],
    ["paid without a date", (v: InvoiceValue) => ({ ...v, paymentState: "PAID" }), false],
    ["no items", (v: InvoiceValue) => ({ ...v, items: [] }), false],
    ["an item without a unit", (v: InvoiceValue) => ({ ...v, items: [{ ...v.items[0], unit: " " }] }), false],
    ["a negative price", (v: InvoiceValue) => ({ ...v, items: [{ ...v.items[0], unitNet: -1 }] }), false],
  ])("%s: submit %s", (_name, change, expected) => {
    expect(invoice_value_complete(change(complete()))).toBe(expected);
  });

  it.each([
    ["ul. Długa 5", "00-001", "Warszawa", "ul. Długa 5, 00-001 Warszawa"],
    ["", "", " Warszawa ", "Warszawa"],
    ["ul. Długa 5", "", "", "ul. Długa 5"],
  ])("address of %j %j %j", (street, post_code, city, expected) => {
    expect(address_text(street, post_code, city)).toBe(expected);
  });

  it("converts a stored invoice with its revision expected, never offline, items cut to their input keys", () => {
    const value = invoice_to_save_input({
      id: 5,
      revision: 3,
      ksefStatus: "NOT_SENT",
      ksefOfflineMode: true,
      documentType: "CORRECTION",
      sellerProfileId: "p1",
      grossTotal: 12.3,
      buyerTaxId: null,
      items: [
        { id: 9, position: 1, name: "Kubek", quantity: -1, unit: "szt.", unitNet: 10, taxRate: "23", netAmount: -10, discount: null },
      ],
    });
    expect(value).toMatchObject({ id: 5, expectedRevision: 3, ksefOfflineMode: false, documentType: "CORRECTION", sellerProfileId: "p1" });
    expect(value).not.toHaveProperty("grossTotal");
    expect(value).not.toHaveProperty("buyerTaxId");
    expect(Object.keys(value.items[0]).sort()).toEqual([
      "cn",
      "ean",
      "gtu",
      "name",
      "pkob",
      "pkwiu",
      "quantity",
      "sku",
      "taxRate",
      "unit",
      "unitNet",
    ]);
  });

  it("sends the keys in their order and leaves absent ones out", () => {
    const input = save_invoice_input({ ...complete(), periodFrom: undefined, currencyRate: null, id: 4 });
    const keys = Object.keys(input);
    expect(keys).toEqual(SAVE_INVOICE_KEYS.filter((key) => keys.includes(key)));
    expect(keys).not.toContain("periodFrom");
    expect(keys).not.toContain("currencyRate");
    expect(keys[0]).toBe("id");
  });
});
