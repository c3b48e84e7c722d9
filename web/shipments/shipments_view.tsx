// The shipments view: the dispatched shipments of all orders page by page,
// with the key figures, the operations centre, the filters (search, status,
// channel, carrier), the table with each row's actions, the pager and the
// details dialog. The frame hands in the order synchronisation (its run,
// progress and summary show above every view) and the open-order action.
import { useCallback, useMemo, useState } from "react";
import { error_text } from "../bridge/call_command";
import { useLanguage } from "../i18n/language";
import { CarrierTiles, ChannelMultiSelect } from "../shared/channels";
import { CommerceHeader, CommercePage, EmptyState, KpiStrip, Pager } from "../shared/commerce/commerce";
import { useFrame } from "../state/shared_state";
import { useRowActions } from "./row_actions";
import { ShipmentDetails } from "./shipment_details";
import { STATUS_CHOICES, STATUS_TEXT, count_key, shown_row, type ShownShipment } from "./shipments_model";
import { ShipmentsTable } from "./shipments_table";
import { useShipmentTexts } from "./use_shipment_texts";
import { useShipmentsList } from "./use_shipments_list";
import "./shipments.css";

export interface ShipmentsViewProps {
  // Opens the order in the orders view; none where the frame offers no such action.
  on_open_order?: ((order_id: number) => void) | null;
}

export function ShipmentsView({ on_open_order = null }: ShipmentsViewProps) {
  const { t, locale } = useLanguage();
  const text = useShipmentTexts();
  const frame = useFrame();
  const list = useShipmentsList({ data_version: frame.data_version, t });
  const { busy, message, handlers } = useRowActions(text, t);
  const [opened, set_opened] = useState<string | null>(null);
  const rows = useMemo(() => {
    const now = Date.now();
    return list.rows.map((row) => shown_row(row, now, t));
  }, [list.rows, t]);
  const opened_row: ShownShipment | undefined = opened === null ? undefined : rows.find((row) => row.key === opened);
  const { set_page, set_status } = list;
  const on_page_change = useCallback((page: number) => set_page(page), [set_page]);
  const on_details = useCallback((row: ShownShipment) => set_opened(row.key), []);
  const synced = frame.last_sync_at > 0
    ? text("shp_last_sync", { time: new Intl.DateTimeFormat(locale, { hour: "2-digit", minute: "2-digit" }).format(new Date(frame.last_sync_at)) })
    : text("shp_never_synced");
  const totals = list.totals;

  return (
    <CommercePage>
      <div className="shp-view" data-view="shipments">
        <CommerceHeader
          title={text("shp_title")}
          subtitle={
            <>
              <span className="shp-count">{text(count_key(list.total), { n: list.total })}</span>
              <span className="shp-synced"> · {synced}</span>
            </>
          }
          action={
            <button type="button" className="btn btn-primary shp-sync" disabled={frame.sync_running} onClick={frame.start_sync}>
              <span className={frame.sync_running ? "spin shp-sync-icon" : "shp-sync-icon"} aria-hidden="true">⟳</span>
              {frame.sync_running ? text("shp_syncing") : text("shp_refresh")}
            </button>
          }
        />

        {list.failure !== null && (
          <div className="shp-alert shp-alert-error" role="alert">
            {error_text(list.failure, t)}
          </div>
        )}
        {message && (
          <div className={`shp-alert ${message.tone === "error" ? "shp-alert-error" : "shp-alert-info"}`} role={message.tone === "error" ? "alert" : "status"}>
            {message.text}
          </div>
        )}

        <KpiStrip
          items={[
            { label: text("shp_shipped_total"), value: totals.total },
            { label: text("shp_moving_now"), value: totals.moving },
            { label: text("shp_ready_for_pickup"), value: totals.ready, tone: totals.ready > 0 ? "warn" : "default" },
            { label: text("shp_delivered_total"), value: totals.delivered, tone: totals.delivered > 0 ? "good" : "default" },
          ]}
        />

        <section className="shp-operations card">
          <div className="shp-operations-head">
            <h3>{text("shp_operations")}</h3>
            <span className="shp-sub">{text("shp_operations_detail")}</span>
          </div>
          <div className="shp-operations-tiles">
            <button type="button" className="shp-op-tile" data-tile="stale" onClick={() => set_status("ISSUES")}>
              <span className="shp-op-count">{totals.stale}</span>
              <span className="shp-op-text">
                <strong>{text("shp_stale_title")}</strong>
                <span className="shp-sub">{text("shp_stale_detail")}</span>
              </span>
            </button>
            <button type="button" className="shp-op-tile" data-tile="missing" onClick={() => set_status("ISSUES")}>
              <span className="shp-op-count">{totals.missingTracking}</span>
              <span className="shp-op-text">
                <strong>{text("shp_missing_title")}</strong>
                <span className="shp-sub">{text("shp_missing_detail")}</span>
              </span>
            </button>
          </div>
        </section>

        <section className="shp-filters card">
          <div className="shp-filter-row">
            <label className="shp-filter shp-filter-search">
              <span className="shp-filter-label">{text("shp_search")}</span>
              <input
                type="search"
                className="shp-search"
                value={list.search_input}
                placeholder={text("shp_search_placeholder")}
                onChange={(event) => list.type_search(event.target.value)}
              />
            </label>
            <div className="shp-filter">
              <span className="shp-filter-label">{text("shp_channel")}</span>
              <ChannelMultiSelect selected={list.channels} options={list.channel_choices} on_change={list.set_channels} label={text("shp_channel")} />
            </div>
          </div>
          <div className="shp-filter">
            <span className="shp-filter-label" id="shp-status-label">
              {text("shp_status")}
            </span>
            <div className="shp-buckets" role="radiogroup" aria-labelledby="shp-status-label">
              {STATUS_CHOICES.map((choice) => (
                <button
                  key={choice}
                  type="button"
                  role="radio"
                  aria-checked={list.status === choice}
                  className={`shp-bucket${list.status === choice ? " active" : ""}`}
                  data-status={choice}
                  onClick={() => set_status(choice)}
                >
                  <span>{text(STATUS_TEXT[choice])}</span>
                  <span className="shp-bucket-count">{list.status_counts[choice] ?? 0}</span>
                </button>
              ))}
            </div>
          </div>
          <div className="shp-filter">
            <span className="shp-filter-label">{text("shp_courier")}</span>
            <CarrierTiles selected={list.courier} counts={list.courier_counts} on_change={list.set_courier} label={text("shp_courier")} />
          </div>
        </section>

        {/* The spinner takes the table's place while a page loads; the table
            stays mounted (hidden) until the new rows replace its body, so a
            click does not first take a hundred rows out of the document. */}
        <section className="shp-table-card card" aria-busy={list.loading}>
          {list.loading && (
            <div className="shp-spinner" role="status" aria-label={t("common_loading")}>
              <span className="spin shp-spinner-ring" />
            </div>
          )}
          {list.loaded && (
            <div hidden={list.loading}>
              <div className="shp-table-scroll">
                <ShipmentsTable rows={rows} busy={busy} actions={handlers} text={text} on_details={on_details} on_open_order={on_open_order} />
              </div>
              {list.total === 0 && <EmptyState title={text("shp_no_shipments")} detail={text("shp_no_shipments_detail")} />}
            </div>
          )}
        </section>
        {!list.loading && (
          <Pager page={list.page} page_size={list.page_size} total={list.total} on_page_change={on_page_change} on_page_size_change={list.set_page_size} />
        )}
        {opened_row && (
          <ShipmentDetails
            row={opened_row}
            busy={busy.has(opened_row.key)}
            actions={handlers}
            text={text}
            on_close={() => set_opened(null)}
            on_open_order={on_open_order}
          />
        )}
      </div>
    </CommercePage>
  );
}
