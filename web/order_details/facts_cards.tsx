// The small cards of the side column: shipping, payment, pickup point,
// history and the buyer's message.
import type { ReactNode } from "react";
import { useLanguage } from "../i18n/language";
import { carrier_label } from "../shared/channels";
import { payment_method_text, payment_state } from "../shared/orders/payment";
import {
  format_money,
  history_rows,
  order_is_paid,
  order_currency,
  products_value,
  format_amount_text,
  text_of,
} from "./order_details_model";
import type { OrderRecord } from "./order_record";

export function FactCard({ title, children, className }: { title: string; children: ReactNode; className?: string }) {
  return (
    <section className={`card od-card${className ? ` ${className}` : ""}`} aria-label={title}>
      <h3 className="od-card-title">{title}</h3>
      {children}
    </section>
  );
}

export function FactRow({ label, children }: { label: string; children: ReactNode }) {
  return (
    <div className="od-fact">
      <span className="od-fact-label">{label}</span>
      <span className="od-fact-value">{children}</span>
    </div>
  );
}

export function ShippingCard({ order }: { order: OrderRecord }) {
  const { t } = useLanguage();
  const has_shipment = (order.shipments?.length ?? 0) > 0;
  return (
    <FactCard title={t("od_shipping")}>
      <div className="od-tags">
        <span className="od-tag od-tag-neutral">{carrier_label(order.carrier, t) || "—"}</span>
        {has_shipment ? (
          <span className="od-tag od-tag-good">{t("od_label_issued")}</span>
        ) : (
          <span className="od-tag od-tag-outline">{t("od_label_none")}</span>
        )}
      </div>
      {text_of(order.deliveryMethodName) && <div className="od-muted od-method">{order.deliveryMethodName}</div>}
    </FactCard>
  );
}

export function PaymentCard({ order }: { order: OrderRecord }) {
  const { t, locale } = useLanguage();
  const state = payment_state(order);
  const paid = state === "paid";
  const on_delivery = state === "on_delivery";
  const currency = order_currency(order);
  // What a marketplace reports as paid is shown only once the buyer paid.
  const paid_amount = order_is_paid(order) ? text_of(order.paymentAmount) : "";
  return (
    <FactCard title={t("od_payment_invoice")} className="od-payment">
      <FactRow label={t("od_method")}>{payment_method_text(order, t)}</FactRow>
      <FactRow label={t("od_payment")}>
        {paid ? (
          <span className="od-tag od-tag-good">{t("od_paid")}</span>
        ) : on_delivery ? (
          <span className="od-tag od-tag-outline">{t("od_payment_on_delivery")}</span>
        ) : (
          <span className="od-tag od-tag-outline">{t("status_nieoplacone")}</span>
        )}
      </FactRow>
      <FactRow label={t("od_invoice")}>
        {order.invoiceRequired ? (
          <span className="od-tag od-tag-accent">{t("od_invoice")}</span>
        ) : (
          <span className="od-tag od-tag-outline">{t("od_receipt")}</span>
        )}
      </FactRow>
      <hr className="od-rule" />
      <FactRow label={t("od_products_value")}>{format_money(products_value(order), currency, locale)}</FactRow>
      <FactRow label={t("markers_shipment")}>{format_amount_text(order.deliveryCost, currency, locale)}</FactRow>
      {paid_amount && <FactRow label={t("od_paid_amount")}>{format_amount_text(paid_amount, currency, locale)}</FactRow>}
    </FactCard>
  );
}

export function PickupCard({ order }: { order: OrderRecord }) {
  const { t } = useLanguage();
  if (!text_of(order.pickupPointName)) return null;
  const place = [text_of(order.pickupZipCode), text_of(order.pickupCity)].filter(Boolean).join(" ");
  return (
    <FactCard title={t("od_pickup_point")}>
      <FactRow label={t("od_pickup_name")}>{order.pickupPointName}</FactRow>
      <FactRow label={t("od_address")}>{text_of(order.pickupStreet) || "—"}</FactRow>
      <FactRow label={t("od_zip_city")}>{place || "—"}</FactRow>
    </FactCard>
  );
}

export function HistoryCard({ order }: { order: OrderRecord }) {
  const { t, locale } = useLanguage();
  return (
    <FactCard title={t("od_history")}>
      <ol className="od-history">
        {history_rows(order, locale).map((row) => (
          <li key={row.key}>
            <span>{t(row.key)}</span>
            <span className="od-muted">{row.time}</span>
          </li>
        ))}
      </ol>
    </FactCard>
  );
}

export function MessageCard({ order }: { order: OrderRecord }) {
  const { t } = useLanguage();
  const message = text_of(order.messageToSeller);
  if (!message) return null;
  return (
    <FactCard title={t("od_message")} className="od-message">
      <p className="od-message-text">{order.messageToSeller}</p>
    </FactCard>
  );
}
