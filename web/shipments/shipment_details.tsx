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
    { key: "order", label: text("shp_order_created"), at: order.orderCreatedAt },
    { key: "paid", label: text("shp_paid"), at: order.paymentFinishedAt },
    { key: "shipment", label: text("shp_shipment_created"), at: row.createdAt },
  ];
  const facts: [string, string][] = [
    [text("shp_col_tracking"), tracking || text("shp_no_tracking")],
    [text("shp_col_carrier"), row.carrier],
    [text("shp_service"), shipment.service || order.deliveryMethodName || "-"],
    [text("shp_provider"), row.provider],
    [text("shp_source"), platform_label(row.platform_code, t)],
    [text("shp_account"), order.accountDisplayName || order.accountName || "-"],
    [text("shp_external_status"), shipment.externalStatus || "-"],
    [text("shp_label_path"), shipment.labelPath || text("shp_label_missing")],
  ];
  const quantity = items.reduce((sum, item) => sum + (Number(item.quantity) || 0), 0);
  return (
    <CommerceModal title={text("shp_details_title")} on_close={on_close} wide>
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
            <h4>{text("shp_logistics")}</h4>
            <dl className="shp-facts">
              {facts.map(([label, value]) => (
                <div key={label}>
                  <dt>{label}</dt>
                  <dd>{value}</dd>
                </div>
              ))}
            </dl>
            <div className="shp-actions">
              <button
                type="button"
                className="btn btn-secondary shp-action"
                disabled={busy || !row.link}
                onClick={() => actions.track(row, row.link)}
              >
                {text("shp_open_tracking")}
              </button>
              <button
                type="button"
                className="btn btn-secondary shp-action"
                disabled={busy || !labelled}
                onClick={() => actions.open_label(row)}
              >
                {text("shp_label")}
              </button>
              <button
                type="button"
                className="btn btn-secondary shp-action"
                disabled={busy || !labelled}
                onClick={() => actions.print(row)}
              >
                {text("shp_print")}
              </button>
            </div>
          </section>
          <section className="shp-panel">
            <h4>{text("shp_timeline")}</h4>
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
                <span>{`${text("shp_current_status")}: ${status_text(shipment.status, text)}`}</span>
                <span className="shp-sub">{when(order.externalUpdatedAt)}</span>
              </li>
            </ol>
          </section>
          <section className="shp-panel">
            <h4>{text("shp_products")}</h4>
            <div className="shp-cell-main">
              <ProductMosaic items={items} />
              <div className="shp-cell-text">
                <span>
                  {items
                    .slice(0, 3)
                    .map((item) => item.productName)
                    .filter(Boolean)
                    .join(", ") || "-"}
                </span>
                <span className="shp-sub">{`${quantity}${text("shp_pieces")}`}</span>
              </div>
            </div>
          </section>
        </div>
      </div>
      <div className="commerce-modal-actions">
        {on_open_order && (
          <button type="button" className="btn btn-secondary" onClick={() => on_open_order(order.id)}>
            {text("shp_open_order")}
          </button>
        )}
        <button type="button" className="btn btn-primary" onClick={on_close}>
          {t("common_close")}
        </button>
      </div>
    </CommerceModal>
  );
}
