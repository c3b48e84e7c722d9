/*
 * Turns the rows of prepared statements into records, matching columns to members by position and
 * not by name, so each reader depends on the order of its query's SELECT list. Most readers pass a
 * column list to read_records, which gives db_read_rows a mapper; for each row map_record starts a
 * new record and read_into fills it from index 0 upwards. Readers that build JSON, return bare
 * values or need an extra step after the columns supply their own mapper. The offer readers finish
 * by passing their result and an event through db_result.
 */
#include "db/readers.h"

#include <filesystem>
#include <type_traits>

#include "db/values.h"

namespace kx {
namespace {

// Most readers are a list of columns, read in index order from 0, each into
// one member of the record. A column is given as one of:
//   &Record::member        read by the member's type with the kinds of
//                          db/row.h (std::string text, optional<string>
//                          optional text, int64 integer, double real, bool
//                          flag, and the optional forms);
//   empty_when_null(&...)  an optional text into a std::string member, "" when NULL;
//   a callable (row, index, record) -> SqlStatus, for the columns that are
//                          post-processed while mapping (rule 4 of readers.h).
// The first failing column ends the row with its failure, as rule 2 asks.

template <class Record>
struct EmptyWhenNull {
  // The wrapper gives the column a type of its own. A bare pointer to the same std::string member
  // would select the plain text read instead of the optional one.
  std::string Record::*member;
};
template <class Record>
EmptyWhenNull<Record> empty_when_null(std::string Record::*member) {
  return {member};
}

// The choice is made at compile time from the member's type, so changing a field's type in its
// record also changes how its column is read, with no edit in the reader.
template <class Value>
SqlResult<Value> read_as(const Row& row, int index) {
  if constexpr (std::is_same_v<Value, std::string>) {
    return row_get_string(row, index);
  } else if constexpr (std::is_same_v<Value, std::optional<std::string>>) {
    return row_get_opt_string(row, index);
  } else if constexpr (std::is_same_v<Value, std::int64_t>) {
    return row_get_i64(row, index);
  } else if constexpr (std::is_same_v<Value, std::optional<std::int64_t>>) {
    return row_get_opt_i64(row, index);
  } else if constexpr (std::is_same_v<Value, double>) {
    return row_get_f64(row, index);
  } else if constexpr (std::is_same_v<Value, std::optional<double>>) {
    return row_get_opt_f64(row, index);
  } else {
    // The condition depends on Value, so it fires only when this branch is instantiated. A member
    // of type int, for instance, stops the build here instead of being narrowed from a 64-bit
    // read.
    static_assert(std::is_same_v<Value, bool>, "read_as: no column kind for this member type");
    return row_get_bool(row, index);
  }
}

template <class Record, class Value>
SqlStatus read_column(const Row& row, int index, Record& record, Value Record::*member) {
  record.*member = TRY(read_as<Value>(row, index));
  return {};
}
// NULL and a stored empty text both end up as "", so callers of such a field can't tell them
// apart. A failed read still ends the row.
template <class Record>
SqlStatus read_column(const Row& row, int index, Record& record, EmptyWhenNull<Record> column) {
  record.*column.member = TRY(row_get_opt_string(row, index)).value_or(std::string());
  return {};
}
// The constraint admits only callables that take the row, the index and the record, so member
// pointers and EmptyWhenNull values go to the two overloads above.
template <class Record, class Read>
requires std::is_invocable_r_v<SqlStatus, Read, const Row&, int, Record&> SqlStatus read_column(const Row& row,
                                                                                                int index,
                                                                                                Record& record,
                                                                                                const Read& read) {
  return read(row, index, record);
}

// Columns 0, 1, ... of `row` into `record`, stopping at the first failure.
template <class Record, class... Columns>
SqlStatus read_into(const Row& row, Record& record, const Columns&... columns) {
  // The fold runs left to right, so the first column given reads index 0, the second index 1, and
  // so on. If the second of three fails, the first is already stored in the record and the third
  // is untouched, which is why map_record returns the failure and drops the partial record.
  int index = 0;
  SqlStatus status;
  // A fold over &&: a failed column leaves `status` failed and reads no more.
  static_cast<void>(((status = read_column(row, index++, record, columns), status.has_value()) && ...));
  return status;
}

// One row as a Record of `columns`.
template <class Record, class... Columns>
SqlResult<Record> map_record(const Row& row, const Columns&... columns) {
  Record record;
  TRY_STATUS(read_into(row, record, columns...));
  return record;
}

// Every row of `statement` as a Record of `columns`, under the rules of readers.h.
template <class Record, class... Columns>
SqlResult<std::vector<Record>> read_records(Statement& statement, const Columns&... columns) {
  // The mapper may borrow the columns by reference because db_read_rows hands back a finished
  // vector, so the lambda is not needed after this call.
  return db_read_rows(statement, [&](const Row& row) { return map_record<Record>(row, columns...); });
}

// An absent text becomes an explicit JSON null, so the key stays in the object instead of
// disappearing.
nlohmann::ordered_json json_text_or_null(const std::optional<std::string>& text) {
  return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json(nullptr);
}

// Splits at ',' and drops empty pieces; pieces are not trimmed.
std::vector<std::string> split_platforms(const std::optional<std::string>& text) {
  std::vector<std::string> pieces;
  if (!text) return pieces;
  size_t start = 0;
  // For "a,,b" the pieces start at 0, 2 and 3: "a" is kept, the empty one at 2 is skipped, and "b"
  // runs to the end because no comma is found. start then becomes 5, past the size of 4, and the
  // loop ends. An empty text makes one pass and yields nothing.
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
  // The overload taking an error code reports a missing or unreadable path as false instead of
  // throwing, so one stale path doesn't abort a whole listing. A directory also gives false.
  return std::filesystem::is_regular_file(std::filesystem::path(*path), error);
}

// The offer readers do their reading in SqlResult like the others and change to Result once, here,
// after the rows have been read.
template <class T>
Result<T> converted(SqlResult<T> result, std::string_view event) {
  return db_result(std::move(result), event);
}

}  // namespace

SqlResult<std::vector<DashboardBucketRow>> db_read_dashboard_buckets(Statement& statement) {
  using Bucket = DashboardBucketRow;
  // The query must select these nine columns in this order. Swapping two members of the same type
  // still compiles and puts the values in the wrong fields.
  return read_records<Bucket>(statement, &Bucket::day, &Bucket::marketplace, &Bucket::carrier, &Bucket::account_name,
                              &Bucket::account_display_name, &Bucket::currency, &Bucket::orders, &Bucket::units,
                              &Bucket::revenue);
}

SqlResult<std::vector<DashboardProductRow>> db_read_dashboard_product_rows(Statement& statement) {
  using Product = DashboardProductRow;
  return read_records<Product>(statement, &Product::sku, &Product::name, &Product::marketplace, &Product::account_name,
                               &Product::currency, &Product::units, &Product::revenue);
}

SqlResult<std::vector<OrderChannelFacetRow>> db_read_order_channel_facets(Statement& statement) {
  using Facet = OrderChannelFacetRow;
  return read_records<Facet>(statement, &Facet::marketplace, &Facet::account_name, &Facet::account_display_name,
                             &Facet::count);
}

SqlResult<std::vector<OrderCarrierFacetRow>> db_read_order_carrier_facets(Statement& statement) {
  using Facet = OrderCarrierFacetRow;
  return read_records<Facet>(statement, &Facet::carrier, &Facet::delivery_method_name, &Facet::count);
}

SqlResult<std::vector<std::int64_t>> db_collect_ids(Statement& statement) {
  // Looks at column 0 alone, so the id has to come first in the SELECT list.
  return db_read_rows(statement, [](const Row& row) { return row_get_i64(row, 0); });
}

SqlResult<std::vector<ShipmentPageRow>> db_read_shipment_page_rows(Statement& statement) {
  return db_read_rows(statement, db_map_shipment_page_row);
}

// Kept as a function of its own, so a single row and a whole page go through the same mapping.
SqlResult<ShipmentPageRow> db_map_shipment_page_row(const Row& row) {
  using Page = ShipmentPageRow;
  // The tracking column, index 4, may be NULL and then reads as an empty string; the other columns
  // follow the type of their member.
  return map_record<Page>(row, &Page::order_id, &Page::provider, &Page::external_shipment_id, &Page::marketplace,
                          empty_when_null(&Page::tracking), &Page::service, &Page::label_path, &Page::status,
                          &Page::external_status, &Page::created_at, &Page::carrier_key, &Page::stale);
}

SqlResult<std::vector<ShipmentCarrierFacetRow>> db_read_shipment_carrier_facets(Statement& statement) {
  using Facet = ShipmentCarrierFacetRow;
  // Rows without a carrier key come out under "". If the query returns both a NULL group and an
  // empty-text group, the result holds two entries with the same key.
  return read_records<Facet>(statement, empty_when_null(&Facet::carrier_key), &Facet::count);
}

SqlResult<std::vector<ShipmentChannelFacetRow>> db_read_shipment_channel_facets(Statement& statement) {
  using Facet = ShipmentChannelFacetRow;
  // A NULL display name becomes "" here, whereas db_read_order_channel_facets reads its display
  // name by the member's own type.
  return read_records<Facet>(statement, &Facet::marketplace, &Facet::account_name,
                             empty_when_null(&Facet::account_display_name), &Facet::count);
}

SqlResult<std::vector<AllegroTrackingCandidateRow>> db_read_allegro_tracking_candidates(Statement& statement) {
  using Candidate = AllegroTrackingCandidateRow;
  return read_records<Candidate>(statement, &Candidate::external_shipment_id, &Candidate::tracking_number,
                                 &Candidate::carrier, &Candidate::service);
}

SqlResult<std::vector<AllegroSyncAccountRow>> db_read_allegro_sync_accounts(Statement& statement) {
  using SyncAccount = AllegroSyncAccountRow;
  // The token is column 1. It passes through unprotect_stored_secret while the row is mapped, so
  // the record carries that call's result and not the stored text; a failed read returns before
  // the call.
  auto unprotected_token = [](const Row& row, int index, SyncAccount& record) -> SqlStatus {
    record.access_token = unprotect_stored_secret(TRY(row_get_string(row, index)));
    return {};
  };
  return read_records<SyncAccount>(statement, &SyncAccount::login, unprotected_token, &SyncAccount::expires_at,
                                   &SyncAccount::last_event_id);
}

SqlResult<std::vector<nlohmann::ordered_json>> db_read_allegro_accounts_json(Statement& statement) {
  return db_read_rows(statement, [](const Row& row) -> SqlResult<nlohmann::ordered_json> {
    // All six columns are read before the object is built, so a failing column returns its error
    // and no half-filled object.
    std::string integration_id = TRY(row_get_string(row, 0));
    std::string login = TRY(row_get_string(row, 1));
    auto first_name = TRY(row_get_opt_string(row, 2));
    auto last_name = TRY(row_get_opt_string(row, 3));
    auto email = TRY(row_get_opt_string(row, 4));
    std::string account_name = TRY(row_get_string(row, 5));
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    // ordered_json keeps insertion order, so the order of these assignments is the order of the
    // keys in the output. Column 0 is written under two keys, integrationId and allegroId.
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
  using Account = AllegroAccountRow;
  return read_records<Account>(statement, &Account::integration_id, &Account::login, &Account::first_name,
                               &Account::last_name, &Account::email, &Account::account_name);
}

Result<std::vector<OfferPlatformFacetRow>> db_read_offer_platform_facets(Statement& statement, std::string_view event) {
  using Facet = OfferPlatformFacetRow;
  return converted(read_records<Facet>(statement, &Facet::source_platform, &Facet::count), event);
}

Result<std::vector<OfferAccountFacetRow>> db_read_offer_account_facets(Statement& statement, std::string_view event) {
  using Facet = OfferAccountFacetRow;
  // An empty label leaves account_label at the value a new record starts with, so the consumer
  // sees it as not set by this row.
  auto label_unless_empty = [](const Row& row, int index, Facet& record) -> SqlStatus {
    std::string label = TRY(row_get_string(row, index));
    if (!label.empty()) record.account_label = std::move(label);
    return {};
  };
  // The platforms arrive as one comma-separated text in column 3: "a,b" becomes two entries, and
  // NULL becomes an empty list.
  auto split = [](const Row& row, int index, Facet& record) -> SqlStatus {
    record.platforms = split_platforms(TRY(row_get_opt_string(row, index)));
    return {};
  };
  return converted(read_records<Facet>(statement, &Facet::account_key, label_unless_empty, &Facet::count, split),
                   event);
}

Result<std::vector<OfferStockValueRow>> db_read_offer_stock_values(Statement& statement, std::string_view event) {
  using Value = OfferStockValueRow;
  return converted(read_records<Value>(statement, &Value::currency, &Value::value), event);
}

SqlResult<std::vector<ErliReturnOrderRow>> db_read_erli_return_orders(Statement& statement) {
  using ReturnOrder = ErliReturnOrderRow;
  // The amount is column 6 and is read as optional text, not as a number. Parsing happens here,
  // and a NULL reaches parse_optional_amount as an absent value.
  auto amount = [](const Row& row, int index, ReturnOrder& record) -> SqlStatus {
    record.total_to_pay = parse_optional_amount(TRY(row_get_opt_string(row, index)));
    return {};
  };
  return read_records<ReturnOrder>(statement, &ReturnOrder::id, &ReturnOrder::account_name,
                                   &ReturnOrder::external_order_id, &ReturnOrder::external_updated_at,
                                   &ReturnOrder::buyer_name, &ReturnOrder::buyer_email, amount, &ReturnOrder::currency,
                                   &ReturnOrder::carrier, &ReturnOrder::message_to_seller);
}

SqlResult<std::vector<ReturnRestockItemRow>> db_read_return_restock_items(Statement& statement) {
  using RestockItem = ReturnRestockItemRow;
  return read_records<RestockItem>(statement, &RestockItem::order_item_id, &RestockItem::sku, &RestockItem::name,
                                   &RestockItem::quantity);
}

SqlResult<std::vector<std::pair<std::string, std::string>>> db_read_text_pairs(Statement& statement) {
  using Pair = std::pair<std::string, std::string>;
  // std::pair works as a record because first and second are public data members; both columns are
  // read as required text, not optional.
  return read_records<Pair>(statement, &Pair::first, &Pair::second);
}

SqlResult<std::vector<std::string>> db_collect_text_rows(Statement& statement) {
  return db_read_rows(statement, [](const Row& row) { return row_get_string(row, 0); });
}

SqlResult<std::vector<PickupRow>> db_read_pickups(Statement& statement) {
  return db_read_rows(statement, [](const Row& row) -> SqlResult<PickupRow> {
    PickupRow record;
    // Column 8 is fetched on its own because the list below covers only 0 to 7. Being read first,
    // it also decides the error: a row that fails in both column 2 and column 8 reports column 8.
    auto shipment_ids = TRY(row_get_opt_string(row, 8));
    TRY_STATUS(read_into(row, record, &PickupRow::login, &PickupRow::pickup_id, &PickupRow::pickup_date,
                         &PickupRow::min_time, &PickupRow::max_time, &PickupRow::shipment_count, &PickupRow::created_at,
                         &PickupRow::provider));
    // When the parser returns no list, the pickup is kept with no ids instead of failing the read.
    // shipment_count comes from column 5 and is not recomputed from this list, so the two can
    // differ.
    record.shipment_ids = parse_optional_string_list(shipment_ids).value_or(std::vector<std::string>());
    return record;
  });
}

SqlResult<std::vector<PrintJobRow>> db_read_print_jobs(Statement& statement) {
  using Job = PrintJobRow;
  return db_read_rows(statement, [](const Row& row) -> SqlResult<PrintJobRow> {
    Job record;
    // These ten members follow the SELECT list of db_prepare_print_jobs_list, from id at 0 to
    // spool_path at 9.
    TRY_STATUS(read_into(row, record, &Job::id, &Job::created_at, &Job::kind, &Job::document, &Job::printer,
                         &Job::copies, &Job::engine, &Job::status, &Job::message, &Job::spool_path));
    // This checks the disk once for each row while the statement is being read, so long lists cost
    // that many lookups. The answer holds only for this moment: the file can be gone by the time a
    // reprint is asked for. A row without a path is not reprintable.
    record.reprintable = is_existing_regular_file(record.spool_path);
    return record;
  });
}

SqlResult<SellerProfileRow> db_map_seller_profile_row(const Row& row) {
  using Seller = SellerProfileRow;
  // There are 23 columns, indexes 0 to 22, with active at 17. Every query mapped through here, for
  // one profile or for a list, has to select them all in this order.
  return map_record<Seller>(row, &Seller::id, &Seller::display_name, &Seller::legal_name, &Seller::nip, &Seller::street,
                            &Seller::post_code, &Seller::city, &Seller::country, &Seller::email, &Seller::phone,
                            &Seller::bank_account, &Seller::bank_swift, &Seller::krs, &Seller::regon, &Seller::bdo,
                            &Seller::issue_place, &Seller::numbering_prefix, &Seller::active,
                            &Seller::ksef_connection_id, &Seller::ksef_environment, &Seller::ksef_connection_status,
                            &Seller::created_at, &Seller::updated_at);
}

SqlResult<std::vector<SellerProfileRow>> db_collect_seller_profiles(Statement& statement) {
  return db_read_rows(statement, db_map_seller_profile_row);
}

SqlResult<std::vector<InvoiceItemRow>> db_read_invoice_items(Statement& statement) {
  using Item = InvoiceItemRow;
  // The net, tax and gross amounts are taken as stored; nothing here recalculates or compares
  // them.
  return read_records<Item>(statement, &Item::id, &Item::position, &Item::name, &Item::sku, &Item::quantity,
                            &Item::unit, &Item::unit_net, &Item::tax_rate, &Item::net_amount, &Item::tax_amount,
                            &Item::gross_amount, &Item::ean, &Item::pkwiu, &Item::cn, &Item::pkob, &Item::gtu,
                            &Item::discount);
}

SqlResult<std::vector<LegacyOrderShipmentRefsRow>> db_read_legacy_order_shipment_refs(Statement& statement) {
  using OrderRefs = LegacyOrderShipmentRefsRow;
  // Both shipment columns are passed on as stored, without the list parsing that db_read_pickups
  // applies, so splitting them is left to the caller.
  return read_records<OrderRefs>(statement, &OrderRefs::id, &OrderRefs::owner, &OrderRefs::marketplace,
                                 &OrderRefs::shipment_ids, &OrderRefs::inpost_shipments);
}

SqlResult<std::vector<LegacyPickupRefsRow>> db_read_legacy_pickup_refs(Statement& statement) {
  using PickupRefs = LegacyPickupRefsRow;
  // shipment_ids is again left unparsed, and the provider travels with it so the caller knows
  // which one the ids belong to.
  return read_records<PickupRefs>(statement, &PickupRefs::id, &PickupRefs::provider, &PickupRefs::shipment_ids);
}

}  // namespace kx
