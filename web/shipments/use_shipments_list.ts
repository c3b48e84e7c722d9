// The state of the shipments list: the stored filters, the search with its
// 250 ms pause, page and page size, the last reply, the loading flag and
// the load failure. A page is asked for whenever the query, the frame's
// order data version or the details version changes; the details are
// brought up to date (`sync_shipment_details`) at mount and after each rise
// of the data version, and a positive answer raises the details version.
//
// Invariants:
// Invariants (the shared list's, shared/list/use_list.ts):
//   1. Only the reply of the latest request is applied.
//   2. A served page other than the one asked for is adopted without asking again.
//   3. A failed request keeps the rows and shows its failure.
import { useCallback, useEffect, useMemo, useState } from "react";
import { channel_options, type ChannelOption } from "../shared/channels";
import { useList, type FilterSpecs, type ListShape } from "../shared/list/use_list";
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

interface ShipmentsFilters {
  status: ShipmentStatusFilter;
  channels: string[];
  courier: string;
}
const FILTERS: FilterSpecs<ShipmentsFilters> = {
  status: { key: STORAGE_KEYS.status, read: status_from_storage },
  channels: { key: STORAGE_KEYS.channels, read: channels_from_storage, write: (values) => JSON.stringify(values) },
  courier: { key: STORAGE_KEYS.courier, read: courier_from_storage },
};
// The carrier tile asks for the carriers of the buckets last served that it stands for.
const query_of = ({ filters, search, page, page_size }: ListShape<ShipmentsFilters>, shown: ShipmentsPageReply | null): ShipmentsQuery =>
  shipments_query({
    page,
    page_size,
    status: filters.status,
    channels_key: [...new Set(filters.channels)].sort().join("|"),
    search,
    carriers: carriers_for(filters.courier, shown?.carrierBuckets),
  });

export interface ShipmentsListDeps {
  load?: (query: ShipmentsQuery) => Promise<ShipmentsPageReply>;
  sync_details?: () => Promise<number>;
  data_version: number;
  t: (key: string) => string;
}

export function useShipmentsList({ load = get_shipments_page, sync_details = sync_shipment_details, data_version, t }: ShipmentsListDeps) {
  const [details_version, set_details_version] = useState(0);
  const list = useList<ShipmentsFilters, ShipmentsQuery, ShipmentsPageReply>({
    name: "get_shipments_page",
    filters: FILTERS,
    query: query_of,
    load,
    versions: [data_version, details_version],
    search_pause_ms: SEARCH_PAUSE_MS,
  });
  const { set_filter, reply } = list;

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

  const set_status = useCallback((next: ShipmentStatusFilter) => set_filter("status", next), [set_filter]);
  const set_channels = useCallback((next: string[]) => set_filter("channels", next), [set_filter]);
  const set_courier = useCallback((next: string) => set_filter("courier", next), [set_filter]);

  const courier_counts = useMemo(() => shipment_carrier_counts(reply?.carrierBuckets), [reply]);
  const channel_choices: ChannelOption[] = useMemo(() => channel_options(reply?.channels, t), [reply, t]);

  return {
    loaded: list.loaded,
    loading: list.loading,
    failure: list.failure,
    rows: reply?.rows ?? NO_ROWS,
    total: Number(reply?.total) || 0,
    status_counts: reply?.statusCounts ?? {},
    totals: { ...NO_TOTALS, ...(reply?.totals ?? {}) },
    courier_counts,
    channel_choices,
    status: list.filters.status,
    set_status,
    channels: list.filters.channels,
    set_channels,
    courier: list.filters.courier,
    set_courier,
    search_input: list.search_input,
    type_search: list.type_search,
    page: list.page,
    set_page: list.set_page,
    page_size: list.page_size,
    set_page_size: list.set_page_size,
  };
}

export type ShipmentsList = ReturnType<typeof useShipmentsList>;
