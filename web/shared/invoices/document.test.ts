import { execFileSync } from "node:child_process";
import { mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import {
  corrected_invoice_lines,
  document_totals,
  invoice_document_definition,
  invoice_pdf_file_stem,
  ksef_verification_link,
  line_values,
} from "./document";
import { invoice_pdf_bytes, invoice_pdf_document } from "./pdf";

const stored = {
  id: 7,
  invoiceNumber: "FV/2025/03/0007",
  documentType: "INVOICE",
  invoiceKind: "VAT",
  status: "ISSUED",
  ksefStatus: "PENDING",
  ksefEnvironment: "TEST",
  fa3XmlHash: "ab+/cd==",
  issueDate: "2025-03-07",
  saleDate: "2025-03-06",
  dueDate: "2025-03-21",
  currency: "PLN",
  sellerName: "Sklep Żółw Sp. z o.o.",
  sellerAddress: "ul. Długa 5, 00-001 Warszawa",
  sellerTaxId: "PL 526-025-02-74",
  buyerName: "Łucja Ćwik",
  buyerAddress: "ul. Krótka 1, 90-001 Łódź",
  paymentMethod: "TRANSFER",
  // Stored totals a grosz off what the lines compute: the stored ones hold.
  netTotal: 10.06,
  taxTotal: 2.31,
  grossTotal: 12.37,
  paidAmount: 2.37,
  items: [{ name: "Kubek", quantity: 1, unit: "szt.", unitNet: 10.05, taxRate: "23", netAmount: 10.06, grossAmount: 12.37 }],
};

describe("the invoice document", () => {
  it("builds the verification link from the stored hash, environment, NIP and date", () => {
    expect(ksef_verification_link(stored)).toBe("https://qr-test.ksef.mf.gov.pl/invoice/5260250274/07-03-2025/ab-_cd");
    expect(ksef_verification_link({ ...stored, ksefEnvironment: "OTHER" })).toMatch(/^https:\/\/qr\.ksef\.mf\.gov\.pl\//);
    expect(ksef_verification_link({ ...stored, fa3XmlHash: null })).toBeNull();
    const { ksefStatus: _status, ...unsaved } = stored;
    expect(ksef_verification_link(unsaved)).toBeNull();
  });

  it.each([
    [{ invoiceNumber: "FV/2025/03/0007" }, "FV-2025-03-0007"],
    [{ id: 12 }, "faktura-12"],
    [{}, "faktura-szkic"],
    [{ invoiceNumber: "KOR 1/ż//x" }, "KOR-1-x"],
  ])("file stem of %j is %s", (value, stem) => {
    expect(invoice_pdf_file_stem(value)).toBe(stem);
  });

  it("shows a stored invoice's stored totals and line amounts, an unsaved value's computed ones", () => {
    expect(document_totals(stored)).toEqual({ net: 10.06, tax: 2.31, gross: 12.37, paid: 2.37, due: 10 });
    expect(line_values(stored.items[0])).toEqual({ net: 10.06, gross: 12.37 });
    const { ksefStatus: _s, netTotal: _n, taxTotal: _t, grossTotal: _g, paidAmount: _p, ...unsaved } = stored;
    const items = [{ name: "Kubek", quantity: 1, unit: "szt.", unitNet: 10.05, taxRate: "23" }];
    expect(document_totals({ ...unsaved, items })).toEqual({ net: 10.05, tax: 2.31, gross: 12.36, paid: 0, due: 12.36 });
  });

  it("asks nothing of a document paid in full, stored or unsaved, and says when it was paid", () => {
    expect(document_totals({ ...stored, paymentState: "PAID", paidAmount: 0 })).toEqual({
      net: 10.06,
      tax: 2.31,
      gross: 12.37,
      paid: 12.37,
      due: 0,
    });
    const unsaved = {
      documentType: "INVOICE",
      paymentState: "PAID",
      paymentDate: "2025-03-05",
      items: [{ name: "Kubek", quantity: 1, unit: "szt.", unitNet: 10.05, taxRate: "23" }],
    };
    expect(document_totals(unsaved).due).toBe(0);
    expect(JSON.stringify(invoice_document_definition(unsaved, null))).toContain("Zapłacono 2025-03-05");
    expect(JSON.stringify(invoice_document_definition({ ...unsaved, paymentState: "UNPAID" }, null))).not.toContain("Zapłacono");
  });

  it("names the corrected invoice on a correction", () => {
    const correction = {
      ...stored,
      documentType: "CORRECTION",
      correctedInvoiceNumber: "FV/2025/03/0007",
      correctedInvoiceIssueDate: "2025-03-07",
      correctedInvoiceKsefNumber: "5260250274-20250307-AB",
    };
    expect(corrected_invoice_lines(correction)).toEqual([
      "Dotyczy faktury: FV/2025/03/0007 z dnia 2025-03-07",
      "Numer KSeF faktury korygowanej: 5260250274-20250307-AB",
    ]);
    expect(JSON.stringify(invoice_document_definition(correction, null))).toContain("Dotyczy faktury: FV/2025/03/0007 z dnia 2025-03-07");
    expect(corrected_invoice_lines({ ...correction, documentType: "INVOICE" })).toEqual([]);
  });

  it("marks an unsaved value as a working copy with no QR code", () => {
    const json = JSON.stringify(invoice_document_definition({ documentType: "INVOICE", items: [] }, null));
    expect(json).toContain("DOKUMENT ROBOCZY - NIE JEST FAKTURĄ");
    expect(json).toContain('"SZKIC"');
    expect(json).not.toContain('"image"');
  });

  it("refuses an accepted invoice without the data of its verification link", async () => {
    await expect(invoice_pdf_document({ ...stored, ksefStatus: "ACCEPTED", fa3XmlHash: "" })).rejects.toThrow(
      "Brak danych potrzebnych do wygenerowania kodu weryfikacyjnego KSeF.",
    );
  });

  it("prints the QR code with the caption KSeF while there is no KSeF number", async () => {
    const definition = await invoice_pdf_document(stored);
    const json = JSON.stringify(definition);
    expect(json).toContain('"image":"data:image/png;base64,');
    expect(json).toContain('"text":"KSeF"');
  });

  it("renders a PDF whose text carries the title, the number, the diacritics and the stored amounts", async () => {
    const bytes = await invoice_pdf_bytes(stored);
    expect(new TextDecoder().decode(bytes.slice(0, 5))).toBe("%PDF-");
    const file = join(mkdtempSync(join(tmpdir(), "invoice-pdf-")), "invoice.pdf");
    writeFileSync(file, bytes);
    let text: string;
    try {
      text = execFileSync("pdftotext", ["-layout", file, "-"], { encoding: "utf8" });
    } catch {
      return; // no poppler on this machine: the bytes above are what can be checked
    }
    for (const expected of [
      "FAKTURA VAT",
      "FV/2025/03/0007",
      "Sklep Żółw Sp. z o.o.",
      "Łucja Ćwik",
      "10,06 zł",
      "12,37 zł",
      "10,00 zł",
      "23%",
      "strona 1 z 1",
    ])
      expect(text).toContain(expected);
  }, 30_000);
});
