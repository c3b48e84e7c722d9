// The orders view: the start view of the interface. One page of the
// seller's orders from the local register with status buckets and their
// counts, the search, the channel and carrier filters, the table and the
// pager; a row opens the order details in place of the list (the frame
// hands in how the details show, as `details`).
import { useCallback, useMemo, type ReactNode } from "react";
import { error_text } from "../bridge/call_command";
import { useLanguage } from "../i18n/language";
import { CarrierTiles } from "../shared/channels";
import { FilterBar, ListFailure } from "../shared/list/filter_bar";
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
    () =>
      frame.last_sync_at > 0
        ? new Intl.DateTimeFormat(locale, { hour: "2-digit", minute: "2-digit" }).format(new Date(frame.last_sync_at))
        : "",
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

        <ListFailure prefix="ord" text={list.failure === null ? null : error_text(list.failure, t)} />
        <FilterBar
          prefix="ord"
          search={{
            label: t("common_search"),
            value: list.search_input,
            placeholder: t("ord_search_ph"),
            on_change: list.type_search,
            icon: <SearchIcon size={15} />,
          }}
          channels={{ label: t("ord_channel"), selected: list.channels, options: list.channel_choices, on_change: list.set_channels }}
          status={{
            kind: "buckets",
            label: t("ord_status"),
            choices: STATUS_CHOICES,
            current: list.status,
            name: (choice) => (choice === "all" ? t("common_all") : t(`status_${choice}`)),
            count: (choice) => list.status_counts[choice] ?? 0,
            attribute: "bucket",
            on_choose: list.set_status,
          }}
        >
          <div className="ord-filter">
            <span className="ord-filter-label">{t("ord_courier")}</span>
            <CarrierTiles selected={list.courier} counts={list.courier_counts} on_change={list.set_courier} label={t("ord_courier")} />
          </div>
        </FilterBar>

        <section className="ord-table-card card" aria-busy={frame.first_load_pending}>
          {frame.first_load_pending ? (
            <div className="ord-spinner" role="status" aria-label={t("common_loading")}>
              <span className="spin ord-spinner-ring" />
            </div>
          ) : (
            <>
              <div className="ord-table-scroll">
                <OrdersTable
                  rows={list.rows}
                  icon_cols={list.icon_cols}
                  on_toggle_icon_col={list.toggle_icon_col}
                  on_open={list.open_order}
                />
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
        <Pager
          page={list.page}
          page_size={list.page_size}
          total={list.total}
          on_page_change={on_page_change}
          on_page_size_change={list.set_page_size}
        />
      </div>
    </CommercePage>
  );
}
