// The state of the orders list: the persisted filters, the search with its
// 250 ms pause, page and page size, the last page served, and the opened
// order. A page is asked for whenever the query changes and again whenever
// the frame's data version rises (after a refresh of the orders).
//
// Invariants:
//   1. Only the reply of the latest request is applied; a slower earlier
//      one is dropped, so quick clicks never show an older page last.
//   2. When the service serves another page than the one asked for (it
//      clamps past the last page), the list adopts the served page without
//      asking again.
//   3. A failed request is logged and leaves what was shown.
import { useCallback, useLayoutEffect, useMemo, useRef, useState } from "react";
import { channel_options, carrier_counts, type ChannelOption } from "../shared/channels";
import { usePausedSearch } from "../shared/paused_search";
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

// Storage may be unavailable: a choice that cannot be stored still applies now.
const read = (key: string) => read_key(key);
const write = (key: string, value: string) => void write_key(key, value);

export interface OrdersListDeps {
  load: (query: OrdersQuery) => Promise<OrdersPageReply>;
  data_version: number;
  t: (key: string) => string;
}

export function useOrdersList({ load = get_orders_page, data_version, t }: Partial<OrdersListDeps> & Pick<OrdersListDeps, "data_version" | "t">) {
  const [status, set_status_state] = useState<StatusFilter>(() => status_from_storage(read(STORAGE_KEYS.status)));
  const [channels, set_channels_state] = useState<string[]>(() => channels_from_storage(read(STORAGE_KEYS.channels)));
  const [courier, set_courier_state] = useState<string>(() => courier_from_storage(read(STORAGE_KEYS.courier)));
  const [icon_cols, set_icon_cols_state] = useState<IconColumns>(() => icon_columns_from_storage(read(STORAGE_KEYS.icon_cols)));
  const [page, set_page] = useState(1);
  const { search_input, search, type_search } = usePausedSearch(SEARCH_PAUSE_MS, set_page);
  const [page_size, set_page_size_state] = useState(20);
  const [reply, set_reply] = useState<OrdersPageReply | null>(null);
  const [opened_id, set_opened_id] = useState<number | null>(null);

  const key_of_channels = channels_key(channels);
  const query = useMemo(
    () => orders_query({ page, page_size, status, channels_key: key_of_channels, search, courier }),
    [page, page_size, status, key_of_channels, search, courier],
  );
  const key = query_key(query);

  const sequence = useRef(0);
  const shown = useRef<{ key: string; version: number } | null>(null);
  // A layout effect: the request leaves in the same task as the click that
  // changed the query, not after the next frame.
  useLayoutEffect(() => {
    if (shown.current && shown.current.key === key && shown.current.version === data_version) return;
    const number = ++sequence.current;
    load(query).then(
      (answer) => {
        if (number !== sequence.current) return;
        const served = typeof answer?.page === "number" && answer.page >= 1 ? answer.page : query.page;
        shown.current = { key: query_key({ ...query, page: served }), version: data_version };
        set_reply(answer ?? {});
        if (served !== query.page) set_page(served);
      },
      (failure) => console.error("get_orders_page", failure),
    );
    // `query` is fully described by `key`.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [key, data_version, load]);

  const set_status = useCallback((next: StatusFilter) => {
    write(STORAGE_KEYS.status, next);
    set_status_state(next);
    set_page(1);
  }, []);
  const set_channels = useCallback((next: string[]) => {
    write(STORAGE_KEYS.channels, channels_to_storage(next));
    set_channels_state(next);
    set_page(1);
  }, []);
  const set_courier = useCallback((next: string) => {
    write(STORAGE_KEYS.courier, next);
    set_courier_state(next);
    set_page(1);
  }, []);
  const toggle_icon_col = useCallback((column: keyof IconColumns) => {
    set_icon_cols_state((current) => {
      const next = { ...current, [column]: !current[column] };
      write(STORAGE_KEYS.icon_cols, JSON.stringify(next));
      return next;
    });
  }, []);
  const set_page_size = useCallback((size: number) => {
    set_page_size_state(size);
    set_page(1);
  }, []);

  const rows: OrderRow[] = reply?.orders ?? NO_ROWS;
  const total = Number(reply?.total) || 0;
  const status_counts = reply?.statusCounts ?? {};
  const courier_counts = useMemo(() => carrier_counts(reply?.carrierBuckets), [reply]);
  const channel_choices: ChannelOption[] = useMemo(() => channel_options(reply?.channels, t), [reply, t]);

  return {
    loaded: reply !== null,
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
    search_input,
    type_search,
    page,
    set_page,
    page_size,
    set_page_size,
    opened_id,
    open_order: set_opened_id,
    close_order: useCallback(() => set_opened_id(null), []),
  };
}

export type OrdersList = ReturnType<typeof useOrdersList>;
