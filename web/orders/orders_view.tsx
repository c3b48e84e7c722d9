// The orders view: the start view of the interface. One page of the
// seller's orders from the local register with status buckets and their
// counts, the search, the channel and carrier filters, the table and the
// pager; a row opens the order details in place of the list (the frame
// hands in how the details show, as `details`).
import { useCallback, useMemo, type ReactNode } from "react";
import { useLanguage } from "../i18n/language";
import { CarrierTiles, ChannelMultiSelect } from "../shared/channels";
import { CommerceHeader, CommercePage, EmptyState, Pager } from "../shared/commerce/commerce";
import { useFrame } from "../state/shared_state";
import { SearchIcon, SyncIcon } from "./icons";
import { STATUS_BUCKETS, count_line_key, register_empty, type StatusFilter } from "./orders_model";
import { OrdersTable } from "./orders_table";
import { useOrdersList } from "./use_orders_list";
import "./orders.css";

const STATUS_CHOICES: readonly StatusFilter[] = [...STATUS_BUCKETS, "all"];

export interface OrdersViewProps {
  // The opened order's details; `on_close` goes back to the list.
  details: (order_id: string, on_close: () => void) => ReactNode;
}

export function OrdersView({ details }: OrdersViewProps) {
  const { t, locale } = useLanguage();
  const frame = useFrame();
  const list = useOrdersList({ data_version: frame.data_version, t });
  const { set_page } = list;
  const on_page_change = useCallback((page: number) => set_page(page), [set_page]);
  const synced_time = useMemo(
    () => (frame.last_sync_at > 0 ? new Intl.DateTimeFormat(locale, { hour: "2-digit", minute: "2-digit" }).format(new Date(frame.last_sync_at)) : ""),
    [locale, frame.last_sync_at],
  );

  if (list.opened_id !== null) {
    return details(String(list.opened_id), list.close_order);
  }

  const synced = frame.last_sync_at > 0 && !frame.sync_running ? t("ord_synced_at", { time: synced_time }) : null;

  return (
    <CommercePage>
      <div className="ord-view" data-view="orders">
        <CommerceHeader
          title={t("ord_title")}
          subtitle={
            <>
              <span className="ord-count">{t(count_line_key(list.total), { n: list.total })}</span>
              {synced && <span className="ord-synced"> · {synced}</span>}
            </>
          }
          action={
            <button type="button" className="btn btn-primary ord-sync" disabled={frame.sync_running} onClick={frame.start_sync}>
              <span className={frame.sync_running ? "spin ord-sync-icon" : "ord-sync-icon"}>
                <SyncIcon size={15} />
              </span>
              {frame.sync_running ? t("ord_syncing") : t("ord_sync")}
            </button>
          }
        />

        <section className="ord-filters card">
          <div className="ord-filter-row">
            <label className="ord-filter ord-filter-search">
              <span className="ord-filter-label">{t("common_search")}</span>
              <span className="ord-search">
                <SearchIcon size={15} />
                <input
                  type="search"
                  value={list.search_input}
                  placeholder={t("ord_search_ph")}
                  onChange={(event) => list.type_search(event.target.value)}
                />
              </span>
            </label>
            <div className="ord-filter">
              <span className="ord-filter-label">{t("ord_channel")}</span>
              <ChannelMultiSelect selected={list.channels} options={list.channel_choices} on_change={list.set_channels} label={t("ord_channel")} />
            </div>
          </div>
          <div className="ord-filter">
            <span className="ord-filter-label" id="ord-status-label">
              {t("ord_status")}
            </span>
            <div className="ord-buckets" role="radiogroup" aria-labelledby="ord-status-label">
              {STATUS_CHOICES.map((choice) => (
                <button
                  key={choice}
                  type="button"
                  role="radio"
                  aria-checked={list.status === choice}
                  className={`ord-bucket${list.status === choice ? " active" : ""}`}
                  data-bucket={choice}
                  onClick={() => list.set_status(choice)}
                >
                  <span>{choice === "all" ? t("common_all") : t(`status_${choice}`)}</span>
                  <span className="ord-bucket-count">{list.status_counts[choice] ?? 0}</span>
                </button>
              ))}
            </div>
          </div>
          <div className="ord-filter">
            <span className="ord-filter-label">{t("ord_courier")}</span>
            <CarrierTiles selected={list.courier} counts={list.courier_counts} on_change={list.set_courier} label={t("ord_courier")} />
          </div>
        </section>

        <section className="ord-table-card card" aria-busy={frame.first_load_pending}>
          {frame.first_load_pending ? (
            <div className="ord-spinner" role="status" aria-label={t("common_loading")}>
              <span className="spin ord-spinner-ring" />
            </div>
          ) : (
            <>
              <div className="ord-table-scroll">
                <OrdersTable rows={list.rows} icon_cols={list.icon_cols} on_toggle_icon_col={list.toggle_icon_col} on_open={list.open_order} />
              </div>
              {list.loaded &&
                list.total === 0 &&
                (register_empty({ ...list, search: list.search_input }) ? (
                  <EmptyState title={t("ord_empty_first")} detail={t("ord_empty_first_detail")} />
                ) : (
                  <EmptyState title={t("ord_empty")} />
                ))}
            </>
          )}
        </section>
        <Pager page={list.page} page_size={list.page_size} total={list.total} on_page_change={on_page_change} on_page_size_change={list.set_page_size} />
      </div>
    </CommercePage>
  );
}
