// The product catalogue commands through the router: the list with its
// derived values, the card, creating and editing, archiving; the pending
// deduction that the reading commands and a new product run first.
#include "stockcore/catalog/product_commands.h"

#include "stockcore/catalog/catalog_fixture.h"

namespace kx::stockcore {
namespace {

using testing::Json;
using testing::kOtherOwner;
using testing::kOwner;

class ProductCommands : public testing::StockFixture {
 protected:
  // Each call goes through the router and first takes shipped orders off the stock, so listing can
  // change quantities.
  Json listed(bool include_archived = false) {
    return call_json("stock_list_products", {{"includeArchived", include_archived}});
  }
  // An unknown SKU gives a null value, so a comparison on one of its fields fails instead of
  // reading a wrong row.
  Json row_of(const Json& list, const std::string& sku) {
    for (const Json& row : list)
      if (row["sku"] == sku) return row;
    return Json();
  }
};

// A minimum of 0 means the product has none of its own and takes the owner's threshold, 5 by
// default. Other values are held between 0 and 100000.
TEST_F(ProductCommands, ListsProductsWithTheirThresholdsAndPlacements) {
  std::int64_t never = product("A-NEVER", 0);
  // A negative minimum becomes an effective 0. With no stock the product is then out but not low,
  // so the two flags never stand together here.
  sql("UPDATE stock_products SET min_qty = -1 WHERE id = " + std::to_string(never));
  // The threshold itself counts as low: 5 against 5 is low, 6 is not.
  product("B-LOW", 5);
  product("C-FINE", 6);
  std::int64_t placed = product("D-PLACED", 10, std::string("590"));
  place(placed, "A-1", 7);
  // The places now hold 7 + 5 = 12 pieces although the stock is 10. The reply shows the 12 and
  // gives 0 for unplaced, not -2.
  place(placed, "B-1", 5);
  link(placed, "allegro", "111");
  link(placed, "erli", "e-1", std::nullopt);
  std::int64_t own = product("E-OWN", 9);
  // A minimum above the ceiling is cut to 100000 in the reply.
  sql("UPDATE stock_products SET min_qty = 250000 WHERE id = " + std::to_string(own));
  product("F-ARCH", 1, std::nullopt, kOwner, true);
  product("G-OTHER", 1, std::nullopt, kOtherOwner);
  Json list = listed();
  // Seven products exist; the archived one and the other owner's are left out. Asking for archived
  // ones brings back only the former, which makes six.
  ASSERT_EQ(list.size(), 5u);
  EXPECT_EQ(list[0]["sku"], "A-NEVER");  // ordered by name
  Json row = row_of(list, "A-NEVER");
  EXPECT_EQ(row["out"], true);
  EXPECT_EQ(row["low"], false);
  EXPECT_EQ(row["effectiveMinQty"], 0);
  EXPECT_EQ(row_of(list, "B-LOW")["low"], true);
  EXPECT_EQ(row_of(list, "B-LOW")["effectiveMinQty"], 5);
  EXPECT_EQ(row_of(list, "C-FINE")["low"], false);
  EXPECT_EQ(row_of(list, "E-OWN")["effectiveMinQty"], 100000);
  EXPECT_EQ(row_of(list, "D-PLACED"),
            Json::parse(R"({"id":)" + std::to_string(placed) +
                        R"(,"sku":"D-PLACED","ean":"590","name":"Produkt D-PLACED","imageUrl":null,"unitValue":null,
                        "currency":"PLN","qty":10,"minQty":0,"effectiveMinQty":5,"location":null,"archived":false,
                        "placedQty":12,"unplacedQty":0,"placeCount":2,"offerCount":2,"low":false,"out":false})"));
  EXPECT_EQ(listed(true).size(), 6u);
  EXPECT_EQ(row_of(listed(true), "F-ARCH")["archived"], true);
}

// A row whose column cannot be read is left out whole; the rows around it
// stay as they are and the reply stays valid JSON.
TEST_F(ProductCommands, TheListLeavesOutRowsThatCannotBeRead) {
  // SQLite accepts all of these values: CAST keeps the bytes of a blob without checking them, and
  // a column's declared type does not stop a value of another type. The reader therefore has to
  // check every column itself.
  const char* breaks[] = {
      "name = CAST(X'50C328' AS TEXT)",  // not UTF-8
      "ean = CAST(X'FF' AS TEXT)",       // not UTF-8 in an optional text
      "qty = 'many'",                    // a text in an integer column
      "min_qty = 2.5",                   // a real in an integer column
      "unit_value = X'3132'",            // a blob where a text belongs
  };
  for (const char* change : breaks) {
    SCOPED_TRACE(change);
    // Each turn starts from an empty table, so the count of two below speaks only of this turn's
    // broken row.
    sql("DELETE FROM stock_products");
    product("A-FIRST", 3);
    std::int64_t broken = product("B-BROKEN", 4, std::string("590"));
    product("C-LAST", 5);
    sql(std::string("UPDATE stock_products SET ") + change + " WHERE id = " + std::to_string(broken));
    Json list = listed();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]["sku"], "A-FIRST");
    EXPECT_EQ(list[1]["sku"], "C-LAST");
    EXPECT_EQ(list[1]["qty"], 5);
  }
}

// The same quantity of 5 is low under the default threshold. With the threshold at 4 it is above
// it, and the product, having no minimum of its own, follows.
TEST_F(ProductCommands, TheListFollowsTheOwnersThreshold) {
  product("B-LOW", 5);
  call_json("stock_set_settings", {{"lowThreshold", 4}});
  EXPECT_EQ(listed()[0]["low"], false);
  EXPECT_EQ(listed()[0]["effectiveMinQty"], 4);
}

// Shipped lines leave the stock for good, 10 - 3 = 7. Lines of a confirmed order are only held
// back, so 7 - 2 = 5 remain available.
TEST_F(ProductCommands, ReadingCommandsDeductShippedOrdersFirst) {
  std::int64_t mug = product("KUBEK", 10);
  std::int64_t shipped = order("Z-1");
  line(shipped, "KUBEK", 3);
  std::int64_t confirmed = order("Z-2", "UNFULFILLED");
  line(confirmed, "KUBEK", 2);
  EXPECT_EQ(listed()[0]["qty"], 7);
  Json card = call_json("stock_get_product", {{"id", mug}});
  // The card runs the deduction again after the list did. It must still show 7, as an order may be
  // taken off only once.
  EXPECT_EQ(card["qty"], 7);
  EXPECT_EQ(card["reserved"], 2);  // confirmed, not shipped: reserved, not taken off
  EXPECT_EQ(card["available"], 5);
  EXPECT_EQ(qty_of(mug), 7);
}

// The card also works for an archived product. It joins the product row with its journal, its
// placements and its marketplace links, and each link is completed from the offers table when a
// matching offer exists.
TEST_F(ProductCommands, TheCardOfAProduct) {
  std::int64_t mug = product("KUBEK", 10, std::string("590"));
  sql("UPDATE stock_products SET archived_at = '2026-01-05T00:00:00+00:00', last_pushed_qty = 8 WHERE id = " +
      std::to_string(mug));
  location("A-1", "bin", 10);
  place(mug, "A-1", 4);
  // The links are added in the opposite order to the one the card replies, so the channel order
  // cannot come from insertion. This link has no row in the offers table.
  link(mug, "erli", "E-9", std::string("sklep"));
  link(mug, "allegro", "111", std::string("sklep"));
  sql("INSERT INTO offers (owner, source_platform, account_name, external_offer_id, title, sku, status, "
      "price_amount, currency, available_quantity, tax_rate, condition_code, created_at, updated_at) VALUES "
      "('owner-a', 'allegro', 'sklep', '111', 'Kubek biały', 'KUBEK', 'ACTIVE', 19.99, 'PLN', 6, '23', 'NEW', "
      "'2026-01-01', '2026-02-02T00:00:00+00:00')");
  // Two sales on the journal: one inside the last 30 days, one before.
  sql("INSERT INTO stock_history (owner, product_id, delta, reason, note, ref_id, created_at) VALUES "
      "('owner-a', " +
      std::to_string(mug) +
      ", -2, 'sale', NULL, 'Z-1', '2000-01-01T00:00:00+00:00'), "
      "('owner-a', " +
      std::to_string(mug) +
      ", 5, 'receipt', 'dostawa', NULL, '2999-01-01T00:00:00+00:00'), "
      "('owner-a', " +
      std::to_string(mug) + ", -3, 'sale', NULL, 'Z-2', '2999-01-01T00:00:00+00:00')");
  // The line names the linked offer id and lies in the far future, so it stays inside the 30-day
  // window whenever the test runs.
  std::int64_t recent = order("Z-5", "UNFULFILLED", std::nullopt, "allegro", kOwner, "CANCELED");
  line(recent, "111", 4, "19.99", "2999-01-01T00:00:00+00:00");
  Json card = call_json("stock_get_product", {{"id", mug}});
  EXPECT_EQ(card["archived"], true);
  EXPECT_EQ(card["lastPushedQty"], 8);
  // This total comes from the journal, not from order lines: the sale of -3 counts as 3 and the
  // one from the year 2000 is too old. The channel's own figure below is 4, because it is counted
  // from order lines.
  EXPECT_EQ(card["sold30"], 3);
  EXPECT_EQ(card["received30"], 5);
  EXPECT_EQ(card["placedQty"], 4);
  // Ten in stock less four placed leaves six.
  EXPECT_EQ(card["unplacedQty"], 6);
  EXPECT_EQ(card["lowThreshold"], 5);
  // The 30-day window limits only the totals; the history still lists the old sale.
  ASSERT_EQ(card["history"].size(), 3u);
  // Newest comes first. The receipt and this sale carry the same time, so the row written later
  // leads.
  EXPECT_EQ(card["history"][0], Json::parse(R"({"delta":-3,"reason":"sale","note":null,"refId":"Z-2",
                                                "createdAt":"2999-01-01T00:00:00+00:00"})"));
  EXPECT_EQ(card["placements"][0]["code"], "A-1");
  EXPECT_EQ(card["placements"][0]["onMap"], true);
  ASSERT_EQ(card["channels"].size(), 2u);
  EXPECT_EQ(card["channels"][0], Json::parse(R"({"marketplace":"allegro","account":"sklep","offerId":"111",
      "title":"Kubek biały","status":"ACTIVE","price":19.99,"currency":"PLN","channelQty":6,
      "syncedAt":"2026-02-02T00:00:00+00:00","sold30":4,"url":"https://allegro.example/oferta/111"})"));
  // Without an offer row the link is still listed: what the offer would supply is null, while the
  // sales count is 0.
  EXPECT_EQ(card["channels"][1], Json::parse(R"({"marketplace":"erli","account":"sklep","offerId":"E-9",
      "title":null,"status":null,"price":null,"currency":null,"channelQty":null,"syncedAt":null,"sold30":0,
      "url":null})"));
  EXPECT_EQ(call("stock_get_product", {{"id", 999}}),
            CommandReply::failure("nie znaleziono produktu: Query returned no rows"));
}

TEST_F(ProductCommands, CreatesAndEditsProducts) {
  // Blank text counts as missing. Both fields are blank here, so the reply also shows that the SKU
  // is checked before the name.
  EXPECT_EQ(call("stock_upsert_product", {{"sku", "  "}, {"name", ""}}), CommandReply::failure("SKU jest wymagane"));
  EXPECT_EQ(call("stock_upsert_product", {{"sku", "X"}, {"name", " "}}), CommandReply::failure("Nazwa jest wymagana"));
  location("A-1");
  // The padded values show which fields are cleaned: SKU and name are trimmed, the EAN keeps its
  // spaces, and the location is matched to the existing A-1 despite its case and padding.
  CommandReply created = call("stock_upsert_product", {{"sku", " KUBEK "},
                                                       {"name", " Kubek "},
                                                       {"ean", " 590 "},
                                                       {"initialQty", 5},
                                                       {"location", " a-1 "},
                                                       {"minQty", 2}});
  ASSERT_TRUE(created.ok) << created.body;
  std::int64_t id = std::stoll(created.body);
  EXPECT_EQ(text("SELECT sku || '|' || name || '|' || ean || '|' || qty || '|' || min_qty || '|' || currency || '|' "
                 "|| location FROM stock_products WHERE id = " +
                 std::to_string(id)),
            "KUBEK|Kubek| 590 |5|2|PLN|A-1");
  // The opening quantity is recorded in the journal as a count, so the stock of 5 has an entry
  // that explains it.
  EXPECT_EQ(text("SELECT delta || ' ' || reason || ' ' || note FROM stock_history"), "5 count stan początkowy");
  // The trailing space is trimmed before the duplicate check. Otherwise this would pass as a new
  // SKU.
  EXPECT_EQ(call("stock_upsert_product", {{"sku", "KUBEK "}, {"name", "Inny"}}),
            CommandReply::failure("Produkt o SKU „KUBEK” już istnieje"));
  EXPECT_EQ(number("SELECT COUNT(*) FROM stock_products"), 1);
  // Editing keeps the quantity and ignores location and initial quantity.
  EXPECT_EQ(call("stock_upsert_product",
                 {{"id", id}, {"sku", "KUBEK-2"}, {"name", "Kubek duży"}, {"initialQty", 50}, {"location", "B"}}),
            CommandReply::success(std::to_string(id)));
  // An edit replaces the whole card: the EAN and minimum left out of the request become NULL and
  // 0. The quantity stays 5 despite the 50 sent, since an edit is not a way to change stock.
  EXPECT_EQ(text("SELECT sku || '|' || name || '|' || COALESCE(ean, 'NULL') || '|' || qty || '|' || min_qty "
                 "FROM stock_products"),
            "KUBEK-2|Kubek duży|NULL|5|0");
  // An id of another owner changes nothing and still replies that id.
  std::int64_t foreign = product("OBCY", 1, std::nullopt, kOtherOwner);
  // The reply alone does not tell whether a row was changed; the stored SKU is checked for that.
  EXPECT_EQ(call("stock_upsert_product", {{"id", foreign}, {"sku", "X"}, {"name", "Y"}}),
            CommandReply::success(std::to_string(foreign)));
  EXPECT_EQ(text("SELECT sku FROM stock_products WHERE id = " + std::to_string(foreign)), "OBCY");
}

// The limits count bytes, not letters, and hold for creating and editing alike.
TEST_F(ProductCommands, TextsOverTheirBoundsAreRefusedBeforeAnythingIsWritten) {
  struct Case {
    const char* key;
    const char* column;
    std::size_t limit;
    const char* refusal;
  };
  const Case cases[] = {
      {"sku", "sku", 256, "Pole „SKU” jest za długie (najwyżej 256 bajtów)"},
      {"name", "name", 512, "Pole „Nazwa” jest za długie (najwyżej 512 bajtów)"},
      {"ean", "ean", 256, "Pole „EAN” jest za długie (najwyżej 256 bajtów)"},
      {"imageUrl", "image_url", 2048, "Pole „Zdjęcie” jest za długie (najwyżej 2048 bajtów)"},
      {"unitValue", "unit_value", 64, "Pole „Wartość jednostkowa” jest za długie (najwyżej 64 bajtów)"},
  };
  const std::int64_t kept = product("STARY", 4);
  // Puts every product and the number of journal rows into one text, so any partial write shows as
  // a difference. The inner query fixes the row order before the rows are joined, and COALESCE
  // keeps a NULL from erasing its row.
  auto snapshot = [&] {
    return text(
               "SELECT group_concat(id || '|' || sku || '|' || name || '|' || COALESCE(ean, '-') || '|' || "
               "COALESCE(image_url, '-') || '|' || COALESCE(unit_value, '-') || '|' || qty, ';') FROM "
               "(SELECT * FROM stock_products ORDER BY id)") +
           text("SELECT COUNT(*) FROM stock_history");
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    // The tested field overwrites its default. The SKU carries the field's name, so products
    // created in earlier turns do not collide with this one.
    auto input = [&](std::string value, std::optional<std::int64_t> id = std::nullopt) {
      Json in = {{"sku", std::string("K-") + c.key}, {"name", "Kubek"}, {"initialQty", 2}};
      in[c.key] = std::move(value);
      if (id) in["id"] = *id;
      return in;
    };
    // At the bound (two-byte letters count two): stored whole.
    std::string at_bound = std::string(c.limit - 2, 'x') + "ą";
    // For the SKU this is 254 letters plus one of two bytes: 256 bytes but only 255 letters. It
    // must be accepted and stored uncut.
    CommandReply created = call("stock_upsert_product", input(at_bound));
    ASSERT_TRUE(created.ok) << created.body;
    EXPECT_EQ(text(std::string("SELECT ") + c.column + " FROM stock_products WHERE id = " + created.body), at_bound);
    const std::string before = snapshot();
    // One value is a single byte too long and the other is a full mebibyte; both get the same
    // refusal. Editing is tried on an existing product, so a write before the check would show in
    // the snapshot.
    for (std::string over : {at_bound + "x", std::string(1 << 20, 'y')}) {
      EXPECT_EQ(call("stock_upsert_product", input(over)), CommandReply::failure(c.refusal));
      EXPECT_EQ(call("stock_upsert_product", input(over, kept)), CommandReply::failure(c.refusal));
    }
    EXPECT_EQ(snapshot(), before);
  }
}

// An unknown place does not stop the product from being created: the quantity and its journal row
// are written, and only the placement is left out.
TEST_F(ProductCommands, ANewProductWithANegativeQuantityOrAnUnknownPlace) {
  CommandReply unknown =
      call("stock_upsert_product", {{"sku", "A"}, {"name", "A"}, {"initialQty", 5}, {"location", "NOWHERE"}});
  ASSERT_TRUE(unknown.ok);
  CommandReply negative =
      call("stock_upsert_product", {{"sku", "B"}, {"name", "B"}, {"initialQty", -2}, {"location", "NOWHERE"}});
  ASSERT_TRUE(negative.ok);
  EXPECT_EQ(number("SELECT COUNT(*) FROM stock_product_locations"), 0);
  // The journal keeps the sign, so the opening -2 is recorded as -2 and stored as the quantity
  // instead of being raised to zero.
  EXPECT_EQ(text("SELECT group_concat(delta || ' ' || reason, ';') FROM stock_history ORDER BY id"),
            "5 count;-2 count");
  EXPECT_EQ(qty_of(std::stoll(negative.body)), -2);
}

TEST_F(ProductCommands, ANewProductKeepsOtherProductsSales) {
  // An order shipped before the new product: its line of an existing
  // product is taken off that product, and the new product is not lowered
  // by its line.
  std::int64_t mug = product("KUBEK", 10);
  std::int64_t shipped = order("Z-1");
  line(shipped, "KUBEK", 3);
  line(shipped, "NOWY", 4);
  // The deduction runs before the new row exists. KUBEK drops to 10 - 3 = 7, and the line for NOWY
  // finds no product. Were the order left for later, its 4 pieces would come off the opening 6.
  CommandReply created = call("stock_upsert_product", {{"sku", "NOWY"}, {"name", "Nowy"}, {"initialQty", 6}});
  ASSERT_TRUE(created.ok);
  EXPECT_EQ(qty_of(mug), 7);
  // The list is read for its effect: it runs the deduction once more, and neither quantity may
  // move.
  Json list = listed();
  EXPECT_EQ(qty_of(std::stoll(created.body)), 6);
  EXPECT_EQ(qty_of(mug), 7);
  // The order is stamped as a whole although one of its lines matched nothing, and this stamp
  // keeps the line from being applied later.
  EXPECT_NE(text("SELECT stock_deducted_at FROM orders WHERE id = " + std::to_string(shipped)), "NULL");
}

// Archiving only sets a time on the row. The product leaves the default list, and restoring brings
// it back with its placement still there.
TEST_F(ProductCommands, ArchivesAndRestores) {
  std::int64_t mug = product("KUBEK", 3);
  place(mug, "A", 2);
  EXPECT_EQ(call("stock_archive_product", {{"id", mug}, {"archived", true}}), CommandReply::success("null"));
  EXPECT_TRUE(listed().empty());
  EXPECT_NE(text("SELECT archived_at FROM stock_products"), "NULL");
  EXPECT_EQ(call("stock_archive_product", {{"id", mug}, {"archived", false}}), CommandReply::success("null"));
  EXPECT_EQ(listed().size(), 1u);
  EXPECT_EQ(number("SELECT COUNT(*) FROM stock_product_locations"), 1);
  // An unknown id is no error: nothing is updated and the reply is the same null as on success.
  EXPECT_EQ(call("stock_archive_product", {{"id", 999}, {"archived", true}}), CommandReply::success("null"));
}

TEST_F(ProductCommands, FailuresAsPlainTexts) {
  // The owner is read from this setting. Without it the commands have no one to act for and reply
  // with a code in place of a sentence.
  sql("DELETE FROM app_settings WHERE key = 'srv_user_id'");
  for (const char* name : {"stock_list_products", "stock_get_settings"})
    EXPECT_EQ(call(name), CommandReply::failure("err_server_no_session")) << name;
  EXPECT_EQ(call("stock_get_product", {{"id", 1}}), CommandReply::failure("err_server_no_session"));
  // The SKU check comes before the owner.
  EXPECT_EQ(call("stock_upsert_product", {{"sku", ""}, {"name", "x"}}), CommandReply::failure("SKU jest wymagane"));
  // The owner is put back, so the failures below come from the dropped tables and not from the
  // missing session.
  app_settings_set(*database, "srv_user_id", kOwner);
  sql("DROP TABLE stock_history; DROP TABLE return_stock_receipts; DROP TABLE stock_product_locations; "
      "DROP TABLE stock_product_offers; DROP TABLE stock_products");
  // Each command puts its own prefix before SQLite's message, which shows the step that failed.
  EXPECT_EQ(call("stock_list_products"), CommandReply::failure("prepare products: no such table: stock_products"));
  EXPECT_EQ(call("stock_archive_product", {{"id", 1}, {"archived", true}}),
            CommandReply::failure("archiwizacja: no such table: stock_products"));
}

}  // namespace
}  // namespace kx::stockcore
