// The commands of the warehouse view (camelCase keys, optional values as
// null). Stock commands fail with plain texts that are shown as they come.
import { call_command } from "../bridge/call_command";
import type { Integration } from "../state/records";
import type { LocationMap } from "./map/map_model";

export interface StockProductRow {
  id: number;
  sku: string;
  ean?: string | null;
  name: string;
  imageUrl?: string | null;
  unitValue?: string | null;
  currency?: string | null;
  qty: number;
  minQty: number;
  effectiveMinQty: number;
  location?: string | null;
  archived: boolean;
  placedQty: number;
  unplacedQty: number;
  placeCount: number;
  offerCount: number;
  low: boolean;
  out: boolean;
}

export interface StockSettings {
  lowThreshold: number;
  defaultLowThreshold: number;
}

export interface StockPlacement {
  code: string;
  qty: number;
  onMap?: boolean;
  name?: string | null;
}

export interface StockHistoryRow {
  delta: number;
  reason: string;
  note?: string | null;
  refId?: string | null;
  createdAt: string;
}

export interface StockChannel {
  marketplace: string;
  account?: string | null;
  offerId: string;
  title?: string | null;
  url?: string | null;
  channelQty?: number | null;
  price?: number | null;
  currency?: string | null;
  sold30?: number | null;
  status?: string | null;
  syncedAt?: string | null;
}

export interface StockCard extends Omit<StockProductRow, "placeCount" | "offerCount"> {
  lowThreshold: number;
  createdAt: string;
  lastPushedQty?: number | null;
  reserved: number;
  available: number;
  sold30: number;
  received30: number;
  placements: StockPlacement[];
  history: StockHistoryRow[];
  channels: StockChannel[];
}

export interface QtyChangeReply {
  qty: number;
  pushed: number;
  pushError?: string | null;
}

// The storage plan as `stock_location_map` sends it (shared with the map editor).
export type { LocationMap, MapNode } from "./map/map_model";

export interface ImportCandidate {
  offerId: string;
  marketplace?: string | null;
  account?: string | null;
  name?: string | null;
  imageUrl?: string | null;
  sku?: string | null;
  ean?: string | null;
  qty?: number | null;
  unitValue?: string | null;
  ordersCount?: number | null;
}

export interface BulkReceiveReply {
  applied: { productId: number; name: string; sku: string; location?: string | null; added: number; qty: number }[];
  notFound: string[];
  badLocations: string[];
  pushed: number;
}

export interface MovementsQuery {
  days: number;
  reason: string | null;
  search: string | null;
  page: number;
  pageSize: number;
}

export interface MovementRow {
  id: number;
  productId: number;
  name: string;
  sku: string;
  imageUrl?: string | null;
  createdAt: string;
  reason: string;
  delta: number;
  note?: string | null;
  refId?: string | null;
}

export interface MovementsReply {
  summary: { received: number; sold: number; adjusted: number; counted: number };
  series: { date: string; inbound: number; outbound: number }[];
  topSellers: { productId: number; name: string; sku: string; qty: number; sold: number }[];
  rows: MovementRow[];
  total: number;
  page: number;
}

export interface ProductInput {
  id: number | null;
  sku: string;
  ean: string | null;
  name: string;
  imageUrl: string | null;
  unitValue: string | null;
  minQty: number;
  location: string | null;
  initialQty: number | null;
}

export const stock_list_products = (include_archived: boolean) =>
  call_command<StockProductRow[] | null>("stock_list_products", { includeArchived: include_archived });
export const stock_get_settings = () => call_command<StockSettings>("stock_get_settings", {});
export const stock_set_settings = (low_threshold: number) =>
  call_command<StockSettings>("stock_set_settings", { lowThreshold: low_threshold });
export const stock_upsert_product = (input: ProductInput) => call_command<number>("stock_upsert_product", { ...input });
export const stock_import_candidates_count = () => call_command<number>("stock_import_candidates_count", {});

export const stock_get_product = (id: number) => call_command<StockCard>("stock_get_product", { id });
export const stock_location_map = () => call_command<LocationMap>("stock_location_map", {});
export const stock_adjust_qty = (id: number, delta: number, reason: string, note: string | null, location: string | null) =>
  call_command<QtyChangeReply>("stock_adjust_qty", { id, delta, reason, note, location });
export const stock_set_qty = (id: number, qty: number) => call_command<QtyChangeReply>("stock_set_qty", { id, qty, note: null });
export const stock_archive_product = (id: number, archived: boolean) =>
  call_command<null>("stock_archive_product", { id, archived });
export const stock_set_placement = (product_id: number, code: string, qty: number) =>
  call_command<unknown>("stock_set_placement", { productId: product_id, code, qty });
export const stock_move_placement = (product_id: number, from_code: string, to_code: string, qty: number) =>
  call_command<unknown>("stock_move_placement", { productId: product_id, fromCode: from_code, toCode: to_code, qty });

export const stock_bulk_receive = (items: { sku: string; qty: number; location: string | null }[]) =>
  call_command<BulkReceiveReply>("stock_bulk_receive", { items });
export const stock_scan_receive = (product_code: string, location_code: string, qty: number) =>
  call_command<{ name: string; location: string; qty: number }>("stock_scan_receive", {
    productCode: product_code,
    locationCode: location_code,
    qty,
  });

export const stock_movements = (query: MovementsQuery) => call_command<MovementsReply>("stock_movements", { ...query });

// Warehouse synchronisation: the orders of the three marketplaces, then the push.
export const sync_allegro_orders = () => call_command<unknown>("sync_allegro_orders", { account: null });
export const sync_erli_orders = () => call_command<unknown>("sync_erli_orders", { account: null });
export const sync_inpost_merchant_orders = () => call_command<unknown>("sync_inpost_merchant_orders", { account: null });
export const stock_sync = () => call_command<{ pushed: number; errors: number; lastError?: string | null }>("stock_sync", {});

// The import from offers. Its failures quote the marketplace's answer in a
// plain sentence ("... chwilowo niedostępna"): they belong to the dialog,
// never to the account server's outage screen.
const OWN_TEXT = { own_failure_text: true } as const;
export const get_integrations = () => call_command<Integration[] | null>("get_integrations", {});
export const stock_import_candidates = () => call_command<ImportCandidate[] | null>("stock_import_candidates", {}, OWN_TEXT);
export const stock_import_allegro_offers = (account: string) =>
  call_command<ImportCandidate[] | null>("stock_import_allegro_offers", { account }, OWN_TEXT);
export const stock_import_erli_offers = (account: string) =>
  call_command<ImportCandidate[] | null>("stock_import_erli_offers", { account }, OWN_TEXT);
export const stock_import_inpost_merchant_offers = (account: string) =>
  call_command<ImportCandidate[] | null>("stock_import_inpost_merchant_offers", { account }, OWN_TEXT);
export const stock_import_offers = (items: Record<string, unknown>[]) =>
  call_command<{ created: number; mapped: number }>("stock_import_offers", { items }, OWN_TEXT);
