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
