import { describe, expect, it } from "vitest";
import type { StoredInvoice } from "../shared/invoices/invoice_value";
import { invoice_figures, invoice_listed, ksef_tone, row_actions, with_corrected_invoices, xml_file_name } from "./invoices_model";

// Intl's currency texts hold no-break spaces.
const plain = (x: string) => x.replace(/\u00a0/g, " ");

const invoice = (fields: Partial<StoredInvoice>): StoredInvoice => ({
  id: 1,
  status: "ISSUED",
  ksefStatus: "NOT_SENT",
  documentType: "INVOICE",
  currency: "PLN",
  grossTotal: 0,
  paidAmount: 0,
  ...fields,
});

describe("the invoices figures", () => {
  it("sums gross sales per currency, EUR first, without drafts and cancelled invoices", () => {
    const figures = invoice_figures(
      [
        invoice({ grossTotal: 100, currency: "PLN" }),
        invoice({ grossTotal: 20.5, currency: "EUR", status: "PAID", paidAmount: 20.5 }),
        invoice({ grossTotal: 999, status: "DRAFT" }),
        invoice({ grossTotal: 999, status: "CANCELLED" }),
      ],
      "en-GB",
    );
    expect(figures.documents).toBe(4);
    expect(plain(figures.sales)).toBe("20.50 EUR · 100.00 zł");
  });

  it("counts as outstanding only issued invoices not paid in full", () => {
    const figures = invoice_figures(
      [
        invoice({ grossTotal: 100, paidAmount: 100 }),
        invoice({ grossTotal: 50, paidAmount: 20 }),
        invoice({ grossTotal: 70, paidAmount: 0, status: "PAID" }),
      ],
      "en-GB",
    );
    expect(plain(figures.unpaid)).toBe("30.00 zł");
    expect(figures.unpaid_tone).toBe("warn");
    const none = invoice_figures([], "en-GB");
    expect([plain(none.sales), plain(none.unpaid), none.unpaid_tone, none.ksef, none.ksef_tone]).toEqual([
      "0.00 zł",
      "0.00 zł",
      "default",
      0,
      "good",
    ]);
  });

  it("takes the corrections in force into sales and into what their invoices still owe", () => {
    const figures = invoice_figures(
      [
        invoice({ id: 1, grossTotal: 100 }),
        invoice({ id: 2, grossTotal: -40, documentType: "CORRECTION", correctedInvoiceId: 1 }),
        invoice({ id: 3, grossTotal: 80 }),
        invoice({ id: 4, grossTotal: -80, documentType: "CORRECTION", correctedInvoiceId: 3 }),
        invoice({ id: 5, grossTotal: 50 }),
        invoice({ id: 6, grossTotal: -50, documentType: "CORRECTION", correctedInvoiceId: 5, status: "DRAFT" }),
      ],
      "en-GB",
    );
    expect(plain(figures.sales)).toBe("110.00 zł");
    expect(plain(figures.unpaid)).toBe("110.00 zł");
  });

  it("counts REJECTED and OFFLINE as waiting in KSeF, never NOT_REQUIRED nor drafts", () => {
    const figures = invoice_figures(
      ["NOT_SENT", "PENDING", "REJECTED", "OFFLINE", "NOT_REQUIRED", "ACCEPTED"]
        .map((ksefStatus) => invoice({ ksefStatus }))
        .concat(invoice({ status: "DRAFT" })),
      "pl-PL",
    );
    expect([figures.ksef, figures.ksef_tone]).toEqual([4, "danger"]);
  });
});

describe("the invoices list", () => {
  const listed = invoice({
    invoiceNumber: "FV/2025/03/0007",
    buyerName: "Anna Nowak",
    buyerTaxId: "5260250274",
    externalOrderId: "ord-99a",
    grossTotal: 123.45,
  });
  it.each([
    ["", true],
    ["0250", true],
    ["ORD-99", true],
    ["anna", true],
    ["fv/2025", true],
    ["123.45", false],
  ])("search %j finds it: %s", (search, found) => {
    expect(invoice_listed(listed, "ALL", search)).toBe(found);
  });

  it("filters by status", () => {
    expect(invoice_listed(listed, "ISSUED", "")).toBe(true);
    expect(invoice_listed(listed, "DRAFT", "")).toBe(false);
  });

  it.each([
    ["a draft", { status: "DRAFT" }, ["details", "edit", "issue", "pdf", "print", "delete"]],
    ["an issued invoice not sent", { fa3XmlHash: "h=" }, ["details", "ksef", "pdf", "print", "xml", "paid", "correct"]],
    [
      "an accepted paid invoice",
      { status: "PAID", ksefStatus: "ACCEPTED", ksefSubmissionId: "s1", fa3XmlHash: "h=" },
      ["details", "upo", "pdf", "print", "xml", "correct"],
    ],
    [
      "a cancelled invoice: no PDF, print, payment, nor a correction the application refuses",
      { status: "CANCELLED", ksefStatus: "PENDING" },
      ["details"],
    ],
    // A correction is neither marked paid nor corrected again.
    ["a correction document", { documentType: "CORRECTION", ksefStatus: "PENDING" }, ["details", "pdf", "print"]],
  ])("%s offers %j", (_name, fields, actions) => {
    expect(row_actions(invoice(fields as Partial<StoredInvoice>))).toEqual(actions);
  });

  it.each([
    [{ ksefStatus: "ACCEPTED" }, "good"],
    [{ ksefStatus: "REJECTED" }, "danger"],
    [{ ksefStatus: "NOT_SENT" }, "warn"],
    [{ ksefStatus: "NOT_SENT", status: "DRAFT" }, "neutral"],
    [{ ksefStatus: "PENDING" }, "neutral"],
  ])("KSeF badge of %j is %s", (fields, tone) => {
    expect(ksef_tone(invoice(fields))).toBe(tone);
  });

  it("lays the corrected invoice's number, date and KSeF number on its corrections", () => {
    const list = with_corrected_invoices([
      invoice({ id: 1, invoiceNumber: "FV/2025/03/0007", issueDate: "2025-03-07", ksefNumber: "5260250274-20250307-AB" }),
      invoice({ id: 2, documentType: "CORRECTION", correctedInvoiceId: 1 }),
      invoice({ id: 3, documentType: "CORRECTION", correctedInvoiceId: 99 }),
    ]);
    expect(list[1]).toMatchObject({
      correctedInvoiceNumber: "FV/2025/03/0007",
      correctedInvoiceIssueDate: "2025-03-07",
      correctedInvoiceKsefNumber: "5260250274-20250307-AB",
    });
    expect(list[0]).not.toHaveProperty("correctedInvoiceNumber");
    expect(list[2]).not.toHaveProperty("correctedInvoiceNumber");
  });

  it("names the XML after the number, else the id", () => {
    expect(xml_file_name(invoice({ invoiceNumber: "FV/2025/03/0007" }))).toBe("FV-2025-03-0007.xml");
    expect(xml_file_name(invoice({ id: 12, invoiceNumber: null }))).toBe("faktura-12.xml");
  });
});
