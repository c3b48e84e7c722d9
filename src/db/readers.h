// db/readers.h
//
// The shared row readers. A caller prepares its own SELECT, binds it while it
// holds the Database lock and hands the statement to a reader, which maps
// each row to a record in row order. Rules common to every reader:
//   1. a row is mapped as it is stepped; its columns are read with the kinds
//      of db/row.h in the order the reader lists them;
//   2. the first failure (a step, or any column of any row) ends the read:
//      no further row is stepped, the records collected are dropped and the
//      failure is the result; the statement is reset either way;
//   3. no row gives an empty list, never a failure;
//   4. post-processing while mapping (an unprotected secret, a JSON list, a
//      split list, a parsed amount, a file check) never fails.
// Readers neither prepare, bind nor lock. Callers turn a failure into an
// AppError of kind Database under their own event key (db_result); the three
// offer-list readers do that themselves with the key they are given.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/statement.h"

namespace kx {

// Steps `statement` to the end, mapping each row with `map` (Row ->
// SqlResult<Record>), under the rules above.
template <class Map>
auto db_read_rows(Statement& statement, Map map)
    -> SqlResult<std::vector<typename std::invoke_result_t<Map, const Row&>::value_type>> {
  using Record = typename std::invoke_result_t<Map, const Row&>::value_type;
  std::vector<Record> records;
  for (;;) {
    auto has_row = statement.step();  // resets the statement on failure
    if (!has_row) return sql_fail(std::move(has_row).error());
    if (!*has_row) break;
    auto record = map(statement.row());
    if (!record) {
      statement.reset();
      return sql_fail(std::move(record).error());
    }
    records.push_back(std::move(*record));
  }
  statement.reset();
  return records;
}

struct DashboardBucketRow {
  std::string day, marketplace, carrier, account_name, account_display_name, currency;
  std::int64_t orders = 0;
  std::int64_t units = 0;
  double revenue = 0;
};
struct DashboardProductRow {
  std::string sku, name, marketplace, account_name, currency;
  std::int64_t units = 0;
  double revenue = 0;
};
struct OrderChannelFacetRow {
  std::string marketplace, account_name, account_display_name;
  std::int64_t count = 0;
};
struct OrderCarrierFacetRow {
  std::string carrier;
  std::optional<std::string> delivery_method_name;
  std::int64_t count = 0;
};
struct ShipmentPageRow {
  std::int64_t order_id = 0;
  std::string provider, external_shipment_id, marketplace;
  std::string tracking;  // "" when absent
  std::optional<std::string> service, label_path;
  std::string status;
  std::optional<std::string> external_status, created_at, carrier_key;
  bool stale = false;
};
struct ShipmentCarrierFacetRow {
  std::string carrier_key;  // "" when absent
  std::int64_t count = 0;
};
struct ShipmentChannelFacetRow {
  std::string marketplace, account_name;
  std::string account_display_name;  // "" when absent
  std::int64_t count = 0;
};
struct AllegroTrackingCandidateRow {
  std::string external_shipment_id, tracking_number;
  std::optional<std::string> carrier, service;
};
struct AllegroSyncAccountRow {
  std::string login;
  std::string access_token;  // unprotected; "" when it does not open
  std::int64_t expires_at = 0;
  std::optional<std::string> last_event_id;
};
struct AllegroAccountRow {
  std::string integration_id, login;
  std::optional<std::string> first_name, last_name, email;
  std::string account_name;  // the display name, else the login
};
struct OfferPlatformFacetRow {
  std::string source_platform;
  std::int64_t count = 0;
};
struct OfferAccountFacetRow {
  std::string account_key;
  std::optional<std::string> account_label;  // absent when empty
  std::int64_t count = 0;
  std::vector<std::string> platforms;
};
struct OfferStockValueRow {
  std::string currency;
  double value = 0;
};
struct ErliReturnOrderRow {
  std::int64_t id = 0;
  std::string account_name, external_order_id;
  std::optional<std::string> external_updated_at;
  std::string buyer_name;
  std::optional<std::string> buyer_email;
  std::optional<double> total_to_pay;
  std::optional<std::string> currency, carrier, message_to_seller;
};
struct ReturnRestockItemRow {
  std::optional<std::string> order_item_id, sku;
  std::string name;
  std::int64_t quantity = 0;
};
struct PickupRow {
  std::string login;
  std::optional<std::string> pickup_id, pickup_date, min_time, max_time;
  std::optional<std::int64_t> shipment_count;
  std::optional<std::string> created_at;
  std::string provider;
  std::vector<std::string> shipment_ids;
};
struct PrintJobRow {
  std::int64_t id = 0;
  std::string created_at, kind, document;
  std::optional<std::string> printer;
  std::int64_t copies = 0;
  std::optional<std::string> engine;
  std::string status;
  std::optional<std::string> message, spool_path;
  bool reprintable = false;  // spool_path names an existing regular file
};
struct SellerProfileRow {
  std::string id, display_name, legal_name, nip, street, post_code, city, country;
  std::optional<std::string> email, phone, bank_account, bank_swift, krs, regon, bdo, issue_place;
  std::string numbering_prefix;
  bool active = false;
  std::optional<std::string> ksef_connection_id;
  std::string ksef_environment, ksef_connection_status, created_at, updated_at;
};
struct InvoiceItemRow {
  std::int64_t id = 0;
  std::int64_t position = 0;
  std::string name;
  std::optional<std::string> sku;
  double quantity = 0;
  std::string unit;
  double unit_net = 0;
  std::string tax_rate;
  double net_amount = 0, tax_amount = 0, gross_amount = 0;
  std::optional<std::string> ean, pkwiu, cn, pkob, gtu;
  std::optional<double> discount;
};
struct LegacyOrderShipmentRefsRow {
  std::int64_t id = 0;
  std::string owner, marketplace;
  std::optional<std::string> shipment_ids, inpost_shipments;
};
struct LegacyPickupRefsRow {
  std::int64_t id = 0;
  std::string provider;
  std::optional<std::string> shipment_ids;
};

// Columns: day, marketplace, carrier, account_name, account_display_name,
// currency t; orders, units i; revenue r.
[[nodiscard]] SqlResult<std::vector<DashboardBucketRow>> db_read_dashboard_buckets(Statement& statement);
// sku, name, marketplace, account_name, currency t; units i; revenue r.
[[nodiscard]] SqlResult<std::vector<DashboardProductRow>> db_read_dashboard_product_rows(Statement& statement);
// marketplace, account_name, account_display_name t; count i.
[[nodiscard]] SqlResult<std::vector<OrderChannelFacetRow>> db_read_order_channel_facets(Statement& statement);
// carrier t; delivery_method_name t?; count i.
[[nodiscard]] SqlResult<std::vector<OrderCarrierFacetRow>> db_read_order_carrier_facets(Statement& statement);
// Column 0 i.
[[nodiscard]] SqlResult<std::vector<std::int64_t>> db_collect_ids(Statement& statement);
// order_id i; provider, external_shipment_id, marketplace t; tracking,
// service, label_path t?; status t; external_status, created_at, carrier_key t?; stale f.
// The map of one row reads columns 0-11 only, so that a page may select more
// columns after them and read those itself.
[[nodiscard]] SqlResult<ShipmentPageRow> db_map_shipment_page_row(const Row& row);
[[nodiscard]] SqlResult<std::vector<ShipmentPageRow>> db_read_shipment_page_rows(Statement& statement);
// carrier_key t?; count i.
[[nodiscard]] SqlResult<std::vector<ShipmentCarrierFacetRow>> db_read_shipment_carrier_facets(Statement& statement);
// marketplace, account_name t; account_display_name t?; count i.
[[nodiscard]] SqlResult<std::vector<ShipmentChannelFacetRow>> db_read_shipment_channel_facets(Statement& statement);
// external_shipment_id, tracking_number t; carrier, service t?.
[[nodiscard]] SqlResult<std::vector<AllegroTrackingCandidateRow>> db_read_allegro_tracking_candidates(
    Statement& statement);
// login, access_token t; expires_at i; last_event_id t?.
[[nodiscard]] SqlResult<std::vector<AllegroSyncAccountRow>> db_read_allegro_sync_accounts(Statement& statement);
// integration_id, login t; first_name, last_name, email t?; display name t.
// One object per row: integrationId, allegroId, login, firstName, lastName,
// email (absent as null), accountName.
[[nodiscard]] SqlResult<std::vector<nlohmann::ordered_json>> db_read_allegro_accounts_json(Statement& statement);
// The same columns as records.
[[nodiscard]] SqlResult<std::vector<AllegroAccountRow>> db_read_allegro_accounts(Statement& statement);
// source_platform t; count i. Fails as AppError under `event`.
[[nodiscard]] Result<std::vector<OfferPlatformFacetRow>> db_read_offer_platform_facets(Statement& statement,
                                                                                       std::string_view event);
// account_key, account_label t; count i; platforms t? (comma-joined).
[[nodiscard]] Result<std::vector<OfferAccountFacetRow>> db_read_offer_account_facets(Statement& statement,
                                                                                     std::string_view event);
// currency t; value r.
[[nodiscard]] Result<std::vector<OfferStockValueRow>> db_read_offer_stock_values(Statement& statement,
                                                                                 std::string_view event);
// id i; account_name, external_order_id t; external_updated_at t?; buyer name t;
// buyer_email, total_to_pay, currency, carrier, message_to_seller t?.
[[nodiscard]] SqlResult<std::vector<ErliReturnOrderRow>> db_read_erli_return_orders(Statement& statement);
// order_item_id, sku t?; name t; quantity i.
[[nodiscard]] SqlResult<std::vector<ReturnRestockItemRow>> db_read_return_restock_items(Statement& statement);
// Two text columns.
[[nodiscard]] SqlResult<std::vector<std::pair<std::string, std::string>>> db_read_text_pairs(Statement& statement);
// Column 0 t.
[[nodiscard]] SqlResult<std::vector<std::string>> db_collect_text_rows(Statement& statement);
// login t; pickup_id, pickup_date, min_time, max_time t?; shipment_count i?;
// created_at t?; provider t; shipment_ids t? (column 8, read first).
[[nodiscard]] SqlResult<std::vector<PickupRow>> db_read_pickups(Statement& statement);
// id i; created_at, kind, document t; printer t?; copies i; engine t?;
// status t; message, spool_path t?.
[[nodiscard]] SqlResult<std::vector<PrintJobRow>> db_read_print_jobs(Statement& statement);
// The 23 columns of invoice_seller_profiles in table order (see SellerProfileRow).
[[nodiscard]] SqlResult<SellerProfileRow> db_map_seller_profile_row(const Row& row);
[[nodiscard]] SqlResult<std::vector<SellerProfileRow>> db_collect_seller_profiles(Statement& statement);
// id, position i; name t; sku t?; quantity r; unit t; unit_net r; tax_rate t;
// net_amount, tax_amount, gross_amount r; ean, pkwiu, cn, pkob, gtu t?; discount r?.
[[nodiscard]] SqlResult<std::vector<InvoiceItemRow>> db_read_invoice_items(Statement& statement);
// id i; owner, marketplace t; shipment_ids, inpost_shipments t?.
[[nodiscard]] SqlResult<std::vector<LegacyOrderShipmentRefsRow>> db_read_legacy_order_shipment_refs(
    Statement& statement);
// id i; provider t; shipment_ids t?.
[[nodiscard]] SqlResult<std::vector<LegacyPickupRefsRow>> db_read_legacy_pickup_refs(Statement& statement);

}  // namespace kx
