// The state of the orders list (shared/list/use_list.ts): the stored
// filters, the search with its 250 ms pause, page and page size, the last
// page served, the load failure, the marker columns and the opened order. A
// page is asked for whenever the query changes and again whenever the
// frame's data version rises (after a refresh of the orders).
//
// Invariants (the shared list's): only the reply of the latest request is
// applied; a served page other than the one asked for is adopted without
// asking again; a failed request keeps what was shown and shows its failure.
import { useCallback, useMemo, useState } from "react";
import { channel_options, carrier_counts, type ChannelOption } from "../shared/channels";
import { useList, type FilterSpecs, type ListShape } from "../shared/list/use_list";
import { read_key, write_key } from "../state/storage";
import { get_orders_page } from "./api";
import {
  STORAGE_KEYS,
  channels_from_storage,
  channels_key,
  channels_to_storage,
  courier_from_storage,
  icon_columns_from_storage,
  orders_query,
  query_key,
  status_from_storage,
  type IconColumns,
  type OrderRow,
  type OrdersPageReply,
  type OrdersQuery,
  type StatusFilter,
} from "./orders_model";

export const SEARCH_PAUSE_MS = 250;
const NO_ROWS: OrderRow[] = [];

interface OrdersFilters {
  status: StatusFilter;
  channels: string[];
  courier: string;
}
const FILTERS: FilterSpecs<OrdersFilters> = {
  status: { key: STORAGE_KEYS.status, read: status_from_storage },
  channels: { key: STORAGE_KEYS.channels, read: channels_from_storage, write: channels_to_storage },
  courier: { key: STORAGE_KEYS.courier, read: courier_from_storage },
};
const query_of = ({ filters, search, page, page_size }: ListShape<OrdersFilters>): OrdersQuery =>
  orders_query({ page, page_size, status: filters.status, channels_key: channels_key(filters.channels), search, courier: filters.courier });

export interface OrdersListDeps {
  load: (query: OrdersQuery) => Promise<OrdersPageReply>;
  data_version: number;
  t: (key: string) => string;
}

export function useOrdersList({
  load = get_orders_page,
  data_version,
  t,
}: Partial<OrdersListDeps> & Pick<OrdersListDeps, "data_version" | "t">) {
  const list = useList<OrdersFilters, OrdersQuery, OrdersPageReply>({
    name: "get_orders_page",
    filters: FILTERS,
    query: query_of,
    key: query_key,
    load,
    versions: [data_version],
    search_pause_ms: SEARCH_PAUSE_MS,
  });
  const { set_filter, reply } = list;
  const { status, channels, courier } = list.filters;
  // Storage may be unavailable: a choice that cannot be stored still applies now.
  const [icon_cols, set_icon_cols_state] = useState<IconColumns>(() => icon_columns_from_storage(read_key(STORAGE_KEYS.icon_cols)));
  const [opened_id, set_opened_id] = useState<number | null>(null);

  const set_status = useCallback((next: StatusFilter) => set_filter("status", next), [set_filter]);
  const set_channels = useCallback((next: string[]) => set_filter("channels", next), [set_filter]);
  const set_courier = useCallback((next: string) => set_filter("courier", next), [set_filter]);
  const toggle_icon_col = useCallback((column: keyof IconColumns) => {
    set_icon_cols_state((current) => {
      const next = { ...current, [column]: !current[column] };
      write_key(STORAGE_KEYS.icon_cols, JSON.stringify(next));
      return next;
    });
  }, []);
  const rows: OrderRow[] = reply?.orders ?? NO_ROWS;
  const total = Number(reply?.total) || 0;
  const status_counts = reply?.statusCounts ?? {};
  const courier_counts = useMemo(() => carrier_counts(reply?.carrierBuckets), [reply]);
  const channel_choices: ChannelOption[] = useMemo(() => channel_options(reply?.channels, t), [reply, t]);

  return {
    loaded: list.loaded,
    failure: list.failure,
    rows,
    total,
    status_counts,
    courier_counts,
    channel_choices,
    status,
    set_status,
    channels,
    set_channels,
    courier,
    set_courier,
    icon_cols,
    toggle_icon_col,
    search_input: list.search_input,
    type_search: list.type_search,
    page: list.page,
    set_page: list.set_page,
    page_size: list.page_size,
    set_page_size: list.set_page_size,
    opened_id,
    open_order: set_opened_id,
    close_order: useCallback(() => set_opened_id(null), []),
  };
}

export type OrdersList = ReturnType<typeof useOrdersList>;
