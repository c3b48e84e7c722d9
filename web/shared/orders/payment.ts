// How an order is paid, in words: the rule of cash on delivery (shared by
// the order details and the shipment form), and the names of the payment
// providers and types that marketplaces send as codes.

export interface PaymentFacts {
  paymentType?: string | null;
  paymentProvider?: string | null;
  deliveryMethodName?: string | null;
}

// Cash on delivery: the payment type "CASH_ON_DELIVERY", or a delivery
// method whose name speaks of it ("za pobraniem", "pobranie", any case).
export function is_cash_on_delivery(order: PaymentFacts): boolean {
  if ((order.paymentType ?? "").trim().toUpperCase() === "CASH_ON_DELIVERY") return true;
  return (order.deliveryMethodName ?? "").toLowerCase().includes("pobrani");
}

// Where the buyer's payment stands, the one reading of every view:
// cancelled and unpaid as the order's status bucket says (the marketplace's
// status decides over a stray payment time); cash on delivery without a
// payment time is still to be collected at the door; else paid.
export type PaymentState = "paid" | "unpaid" | "on_delivery" | "cancelled";

export interface PaymentStateFacts extends PaymentFacts {
  derivedStatus?: string | null;
  paymentFinishedAt?: string | null;
}

export function payment_state(order: PaymentStateFacts): PaymentState {
  const status = (order.derivedStatus ?? "").trim();
  if (status === "anulowane") return "cancelled";
  if (status === "nieoplacone") return "unpaid";
  if (is_cash_on_delivery(order) && (order.paymentFinishedAt ?? "").trim() === "") return "on_delivery";
  return "paid";
}

// Provider codes by the name a seller knows them under; a message key where
// the code names no company.
const PROVIDER_NAMES: Readonly<Record<string, string>> = {
  P24: "Przelewy24",
  AF_P24: "Przelewy24",
  PAYU: "PayU",
  AF_PAYU: "PayU",
  AF: "Allegro Finance",
  // The marketplaces that take the payment themselves.
  INPOST_MERCHANT: "InPost Merchant",
  ERLI: "Erli",
};
const PROVIDER_KEYS: Readonly<Record<string, string>> = { OFFLINE: "od_payment_offline" };
const TYPE_KEYS: Readonly<Record<string, string>> = {
  ONLINE: "od_payment_online",
  WIRE_TRANSFER: "od_payment_transfer",
  SPLIT_PAYMENT: "od_payment_split",
  EXTENDED_TERM: "od_payment_deferred",
};

// The method as shown: cash on delivery reads as such; otherwise the
// provider's name, else the payment type's, else "—". A code this table
// does not know is shown as it came.
export function payment_method_text(order: PaymentFacts, t: (key: string) => string): string {
  if (is_cash_on_delivery(order)) return t("od_payment_cod");
  const provider = (order.paymentProvider ?? "").trim();
  if (provider !== "") {
    const code = provider.toUpperCase();
    if (PROVIDER_NAMES[code]) return PROVIDER_NAMES[code];
    return PROVIDER_KEYS[code] ? t(PROVIDER_KEYS[code]) : provider;
  }
  const type = (order.paymentType ?? "").trim();
  if (type === "") return "—";
  const key = TYPE_KEYS[type.toUpperCase()];
  return key ? t(key) : type;
}
