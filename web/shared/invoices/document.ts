// The A4 document of a sales invoice as a PDF builder description, its
// file name and its KSeF verification link. The texts are the document's
// own, in Polish whatever the interface language.
import { invoice_line_amounts, invoice_totals } from "./amounts";
import { is_stored_invoice } from "./invoice_value";
import { money_text } from "../money";

type Value = Record<string, unknown>;

// The public KSeF verification hosts, by environment (production for any
// other value).
export const KSEF_VERIFICATION_HOSTS: Record<string, string> = {
  TEST: "https://qr-test.ksef.mf.gov.pl",
  DEMO: "https://qr-demo.ksef.mf.gov.pl",
  PRODUCTION: "https://qr.ksef.mf.gov.pl",
};

export const KSEF_LINK_MISSING = "Brak danych potrzebnych do wygenerowania kodu weryfikacyjnego KSeF.";

const text = (x: unknown): string => (typeof x === "string" ? x : typeof x === "number" ? String(x) : "");
const filled = (x: unknown): boolean => text(x).trim() !== "";

export function ksef_verification_link(invoice: Value): string | null {
  if (!is_stored_invoice(invoice)) return null;
  const hash = text(invoice.fa3XmlHash);
  const environment = text(invoice.ksefEnvironment);
  const nip = text(invoice.sellerTaxId);
  if (hash.trim() === "" || environment.trim() === "" || nip.trim() === "") return null;
  const host = KSEF_VERIFICATION_HOSTS[environment] ?? KSEF_VERIFICATION_HOSTS.PRODUCTION;
  const [year, month, day] = text(invoice.issueDate).slice(0, 10).split("-");
  const url_hash = hash.replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "");
  return `${host}/invoice/${nip.replace(/\D/g, "")}/${day}-${month}-${year}/${url_hash}`;
}

export function invoice_pdf_file_stem(invoice: Value): string {
  const number = text(invoice.invoiceNumber).trim();
  const id = text(invoice.id).trim();
  const stem = number !== "" ? number : id !== "" ? `faktura-${id}` : "faktura-szkic";
  return stem.replace(/[^A-Za-z0-9._-]+/g, "-");
}

// The totals shown: the stored ones for a stored invoice, else the sums of
// the computed lines, in currency units. Paid is the stored amount (nothing
// for an unsaved value); a document whose payment state is PAID is paid in
// full whatever was recorded, so that it never asks the buyer for money
// already paid.
export function document_totals(invoice: Value): { net: number; tax: number; gross: number; paid: number; due: number } {
  const paid_in_full = invoice.paymentState === "PAID";
  const with_due = (net: number, tax: number, gross: number, recorded: number) => {
    const paid = paid_in_full ? gross : recorded;
    return { net, tax, gross, paid, due: Math.round((gross - paid) * 100) / 100 };
  };
  if (typeof invoice.netTotal === "number") {
    return with_due(invoice.netTotal, Number(invoice.taxTotal ?? 0), Number(invoice.grossTotal ?? 0), Number(invoice.paidAmount ?? 0));
  }
  const totals = invoice_totals(items_of(invoice));
  return with_due(totals.net / 100, totals.tax / 100, totals.gross / 100, 0);
}

// The invoice a correction corrects, as its document names it: the number
// and issue date (and the KSeF number once it has one) that the FA(3) XML
// gives under DaneFaKorygowanej. The invoices view lays them on the value
// (`correctedInvoiceNumber`, `correctedInvoiceIssueDate`,
// `correctedInvoiceKsefNumber`) from the invoice it finds in its list.
export function corrected_invoice_lines(invoice: Value): string[] {
  if (invoice.documentType !== "CORRECTION") return [];
  const number = text(invoice.correctedInvoiceNumber).trim();
  if (number === "") return [];
  const date = text(invoice.correctedInvoiceIssueDate).trim();
  const ksef = text(invoice.correctedInvoiceKsefNumber).trim();
  return [
    `Dotyczy faktury: ${number}${date !== "" ? ` z dnia ${date}` : ""}`,
    ...(ksef !== "" ? [`Numer KSeF faktury korygowanej: ${ksef}`] : []),
  ];
}

function items_of(invoice: Value): Value[] {
  return Array.isArray(invoice.items) ? (invoice.items as Value[]) : [];
}

// The document is Polish: "2 417,79 zł", as the interface writes amounts.
export function amount_text(amount: number, currency: string): string {
  return money_text(amount, currency, "pl-PL");
}

function rate_text(rate: unknown): string {
  const value = text(rate);
  return /^\d/.test(value) ? `${value}%` : value;
}

// Net and gross of a line: the stored amounts when present, else computed.
export function line_values(item: Value): { net: number; gross: number } {
  const computed = invoice_line_amounts(item);
  return {
    net: typeof item.netAmount === "number" ? item.netAmount : computed.net / 100,
    gross: typeof item.grossAmount === "number" ? item.grossAmount : computed.gross / 100,
  };
}

const INK = "#20242b";
const MUTED = "#6b7280";
const BRAND = "#27224c";

// `qr` is the verification link's QR image (a PNG data URL), when there is a link.
export function invoice_document_definition(invoice: Value, qr: string | null): Record<string, unknown> {
  const stored = is_stored_invoice(invoice);
  const currency = text(invoice.currency) || "PLN";
  const number = text(invoice.invoiceNumber) || "SZKIC";
  const totals = document_totals(invoice);
  const muted = { fontSize: 8, color: MUTED };
  const section = { fontSize: 8, bold: true, color: MUTED, margin: [0, 0, 0, 4] };
  const optional = (condition: boolean, block: Record<string, unknown>) => (condition ? [block] : []);

  const heading = {
    columnGap: 20,
    columns: [
      {
        width: "*",
        stack: [
          { text: invoice.documentType === "CORRECTION" ? "FAKTURA KORYGUJĄCA" : "FAKTURA VAT", fontSize: 20, bold: true, color: BRAND },
          { text: number, fontSize: 12, bold: true, margin: [0, 4, 0, 0] },
          stored
            ? { text: `FA(3): ${text(invoice.invoiceKind)}`, fontSize: 8, color: MUTED }
            : { text: "DOKUMENT ROBOCZY - NIE JEST FAKTURĄ", fontSize: 9, bold: true, color: "#9a6700", margin: [0, 3, 0, 0] },
        ],
      },
      {
        width: 175,
        table: {
          widths: [75, "*"],
          body: [
            ["Data wystawienia", text(invoice.issueDate)],
            ["Data sprzedaży", text(invoice.saleDate)],
            ["Termin płatności", text(invoice.dueDate) || "-"],
            ["Waluta", currency],
          ],
        },
        layout: "noBorders",
      },
    ],
  };
  const corrected = corrected_invoice_lines(invoice);

  const parties = {
    columnGap: 28,
    margin: [0, 26, 0, 22],
    columns: [
      {
        width: "*",
        stack: [
          { text: "SPRZEDAWCA", ...section },
          { text: text(invoice.sellerName), bold: true },
          { text: text(invoice.sellerAddress) },
          { text: `NIP: ${text(invoice.sellerTaxId) || "-"}` },
          ...optional(filled(invoice.sellerEmail), { text: text(invoice.sellerEmail), ...muted }),
        ],
      },
      {
        width: "*",
        stack: [
          { text: "NABYWCA", ...section },
          { text: text(invoice.buyerName), bold: true },
          { text: text(invoice.buyerAddress) },
          { text: filled(invoice.buyerTaxId) ? `NIP / VAT ID: ${text(invoice.buyerTaxId)}` : "Brak identyfikatora podatkowego" },
          ...optional(filled(invoice.buyerEmail), { text: text(invoice.buyerEmail), ...muted }),
        ],
      },
    ],
  };

  const header_cell = (label: string) => ({ text: label, bold: true, fontSize: 8, color: BRAND, fillColor: "#f1f0f8" });
  const rows = items_of(invoice).map((item, index) => {
    const values = line_values(item);
    const codes = [filled(item.sku) ? `SKU: ${text(item.sku)}` : "", filled(item.gtu) ? text(item.gtu) : ""].filter(Boolean).join(" | ");
    return [
      String(index + 1),
      { text: [{ text: text(item.name), bold: true }, ...(codes !== "" ? [{ text: `\n${codes}` }] : [])] },
      Number(item.quantity ?? 0).toFixed(2),
      text(item.unit),
      amount_text(Number(item.unitNet ?? 0), currency),
      rate_text(item.taxRate),
      amount_text(values.net, currency),
      amount_text(values.gross, currency),
    ];
  });
  const grid = "#dedde7";
  const items_table = {
    table: {
      headerRows: 1,
      widths: [20, "*", 34, 30, 56, 30, 58, 58],
      body: [["Lp.", "Nazwa", "Ilość", "J.m.", "Cena netto", "VAT", "Netto", "Brutto"].map(header_cell), ...rows],
    },
    layout: {
      hLineWidth: () => 1,
      vLineWidth: () => 1,
      hLineColor: () => grid,
      vLineColor: () => grid,
      paddingTop: () => 5,
      paddingBottom: () => 5,
      paddingLeft: () => 4,
      paddingRight: () => 4,
    },
  };

  const annotations = [
    [invoice.splitPayment, "mechanizm podzielonej płatności"],
    [invoice.cashAccounting, "metoda kasowa"],
    [invoice.selfBilling, "samofakturowanie"],
    [invoice.reverseCharge, "odwrotne obciążenie"],
    [filled(invoice.marginScheme), "procedura marży"],
  ]
    .filter(([flag]) => flag === true)
    .map(([, label]) => label)
    .join(" | ");
  const rate_line =
    filled(invoice.currencyRate) || typeof invoice.currencyRate === "number"
      ? `Kurs do PLN: ${text(invoice.currencyRate)}${filled(invoice.currencyRateDate) ? ` z ${text(invoice.currencyRateDate)}` : ""}`
      : "";
  const bank_line = filled(invoice.bankAccount)
    ? `Rachunek: ${text(invoice.bankAccount)}${filled(invoice.bankSwift) ? ` | SWIFT ${text(invoice.bankSwift)}` : ""}`
    : "";
  const summary = {
    columnGap: 20,
    columns: [
      {
        width: "*",
        stack: [
          { text: `Płatność: ${text(invoice.paymentMethod)}`, margin: [0, 14, 0, 0] },
          ...optional(invoice.paymentState === "PAID", {
            text: `Zapłacono${filled(invoice.paymentDate) ? ` ${text(invoice.paymentDate)}` : ""}`,
            bold: true,
          }),
          ...optional(rate_line !== "", { text: rate_line }),
          ...optional(bank_line !== "", { text: bank_line }),
          ...optional(annotations !== "", { text: annotations, bold: true, margin: [0, 6, 0, 0] }),
          ...optional(filled(invoice.correctionReason), {
            text: `Przyczyna korekty: ${text(invoice.correctionReason)}`,
            margin: [0, 6, 0, 0],
          }),
          ...optional(filled(invoice.notes), { text: text(invoice.notes), ...muted, margin: [0, 6, 0, 0] }),
        ],
      },
      {
        width: 210,
        margin: [0, 12, 0, 0],
        table: {
          widths: [90, "*"],
          body: [
            ["Razem netto", { text: amount_text(totals.net, currency), alignment: "right" }],
            ["Podatek VAT", { text: amount_text(totals.tax, currency), alignment: "right" }],
            [
              { text: "DO ZAPŁATY", bold: true },
              { text: amount_text(totals.due, currency), alignment: "right", bold: true, fontSize: 12 },
            ],
          ],
        },
        layout: {
          hLineWidth: (i: number) => (i === 1 || i === 2 ? 1 : 0),
          vLineWidth: () => 0,
          hLineColor: (i: number) => (i === 1 ? "#000000" : "#aaaaaa"),
        },
      },
    ],
  };

  // The corrected invoice stands between the heading and the parties.
  const correction_block =
    corrected.length > 0 ? [{ stack: corrected.map((line) => ({ text: line, bold: true })), margin: [0, 14, 0, 0] }] : [];
  const content: unknown[] = [heading, ...correction_block, parties, items_table, summary];
  if (qr) {
    content.push({
      margin: [0, 12, 0, 0],
      columns: [
        { width: "*", text: "" },
        {
          width: 112,
          stack: [
            { image: qr, width: 106, alignment: "center" },
            { text: text(invoice.ksefNumber) || "KSeF", alignment: "center", fontSize: 7, margin: [0, 2, 0, 0] },
          ],
        },
      ],
    });
  }

  return {
    pageSize: "A4",
    pageMargins: [36, 36, 36, 42],
    defaultStyle: { font: "Roboto", fontSize: 9, color: INK },
    info: { title: text(invoice.invoiceNumber) || "SZKIC", subject: `FA(3) ${text(invoice.invoiceKind)}`, creator: "Dorvantel" },
    footer: (page: number, pages: number) => ({
      text: `Dorvantel | strona ${page} z ${pages}`,
      alignment: "center",
      fontSize: 7,
      color: MUTED,
      margin: [0, 14, 0, 0],
    }),
    content,
  };
}
