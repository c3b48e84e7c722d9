#include "db/readers.h"

#include <filesystem>

#include "db/values.h"

namespace kx {
namespace {

// Column reads by kind, for the mapping lambdas below (each returns from the
// lambda with the failure).
#define KX_T(index) TRY(row_get_string(row, index))
#define KX_OT(index) TRY(row_get_opt_string(row, index))
#define KX_I(index) TRY(row_get_i64(row, index))
#define KX_OI(index) TRY(row_get_opt_i64(row, index))
#define KX_R(index) TRY(row_get_f64(row, index))
#define KX_OR(index) TRY(row_get_opt_f64(row, index))
#define KX_F(index) TRY(row_get_bool(row, index))

nlohmann::ordered_json json_text_or_null(const std::optional<std::string>& text) {
  return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json(nullptr);
}

// Splits at ',' and drops empty pieces; pieces are not trimmed.
std::vector<std::string> split_platforms(const std::optional<std::string>& text) {
  std::vector<std::string> pieces;
  if (!text) return pieces;
  size_t start = 0;
  while (start <= text->size()) {
    size_t comma = text->find(',', start);
    if (comma == std::string::npos) comma = text->size();
    if (comma > start) pieces.push_back(text->substr(start, comma - start));
    start = comma + 1;
  }
  return pieces;
}

bool is_existing_regular_file(const std::optional<std::string>& path) {
  if (!path) return false;
  std::error_code error;
  return std::filesystem::is_regular_file(std::filesystem::path(*path), error);
}

template <class T>
Result<T> converted(SqlResult<T> result, std::string_view event) {
  return db_result(std::move(result), event);
}

}  // namespace

SqlResult<std::vector<DashboardBucketRow>> db_read_dashboard_buckets(Statement& statement) {
  return db_read_rows(statement, [](const Row& row) -> SqlResult<DashboardBucketRow> {
    DashboardBucketRow r;
    r.day = KX_T(0);
    r.marketplace = KX_T(1);
    r.carrier = KX_T(2);
    r.account_name = KX_T(3);
    r.account_display_name = KX_T(4);
    r.currency = KX_T(5);
    r.orders = KX_I(6);
    r.units = KX_I(7);
    r.revenue = KX_R(8);
    return r;
  });
}

SqlResult<std::vector<DashboardProductRow>> db_read_dashboard_product_rows(Statement& statement) {
  return db_read_rows(statement, [](const Row& row) -> SqlResult<DashboardProductRow> {
    DashboardProductRow r;
    r.sku = KX_T(0);
    r.name = KX_T(1);
    r.marketplace = KX_T(2);
    r.account_name = KX_T(3);
    r.currency = KX_T(4);
    r.units = KX_I(5);
    r.revenue = KX_R(6);
    return r;
  });
}

SqlResult<std::vector<OrderChannelFacetRow>> db_read_order_channel_facets(Statement& statement) {
  return db_read_rows(statement, [](const Row& row) -> SqlResult<OrderChannelFacetRow> {
    OrderChannelFacetRow r;
    r.marketplace = KX_T(0);
    r.account_name = KX_T(1);
    r.account_display_name = KX_T(2);
    r.count = KX_I(3);
    return r;
  });
}

SqlResult<std::vector<OrderCarrierFacetRow>> db_read_order_carrier_facets(Statement& statement) {
  return db_read_rows(statement, [](const Row& row) -> SqlResult<OrderCarrierFacetRow> {
    OrderCarrierFacetRow r;
    r.carrier = KX_T(0);
    r.delivery_method_name = KX_OT(1);
    r.count = KX_I(2);
    return r;
  });
}

SqlResult<std::vector<std::int64_t>> db_collect_ids(Statement& statement) {
  return db_read_rows(statement, [](const Row& row) -> SqlResult<std::int64_t> { return KX_I(0); });
}

SqlResult<std::vector<ShipmentPageRow>> db_read_shipment_page_rows(Statement& statement) {
  return db_read_rows(statement, [](const Row& row) -> SqlResult<ShipmentPageRow> {
    ShipmentPageRow r;
    r.order_id = KX_I(0);
    r.provider = KX_T(1);
    r.external_shipment_id = KX_T(2);
    r.marketplace = KX_T(3);
    r.tracking = KX_OT(4).value_or(std::string());
    r.service = KX_OT(5);
    r.label_path = KX_OT(6);
    r.status = KX_T(7);
    r.external_status = KX_OT(8);
    r.created_at = KX_OT(9);
    r.carrier_key = KX_OT(10);
    r.stale = KX_F(11);
    return r;
  });
}

SqlResult<std::vector<ShipmentCarrierFacetRow>> db_read_shipment_carrier_facets(Statement& statement) {
  return db_read_rows(statement, [](const Row& row) -> SqlResult<ShipmentCarrierFacetRow> {
    ShipmentCarrierFacetRow r;
    r.carrier_key = KX_OT(0).value_or(std::string());
    r.count = KX_I(1);
    return r;
  });
}

SqlResult<std::vector<ShipmentChannelFacetRow>> db_read_shipment_channel_facets(Statement& statement) {
  return db_read_rows(statement, [](const Row& row) -> SqlResult<ShipmentChannelFacetRow> {
    ShipmentChannelFacetRow r;
    r.marketplace = KX_T(0);
    r.account_name = KX_T(1);
    r.account_display_name = KX_OT(2).value_or(std::string());
    r.count = KX_I(3);
    return r;
  });
}

SqlResult<std::vector<AllegroTrackingCandidateRow>> db_read_allegro_tracking_candidates(Statement& statement) {
  return db_read_rows(statement, [](const Row& row) -> SqlResult<AllegroTrackingCandidateRow> {
    AllegroTrackingCandidateRow r;
    r.external_shipment_id = KX_T(0);
    r.tracking_number = KX_T(1);
    r.carrier = KX_OT(2);
    r.service = KX_OT(3);
    return r;
  });
}

SqlResult<std::vector<AllegroSyncAccountRow>> db_read_allegro_sync_accounts(Statement& statement) {
  return db_read_rows(statement, [](const Row& row) -> SqlResult<AllegroSyncAccountRow> {
    AllegroSyncAccountRow r;
    r.login = KX_T(0);
    r.access_token = unprotect_stored_secret(KX_T(1));
    r.expires_at = KX_I(2);
    r.last_event_id = KX_OT(3);
    return r;
  });
}

SqlResult<std::vector<nlohmann::ordered_json>> db_read_allegro_accounts_json(Statement& statement) {
  return db_read_rows(statement, [](const Row& row) -> SqlResult<nlohmann::ordered_json> {
    std::string integration_id = KX_T(0);
    std::string login = KX_T(1);
    auto first_name = KX_OT(2);
    auto last_name = KX_OT(3);
    auto email = KX_OT(4);
    std::string account_name = KX_T(5);
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    object["integrationId"] = integration_id;
    object["allegroId"] = integration_id;
    object["login"] = login;
    object["firstName"] = json_text_or_null(first_name);
    object["lastName"] = json_text_or_null(last_name);
    object["email"] = json_text_or_null(email);
    object["accountName"] = account_name;
    return object;
  });
}

SqlResult<std::vector<AllegroAccountRow>> db_read_allegro_accounts(Statement& statement) {
  return db_read_rows(statement, [](const Row& row) -> SqlResult<AllegroAccountRow> {
    AllegroAccountRow r;
    r.integration_id = KX_T(0);
    r.login = KX_T(1);
    r.first_name = KX_OT(2);
    r.last_name = KX_OT(3);
    r.email = KX_OT(4);
    r.account_name = KX_T(5);
    return r;
  });
}

Result<std::vector<OfferPlatformFacetRow>> db_read_offer_platform_facets(Statement& statement,
                                                                         std::string_view event) {
  return converted(db_read_rows(statement,
                                [](const Row& row) -> SqlResult<OfferPlatformFacetRow> {
                                  OfferPlatformFacetRow r;
                                  r.source_platform = KX_T(0);
                                  r.count = KX_I(1);
                                  return r;
                                }),
                   event);
}

Result<std::vector<OfferAccountFacetRow>> db_read_offer_account_facets(Statement& statement, std::string_view event) {
  return converted(db_read_rows(statement,
                                [](const Row& row) -> SqlResult<OfferAccountFacetRow> {
                                  OfferAccountFacetRow r;
                                  r.account_key = KX_T(0);
                                  std::string label = KX_T(1);
                                  if (!label.empty()) r.account_label = std::move(label);
                                  r.count = KX_I(2);
                                  r.platforms = split_platforms(KX_OT(3));
                                  return r;
                                }),
                   event);
}

Result<std::vector<OfferStockValueRow>> db_read_offer_stock_values(Statement& statement, std::string_view event) {
  return converted(db_read_rows(statement,
                                [](const Row& row) -> SqlResult<OfferStockValueRow> {
                                  OfferStockValueRow r;
                                  r.currency = KX_T(0);
                                  r.value = KX_R(1);
                                  return r;
                                }),
                   event);
}

SqlResult<std::vector<ErliReturnOrderRow>> db_read_erli_return_orders(Statement& statement) {
  return db_read_rows(statement, [](const Row& row) -> SqlResult<ErliReturnOrderRow> {
    ErliReturnOrderRow r;
    r.id = KX_I(0);
    r.account_name = KX_T(1);
    r.external_order_id = KX_T(2);
    r.external_updated_at = KX_OT(3);
    r.buyer_name = KX_T(4);
    r.buyer_email = KX_OT(5);
    r.total_to_pay = parse_optional_amount(KX_OT(6));
    r.currency = KX_OT(7);
    r.carrier = KX_OT(8);
    r.message_to_seller = KX_OT(9);
    return r;
  });
}

SqlResult<std::vector<ReturnRestockItemRow>> db_read_return_restock_items(Statement& statement) {
  return db_read_rows(statement, [](const Row& row) -> SqlResult<ReturnRestockItemRow> {
    ReturnRestockItemRow r;
    r.order_item_id = KX_OT(0);
    r.sku = KX_OT(1);
    r.name = KX_T(2);
    r.quantity = KX_I(3);
    return r;
  });
}

SqlResult<std::vector<std::pair<std::string, std::string>>> db_read_text_pairs(Statement& statement) {
  return db_read_rows(statement, [](const Row& row) -> SqlResult<std::pair<std::string, std::string>> {
    std::string first = KX_T(0);
    std::string second = KX_T(1);
    return std::pair(std::move(first), std::move(second));
  });
}

SqlResult<std::vector<std::string>> db_collect_text_rows(Statement& statement) {
  return db_read_rows(statement, [](const Row& row) -> SqlResult<std::string> { return KX_T(0); });
}

SqlResult<std::vector<PickupRow>> db_read_pickups(Statement& statement) {
  return db_read_rows(statement, [](const Row& row) -> SqlResult<PickupRow> {
    PickupRow r;
    auto shipment_ids = KX_OT(8);
    r.login = KX_T(0);
    r.pickup_id = KX_OT(1);
    r.pickup_date = KX_OT(2);
    r.min_time = KX_OT(3);
    r.max_time = KX_OT(4);
    r.shipment_count = KX_OI(5);
    r.created_at = KX_OT(6);
    r.provider = KX_T(7);
    r.shipment_ids = parse_optional_string_list(shipment_ids).value_or(std::vector<std::string>());
    return r;
  });
}

SqlResult<std::vector<PrintJobRow>> db_read_print_jobs(Statement& statement) {
  return db_read_rows(statement, [](const Row& row) -> SqlResult<PrintJobRow> {
    PrintJobRow r;
    r.id = KX_I(0);
    r.created_at = KX_T(1);
    r.kind = KX_T(2);
    r.document = KX_T(3);
    r.printer = KX_OT(4);
    r.copies = KX_I(5);
    r.engine = KX_OT(6);
    r.status = KX_T(7);
    r.message = KX_OT(8);
    r.spool_path = KX_OT(9);
    r.reprintable = is_existing_regular_file(r.spool_path);
    return r;
  });
}

SqlResult<SellerProfileRow> db_map_seller_profile_row(const Row& row) {
  SellerProfileRow r;
  r.id = KX_T(0);
  r.display_name = KX_T(1);
  r.legal_name = KX_T(2);
  r.nip = KX_T(3);
  r.street = KX_T(4);
  r.post_code = KX_T(5);
  r.city = KX_T(6);
  r.country = KX_T(7);
  r.email = KX_OT(8);
  r.phone = KX_OT(9);
  r.bank_account = KX_OT(10);
  r.bank_swift = KX_OT(11);
  r.krs = KX_OT(12);
  r.regon = KX_OT(13);
  r.bdo = KX_OT(14);
  r.issue_place = KX_OT(15);
  r.numbering_prefix = KX_T(16);
  r.active = KX_F(17);
  r.ksef_connection_id = KX_OT(18);
  r.ksef_environment = KX_T(19);
  r.ksef_connection_status = KX_T(20);
  r.created_at = KX_T(21);
  r.updated_at = KX_T(22);
  return r;
}

SqlResult<std::vector<SellerProfileRow>> db_collect_seller_profiles(Statement& statement) {
  return db_read_rows(statement, [](const Row& row) { return db_map_seller_profile_row(row); });
}

SqlResult<std::vector<InvoiceItemRow>> db_read_invoice_items(Statement& statement) {
  return db_read_rows(statement, [](const Row& row) -> SqlResult<InvoiceItemRow> {
    InvoiceItemRow r;
    r.id = KX_I(0);
    r.position = KX_I(1);
    r.name = KX_T(2);
    r.sku = KX_OT(3);
    r.quantity = KX_R(4);
    r.unit = KX_T(5);
    r.unit_net = KX_R(6);
    r.tax_rate = KX_T(7);
    r.net_amount = KX_R(8);
    r.tax_amount = KX_R(9);
    r.gross_amount = KX_R(10);
    r.ean = KX_OT(11);
    r.pkwiu = KX_OT(12);
    r.cn = KX_OT(13);
    r.pkob = KX_OT(14);
    r.gtu = KX_OT(15);
    r.discount = KX_OR(16);
    return r;
  });
}

SqlResult<std::vector<LegacyOrderShipmentRefsRow>> db_read_legacy_order_shipment_refs(Statement& statement) {
  return db_read_rows(statement, [](const Row& row) -> SqlResult<LegacyOrderShipmentRefsRow> {
    LegacyOrderShipmentRefsRow r;
    r.id = KX_I(0);
    r.owner = KX_T(1);
    r.marketplace = KX_T(2);
    r.shipment_ids = KX_OT(3);
    r.inpost_shipments = KX_OT(4);
    return r;
  });
}

SqlResult<std::vector<LegacyPickupRefsRow>> db_read_legacy_pickup_refs(Statement& statement) {
  return db_read_rows(statement, [](const Row& row) -> SqlResult<LegacyPickupRefsRow> {
    LegacyPickupRefsRow r;
    r.id = KX_I(0);
    r.provider = KX_T(1);
    r.shipment_ids = KX_OT(2);
    return r;
  });
}

}  // namespace kx
