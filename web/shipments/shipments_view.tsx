// The shipments view: the dispatched shipments of all orders page by page,
// with the key figures, the operations centre, the filters (search, status,
// channel, carrier), the table with each row's actions, the pager and the
// details dialog. The frame hands in the order synchronisation (its run,
// progress and summary show above every view) and the open-order action.
import { useCallback, useMemo, useState } from "react";
import { error_text } from "../bridge/call_command";
import { useLanguage } from "../i18n/language";
import { CarrierTiles } from "../shared/channels";
import { CommerceHeader, CommercePage, EmptyState, KpiStrip, Pager } from "../shared/commerce/commerce";
import { FilterBar, ListFailure } from "../shared/list/filter_bar";
import { note_text } from "../shared/notes";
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
  const { busy, message, handlers } = useRowActions();
  const [opened, set_opened] = useState<string | null>(null);
  const rows = useMemo(() => {
    const now = Date.now();
    return list.rows.map((row) => shown_row(row, now, t));
  }, [list.rows, t]);
  const opened_row: ShownShipment | undefined = opened === null ? undefined : rows.find((row) => row.key === opened);
  const { set_page, set_status } = list;
  const on_page_change = useCallback((page: number) => set_page(page), [set_page]);
  const on_details = useCallback((row: ShownShipment) => set_opened(row.key), []);
  const synced =
    frame.last_sync_at > 0
      ? text("shp_last_sync", {
          time: new Intl.DateTimeFormat(locale, { hour: "2-digit", minute: "2-digit" }).format(new Date(frame.last_sync_at)),
        })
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
              <span className={frame.sync_running ? "spin shp-sync-icon" : "shp-sync-icon"} aria-hidden="true">
                ⟳
              </span>
              {frame.sync_running ? text("shp_syncing") : text("shp_refresh")}
            </button>
          }
        />

        <ListFailure prefix="shp" text={list.failure === null ? null : error_text(list.failure, t)} />
        {message && (
          <div
            className={`shp-alert ${message.tone === "error" ? "shp-alert-error" : "shp-alert-info"}`}
            role={message.tone === "error" ? "alert" : "status"}
          >
            {note_text(message.note, t)}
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

        <FilterBar
          prefix="shp"
          search={{
            label: text("shp_search"),
            value: list.search_input,
            placeholder: text("shp_search_placeholder"),
            on_change: list.type_search,
          }}
          channels={{ label: text("shp_channel"), selected: list.channels, options: list.channel_choices, on_change: list.set_channels }}
          status={{
            kind: "buckets",
            label: text("shp_status"),
            choices: STATUS_CHOICES,
            current: list.status,
            name: (choice) => text(STATUS_TEXT[choice]),
            count: (choice) => list.status_counts[choice] ?? 0,
            attribute: "status",
            on_choose: set_status,
          }}
        >
          <div className="shp-filter">
            <span className="shp-filter-label">{text("shp_courier")}</span>
            <CarrierTiles selected={list.courier} counts={list.courier_counts} on_change={list.set_courier} label={text("shp_courier")} />
          </div>
        </FilterBar>

        {/* While a later page loads, the table stays as it is and the spinner
            lies over it: one element comes and goes, the rows are not
            restyled, hidden or laid out again. */}
        <section className="shp-table-card card" aria-busy={list.loading}>
          {list.loading && (
            <div className={list.loaded ? "shp-spinner shp-spinner-over" : "shp-spinner"} role="status" aria-label={t("common_loading")}>
              <span className="spin shp-spinner-ring" />
            </div>
          )}
          {list.loaded && (
            <>
              <div className="shp-table-scroll">
                <ShipmentsTable
                  rows={rows}
                  busy={busy}
                  actions={handlers}
                  text={text}
                  on_details={on_details}
                  on_open_order={on_open_order}
                />
              </div>
              {list.total === 0 && <EmptyState title={text("shp_no_shipments")} detail={text("shp_no_shipments_detail")} />}
            </>
          )}
        </section>
        {list.loaded && (
          <Pager
            page={list.page}
            page_size={list.page_size}
            total={list.total}
            on_page_change={on_page_change}
            on_page_size_change={list.set_page_size}
          />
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
