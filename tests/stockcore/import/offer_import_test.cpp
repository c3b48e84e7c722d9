// The import candidates from stored order lines and the import of chosen
// offers, through the commands on a migrated register.

#include "stockcore/import/offer_import.h"
#include "lib/stock_market.h"

#include <gtest/gtest.h>

#include <limits>

#include "stockcore/catalog/catalog_fixture.h"
#include "stockcore/import/import_commands.h"

namespace kx::stockcore {
namespace {

using testing::quoted;
using testing::StockFixture;
using Json = nlohmann::json;

// The tests act through the router's commands and then read the tables by SQL, so they check what
// was stored as well as what was replied.
class OfferImportTest : public StockFixture {
 protected:
  // The base set-up comes first, as the registration right after it dereferences the fixture's
  // router.
  void SetUp() override {
    StockFixture::SetUp();
    register_stock_import_commands(*router, stock_market_source());
  }
  // For imports that are meant to succeed. A test of a refusal uses call instead, because it needs
  // the CommandReply with its ok flag and body.
  Json import(Json items) { return call_json("stock_import_offers", {{"items", std::move(items)}}); }
  // Fields in extra win over the two defaults, since update replaces equal keys. item("o-1",
  // {{"qty", 5}}) gives offerId "o-1", marketplace "allegro" and qty 5, while a field left out
  // stays absent from the row rather than null.
  Json item(const std::string& offer_id, Json extra = Json::object()) {
    Json row = {{"offerId", offer_id}, {"marketplace", "allegro"}};
    row.update(extra);
    return row;
  }
  // Looks the link up by offer id alone, without platform or account, so a test should use an
  // offer id on one link only.
  std::int64_t product_of_link(const std::string& offer_id) {
    return number("SELECT product_id FROM stock_product_offers WHERE offer_id = " + quoted(offer_id));
  }
  std::int64_t count(const std::string& sql_text) { return number(sql_text); }
};

// Candidates are grouped by offer id and platform together. The two allegro lines of X make one
// candidate with 2 orders, 2 + 3 = 5 units and the price 12.00 of the later line, while the same
// id on erli stays a candidate of its own.
TEST_F(OfferImportTest, CandidatesGroupByOfferAndPlatform) {
  const auto first = order("A-1", "NEW");
  line(first, "X", 2, "10.00", "2026-02-01T00:00:00+00:00");
  const auto second = order("A-2", "NEW");
  line(second, "X", 3, "12.00", "2026-02-03T00:00:00+00:00");
  const auto erli = order("E-1", "NEW", std::nullopt, "erli");
  line(erli, "X", 1, "0.00");
  // A line with an empty offer id names nothing that could be imported, so it adds no third
  // candidate below.
  line(erli, "", 1);

  const Json candidates = call_json("stock_import_candidates");
  ASSERT_EQ(candidates.size(), 2u) << candidates.dump();
  EXPECT_EQ(candidates[0], Json::parse(R"({"offerId":"X","name":"Linia","imageUrl":null,"marketplace":"allegro",
      "account":"sklep","ordersCount":2,"totalQty":5,"unitValue":"12.00","qty":0})"));
  EXPECT_EQ(candidates[1]["marketplace"], "erli");
  EXPECT_EQ(candidates[1]["ordersCount"], 1);
  // The latest line's price decides, a zero one too.
  EXPECT_EQ(candidates[1]["unitValue"], nullptr);
  // The count comes from a separate command and has to agree with the length of the list, both
  // before and after a link is made.
  EXPECT_EQ(call_json("stock_import_candidates_count"), 2);

  // The link has no account, yet it removes the allegro candidate whose account is "sklep": a link
  // covers its offer on that platform. X on erli is not covered by it and stays.
  link(product("P-1"), "allegro", "X", std::nullopt);
  const Json left = call_json("stock_import_candidates");
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0]["marketplace"], "erli");
  EXPECT_EQ(call_json("stock_import_candidates_count"), 1);
}

TEST_F(OfferImportTest, NewOffersBecomeProductsWithTheirStock) {
  // Five rows test the defaults and the repeats: a full one, one with a blank SKU, one with
  // negative stock, one with a blank offer id and a second o-1.
  const Json reply = import(Json::array({
      item("o-1", {{"qty", 5}, {"unitValue", "12,5"}, {"name", "Kubek"}, {"account", "sklep"}}),
      item("o-2", {{"sku", "   "}}),
      item("o-3", {{"qty", -4}, {"sku", " S-3 "}}),
      item("  "),
      item("o-1", {{"qty", 6}}),
  }));
  // The blank id is skipped, which leaves four rows mapped. Only three products are created,
  // because the second o-1 finds the product of the first.
  EXPECT_EQ(reply, Json::parse(R"({"created":3,"mapped":4})"));
  // With no SKU given the offer id becomes the SKU, and "12,5" is stored as 12.50, with a point
  // and two decimals. last_pushed_qty starts equal to qty, so the new product's stock already
  // counts as known to the channel.
  EXPECT_EQ(text("SELECT sku || '|' || name || '|' || qty || '|' || unit_value || '|' || currency || '|' || "
                 "last_pushed_qty FROM stock_products WHERE sku = 'o-1'"),
            "o-1|Kubek|5|12.50|PLN|5");
  EXPECT_EQ(text("SELECT delta || '|' || reason || '|' || note FROM stock_history"), "5|import|stan z oferty");
  // A SKU of spaces counts as missing, so the offer id fills both the SKU and the absent name.
  EXPECT_EQ(text("SELECT sku || '|' || name FROM stock_products WHERE sku = 'o-2'"), "o-2|o-2");
  // A product does not start below zero, so -4 becomes 0 here, while the link below keeps -4 as
  // the channel reported it. The SKU is trimmed from " S-3 " before it is stored.
  EXPECT_EQ(text("SELECT qty || '|' || last_pushed_qty FROM stock_products WHERE sku = 'S-3'"), "0|0");
  EXPECT_EQ(count("SELECT channel_qty FROM stock_product_offers WHERE offer_id = 'o-3'"), -4);
  // The second row of o-1 met the product the first made; its link was refreshed.
  EXPECT_EQ(count("SELECT channel_qty FROM stock_product_offers WHERE offer_id = 'o-1'"), 6);
  // The second o-1 row carries no account, and a missing one does not wipe the account already on
  // the link.
  EXPECT_EQ(text("SELECT account FROM stock_product_offers WHERE offer_id = 'o-1'"), "sklep");
  EXPECT_EQ(count("SELECT COUNT(*) FROM stock_products"), 3);
}

// Two ways of meeting an existing product: "other" has no link and is matched by its SKU, while
// "linked" already has a link to A although its row names the SKU of B.
TEST_F(OfferImportTest, MatchedProductsOnlyGetAMissingUnitValue) {
  const auto a = product("A");
  const auto b = product("B");
  sql("UPDATE stock_products SET unit_value = '7.00' WHERE id = " + std::to_string(a));
  link(a, "allegro", "linked", std::string("konto"));
  // The SKU decides which product may receive the unit value. A already has 7.00, so the 9 is
  // ignored; B has none and takes 3,10 as 3.10, even though the link of that row stays with A.
  const Json reply = import(Json::array({
      item("other", {{"sku", "A"}, {"unitValue", "9"}, {"qty", 50}}),
      item("linked", {{"sku", "B"}, {"unitValue", "3,10"}, {"qty", 8}}),
  }));
  // Refreshing a link counts as mapped just as making one does.
  EXPECT_EQ(reply, Json::parse(R"({"created":0,"mapped":2})"));
  EXPECT_EQ(text("SELECT unit_value FROM stock_products WHERE id = " + std::to_string(a)), "7.00");
  EXPECT_EQ(text("SELECT unit_value FROM stock_products WHERE id = " + std::to_string(b)), "3.10");
  // The offer's 50 units stay out of a product that already existed; its own quantity is the one
  // that counts. That is also why the history is empty at the end.
  EXPECT_EQ(qty_of(a), 0);
  EXPECT_EQ(product_of_link("other"), a);
  // The link keeps its product and its account; its channel quantity is refreshed.
  EXPECT_EQ(product_of_link("linked"), a);
  EXPECT_EQ(text("SELECT account FROM stock_product_offers WHERE offer_id = 'linked'"), "konto");
  EXPECT_EQ(count("SELECT channel_qty FROM stock_product_offers WHERE offer_id = 'linked'"), 8);
  EXPECT_EQ(count("SELECT COUNT(*) FROM stock_history"), 0);
}

// An archived product holding the SKU: the offer is linked to it as it
// stands, and nothing counts as created or received.
TEST_F(OfferImportTest, AnArchivedProductOfTheSkuIsLinkedUnchanged) {
  // The product holds 2 units and the offer reports 4, so a changed quantity would show whether
  // the import had received stock into it.
  const auto archived = product("S-9", 2, std::nullopt, testing::kOwner, /*archived=*/true);
  EXPECT_EQ(import(Json::array({item("o-9", {{"sku", "S-9"}, {"qty", 4}})})),
            Json::parse(R"({"created":0,"mapped":1})"));
  EXPECT_EQ(product_of_link("o-9"), archived);
  EXPECT_EQ(qty_of(archived), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM stock_history"), 0);
}

// The import stamps the owner's shipped orders, so their sales must be taken
// off first: a product counted before the import keeps losing them.
TEST_F(OfferImportTest, PendingSalesAreDeductedBeforeTheStamp) {
  const auto sold = product("SOLD", 10);
  link(sold, "allegro", "sold-offer");
  const auto shipped = order("A-7", "SHIPPED");
  line(shipped, "sold-offer", 3);
  const auto open = order("A-8", "NEW");
  line(open, "sold-offer", 1);

  // Even an import of no offers runs the deduction: 10 - 3 = 7 for the shipped order. The order
  // that is still NEW keeps its unit and gets no stamp.
  EXPECT_EQ(import(Json::array()), Json::parse(R"({"created":0,"mapped":0})"));
  EXPECT_EQ(qty_of(sold), 7);
  // The sale is journalled with the order's own reference, which ties the -3 to A-7.
  EXPECT_EQ(text("SELECT delta || '|' || reason || '|' || ref_id FROM stock_history"), "-3|sale|A-7");
  EXPECT_EQ(count("SELECT COUNT(*) FROM orders WHERE stock_deducted_at IS NOT NULL"), 1);
  // An order shipped later is deducted by the next run, not stamped away.
  sql("UPDATE orders SET canonical_fulfillment_status = 'SHIPPED' WHERE id = " + std::to_string(open));
  // A-8 has been shipped since, so this run takes its single unit, 7 - 1 = 6, before it creates
  // the product for new-offer.
  EXPECT_EQ(import(Json::array({item("new-offer", {{"qty", 2}})})), Json::parse(R"({"created":1,"mapped":1})"));
  EXPECT_EQ(qty_of(sold), 6);
  EXPECT_EQ(count("SELECT COUNT(*) FROM orders WHERE stock_deducted_at IS NULL"), 0);
}

TEST_F(OfferImportTest, AFailureRollsTheWholeImportBack) {
  const auto shipped = order("A-1", "SHIPPED");
  // The trigger lets "good" through and refuses the link of "bad", so the failure comes when rows
  // are already written. RAISE(ABORT) undoes only its own statement in SQLite, so clearing the
  // earlier rows is up to the import's own transaction.
  sql("CREATE TRIGGER refuse_link BEFORE INSERT ON stock_product_offers WHEN NEW.offer_id = 'bad' "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  const CommandReply reply =
      call("stock_import_offers", {{"items", Json::array({item("good", {{"qty", 3}}), item("bad")})}});
  EXPECT_FALSE(reply.ok);
  // The reply joins the name of the failed step and the database's message.
  EXPECT_EQ(reply.body, "insert mapping: refused");
  EXPECT_EQ(count("SELECT COUNT(*) FROM stock_products"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM stock_product_offers"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM stock_history"), 0);
  // The order was deducted (it has no lines) before the import began; that stays.
  EXPECT_EQ(
      count("SELECT COUNT(*) FROM orders WHERE stock_deducted_at IS NOT NULL AND id = " + std::to_string(shipped)), 1);
}

// An offer's stock beyond the bound either way (it becomes a product's
// quantity and the link's channel quantity) refuses the whole import, and
// so does an initial stock that cannot be journalled.
TEST_F(OfferImportTest, AnOfferStockBeyondTheBoundRefusesTheImport) {
  const std::string range = "Ilość musi mieścić się w zakresie od -1000000000 do 1000000000 szt.";
  // The two ends of the 64-bit range stand beside the values one past the bound, because a check
  // that negates or subtracts could overflow on them: the minimum has no positive counterpart.
  for (std::int64_t qty : {std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::min(),
                           std::int64_t{1'000'000'001}, std::int64_t{-1'000'000'001}}) {
    SCOPED_TRACE(qty);
    // A valid row comes first, so the empty tables below show that it is not kept when a later one
    // is refused.
    const CommandReply reply = call(
        "stock_import_offers", {{"items", Json::array({item("good", {{"qty", 3}}), item("huge", {{"qty", qty}})})}});
    EXPECT_EQ(reply, CommandReply::failure("Oferta huge: " + range));
    EXPECT_EQ(count("SELECT COUNT(*) FROM stock_products"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM stock_product_offers"), 0);
  }
  // Here the quantity is fine and the journal entry fails. The product must vanish too, or it
  // would hold 3 units that no history explains.
  sql("CREATE TRIGGER refuse_journal BEFORE INSERT ON stock_history BEGIN SELECT RAISE(ABORT, 'full'); END");
  EXPECT_EQ(call("stock_import_offers", {{"items", Json::array({item("good", {{"qty", 3}})})}}),
            CommandReply::failure("Zapis historii: full"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM stock_products"), 0);
  // The trigger has to go first, since the stock of "top" is journalled as well. Both bounds are
  // themselves allowed: the upper one reaches the product, the lower one the link.
  sql("DROP TRIGGER refuse_journal");
  import(Json::array({item("top", {{ "qty", 1'000'000'000 }}), item("low", {{ "qty", -1'000'000'000 }})}));
  EXPECT_EQ(count("SELECT qty FROM stock_products WHERE sku = 'top'"), 1'000'000'000);
  EXPECT_EQ(count("SELECT channel_qty FROM stock_product_offers WHERE offer_id = 'low'"), -1'000'000'000);
}

// Each text of a chosen offer at its bound is taken; one byte over or a MiB
// refuses the whole import (the offer named when its id fits), and nothing
// of it is written.
TEST_F(OfferImportTest, AnOfferTextOverItsBoundRefusesTheImport) {
  // The limit is in bytes, not characters, and the label is the field's name as the refusal words
  // it.
  struct Case {
    const char* key;
    std::size_t limit;
    const char* label;
  };
  const Case cases[] = {{"offerId", 256, "Identyfikator oferty"},
                        {"sku", 256, "SKU"},
                        {"ean", 256, "EAN"},
                        {"account", 256, "Konto"},
                        {"marketplace", 64, "Platforma"},
                        {"name", 512, "Nazwa"},
                        {"imageUrl", 2048, "Zdjęcie"},
                        {"unitValue", 64, "Wartość jednostkowa"}};
  // Joins the three row counts into one text such as "1/1/1", so a single comparison notices a row
  // added to any of the tables.
  auto written = [&] {
    return std::to_string(count("SELECT COUNT(*) FROM stock_products")) + "/" +
           std::to_string(count("SELECT COUNT(*) FROM stock_product_offers")) + "/" +
           std::to_string(count("SELECT COUNT(*) FROM stock_history"));
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    // The key under test is set last, so in the offerId case it replaces the generated id. n grows
    // with each offer, which keeps the ids of the other cases apart.
    auto offer = [&](std::string value) {
      Json row = item("o-" + std::to_string(++n), {{"qty", 2}});
      row[c.key] = std::move(value);
      return row;
    };
    // Distinct per case, so that each import makes its own product.
    std::string at_bound = std::string(c.limit - 3, 'a') + "ś" + std::string(1, static_cast<char>('c' + n % 20));
    // at_bound is exactly limit bytes long: for 256 that is 253 letters, two bytes of "ś" and one
    // last letter, 255 characters in all. A check that counted characters would let the longer
    // value below through. Each case makes three offers, so n starts at 0, 3, 6 and so on to 21,
    // and the last letter differs in all eight.
    const std::string before = written();
    import(Json::array({offer(at_bound)}));
    EXPECT_NE(written(), before);
    const std::string after = written();
    for (std::string over : {at_bound + "a", std::string(1 << 20, 'b')}) {
      const std::string refusal =
          "Pole „" + std::string(c.label) + "” jest za długie (najwyżej " + std::to_string(c.limit) + " bajtów)";
      Json bad = offer(over);
      const std::string named =
          std::string(c.key) == "offerId" ? "" : "Oferta " + bad["offerId"].get<std::string>() + ": ";
      // The valid "dobra" row stands before the bad one and must leave no trace, so the counts
      // still equal those after the accepted import.
      EXPECT_EQ(call("stock_import_offers", {{"items", Json::array({item("dobra", {{"qty", 3}}), bad})}}),
                CommandReply::failure(named + refusal));
      EXPECT_EQ(written(), after);
    }
  }
}

TEST_F(OfferImportTest, ArgumentsAndSessionComeFirst) {
  // The item lacks its marketplace, which is enough to have the arguments refused.
  EXPECT_FALSE(call("stock_import_offers", {{"items", Json::array({{{"offerId", "x"}}})}}).ok);
  // An item may also be an array of nine values in a fixed order, id and platform first, with null
  // for what is not given.
  const CommandReply as_array =
      call("stock_import_offers", {{"items", Json::parse(R"([["a1","allegro",null,null,null,null,2,null,null]])")}});
  EXPECT_TRUE(as_array.ok) << as_array.body;
  // The signed-in owner is read from this setting, so deleting it ends the session for the calls
  // that follow.
  sql("DELETE FROM app_settings WHERE key = 'srv_user_id'");
  for (const char* name : {"stock_import_candidates", "stock_import_candidates_count"}) {
    const CommandReply reply = call(name);
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.body, "err_server_no_session");
  }
  // An empty list is no shortcut: the session is needed before there is anything to import.
  EXPECT_EQ(call("stock_import_offers", {{"items", Json::array()}}).body, "err_server_no_session");
}

}  // namespace
}  // namespace kx::stockcore
