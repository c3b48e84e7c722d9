// stockcore/catalog/product_commands.cpp
#include "stockcore/catalog/product_commands.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "db/statement.h"
#include "stockcore/catalog/deduction.h"
#include "stockcore/catalog/ledger.h"
#include "stockcore/catalog/stock_texts.h"
#include "stockcore/placements/placements.h"
#include "support/json/reply_writer.h"
#include "support/time.h"
#include "support/unicode.h"
#include "support/utf8.h"

namespace kx::stockcore {
namespace {

// Placements and offers are each summed per product before they are joined. Joined directly, a
// product with 2 placements and 3 offers would give 6 rows and inflate both figures. SUM(qty > 0)
// counts the places that hold something, because a comparison yields 1 or 0 in SQLite. A product
// without placements or offers gets NULL from the left joins, turned into 0. ?2 true lifts the
// archive filter. The column order is the one write_list_row reads by index.
constexpr std::string_view kListProducts =
    "SELECT p.id, p.sku, p.ean, p.name, p.image_url, p.unit_value, p.currency, p.qty, p.min_qty, p.location, "
    "p.archived_at IS NOT NULL, COALESCE(pl.placed, 0), COALESCE(pl.places, 0), COALESCE(lo.offers, 0) "
    "FROM stock_products p "
    "LEFT JOIN (SELECT product_id, SUM(qty) AS placed, SUM(qty > 0) AS places FROM stock_product_locations "
    "WHERE owner = ?1 GROUP BY product_id) pl ON pl.product_id = p.id "
    "LEFT JOIN (SELECT product_id, COUNT(*) AS offers FROM stock_product_offers WHERE owner = ?1 "
    "GROUP BY product_id) lo ON lo.product_id = p.id "
    "WHERE p.owner = ?1 AND (?2 OR p.archived_at IS NULL) ORDER BY p.name";

// Low and out exclude each other: with a threshold of 5, quantities 1 to 5 are low, 6 is not, and
// 0 or less is out instead. A threshold of 0 switches the warning off.
bool is_low(std::int64_t effective, std::int64_t qty) { return effective > 0 && qty > 0 && qty <= effective; }

// The list's columns read in place: texts as views of the statement's row,
// by the rules of the typed reads (db/row.h): a text column holds valid
// UTF-8 (NULL only where optional), an integer column an INTEGER.
struct ListColumns {
  // Borrowed from the row. The views handed out by text() point into this statement's memory and
  // end with its next step or reset, so they must be written out before the loop moves on.
  sqlite3_stmt* raw;

  bool text(int index, std::optional<std::string_view>& out, bool nullable) const {
    // The type is read before the text, as fetching the text may convert the value and make the
    // type meaningless afterwards.
    const int type = sqlite3_column_type(raw, index);
    if (type == SQLITE_NULL && nullable) {
      out.reset();
      return true;
    }
    // A number or blob is refused rather than converted, and so is a NULL in a column that may not
    // hold one.
    if (type != SQLITE_TEXT) return false;
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(raw, index));
    std::string_view view(bytes ? bytes : "", bytes ? static_cast<std::size_t>(sqlite3_column_bytes(raw, index)) : 0);
    // SQLite does not check the encoding of stored text, and the reply is JSON, which has to be
    // valid UTF-8.
    if (!is_valid_utf8(view)) return false;
    out = view;
    return true;
  }
  bool integer(int index, std::int64_t& out) const {
    // A real or a numeric text is refused here, where sqlite3_column_int64 alone would quietly
    // convert it, to 0 for a text that is no number.
    if (sqlite3_column_type(raw, index) != SQLITE_INTEGER) return false;
    out = sqlite3_column_int64(raw, index);
    return true;
  }
};

// The row's members, keys written with their quotes and ":" beforehand.
void entry_text(json::ReplyWriter& out, std::string_view quoted_key, std::string_view value) {
  out.written_key(quoted_key);
  out.string(value);
}
void entry_opt_text(json::ReplyWriter& out, std::string_view quoted_key, const std::optional<std::string_view>& value) {
  out.written_key(quoted_key);
  // The key is written in either case, so the client finds the same set of keys in each row and
  // reads a missing value as null.
  if (value) {
    out.string(*value);
  } else {
    out.null();
  }
}
void entry_integer(json::ReplyWriter& out, std::string_view quoted_key, std::int64_t value) {
  out.written_key(quoted_key);
  out.integer(value);
}
void entry_flag(json::ReplyWriter& out, std::string_view quoted_key, bool value) {
  out.written_key(quoted_key);
  out.boolean(value);
}

// One list row written into `out`; false, with nothing written, when a
// column cannot be read.
bool write_list_row(const Row& row, std::int64_t low_threshold, json::ReplyWriter& out) {
  const ListColumns columns{row.raw()};
  // The indexes below run from 0 to 13 and follow the select list of kListProducts. A column added
  // or moved there has to be changed here too, together with this count.
  if (row.column_count() < 14) return false;
  std::optional<std::string_view> sku, ean, name, image, unit_value, currency, location;
  std::int64_t id = 0, qty = 0, min_qty = 0, archived = 0, placed = 0, places = 0, offers = 0;
  // The whole row is read into locals before the object is opened. The writer appends straight to
  // the reply, so a failure found halfway through would leave a broken object in the array.
  if (!columns.integer(0, id) || !columns.text(1, sku, false) || !columns.text(2, ean, true) ||
      !columns.text(3, name, false) || !columns.text(4, image, true) || !columns.text(5, unit_value, true) ||
      !columns.text(6, currency, false) || !columns.integer(7, qty) || !columns.integer(8, min_qty) ||
      !columns.text(9, location, true) || !columns.integer(10, archived) || !columns.integer(11, placed) ||
      !columns.integer(12, places) || !columns.integer(13, offers))
    return false;
  // The client gets both the stored threshold and the one in force; only the latter decides the
  // low flag.
  std::int64_t effective = stock_effective_min_qty(min_qty, low_threshold);
  out.begin_object();
  entry_integer(out, "\"id\":", id);
  entry_text(out, "\"sku\":", *sku);
  entry_opt_text(out, "\"ean\":", ean);
  entry_text(out, "\"name\":", *name);
  entry_opt_text(out, "\"imageUrl\":", image);
  entry_opt_text(out, "\"unitValue\":", unit_value);
  entry_text(out, "\"currency\":", *currency);
  entry_integer(out, "\"qty\":", qty);
  entry_integer(out, "\"minQty\":", min_qty);
  entry_integer(out, "\"effectiveMinQty\":", effective);
  entry_opt_text(out, "\"location\":", location);
  entry_flag(out, "\"archived\":", archived != 0);
  entry_integer(out, "\"placedQty\":", placed);
  // Never below zero: with 3 in stock and 5 placed the answer is 0, and negative stock also leaves
  // nothing to place.
  entry_integer(out, "\"unplacedQty\":", std::max<std::int64_t>(qty - placed, 0));
  entry_integer(out, "\"placeCount\":", places);
  entry_integer(out, "\"offerCount\":", offers);
  entry_flag(out, "\"low\":", is_low(effective, qty));
  // Negative stock, from orders shipped without cover, counts as out as well.
  entry_flag(out, "\"out\":", qty <= 0);
  out.end_object();
  return true;
}

// Keeps a missing value visible as JSON null, distinct from an empty text.
nlohmann::json opt_json(const std::optional<std::string>& text) {
  return text ? nlohmann::json(*text) : nlohmann::json(nullptr);
}
nlohmann::json opt_json(const std::optional<std::int64_t>& value) {
  return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

// A sum that never fails the card: 0 when it cannot be read.
template <class... Args>
std::int64_t sum_or_zero(sqlite3* connection, std::string_view sql, const Args&... values) {
  // The figures read through this are additions to the card, so a failed query shows 0 and the
  // rest of the product is still returned. History and channels are stricter and fail the card.
  return db_query_i64(connection, sql, values...).value_or(0);
}

std::string allegro_offer_url(std::string_view site, std::string_view offer_id) {
  // Trailing slashes are removed first, so a site given with or without one yields a single slash
  // before "oferta".
  std::string base(site);
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base + "/oferta/" + std::string(offer_id);
}

// Gives the newest journal rows first, by id and not by created_at, so that rows written with the
// same stamp still keep their order of writing.
StepResult<nlohmann::json> card_history(sqlite3* connection, std::string_view owner, std::int64_t id) {
  auto statement = Statement::prepare(connection,
                                      "SELECT delta, reason, note, ref_id, created_at FROM stock_history "
                                      "WHERE owner = ?1 AND product_id = ?2 ORDER BY id DESC LIMIT 40");
  if (!statement) return step_fail("prepare history: " + statement.error().message);
  if (auto bound = statement->bind_all(owner, id); !bound) return step_fail("query history: " + bound.error().message);
  nlohmann::json history = nlohmann::json::array();
  while (true) {
    auto has_row = statement->step();
    // A failed step discards the rows read so far, so the card never shows a truncated history as
    // if it were complete.
    if (!has_row) return step_fail("query history: " + has_row.error().message);
    if (!*has_row) return history;
    Row row = statement->row();
    auto delta = row_get_i64(row, 0);
    auto reason = row_get_string(row, 1);
    auto note = row_get_opt_string(row, 2);
    auto ref = row_get_opt_string(row, 3);
    auto created = row_get_string(row, 4);
    // An unreadable row is skipped, not fatal. The limit of 40 was already applied by the query,
    // so a skipped row makes the list shorter and is not replaced by an older one.
    if (!delta || !reason || !note || !ref || !created) continue;
    history.push_back({{"delta", *delta},
                       {"reason", *reason},
                       {"note", opt_json(*note)},
                       {"refId", opt_json(*ref)},
                       {"createdAt", *created}});
  }
}

// Gives one entry for each readable link of the product. The offer is joined through a subquery
// with LIMIT 1 and the sales figures are scalar subqueries, so neither several matching offers nor
// several order lines can repeat a link. Where there is no local offer, title, status and price
// are null, while quantity and time fall back to the values kept on the link itself.
StepResult<nlohmann::json> card_channels(sqlite3* connection, std::string_view owner, std::int64_t id,
                                         const ProductCardContext& card) {
  // The local offer of a link: same platform and offer id and, unless the
  // link's account is "", the same account (a NULL account finds none).
  auto statement = Statement::prepare(
      connection,
      "SELECT l.marketplace, COALESCE(l.account, ''), l.offer_id, f.title, f.status, f.price_amount, f.currency, "
      "COALESCE(f.available_quantity, l.channel_qty), COALESCE(f.updated_at, l.channel_synced_at), "
      "(SELECT COALESCE(SUM(i.quantity), 0) FROM order_items i JOIN orders o ON o.id = i.order_db_id "
      " WHERE o.owner = ?1 AND o.marketplace = l.marketplace AND i.external_offer_id = l.offer_id "
      " AND i.bought_at >= ?3), "
      "(SELECT i.product_url FROM order_items i JOIN orders o ON o.id = i.order_db_id "
      " WHERE o.owner = ?1 AND o.marketplace = l.marketplace AND i.external_offer_id = l.offer_id "
      " AND i.product_url IS NOT NULL AND i.product_url <> '' ORDER BY i.bought_at DESC LIMIT 1) "
      "FROM stock_product_offers l "
      "LEFT JOIN offers f ON f.id = (SELECT x.id FROM offers x WHERE x.owner = l.owner "
      " AND x.source_platform = l.marketplace AND x.external_offer_id = l.offer_id "
      " AND (l.account = '' OR x.account_name = l.account) LIMIT 1) "
      "WHERE l.owner = ?1 AND l.product_id = ?2 ORDER BY l.marketplace, l.offer_id");
  if (!statement) return step_fail("prepare channels: " + statement.error().message);
  // card.since starts the window of the sold count. The product address is searched without that
  // limit, so an offer last sold long ago can still have one.
  if (auto bound = statement->bind_all(owner, id, card.since); !bound)
    return step_fail("query channels: " + bound.error().message);
  nlohmann::json channels = nlohmann::json::array();
  while (true) {
    auto has_row = statement->step();
    if (!has_row) return step_fail("query channels: " + has_row.error().message);
    if (!*has_row) return channels;
    Row row = statement->row();
    auto marketplace = row_get_string(row, 0);
    auto account = row_get_string(row, 1);
    auto offer_id = row_get_string(row, 2);
    auto title = row_get_opt_string(row, 3);
    auto status = row_get_opt_string(row, 4);
    auto price = row_get_opt_f64(row, 5);
    auto currency = row_get_opt_string(row, 6);
    auto channel_qty = row_get_opt_i64(row, 7);
    auto synced = row_get_opt_string(row, 8);
    auto sold = row_get_i64(row, 9);
    auto product_url = row_get_opt_string(row, 10);
    // These tests look for failed reads, not for NULL: an optional column holding NULL passes and
    // is written as null below. A row with a wrongly typed column is left out and the others stay.
    if (!marketplace || !account || !offer_id || !title || !status || !price || !currency || !channel_qty || !synced ||
        !sold || !product_url)
      continue;
    // An Allegro address can be built from the offer id alone. For other marketplaces it comes
    // from the latest order line that carries one, so an offer never sold has no link.
    nlohmann::json url = *marketplace == "allegro" ? nlohmann::json(allegro_offer_url(card.allegro_site_url, *offer_id))
                                                   : opt_json(*product_url);
    // JSON has no form for an infinite number or NaN, so such a price is sent as null, like a
    // missing one.
    nlohmann::json price_json = (*price && std::isfinite(**price)) ? nlohmann::json(**price) : nlohmann::json(nullptr);
    channels.push_back({{"marketplace", *marketplace},
                        {"account", *account},
                        {"offerId", *offer_id},
                        {"title", opt_json(*title)},
                        {"status", opt_json(*status)},
                        {"price", price_json},
                        {"currency", opt_json(*currency)},
                        {"channelQty", opt_json(*channel_qty)},
                        {"syncedAt", opt_json(*synced)},
                        {"sold30", *sold},
                        {"url", url}});
  }
}

// The view points into the caller's string, so the input has to outlive the statement it is bound
// to.
std::optional<std::string_view> opt_view(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return std::string_view(*text);
}

}  // namespace

// Turns the stored threshold into the one in force. With a global threshold of 5, a stored -1
// gives 0 (no warning), 0 gives 5, 8 gives 8, and 250000 is held to 100000. The global value is
// passed on as it is, without that cap.
std::int64_t stock_effective_min_qty(std::int64_t min_qty, std::int64_t low_threshold) {
  if (min_qty < 0) return 0;
  if (min_qty == 0) return low_threshold;
  return std::min<std::int64_t>(min_qty, 100000);
}

// Builds the reply as text row by row, without a JSON tree in between. It only reads: the listing
// command takes shipped orders off beforehand, or the quantities would still include goods already
// sent.
StepResult<std::string> stock_product_list_json(sqlite3* connection, std::string_view owner, bool include_archived,
                                                std::int64_t low_threshold) {
  auto statement = Statement::prepare_cached(connection, kListProducts);
  if (!statement) return step_fail("prepare products: " + statement.error().message);
  if (auto bound = statement->bind_all(owner, include_archived); !bound)
    return step_fail("query products: " + bound.error().message);
  // Nothing of this text reaches the caller until the end; each failure below returns an error in
  // place of a partial array.
  json::ReplyWriter out(1 << 16);
  out.begin_array();
  while (true) {
    auto has_row = statement->step();
    if (!has_row) return step_fail("query products: " + has_row.error().message);
    if (!*has_row) break;
    // A row that cannot be read is left out: its columns are checked before
    // anything of it is written.
    write_list_row(statement->row(), low_threshold, out);
  }
  out.end_array();
  return out.take();
}

// Collects the card in steps: the product row first, then its history, the summed figures, the
// placements and the channels. The row decides whether there is a card at all, and its SKU, EAN
// and quantity feed the later steps. Archived products are shown too, since the query filters only
// by id and owner.
StepResult<std::string> stock_product_card_json(sqlite3* connection, std::string_view owner, std::int64_t id,
                                                std::int64_t low_threshold, const ProductCardContext& card) {
  constexpr std::string_view kPrefix = "nie znaleziono produktu: ";
  auto statement = Statement::prepare(
      connection,
      "SELECT id, sku, ean, name, image_url, unit_value, currency, qty, min_qty, location, archived_at, created_at, "
      "last_pushed_qty FROM stock_products WHERE id = ?1 AND owner = ?2");
  if (!statement) return step_fail(std::string(kPrefix) + statement.error().message);
  if (auto bound = statement->bind_all(id, owner); !bound)
    return step_fail(std::string(kPrefix) + bound.error().message);
  auto has_row = statement->step();
  if (!has_row) return step_fail(std::string(kPrefix) + has_row.error().message);
  // A product of another owner ends here as well, and looks the same as one that does not exist.
  if (!*has_row) return step_fail(std::string(kPrefix) + "Query returned no rows");
  Row row = statement->row();
  auto product_id = row_get_i64(row, 0);
  auto sku = row_get_string(row, 1);
  auto ean = row_get_opt_string(row, 2);
  auto name = row_get_string(row, 3);
  auto image = row_get_opt_string(row, 4);
  auto unit_value = row_get_opt_string(row, 5);
  auto currency = row_get_string(row, 6);
  auto qty = row_get_i64(row, 7);
  auto min_qty = row_get_i64(row, 8);
  auto location = row_get_opt_string(row, 9);
  auto archived_at = row_get_opt_string(row, 10);
  auto created_at = row_get_string(row, 11);
  auto last_pushed = row_get_opt_i64(row, 12);
  // Reports the first column that failed, in column order, and so guarantees that every value
  // dereferenced below is present. The pointers refer to the results above, which outlive the
  // loop. A column added to the query needs its own entry here.
  for (const SqliteError* error :
       {product_id ? nullptr : &product_id.error(), sku ? nullptr : &sku.error(), ean ? nullptr : &ean.error(),
        name ? nullptr : &name.error(), image ? nullptr : &image.error(), unit_value ? nullptr : &unit_value.error(),
        currency ? nullptr : &currency.error(), qty ? nullptr : &qty.error(), min_qty ? nullptr : &min_qty.error(),
        location ? nullptr : &location.error(), archived_at ? nullptr : &archived_at.error(),
        created_at ? nullptr : &created_at.error(), last_pushed ? nullptr : &last_pushed.error()})
    if (error) return step_fail(std::string(kPrefix) + error->message);
  // An absent EAN becomes an empty text, which the reservation query recognises and leaves out of
  // the matching.
  std::string ean_text = ean->value_or("");
  nlohmann::json product = {{"id", *product_id},
                            {"sku", *sku},
                            {"ean", opt_json(*ean)},
                            {"name", *name},
                            {"imageUrl", opt_json(*image)},
                            {"unitValue", opt_json(*unit_value)},
                            {"currency", *currency},
                            {"qty", *qty},
                            {"minQty", *min_qty},
                            {"location", opt_json(*location)},
                            {"archived", archived_at->has_value()},
                            {"createdAt", *created_at},
                            {"lastPushedQty", opt_json(*last_pushed)}};
  statement->reset();  // done with before the next reads
  auto history = card_history(connection, owner, id);
  if (!history) return step_fail(std::move(history).error());

  // Sales are journalled as negative changes, so the sum is negated: entries of -3 and -2 give 5
  // sold. The window begins at card.since, whatever length the caller chose.
  std::int64_t sold30 = -sum_or_zero(connection,
                                     "SELECT COALESCE(SUM(delta), 0) FROM stock_history WHERE owner = ?1 "
                                     "AND product_id = ?2 AND reason = 'sale' AND created_at >= ?3",
                                     owner, id, card.since);
  // Counts goods that came in through a receipt, an import or a return. Counts and manual
  // adjustments are corrections and stay out of the sum.
  std::int64_t received30 =
      sum_or_zero(connection,
                  "SELECT COALESCE(SUM(delta), 0) FROM stock_history WHERE owner = ?1 AND product_id = ?2 "
                  "AND reason IN ('receipt', 'import', 'return') AND created_at >= ?3",
                  owner, id, card.since);
  // Adds up goods promised to confirmed orders but not yet taken off the stock. Orders that are
  // stamped, shipped by either status or canceled are excluded, so no unit is subtracted both by
  // the deduction and here. COALESCE matters: a NULL status would make NOT IN yield NULL and drop
  // the order. A line matches by link, SKU or EAN and counts once even when several of them fit.
  // The ?4 test stops a missing EAN from matching lines with an empty offer id.
  std::int64_t reserved = sum_or_zero(
      connection,
      "SELECT COALESCE(SUM(i.quantity), 0) FROM order_items i JOIN orders o ON o.id = i.order_db_id "
      "WHERE o.owner = ?1 AND o.stock_deducted_at IS NULL AND o.canonical_status = 'CONFIRMED' "
      "AND COALESCE(o.canonical_fulfillment_status, '') NOT IN ('SHIPPED', 'DELIVERED', 'CANCELED') "
      "AND COALESCE(o.local_status, '') <> 'SHIPPED' "
      "AND (EXISTS (SELECT 1 FROM stock_product_offers l WHERE l.owner = o.owner AND l.marketplace = o.marketplace "
      "AND l.offer_id = i.external_offer_id AND l.product_id = ?2) "
      "OR i.external_offer_id = ?3 OR (?4 <> '' AND i.external_offer_id = ?4))",
      owner, id, *sku, ean_text);
  std::int64_t placed = stock_placed_qty(connection, owner, id);
  nlohmann::json placements = stock_placements_json(connection, owner, id);
  auto channels = card_channels(connection, owner, id, card);
  if (!channels) return step_fail(std::move(channels).error());

  std::int64_t effective = stock_effective_min_qty(*min_qty, low_threshold);
  product["history"] = std::move(*history);
  product["placements"] = std::move(placements);
  product["placedQty"] = placed;
  product["unplacedQty"] = std::max<std::int64_t>(*qty - placed, 0);
  product["reserved"] = reserved;
  // Not held at zero: 4 in stock with 6 reserved gives -2, which shows how many units are short.
  product["available"] = *qty - reserved;
  product["sold30"] = sold30;
  product["received30"] = received30;
  product["effectiveMinQty"] = effective;
  product["lowThreshold"] = low_threshold;
  product["low"] = is_low(effective, *qty);
  product["out"] = *qty <= 0;
  product["channels"] = std::move(*channels);
  json::ReplyWriter out(2048);
  out.value(product);
  return out.take();
}

// Looks at the input alone and needs no connection, so it can run before the database is touched.
// It returns the first refusal it meets, required fields before lengths and the quantity last.
StockStatus stock_upsert_product_check(const UpsertProductInput& input) {
  // Trimmed just for this test, so a field of blanks counts as missing.
  if (utf8_trim(input.sku).empty()) return stock_refuse(StockRefusalKind::SkuRequired);
  if (utf8_trim(input.name).empty()) return stock_refuse(StockRefusalKind::NameRequired);
  // Measured as sent: a text over its bound is refused, never cut.
  if (auto checked = stock_text_check("SKU", input.sku, kStockCodeBytes); !checked) return checked;
  if (auto checked = stock_text_check("Nazwa", input.name, kStockNameBytes); !checked) return checked;
  if (auto checked = stock_text_check("EAN", input.ean, kStockCodeBytes); !checked) return checked;
  if (auto checked = stock_text_check("Zdjęcie", input.image_url, kStockUrlBytes); !checked) return checked;
  if (auto checked = stock_text_check("Wartość jednostkowa", input.unit_value, kStockShortBytes); !checked)
    return checked;
  // The initial quantity matters only for a new product. An edit ignores it, so a value out of
  // range is no reason to refuse one.
  if (input.initial_qty && !input.id)
    if (auto checked = stock_qty_check(*input.initial_qty); !checked) return stock_refuse(checked.error());
  return {};
}

// Creates a product, or edits it when an id is given. An edit is a single update that leaves
// quantity, currency and location alone, because stock changes go through the journal. Creating
// takes more steps in a fixed order: deduct shipped orders, insert, journal, place, stamp the
// orders, commit.
StockResult<std::int64_t> stock_upsert_product(sqlite3* connection, std::string_view owner,
                                               const UpsertProductInput& input, WallTime now) {
  if (auto checked = stock_upsert_product_check(input); !checked) return std::unexpected(std::move(checked).error());
  // The trimmed forms are what is stored, so a later exact match on the SKU is not defeated by
  // blanks around it.
  std::string sku(utf8_trim(input.sku));
  std::string name(utf8_trim(input.name));
  // A missing threshold is written as 0, which means the owner's global one; this holds for an
  // edit too.
  std::int64_t min_qty = input.min_qty.value_or(0);
  // Separates the one database error the user can correct, a SKU already in use, from the others,
  // which are reported with their text. It refers to the local sku, so it has to stay below it.
  auto failure = [&](const SqliteError& error) -> std::unexpected<StockFailure> {
    if (error.is_unique_violation()) return stock_refuse(StockRefusal::sku_taken(sku));
    return std::unexpected(StockFailure(StepError::failed("Zapis produktu: " + error.message)));
  };
  if (input.id) {
    // Every listed column is overwritten: an EAN, image or unit value absent from the input clears
    // the stored one, so the caller sends the complete product.
    auto updated = db_execute(connection,
                              "UPDATE stock_products SET sku = ?3, ean = ?4, name = ?5, image_url = ?6, "
                              "unit_value = ?7, min_qty = ?8 WHERE id = ?1 AND owner = ?2",
                              *input.id, owner, sku, opt_view(input.ean), name, opt_view(input.image_url),
                              opt_view(input.unit_value), min_qty);
    if (!updated) return failure(updated.error());
    return *input.id;
  }
  // Orders shipped before this product existed are stamped below without
  // being deducted from it; the other products take their share first.
  stock_deduct_shipped_orders(connection, owner, now);
  std::int64_t initial = input.initial_qty.value_or(0);
  // The product, its initial journal row, its placement and the stamp land
  // together: a product whose initial stock cannot be journalled is not made.
  auto transaction = Transaction::begin(connection);
  // The deduction above has to be finished by now, since it takes each order in a transaction of
  // its own. From here on each failure returns before the commit.
  if (!transaction) return failure(transaction.error());
  // RETURNING hands back the new id from the insert itself, which the journal row and the
  // placement below need.
  auto statement = Statement::prepare(connection,
                                      "INSERT INTO stock_products (owner, sku, ean, name, image_url, unit_value, "
                                      "currency, qty, min_qty, created_at) "
                                      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, 'PLN', ?7, ?8, ?9) RETURNING id");
  if (!statement) return failure(statement.error());
  if (auto bound = statement->bind_all(owner, sku, opt_view(input.ean), name, opt_view(input.image_url),
                                       opt_view(input.unit_value), initial, min_qty, format_rfc3339_utc(now));
      !bound)
    return failure(bound.error());
  auto has_row = statement->step();
  if (!has_row) return failure(has_row.error());
  if (!*has_row) return step_fail(std::string("Zapis produktu: no row"));
  auto id = row_get_i64(statement->row(), 0);
  if (!id) return failure(id.error());
  // The insert was stepped only as far as its returned row and is still active. SQLite refuses to
  // commit while a writing statement is in progress, so it is ended here; the id has already been
  // copied.
  statement->reset();
  // A start of zero leaves no journal row, as nothing changed. A negative start is allowed within
  // the bounds and is journalled like a positive one.
  if (initial != 0)
    if (auto journal = stock_history_insert(connection, owner, *id, initial, kReasonCount,
                                            std::string_view("stan początkowy"), std::nullopt, now);
        !journal)
      return step_fail(std::string(kHistoryWriteFailure) + journal.error().text);
  // Only goods that exist can lie somewhere, so zero or negative stock gets no placement.
  if (input.location && initial > 0) {
    // A blank place, or one for which no target code is found, does not stop the creation: the
    // product is made and its whole quantity shows as unplaced. A failed write of the placement,
    // by contrast, undoes the product.
    std::string_view place = utf8_trim(*input.location);
    if (!place.empty())
      if (auto code = stock_placement_target_code(connection, owner, place))
        if (auto added = stock_placement_add(connection, owner, *id, *code, initial, now); !added)
          return failure(added.error());
  }
  // Without this stamp the next run would lower the quantity just counted. If 10 units are on the
  // shelf after an order for 2 has left, the stock must stay 10 and not become 8. Being in the
  // same transaction, the stamp is not kept when the product is not.
  if (auto marked = stock_mark_shipped_orders_deducted(connection, owner, now); !marked) return failure(marked.error());
  if (auto committed = transaction->commit(); !committed) return failure(committed.error());
  return *id;
}

// Archiving hides the product from the normal list and from matching by SKU or EAN, while its row,
// journal and links remain, so it can be restored.
StepStatus stock_archive_product(sqlite3* connection, std::string_view owner, std::int64_t id, bool archived,
                                 WallTime now) {
  // Left empty for a restore, which writes NULL and makes the product active again. Archiving a
  // product twice replaces the earlier time with the new one.
  std::optional<std::string> stamp;
  if (archived) stamp = format_rfc3339_utc(now);
  auto updated = db_execute(connection, "UPDATE stock_products SET archived_at = ?3 WHERE id = ?1 AND owner = ?2", id,
                            owner, stamp);
  if (!updated) return step_fail("archiwizacja: " + updated.error().message);
  return {};
}

}  // namespace kx::stockcore
