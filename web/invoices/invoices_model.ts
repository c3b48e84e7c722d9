// The invoices view's reading of the list: its four figures, the filter,
// the badges' tones, the row actions an invoice offers and the XML file name.
import type { MessageKey } from "../i18n/dictionary";
import type { BadgeTone, KpiTone } from "../shared/commerce/commerce";
import type { StoredInvoice } from "../shared/invoices/invoice_value";
import { money_text } from "../shared/money";
import { INVOICE_STATUS_KEYS, KSEF_STATUS_KEYS } from "../shared/invoices/status_words";

export type StatusFilter = "ALL" | "DRAFT" | "ISSUED" | "PAID";
export const STATUS_FILTERS: readonly StatusFilter[] = ["ALL", "DRAFT", "ISSUED", "PAID"];

const text = (x: unknown): string => (typeof x === "string" ? x : typeof x === "number" ? String(x) : "");
const amount = (x: unknown): number => (typeof x === "number" && Number.isFinite(x) ? x : 0);

export function currency_text(value: number, currency: string, locale: string): string {
  return money_text(value, currency, locale);
}

// Sums per currency, ordered by code, joined with " · ".
export function sums_text(sums: Map<string, number>, locale: string): string {
  return [...sums.entries()]
    .sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0))
    .map(([currency, sum]) => currency_text(Math.round(sum * 100) / 100, currency, locale))
    .join(" · ");
}

function add(sums: Map<string, number>, currency: string, value: number) {
  sums.set(currency, (sums.get(currency) ?? 0) + value);
}

export interface Figures {
  documents: number;
  sales: string;
  unpaid: string;
  unpaid_tone: KpiTone;
  ksef: number;
  ksef_tone: KpiTone;
}

const KSEF_WAITING = new Set(["NOT_SENT", "PENDING", "REJECTED", "OFFLINE"]);

const in_force = (invoice: StoredInvoice) => invoice.status !== "DRAFT" && invoice.status !== "CANCELLED";
const is_correction = (invoice: StoredInvoice) => invoice.documentType === "CORRECTION";

// Sales count every document in force, corrections with their (negative)
// amounts. What is still to be paid is an issued invoice's gross less what
// was paid, after the corrections in force that correct it.
export function invoice_figures(invoices: readonly StoredInvoice[], locale: string): Figures {
  const sales = new Map<string, number>();
  const unpaid = new Map<string, number>();
  const corrected = new Map<string, number>();
  for (const invoice of invoices)
    if (is_correction(invoice) && in_force(invoice) && invoice.correctedInvoiceId != null)
      add(corrected, String(invoice.correctedInvoiceId), amount(invoice.grossTotal));
  let ksef = 0;
  for (const invoice of invoices) {
    const currency = text(invoice.currency) || "PLN";
    if (in_force(invoice)) add(sales, currency, amount(invoice.grossTotal));
    if (invoice.status === "ISSUED" && !is_correction(invoice)) {
      const due =
        Math.round((amount(invoice.grossTotal) + (corrected.get(String(invoice.id)) ?? 0) - amount(invoice.paidAmount)) * 100) / 100;
      if (due > 0) add(unpaid, currency, due);
    }
    if (invoice.status !== "DRAFT" && KSEF_WAITING.has(invoice.ksefStatus)) ksef += 1;
  }
  const zero = currency_text(0, "PLN", locale);
  return {
    documents: invoices.length,
    sales: sales.size > 0 ? sums_text(sales, locale) : zero,
    unpaid: unpaid.size > 0 ? sums_text(unpaid, locale) : zero,
    unpaid_tone: unpaid.size > 0 ? "warn" : "default",
    ksef,
    ksef_tone: ksef > 0 ? "danger" : "good",
  };
}

export function invoice_listed(invoice: StoredInvoice, filter: StatusFilter, search: string): boolean {
  if (filter !== "ALL" && invoice.status !== filter) return false;
  const needle = search.trim().toLowerCase();
  if (needle === "") return true;
  const haystack = [invoice.invoiceNumber, invoice.buyerName, invoice.buyerTaxId, invoice.externalOrderId]
    .map(text)
    .join(" ")
    .toLowerCase();
  return haystack.includes(needle);
}

export const STATUS_KEYS: Record<string, MessageKey> = { ...INVOICE_STATUS_KEYS };
export const KSEF_KEYS: Record<string, MessageKey> = { ...KSEF_STATUS_KEYS };

export function status_tone(status: unknown): BadgeTone {
  return status === "PAID" ? "good" : status === "ISSUED" ? "accent" : "neutral";
}

export function ksef_tone(invoice: StoredInvoice): BadgeTone {
  if (invoice.ksefStatus === "ACCEPTED") return "good";
  if (invoice.ksefStatus === "REJECTED") return "danger";
  if (invoice.ksefStatus === "NOT_SENT" && invoice.status !== "DRAFT") return "warn";
  return "neutral";
}

export type RowAction = "details" | "edit" | "issue" | "ksef" | "upo" | "pdf" | "print" | "xml" | "paid" | "correct" | "delete";

// The row's actions in their order. A correction is offered only where the
// application makes one: an ISSUED or PAID invoice (never a cancelled one,
// which it refuses, nor a correction document).
export function row_actions(invoice: StoredInvoice): RowAction[] {
  const draft = invoice.status === "DRAFT";
  const cancelled = invoice.status === "CANCELLED";
  const actions: RowAction[] = ["details"];
  if (draft) actions.push("edit", "issue");
  if (!draft && invoice.ksefStatus === "NOT_SENT") actions.push("ksef");
  if (invoice.ksefStatus === "ACCEPTED" && text(invoice.ksefSubmissionId) !== "") actions.push("upo");
  if (!cancelled) actions.push("pdf", "print");
  if (text(invoice.fa3XmlHash) !== "") actions.push("xml");
  // A correction is settled through its invoice: it is never marked paid.
  if (invoice.status === "ISSUED" && !is_correction(invoice)) actions.push("paid");
  if ((invoice.status === "ISSUED" || invoice.status === "PAID") && (invoice.documentType ?? "INVOICE") === "INVOICE")
    actions.push("correct");
  if (draft) actions.push("delete");
  return actions;
}

export function xml_file_name(invoice: StoredInvoice): string {
  const number = text(invoice.invoiceNumber).trim();
  return `${(number !== "" ? number : `faktura-${text(invoice.id)}`).replace(/[^A-Za-z0-9._-]+/g, "-")}.xml`;
}

// An issue date (YYYY-MM-DD) as a date of the interface's locale, read as local midnight.
export function date_text(value: unknown, locale: string): string {
  const match = /^(\d{4})-(\d{2})-(\d{2})/.exec(text(value));
  if (!match) return text(value);
  return new Date(Number(match[1]), Number(match[2]) - 1, Number(match[3])).toLocaleDateString(locale);
}

// The list with each correction carrying the number, issue date and KSeF
// number of the invoice it corrects (what its document names).
export function with_corrected_invoices(invoices: readonly StoredInvoice[]): StoredInvoice[] {
  const by_id = new Map(invoices.map((invoice) => [String(invoice.id), invoice]));
  return invoices.map((invoice) => {
    if (!is_correction(invoice) || invoice.correctedInvoiceId == null) return invoice;
    const original = by_id.get(String(invoice.correctedInvoiceId));
    if (!original) return invoice;
    return { ...invoice, ...corrected_invoice_facts(original) };
  });
}

export function corrected_invoice_facts(original: StoredInvoice) {
  return {
    correctedInvoiceNumber: original.invoiceNumber ?? null,
    correctedInvoiceIssueDate: original.issueDate ?? null,
    correctedInvoiceKsefNumber: original.ksefNumber ?? null,
  };
}
