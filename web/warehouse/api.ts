// The commands of the warehouse view (camelCase keys, optional values as
// null). Stock commands fail with plain texts that are shown as they come.
import { call, type MovementsQuery, type ProductInput } from "../state/records";
export type {
  StockProductRow,
  StockSettings,
  StockPlacement,
  StockHistoryRow,
  StockChannel,
  StockCard,
  QtyChangeReply,
  ImportCandidate,
  BulkReceiveReply,
  MovementsQuery,
  MovementRow,
  MovementsReply,
  ProductInput,
} from "../state/records";

// The storage plan as `stock_location_map` sends it (shared with the map editor).
export type { LocationMap, MapNode } from "./map/map_model";

export const stock_list_products = (include_archived: boolean) => call("stock_list_products", { includeArchived: include_archived });
export const stock_get_settings = () => call("stock_get_settings", {});
export const stock_set_settings = (low_threshold: number) => call("stock_set_settings", { lowThreshold: low_threshold });
export const stock_upsert_product = (input: ProductInput) => call("stock_upsert_product", { ...input });
export const stock_import_candidates_count = () => call("stock_import_candidates_count", {});

export const stock_get_product = (id: number) => call("stock_get_product", { id });
export const stock_location_map = () => call("stock_location_map", {});
export const stock_adjust_qty = (id: number, delta: number, reason: string, note: string | null, location: string | null) =>
  call("stock_adjust_qty", { id, delta, reason, note, location });
export const stock_set_qty = (id: number, qty: number) => call("stock_set_qty", { id, qty, note: null });
export const stock_archive_product = (id: number, archived: boolean) => call("stock_archive_product", { id, archived });
export const stock_set_placement = (product_id: number, code: string, qty: number) =>
  call("stock_set_placement", { productId: product_id, code, qty });
export const stock_move_placement = (product_id: number, from_code: string, to_code: string, qty: number) =>
  call("stock_move_placement", { productId: product_id, fromCode: from_code, toCode: to_code, qty });

export const stock_bulk_receive = (items: { sku: string; qty: number; location: string | null }[]) => call("stock_bulk_receive", { items });
export const stock_scan_receive = (product_code: string, location_code: string, qty: number) =>
  call("stock_scan_receive", {
    productCode: product_code,
    locationCode: location_code,
    qty,
  });

export const stock_movements = (query: MovementsQuery) => call("stock_movements", { ...query });

export { get_integrations } from "../state/commands";

// Warehouse synchronisation: the orders of the three marketplaces, then the push.
export const sync_allegro_orders = () => call("sync_allegro_orders", { account: null });
export const sync_erli_orders = () => call("sync_erli_orders", { account: null });
export const sync_inpost_merchant_orders = () => call("sync_inpost_merchant_orders", { account: null });
export const stock_sync = () => call("stock_sync", {});

// The import from offers. Its failures quote the marketplace's answer in a
// plain sentence ("... chwilowo niedostępna"): they belong to the dialog,
// never to the account server's outage screen.
const OWN_TEXT = { own_failure_text: true } as const;
export const stock_import_candidates = () => call("stock_import_candidates", {}, OWN_TEXT);
export const stock_import_allegro_offers = (account: string) => call("stock_import_allegro_offers", { account }, OWN_TEXT);
export const stock_import_erli_offers = (account: string) => call("stock_import_erli_offers", { account }, OWN_TEXT);
export const stock_import_inpost_merchant_offers = (account: string) => call("stock_import_inpost_merchant_offers", { account }, OWN_TEXT);
export const stock_import_offers = (items: Record<string, unknown>[]) => call("stock_import_offers", { items }, OWN_TEXT);
