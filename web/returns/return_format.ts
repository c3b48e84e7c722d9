// Names, tones and dates of return cases, shared by the list, the details,
// the case editor and the label flow.
import type { BadgeTone } from "../shared/commerce/commerce";
import type { MessageKey } from "../i18n/dictionary";
import type { ReturnCase, ReturnResolution, ReturnStatus } from "./api";
import { is_manual_source } from "../shared/channels/platforms";

// The order the interface uses everywhere.
export const RETURN_STATUSES: readonly ReturnStatus[] = [
  "REQUESTED",
  "AUTHORIZED",
  "IN_TRANSIT",
  "RECEIVED",
  "INSPECTING",
  "ACCEPTED",
  "REFUNDED",
  "REJECTED",
  "CLOSED",
];

const STATUS_KEYS: Record<ReturnStatus, MessageKey> = {
  REQUESTED: "return_status_requested",
  AUTHORIZED: "return_status_authorized",
  IN_TRANSIT: "return_status_in_transit",
  RECEIVED: "return_status_received",
  INSPECTING: "return_status_inspecting",
  ACCEPTED: "return_status_accepted",
  REFUNDED: "return_status_refunded",
  REJECTED: "return_status_rejected",
  CLOSED: "return_status_closed",
};

const RESOLUTION_KEYS: Record<ReturnResolution, MessageKey> = {
  PENDING: "return_resolution_pending",
  REFUND: "return_resolution_refund",
  PARTIAL_REFUND: "return_resolution_partial",
  REPLACEMENT: "return_resolution_replacement",
  REPAIR: "return_resolution_repair",
  STORE_CREDIT: "return_resolution_credit",
};

type Translate = (key: string, params?: Record<string, unknown>) => string;

export function status_name(t: Translate, status: string): string {
  const key = STATUS_KEYS[status as ReturnStatus];
  return key ? t(key) : status;
}

export function resolution_name(t: Translate, resolution: string): string {
  const key = RESOLUTION_KEYS[resolution as ReturnResolution];
  return key ? t(key) : resolution;
}

// GRANTED, REJECTED and CANCELLED by name; any other stored value is a claim
// still in progress.
export function commission_name(t: Translate, status: string): string {
  if (status === "GRANTED") return t("return_commission_granted");
  if (status === "REJECTED") return t("return_commission_rejected");
  if (status === "CANCELLED") return t("return_commission_cancelled");
  return t("return_commission_in_progress");
}

// The badge tone of a case: danger for a failed refund whatever the status.
export function status_tone(item: Pick<ReturnCase, "status" | "refundStatus">): BadgeTone {
  if (item.refundStatus === "FAILED") return "danger";
  switch (item.status) {
    case "REJECTED":
      return "danger";
    case "REFUNDED":
    case "CLOSED":
      return "good";
    case "RECEIVED":
    case "INSPECTING":
      return "warn";
    case "AUTHORIZED":
      return "accent";
    default:
      return "neutral";
  }
}

// The source name of a case: "manual case" for manual ones, else the
// platform's name.
export function source_name(t: Translate, platform: string, platform_name: (code: string) => string): string {
  return is_manual_source(platform) ? t("return_manual") : platform_name(platform);
}

// {ref} of the confirmations and the label mail: the order number, else "#"
// and the case id.
export function case_ref(item: Pick<ReturnCase, "externalOrderId" | "id">): string {
  const order = (item.externalOrderId ?? "").trim();
  return order !== "" ? order : `#${item.id}`;
}

// The account key of a case: platform, "::" and the account name.
export function case_account_key(item: Pick<ReturnCase, "sourcePlatform" | "accountName">): string {
  return `${item.sourcePlatform}::${item.accountName ?? ""}`;
}

// Today as the current UTC date, YYYY-MM-DD.
export function utc_today(now: number = Date.now()): string {
  return new Date(now).toISOString().slice(0, 10);
}

// A pending refund whose deadline (compared as text) is before today.
export function refund_overdue(item: Pick<ReturnCase, "refundStatus" | "refundDueAt">, today: string): boolean {
  return item.refundStatus === "PENDING" && !!item.refundDueAt && item.refundDueAt < today;
}

// A refund that went through the marketplace: Allegro took the refund
// command (its refund id is stored and it has not failed), or finished it.
// The money is then on its way back: no bank transfer is needed.
export function refund_sent(item: Pick<ReturnCase, "status" | "refundStatus" | "refundId">): boolean {
  if (item.refundStatus === "COMPLETED") return true;
  return item.refundStatus === "PENDING" && (item.refundId ?? "").trim() !== "";
}

// A refund Allegro accepted whose outcome could not be stored: the
// application marks it FAILED with a text beginning "needs checking". Such a
// refund must not be sent again before the seller has looked at it; the
// reason is the rest of the text.
export const NEEDS_CHECKING_PREFIX = "needs checking";

export function refund_needs_checking(item: Pick<ReturnCase, "refundStatus" | "refundError">): boolean {
  return item.refundStatus === "FAILED" && (item.refundError ?? "").startsWith(NEEDS_CHECKING_PREFIX);
}

export function needs_checking_reason(item: Pick<ReturnCase, "refundError">): string {
  return (item.refundError ?? "").slice(NEEDS_CHECKING_PREFIX.length).replace(/^[:\s]+/, "");
}

// Dates and times: empty gives "-"; exactly 10 characters is a date read as
// local noon of that day; a value that does not parse is shown unchanged;
// else the medium date in the locale, with the short time where asked.
export function format_return_date(value: string | null | undefined, locale: string, with_time = false): string {
  const text = (value ?? "").trim();
  if (text === "") return "-";
  let date: Date;
  if (text.length === 10) {
    const [y, m, d] = text.split("-").map(Number);
    date = new Date(y, (m ?? 1) - 1, d ?? 1, 12);
  } else {
    date = new Date(text);
  }
  if (Number.isNaN(date.getTime())) return text;
  return with_time
    ? date.toLocaleString(locale, { dateStyle: "medium", timeStyle: "short" })
    : date.toLocaleDateString(locale, { dateStyle: "medium" });
}
