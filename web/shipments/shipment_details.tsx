// The details dialog of one shipment: its status badge and path, the
// logistics panel with the row's actions, the timeline and the products.
import { useLanguage } from "../i18n/language";
import { StatusPath, platform_label } from "../shared/channels";
import { CommerceModal, StatusBadge } from "../shared/commerce/commerce";
import { ProductMosaic } from "../shared/thumbnails";
import { badge_tone, has_label, status_steps, status_text, type ShownShipment } from "./shipments_model";
import type { RowActions } from "./row_actions";
import { date_text } from "./shipments_table";
import type { ShipmentText } from "./use_shipment_texts";

export interface ShipmentDetailsProps {
  row: ShownShipment;
  busy: boolean;
  actions: RowActions;
  text: ShipmentText;
  on_close: () => void;
  on_open_order: ((order_id: number) => void) | null;
}

export function ShipmentDetails({ row, busy, actions, text, on_close, on_open_order }: ShipmentDetailsProps) {
  const { t, locale } = useLanguage();
  const order = row.order;
  const shipment = row.shipment ?? {};
  const tracking = (row.tracking ?? "").trim();
  const labelled = has_label(shipment);
  const items = order.items ?? [];
  const when = (at: string | null | undefined) => date_text(at, locale, true) ?? "-";
  const events: { key: string; label: string; at: string | null | undefined }[] = [
    { key: "order", label: text("orderCreated"), at: order.orderCreatedAt },
    { key: "paid", label: text("paid"), at: order.paymentFinishedAt },
    { key: "shipment", label: text("shipmentCreated"), at: row.createdAt },
  ];
  const facts: [string, string][] = [
    [text("colTracking"), tracking || text("noTracking")],
    [text("colCarrier"), row.carrier],
    [text("service"), shipment.service || order.deliveryMethodName || "-"],
    [text("provider"), row.provider],
    [text("source"), platform_label(row.platform_code, t)],
    [text("account"), order.accountDisplayName || order.accountName || "-"],
    [text("externalStatus"), shipment.externalStatus || "-"],
    [text("labelPath"), shipment.labelPath || text("labelMissing")],
  ];
  const quantity = items.reduce((sum, item) => sum + (Number(item.quantity) || 0), 0);
  return (
    <CommerceModal title={text("detailsTitle")} on_close={on_close} wide>
      <div className="shp-details" data-shipment-key={row.key}>
        <div className="shp-details-head">
          <div>
            <div className="shp-sub">{row.provider}</div>
            <div className="shp-details-number">#{order.externalOrderId ?? ""}</div>
            <div className="shp-sub">{`${row.customer} / ${row.place}`}</div>
          </div>
          <StatusBadge tone={badge_tone(shipment.status, Boolean(row.stale))}>{status_text(shipment.status, text)}</StatusBadge>
        </div>
        <StatusPath steps={status_steps(shipment.status, text)} />
        <div className="shp-details-panels">
          <section className="shp-panel">
            <h4>{text("logistics")}</h4>
            <dl className="shp-facts">
              {facts.map(([label, value]) => (
                <div key={label}>
                  <dt>{label}</dt>
                  <dd>{value}</dd>
                </div>
              ))}
            </dl>
            <div className="shp-actions">
              <button type="button" className="btn btn-secondary shp-action" disabled={busy || !row.link} onClick={() => actions.track(row, row.link)}>
                {text("openTracking")}
              </button>
              <button type="button" className="btn btn-secondary shp-action" disabled={busy || !labelled} onClick={() => actions.open_label(row)}>
                {text("label")}
              </button>
              <button type="button" className="btn btn-secondary shp-action" disabled={busy || !labelled} onClick={() => actions.print(row)}>
                {text("print")}
              </button>
            </div>
          </section>
          <section className="shp-panel">
            <h4>{text("timeline")}</h4>
            <ol className="shp-timeline">
              {events
                .filter((event) => event.at)
                .map((event) => (
                  <li key={event.key}>
                    <span>{event.label}</span>
                    <span className="shp-sub">{when(event.at)}</span>
                  </li>
                ))}
              <li>
                <span>{`${text("currentStatus")}: ${status_text(shipment.status, text)}`}</span>
                <span className="shp-sub">{when(order.externalUpdatedAt)}</span>
              </li>
            </ol>
          </section>
          <section className="shp-panel">
            <h4>{text("products")}</h4>
            <div className="shp-cell-main">
              <ProductMosaic items={items} />
              <div className="shp-cell-text">
                <span>{items.slice(0, 3).map((item) => item.productName).filter(Boolean).join(", ") || "-"}</span>
                <span className="shp-sub">{`${quantity}${text("pieces")}`}</span>
              </div>
            </div>
          </section>
        </div>
      </div>
      <div className="commerce-modal-actions">
        {on_open_order && (
          <button type="button" className="btn btn-secondary" onClick={() => on_open_order(order.id)}>
            {text("openOrder")}
          </button>
        )}
        <button type="button" className="btn btn-primary" onClick={on_close}>
          {t("common_close")}
        </button>
      </div>
    </CommerceModal>
  );
}
