// The rules of the return label flow that need no screen: the remembered
// receiver address, when the label dialog may be sent, the parcel weight
// sent, and the e-mail to the buyer that carries the label.
import { read_json, write_json, type StorageArea, local_area } from "../state/storage";
import type { ReturnCase, ReturnLabelAddress } from "./api";
import { case_ref } from "./return_format";

// Local storage: the JSON of the last receiver address sent for a label.
export const LABEL_ADDRESS_KEY = "returnLabelAddress";

export const ADDRESS_FIELDS = [
  "name",
  "companyName",
  "street",
  "postCode",
  "city",
  "countryCode",
  "phone",
  "email",
  "targetPoint",
] as const satisfies readonly (keyof ReturnLabelAddress)[];

export function default_label_address(): ReturnLabelAddress {
  return { countryCode: "PL" };
}

// The remembered address. Absent, not JSON or not an object reads as the
// default; of an object only the known members holding text are kept (a
// value another version stored in another shape is dropped, not sent).
export function read_label_address(area: StorageArea | null = local_area()): ReturnLabelAddress {
  const stored = read_json(LABEL_ADDRESS_KEY, area);
  if (stored === null || typeof stored !== "object" || Array.isArray(stored)) return default_label_address();
  const address: ReturnLabelAddress = {};
  for (const field of ADDRESS_FIELDS) {
    const value = (stored as Record<string, unknown>)[field];
    if (typeof value === "string") address[field] = value;
  }
  return address;
}

// A refused write (full or locked-down storage) only loses the memory for
// the next label; the label itself goes ahead.
export function write_label_address(address: ReturnLabelAddress, area: StorageArea | null = local_area()): boolean {
  return write_json(LABEL_ADDRESS_KEY, address, area);
}

const given = (text: string | null | undefined) => (text ?? "").trim() !== "";

// A receiving parcel locker alone is enough; without one the courier needs
// street, city and post code.
export function label_address_complete(address: ReturnLabelAddress): boolean {
  return given(address.targetPoint) || (given(address.street) && given(address.city) && given(address.postCode));
}

// The buyer's address, sent as the label's sender. A case linked to an
// order has it there (the fields typed here only override it); a case
// without one (entered by hand) needs it typed: street, city and post code.
export const SENDER_FIELDS = [
  "name",
  "street",
  "postCode",
  "city",
  "phone",
  "email",
] as const satisfies readonly (keyof ReturnLabelAddress)[];

export function label_sender_start(item: Pick<ReturnCase, "customerName" | "customerEmail" | "orderDbId">): ReturnLabelAddress {
  return label_sender_needed(item) ? { name: item.customerName ?? "", email: item.customerEmail ?? "" } : {};
}

export function label_sender_needed(item: Pick<ReturnCase, "orderDbId">): boolean {
  return item.orderDbId === null || item.orderDbId === undefined;
}

export function label_sender_complete(item: Pick<ReturnCase, "orderDbId">, sender: ReturnLabelAddress): boolean {
  return !label_sender_needed(item) || (given(sender.street) && given(sender.city) && given(sender.postCode));
}

// The typed fields, trimmed; nothing when none is typed.
export function label_sender_sent(sender: ReturnLabelAddress): ReturnLabelAddress | undefined {
  const sent: ReturnLabelAddress = {};
  for (const field of SENDER_FIELDS) {
    const text = (sender[field] ?? "").trim();
    if (text !== "") sent[field] = text;
  }
  return Object.keys(sent).length > 0 ? sent : undefined;
}

// The weight field's number when above 0 (a comma is read as the decimal
// point), else 1 kg: an emptied field, 0, or text that is no number.
export function label_weight_kg(field: string): number {
  const value = Number(field.trim().replace(",", "."));
  return Number.isFinite(value) && value > 0 ? value : 1;
}

// Where the label mail goes: the case's address, else the linked order's
// buyer address (known only while the case's details show its order),
// trimmed; null when neither holds one.
export function label_mail_address(item: Pick<ReturnCase, "customerEmail">, order_email?: string | null): string | null {
  for (const candidate of [item.customerEmail, order_email]) {
    const text = (candidate ?? "").trim();
    if (text !== "") return text;
  }
  return null;
}

type Translate = (key: string, params?: Record<string, unknown>) => string;

// Subject and body in the interface's language: {ref} the order number or
// "#" and the case id, {tracking} the label's number or "-".
export function label_mail_texts(
  t: Translate,
  item: Pick<ReturnCase, "id" | "externalOrderId" | "returnLabelTracking">,
): { subject: string; body: string } {
  const tracking = (item.returnLabelTracking ?? "").trim();
  const params = { ref: case_ref(item), tracking: tracking !== "" ? tracking : "-" };
  return { subject: t("return_label_mail_subject", params), body: t("return_label_mail_body", params) };
}

// The mailto address handed to the mail program. Each part is encoded as a
// URI component: everything but letters, digits and - _ . ! ~ * ' ( ) is
// percent-encoded as UTF-8, so "@" is %40, a space %20 and a line break %0A.
export function label_mailto(address: string, subject: string, body: string): string {
  return `mailto:${encodeURIComponent(address)}?subject=${encodeURIComponent(subject)}&body=${encodeURIComponent(body)}`;
}
