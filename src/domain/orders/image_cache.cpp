// domain/orders/image_cache.cpp
#include "domain/orders/image_cache.h"

#include <set>

#include "db/sql_text.h"
#include "db/statement.h"
#include "support/log.h"

namespace kx::orders {
namespace {

// Finds and stores pictures for order lines: one lookup reads the owner's local offers, the other
// reads earlier answers of the marketplace, which offer_image_cache_put writes. Both lookups build
// one placeholder per key, bind the owner first and then the rest in the order of the question
// marks, and return what they have so far when a step fails. The writer stamps an entry with the
// caller's now, and the fresh lookup subtracts this span from its own now, so both callers need
// the same clock.
constexpr auto kFreshness = std::chrono::seconds(86'400);

// The lookups run once per stored order with the offers of its lines: the
// statements for short lists are kept compiled (one per list length, so
// the cache stays small); longer lists are compiled each time.
constexpr std::size_t kCachedListLength = 8;

// The length passed is the number of keys, not of placeholders: 8 keys of the offers lookup still
// use the kept statement although it has 25 parameters.
SqlResult<Statement> prepare_for_list(sqlite3* connection, const std::string& sql, std::size_t length) {
  return length <= kCachedListLength ? Statement::prepare_cached(connection, sql) : Statement::prepare(connection, sql);
}

}  // namespace

std::map<std::string, std::string> offer_primary_images_lookup(sqlite3* connection, std::string_view owner,
                                                               std::span<const std::string> keys) {
  std::map<std::string, std::string> images;
  if (keys.empty()) return images;
  std::string list = sql_placeholders(keys.size());
  // The same list stands in the text three times, once for each column a key may match, so two
  // keys need 1 + 3 x 2 = 7 bound values.
  auto statement = prepare_for_list(connection,
                                    "SELECT external_offer_id, sku, ean, primary_image_url FROM offers WHERE "
                                    "owner = ? AND primary_image_url IS NOT NULL AND primary_image_url <> '' AND "
                                    "(external_offer_id IN (" +
                                        list + ") OR sku IN (" + list + ") OR ean IN (" + list + "))",
                                    keys.size());
  if (!statement) return images;
  int index = 1;
  if (!statement->bind_text(index++, owner)) return images;
  for (int round = 0; round < 3; ++round)
    for (const auto& key : keys)
      if (!statement->bind_text(index++, key)) return images;
  // The views point into the caller's keys, which outlive this call.
  std::set<std::string_view> wanted(keys.begin(), keys.end());
  while (true) {
    auto has_row = statement->step();
    if (!has_row || !*has_row) break;
    Row row = statement->row();
    auto image = row_get_string(row, 3);
    if (!image) continue;
    // A row is selected when one of its columns matches, but its other columns may hold values
    // nobody asked for. With the key "A1", a row with offer id "77" and SKU "A1" adds only "A1".
    // One row can also serve several keys.
    for (int column = 0; column < 3; ++column) {
      auto value = row_get_opt_string(row, column);
      if (!value || !*value || !wanted.contains(**value)) continue;
      images.emplace(**value, *image);  // the first row for a key wins
    }
  }
  return images;
}

std::map<std::string, std::optional<std::string>> offer_image_cache_get_fresh(sqlite3* connection,
                                                                              std::string_view owner,
                                                                              std::span<const std::string> offer_ids,
                                                                              WallTime now) {
  std::map<std::string, std::optional<std::string>> entries;
  if (offer_ids.empty()) return entries;
  auto statement = prepare_for_list(connection,
                                    "SELECT offer_id, image_url FROM offer_image_cache WHERE owner = ? AND "
                                    "fetched_at >= ? AND offer_id IN (" +
                                        sql_placeholders(offer_ids.size()) + ")",
                                    offer_ids.size());
  if (!statement) return entries;
  int index = 1;
  if (!statement->bind_text(index++, owner)) return entries;
  // The bound is written by the same formatter as fetched_at, which is what makes the comparison
  // as text valid. An entry exactly 86,400 s old is still returned.
  if (!statement->bind_text(index++, format_rfc3339_utc(now - kFreshness))) return entries;
  for (const auto& id : offer_ids)
    if (!statement->bind_text(index++, id)) return entries;
  while (true) {
    auto has_row = statement->step();
    if (!has_row || !*has_row) break;
    auto id = row_get_string(statement->row(), 0);
    auto image = row_get_opt_string(statement->row(), 1);
    // This skips a row whose columns could not be read; a NULL picture is read without error and
    // passes on as none.
    if (!id || !image) continue;
    // The empty text written by offer_image_cache_put becomes none again. The id still gets an
    // entry, which is how the caller tells "the marketplace had none" from "not known".
    if (*image && (*image)->empty()) image->reset();
    entries[std::move(*id)] = std::move(*image);
  }
  return entries;
}

void offer_image_cache_put(sqlite3* connection, std::string_view owner, std::string_view offer_id,
                           const std::optional<std::string>& image_url, WallTime now) {
  // A cache: a row not written only means the picture is fetched again next
  // time, so the failure is logged and the caller goes on.
  auto stored = db_execute(connection,
                           "INSERT OR REPLACE INTO offer_image_cache (owner, offer_id, image_url, fetched_at) VALUES "
                           "(?1, ?2, ?3, ?4)",
                           owner, offer_id, image_url.value_or(std::string()), format_rfc3339_utc(now));
  if (!stored) app_log("WARN", "order.images.cache", "offer picture not cached: " + stored.error().message);
}

}  // namespace kx::orders
