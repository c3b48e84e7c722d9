// The state of the shipments list: the stored filters, the search with its
// 250 ms pause, page and page size, the last reply, the loading flag and
// the load failure. A page is asked for whenever the query, the frame's
// order data version or the details version changes; the details are
// brought up to date (`sync_shipment_details`) at mount and after each rise
// of the data version, and a positive answer raises the details version.
//
// Invariants:
//   1. Only the reply of the latest request is applied.
//   2. A served page other than the one asked for is adopted without asking again.
//   3. A failed request keeps the rows and shows its failure.
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { channel_options, type ChannelOption } from "../shared/channels";
import { usePausedSearch } from "../shared/paused_search";
import { read_key, write_key } from "../state/storage";
import { get_shipments_page, sync_shipment_details } from "./api";
import {
  NO_TOTALS,
  STORAGE_KEYS,
  carriers_for,
  channels_from_storage,
  courier_from_storage,
  shipment_carrier_counts,
  shipments_query,
  status_from_storage,
  type ShipmentRow,
  type ShipmentStatusFilter,
  type ShipmentsPageReply,
  type ShipmentsQuery,
} from "./shipments_model";

export const SEARCH_PAUSE_MS = 250;
const NO_ROWS: ShipmentRow[] = [];

export interface ShipmentsListDeps {
  load?: (query: ShipmentsQuery) => Promise<ShipmentsPageReply>;
  sync_details?: () => Promise<number>;
  data_version: number;
  t: (key: string) => string;
}

export function useShipmentsList({ load = get_shipments_page, sync_details = sync_shipment_details, data_version, t }: ShipmentsListDeps) {
  const [status, set_status_state] = useState<ShipmentStatusFilter>(() => status_from_storage(read_key(STORAGE_KEYS.status)));
  const [channels, set_channels_state] = useState<string[]>(() => channels_from_storage(read_key(STORAGE_KEYS.channels)));
  const [courier, set_courier_state] = useState<string>(() => courier_from_storage(read_key(STORAGE_KEYS.courier)));
  const [page, set_page] = useState(1);
  const { search_input, search, type_search } = usePausedSearch(SEARCH_PAUSE_MS, set_page);
  const [page_size, set_page_size_state] = useState(20);
  const [reply, set_reply] = useState<ShipmentsPageReply | null>(null);
  const [loading, set_loading] = useState(true);
  const [failure, set_failure] = useState<unknown>(null);
  const [details_version, set_details_version] = useState(0);

  const channels_key = [...new Set(channels)].sort().join("|");
  const carriers = carriers_for(courier, reply?.carrierBuckets);
  const carriers_key = carriers ? carriers.join("\u0001") : "";
  const query = useMemo(
    () => shipments_query({ page, page_size, status, channels_key, search, carriers }),
    // `carriers` is fully described by `carriers_key`.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [page, page_size, status, channels_key, search, carriers_key],
  );
  const key = JSON.stringify(query);

  const sequence = useRef(0);
  const shown = useRef<string | null>(null);
  useLayoutEffect(() => {
    const request = `${key}|${data_version}|${details_version}`;
    if (shown.current === request) return;
    const number = ++sequence.current;
    set_loading(true);
    load(query).then(
      (answer) => {
        if (number !== sequence.current) return;
        const served = typeof answer?.page === "number" && answer.page >= 1 ? answer.page : query.page;
        shown.current = `${JSON.stringify({ ...query, page: served })}|${data_version}|${details_version}`;
        set_reply(answer ?? {});
        set_failure(null);
        set_loading(false);
        if (served !== query.page) set_page(served);
      },
      (error) => {
        if (number !== sequence.current) return;
        set_failure(error ?? "");
        set_loading(false);
      },
    );
    // `query` is fully described by `key`.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [key, data_version, details_version, load]);

  // The details of the shipments, at mount and after every rise of the data version.
  useEffect(() => {
    let live = true;
    sync_details().then(
      (changed) => {
        if (live && Number(changed) > 0) set_details_version((version) => version + 1);
      },
      (error) => console.warn("sync_shipment_details", error),
    );
    return () => {
      live = false;
    };
  }, [data_version, sync_details]);

  const set_status = useCallback((next: ShipmentStatusFilter) => {
    write_key(STORAGE_KEYS.status, next);
    set_status_state(next);
    set_page(1);
  }, []);
  const set_channels = useCallback((next: string[]) => {
    write_key(STORAGE_KEYS.channels, JSON.stringify(next));
    set_channels_state(next);
    set_page(1);
  }, []);
  const set_courier = useCallback((next: string) => {
    write_key(STORAGE_KEYS.courier, next);
    set_courier_state(next);
    set_page(1);
  }, []);
  const set_page_size = useCallback((size: number) => {
    set_page_size_state(size);
    set_page(1);
  }, []);

  const courier_counts = useMemo(() => shipment_carrier_counts(reply?.carrierBuckets), [reply]);
  const channel_choices: ChannelOption[] = useMemo(() => channel_options(reply?.channels, t), [reply, t]);

  return {
    loaded: reply !== null,
    loading,
    failure,
    rows: reply?.rows ?? NO_ROWS,
    total: Number(reply?.total) || 0,
    status_counts: reply?.statusCounts ?? {},
    totals: { ...NO_TOTALS, ...(reply?.totals ?? {}) },
    courier_counts,
    channel_choices,
    status,
    set_status,
    channels,
    set_channels,
    courier,
    set_courier,
    search_input,
    type_search,
    page,
    set_page,
    page_size,
    set_page_size,
  };
}

export type ShipmentsList = ReturnType<typeof useShipmentsList>;
