import { describe, expect, it } from "vitest";
import { translate } from "../../i18n/dictionary";
import { is_cash_on_delivery, payment_method_text, payment_state, type PaymentFacts, type PaymentStateFacts } from "./payment";

describe("payment method in words", () => {
  it.each<[string, PaymentFacts, string, string]>([
    // Cash on delivery decides first, whatever provider the marketplace names.
    [
      "cash on delivery by type",
      { paymentType: "CASH_ON_DELIVERY", paymentProvider: "OFFLINE" },
      "Płatność przy odbiorze",
      "Cash on delivery",
    ],
    [
      "cash on delivery by method",
      { paymentProvider: "P24", deliveryMethodName: "Kurier DPD za Pobraniem" },
      "Płatność przy odbiorze",
      "Cash on delivery",
    ],
    ["a provider code", { paymentType: "ONLINE", paymentProvider: "P24" }, "Przelewy24", "Przelewy24"],
    ["a provider in any case", { paymentProvider: "payu" }, "PayU", "PayU"],
    ["paid outside", { paymentType: "ONLINE", paymentProvider: "OFFLINE" }, "Płatność poza serwisem", "Paid outside the marketplace"],
    ["a type without provider", { paymentType: "WIRE_TRANSFER" }, "Przelew", "Bank transfer"],
    ["the marketplace that took it", { paymentProvider: "inpost_merchant" }, "InPost Merchant", "InPost Merchant"],
    ["an unknown provider as it came", { paymentProvider: "Stripe" }, "Stripe", "Stripe"],
    ["nothing", {}, "—", "—"],
  ])("%s", (_name, order, polish, english) => {
    expect(payment_method_text(order, (key) => translate("pl", key))).toBe(polish);
    expect(payment_method_text(order, (key) => translate("en", key))).toBe(english);
  });

  it.each([
    [{ paymentType: "cash_on_delivery" }, true],
    [{ deliveryMethodName: "Paczkomat InPost pobranie" }, true],
    [{ paymentType: "ONLINE", deliveryMethodName: "Paczkomat InPost" }, false],
  ])("%j is cash on delivery: %s", (order, expected) => expect(is_cash_on_delivery(order)).toBe(expected));

  it.each<[PaymentStateFacts, string]>([
    [{ derivedStatus: "do_wyslania", paymentType: "ONLINE", paymentFinishedAt: "2025-11-20T10:00:00Z" }, "paid"],
    [{ derivedStatus: "wyslane", paymentType: "ONLINE" }, "paid"],
    [{ derivedStatus: "do_wyslania", paymentType: "CASH_ON_DELIVERY" }, "on_delivery"],
    [{ derivedStatus: "wyslane", deliveryMethodName: "Kurier za pobraniem" }, "on_delivery"],
    [{ derivedStatus: "wyslane", paymentType: "CASH_ON_DELIVERY", paymentFinishedAt: "2025-11-22T10:00:00Z" }, "paid"],
    [{ derivedStatus: "nieoplacone", paymentFinishedAt: "2025-11-20T10:00:00Z" }, "unpaid"],
    [{ derivedStatus: "anulowane", paymentType: "CASH_ON_DELIVERY" }, "cancelled"],
  ])("%j stands %s", (order, state) => expect(payment_state(order)).toBe(state));
});
