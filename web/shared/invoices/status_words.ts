// The invoice codes the application stores, in words: the invoice's status,
// its KSeF state, its payment state and the seller profile's KSeF
// connection. A code none of these knows is shown as it came.
import type { MessageKey } from "../../i18n/dictionary";

export const INVOICE_STATUS_KEYS: Readonly<Record<string, MessageKey>> = {
  DRAFT: "invoice_status_draft",
  ISSUED: "invoice_status_issued",
  PAID: "invoice_status_paid",
  CANCELLED: "invoice_status_cancelled",
};

export const KSEF_STATUS_KEYS: Readonly<Record<string, MessageKey>> = {
  NOT_SENT: "invoice_ksef_not_sent",
  PENDING: "invoice_ksef_pending",
  ACCEPTED: "invoice_ksef_accepted",
  REJECTED: "invoice_ksef_rejected",
  OFFLINE: "invoice_ksef_offline",
  NOT_REQUIRED: "invoice_ksef_not_required",
};

export const PAYMENT_STATE_KEYS: Readonly<Record<string, MessageKey>> = {
  UNPAID: "invoice_payment_state_unpaid",
  PARTIAL: "invoice_payment_state_partial",
  PAID: "invoice_payment_state_paid",
};

export const KSEF_CONNECTION_KEYS: Readonly<Record<string, MessageKey>> = {
  NOT_CONFIGURED: "invoice_ksef_conn_not_configured",
  CONFIGURED: "invoice_ksef_conn_configured",
  VERIFIED: "invoice_ksef_conn_verified",
  ERROR: "invoice_ksef_conn_error",
  EXPIRED: "invoice_ksef_conn_expired",
};

export function code_words(
  keys: Readonly<Record<string, MessageKey>>,
  code: string | null | undefined,
  t: (key: MessageKey) => string,
): string {
  const text = (code ?? "").trim();
  const key = keys[text.toUpperCase()];
  return key ? t(key) : text;
}
