// The invoice value the editor writes and `save_invoice` takes (its
// `input`), the stored invoice as `list_invoices` replies it, the defaults
// of a new invoice, the conversion of a stored invoice for editing, and the
// checks the editor's submit button waits for.

export interface InvoiceItemInput {
  name: string;
  sku: string;
  quantity: number;
  unit: string;
  unitNet: number;
  taxRate: string;
  ean: string;
  pkwiu: string;
  cn: string;
  pkob: string;
  gtu: string;
  discount?: number;
}

// Keys in the order they are sent; an absent value leaves its key out.
export const SAVE_INVOICE_KEYS = [
  "id",
  "expectedRevision",
  "documentType",
  "invoiceKind",
  "sellerProfileId",
  "orderDbId",
  "externalOrderId",
  "correctedInvoiceId",
  "correctionReason",
  "issueDate",
  "issuePlace",
  "saleDate",
  "periodFrom",
  "periodTo",
  "dueDate",
  "sellerName",
  "sellerTaxId",
  "sellerAddress",
  "sellerStreet",
  "sellerPostCode",
  "sellerCity",
  "sellerEmail",
  "sellerPhone",
  "sellerCountry",
  "buyerName",
  "buyerTaxId",
  "buyerAddress",
  "buyerStreet",
  "buyerPostCode",
  "buyerCity",
  "buyerEmail",
  "buyerPhone",
  "buyerCompany",
  "buyerTaxNoKind",
  "buyerCountry",
  "currency",
  "currencyRate",
  "currencyRateDate",
  "paymentMethod",
  "paymentState",
  "paymentDate",
  "bankAccount",
  "bankSwift",
  "splitPayment",
  "cashAccounting",
  "selfBilling",
  "reverseCharge",
  "marginScheme",
  "correctionEffect",
  "fa3PayloadJson",
  "ksefOfflineMode",
  "taxTreatment",
  "exemptTaxKind",
  "npTaxKind",
  "notes",
  "items",
] as const;

export const ITEM_KEYS = [
  "name",
  "sku",
  "quantity",
  "unit",
  "unitNet",
  "taxRate",
  "ean",
  "pkwiu",
  "cn",
  "pkob",
  "gtu",
  "discount",
] as const;

// The editor's value: the keys above, loosely typed where the application
// may hand over nulls (a draft from an order).
export interface InvoiceValue {
  id?: number | string;
  expectedRevision?: number;
  documentType: string;
  invoiceKind: string;
  sellerProfileId?: string | null;
  items: InvoiceItemInput[];
  [key: string]: unknown;
}

// A stored invoice (`SalesInvoice`): recognised by its `ksefStatus`.
export interface StoredInvoice {
  id: number | string;
  invoiceNumber?: string | null;
  documentType?: string | null;
  invoiceKind?: string | null;
  status?: string | null;
  ksefStatus: string;
  ksefNumber?: string | null;
  ksefSubmissionId?: string | null;
  ksefEnvironment?: string | null;
  fa3XmlHash?: string | null;
  buyerName?: string | null;
  buyerTaxId?: string | null;
  externalOrderId?: string | null;
  issueDate?: string | null;
  netTotal?: number | null;
  taxTotal?: number | null;
  grossTotal?: number | null;
  paidAmount?: number | null;
  currency?: string | null;
  revision?: number | null;
  items?: Record<string, unknown>[] | null;
  [key: string]: unknown;
}

export function is_stored_invoice(value: Record<string, unknown>): value is StoredInvoice {
  return "ksefStatus" in value;
}

export const TAX_RATES = ["23", "22", "8", "7", "5", "4", "3", "0", "ZW", "NP"] as const;
export const CURRENCIES = ["PLN", "EUR", "USD", "GBP", "CZK"] as const;
export const PAYMENT_METHODS = [
  ["TRANSFER", "invoice_payment_transfer"],
  ["CARD", "invoice_payment_card"],
  ["CASH", "invoice_payment_cash"],
  ["MARKETPLACE", "invoice_payment_marketplace"],
] as const;
export const PAYMENT_STATES = ["UNPAID", "PARTIAL", "PAID"] as const;
export const TAX_TREATMENTS = [
  ["DOMESTIC", "invoice_tax_domestic"],
  ["EU_B2B", "invoice_tax_eu_b2b"],
  ["OSS", "invoice_tax_oss"],
  ["EXPORT", "invoice_tax_export"],
  ["EXEMPT", "invoice_tax_exempt"],
] as const;

export function new_invoice_item(): InvoiceItemInput {
  return { name: "", sku: "", quantity: 1, unit: "szt.", unitNet: 0, taxRate: "23", ean: "", pkwiu: "", cn: "", pkob: "", gtu: "" };
}

const DAY_MS = 24 * 60 * 60 * 1000;

// Today is the UTC date; the due date 14 x 24 hours later.
export function new_invoice_value(now: Date = new Date()): InvoiceValue {
  const today = now.toISOString().slice(0, 10);
  const due = new Date(now.getTime() + 14 * DAY_MS).toISOString().slice(0, 10);
  return {
    documentType: "INVOICE",
    invoiceKind: "VAT",
    issueDate: today,
    issuePlace: "",
    saleDate: today,
    dueDate: due,
    sellerName: "",
    sellerTaxId: "",
    sellerAddress: "",
    sellerStreet: "",
    sellerPostCode: "",
    sellerCity: "",
    sellerEmail: "",
    sellerPhone: "",
    sellerCountry: "PL",
    buyerName: "",
    buyerTaxId: "",
    buyerAddress: "",
    buyerStreet: "",
    buyerPostCode: "",
    buyerCity: "",
    buyerEmail: "",
    buyerPhone: "",
    buyerCompany: false,
    buyerTaxNoKind: "NIP",
    buyerCountry: "PL",
    currency: "PLN",
    paymentMethod: "TRANSFER",
    paymentState: "UNPAID",
    bankAccount: "",
    bankSwift: "",
    splitPayment: false,
    cashAccounting: false,
    selfBilling: false,
    reverseCharge: false,
    fa3PayloadJson: "{}",
    ksefOfflineMode: false,
    taxTreatment: "DOMESTIC",
    exemptTaxKind: "",
    npTaxKind: "",
    notes: "",
    items: [new_invoice_item()],
  };
}

export function item_input(item: Record<string, unknown>): InvoiceItemInput {
  const input: Record<string, unknown> = {};
  for (const key of ITEM_KEYS) if (item[key] !== null && item[key] !== undefined) input[key] = item[key];
  return { ...new_invoice_item(), ...input } as InvoiceItemInput;
}

// A value the application drafted (from an order): its nulls left out, its
// items with their input keys.
export function drafted_value(reply: Record<string, unknown>): InvoiceValue {
  const value: Record<string, unknown> = {};
  for (const [key, member] of Object.entries(reply)) if (member !== null && member !== undefined) value[key] = member;
  value.documentType ??= "INVOICE";
  value.invoiceKind ??= "VAT";
  value.items = (Array.isArray(reply.items) ? (reply.items as Record<string, unknown>[]) : []).map(item_input);
  return value as InvoiceValue;
}

// A stored invoice as an editor value: its revision expected, every other
// key copied by name, never in offline mode, the items cut to their input keys.
export function invoice_to_save_input(invoice: StoredInvoice): InvoiceValue {
  const value: Record<string, unknown> = {};
  for (const key of SAVE_INVOICE_KEYS) {
    if (key === "expectedRevision" || key === "items") continue;
    const member = invoice[key];
    if (member !== null && member !== undefined) value[key] = member;
  }
  value.id = invoice.id;
  if (typeof invoice.revision === "number") value.expectedRevision = invoice.revision;
  value.ksefOfflineMode = false;
  value.items = (invoice.items ?? []).map(item_input);
  return value as InvoiceValue;
}

// The message: the keys in their order, absent (undefined or null) ones left out.
export function save_invoice_input(value: InvoiceValue): Record<string, unknown> {
  const input: Record<string, unknown> = {};
  for (const key of SAVE_INVOICE_KEYS) {
    const member = key === "items" ? value.items.map(item_message) : value[key];
    if (member !== undefined && member !== null) input[key] = member;
  }
  return input;
}

function item_message(item: InvoiceItemInput): Record<string, unknown> {
  const message: Record<string, unknown> = {};
  for (const key of ITEM_KEYS) if (item[key] !== undefined && item[key] !== null) message[key] = item[key];
  return message;
}

// "ul. Długa 5, 00-001 Warszawa": trimmed parts, the empty ones left out.
export function address_text(street: unknown, post_code: unknown, city: unknown): string {
  const trimmed = (x: unknown) => (typeof x === "string" ? x.trim() : "");
  const place = [trimmed(post_code), trimmed(city)].filter(Boolean).join(" ");
  return [trimmed(street), place].filter(Boolean).join(", ");
}

const blank = (x: unknown) => typeof x !== "string" || x.trim() === "";
const country = (x: unknown) => typeof x === "string" && /^[A-Z]{2}$/.test(x);

export function items_have_rate(value: InvoiceValue, rate: string): boolean {
  return value.items.some((item) => item.taxRate === rate);
}

// What the submit button waits for; the application checks its own rules.
export function invoice_value_complete(value: InvoiceValue): boolean {
  const correction = value.documentType === "CORRECTION";
  if (blank(value.sellerProfileId) || blank(value.issueDate) || blank(value.saleDate)) return false;
  if (["sellerName", "sellerTaxId", "sellerStreet", "sellerPostCode", "sellerCity"].some((key) => blank(value[key]))) return false;
  if (!country(value.sellerCountry)) return false;
  if (["buyerName", "buyerStreet", "buyerPostCode", "buyerCity"].some((key) => blank(value[key]))) return false;
  if (!country(value.buyerCountry)) return false;
  const currency = value.currency;
  if (typeof currency !== "string" || !/^[A-Z]{3}$/.test(currency)) return false;
  if (currency !== "PLN" && (blank(value.currencyRateDate) || !(Number(value.currencyRate) > 0))) return false;
  if (value.buyerCompany === true && blank(value.buyerTaxId)) return false;
  if (items_have_rate(value, "ZW") && blank(value.exemptTaxKind)) return false;
  if (items_have_rate(value, "NP") && blank(value.npTaxKind)) return false;
  if (correction && blank(value.correctionReason)) return false;
  if (blank(value.periodFrom) !== blank(value.periodTo)) return false;
  if (value.paymentState === "PAID" && blank(value.paymentDate)) return false;
  if (value.items.length === 0) return false;
  return value.items.every((item) => {
    const quantity = Number(item.quantity);
    const price = Number(item.unitNet);
    return (
      !blank(item.name) &&
      !blank(item.unit) &&
      Number.isFinite(quantity) &&
      quantity !== 0 &&
      (correction || quantity > 0) &&
      Number.isFinite(price) &&
      price >= 0
    );
  });
}
