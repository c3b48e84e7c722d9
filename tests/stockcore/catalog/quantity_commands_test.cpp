// The quantity commands and the bulk receive: what each writes (quantity,
// journal, placements, stamps), the failures as plain texts, and the pushes
// of the new quantities to the Allegro and Erli stand-ins after the lock.
#include "stockcore/catalog/quantity_commands.h"

#include "fakes/stock_push_fake.h"
#include "lib/command_edge_fixture.h"
#include "support/runtime.h"
#include "stockcore/catalog/catalog_fixture.h"
#include "stockcore/push/market_services.h"

namespace kx::stockcore {
namespace {

using testing::kOtherOwner;
using testing::kOwner;

class QuantityCommands : public testing::StockFixture {
 protected:
  void SetUp() override {
    StockFixture::SetUp();
    services.allegro_api_base = allegro.base_url();
    services.erli_api_base = erli.base_url();
    services.client_identification = "kartonix/1.0.0 (+https://maker.example)";
    services.token = [](std::string_view platform, std::string_view) -> StepResult<std::string> {
      return platform == "erli" ? std::string("erli-key") : std::string("allegro-token");
    };
    services.platform_logins = [](std::string_view) { return std::vector<std::string>{}; };
    services.report_auth_error = [](std::string_view, std::string_view, std::uint16_t, std::string_view) {};
  }
  StepResult<QtyChangeReply> adjust(std::int64_t id, std::int64_t delta, std::optional<std::string> location = {},
                                    std::optional<std::string> note = {}, std::optional<std::string> reason = {}) {
    return stock_adjust_qty(*database, services, AdjustQtyInput{id, delta, reason, note, location});
  }
  StepResult<QtyChangeReply> set(std::int64_t id, std::int64_t qty, std::optional<std::string> note = {}) {
    return stock_set_qty(*database, services, SetQtyInput{id, qty, note});
  }
  std::string journal() {
    return text("SELECT group_concat(delta || '|' || reason || '|' || COALESCE(note, 'NULL'), ';') FROM "
                "(SELECT * FROM stock_history ORDER BY id)");
  }
  std::string placements() {
    return text("SELECT group_concat(code || '=' || qty, ' ') FROM (SELECT * FROM stock_product_locations "
                "ORDER BY code)");
  }

  fakes::AllegroFake allegro;
  fakes::AllegroQuantityCommandFake allegro_commands{allegro};
  fakes::ErliFake erli;
  fakes::ErliStockChangeFake erli_changes{erli};
  StockMarketServices services;
};

TEST_F(QuantityCommands, AdjustBooksAReceiptAtARackShelf) {
  std::int64_t mug = product("KUBEK", 2);
  location("R1", "rack", 100, 1, std::string(R"({"shelves":5})"));
  auto reply = adjust(mug, 10, std::string(" r1-3 "));
  ASSERT_TRUE(reply) << reply.error().text;
  EXPECT_EQ(*reply, (QtyChangeReply{12, 0, std::nullopt}));
  EXPECT_EQ(journal(), "10|receipt|przyjęcie → R1-3");
  EXPECT_EQ(placements(), "R1-3=10");
  // No links: nothing to push, and the quantity counts as pushed.
  EXPECT_EQ(number("SELECT last_pushed_qty FROM stock_products"), 12);
  location("X");
  ASSERT_TRUE(adjust(mug, 1, std::string("X"), std::string("dostawa")));
  EXPECT_EQ(journal(), "10|receipt|przyjęcie → R1-3;1|receipt|dostawa → X");
}

TEST_F(QuantityCommands, AdjustTakesGoodsOutInPickOrder) {
  std::int64_t mug = product("KUBEK", 10);
  location("A", "bin", 10);
  location("B", "bin", 100);
  place(mug, "A", 3);
  place(mug, "B", 5);
  EXPECT_EQ(adjust(mug, -4, std::string("NOWHERE")).error().text, "Nie znaleziono takiego miejsca na mapie magazynu");
  EXPECT_EQ(qty_of(mug), 10);
  auto reply = adjust(mug, -4, std::string("B"), std::string("stłuczka"));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->qty, 6);
  EXPECT_EQ(placements(), "B=4");  // A emptied first, whatever place was named
  EXPECT_EQ(journal(), "-4|adjust|stłuczka");
  ASSERT_TRUE(adjust(mug, 3, std::nullopt, std::string(""), std::string("")));
  EXPECT_EQ(journal(), "-4|adjust|stłuczka;3||NULL");
}

TEST_F(QuantityCommands, AdjustFailures) {
  sql("DELETE FROM app_settings WHERE key = 'srv_user_id'");
  EXPECT_EQ(adjust(1, 0).error().text, "Podaj wartość różną od zera");
  EXPECT_EQ(adjust(1, 3).error().text, "err_server_no_session");
  app_settings_set(*database, "srv_user_id", kOwner);
  std::int64_t foreign = product("OBCY", 1, std::nullopt, kOtherOwner);
  EXPECT_EQ(adjust(foreign, 3).error().text, "Nie znaleziono produktu");
  EXPECT_EQ(qty_of(foreign), 1);
  EXPECT_EQ(number("SELECT COUNT(*) FROM stock_history"), 0);
}

TEST_F(QuantityCommands, AWrittenChangeIsReportedAsWrittenEvenWhenTheJournalFails) {
  // Once the quantity is written the command succeeds with it, so the view
  // shows the new quantity and a retry does not add the delta again.
  std::int64_t mug = product("KUBEK", 2);
  sql("CREATE TRIGGER refuse_journal BEFORE INSERT ON stock_history BEGIN SELECT RAISE(ABORT, 'full'); END");
  auto reply = adjust(mug, 5);
  ASSERT_TRUE(reply) << reply.error().text;
  EXPECT_EQ(reply->qty, 7);
  EXPECT_EQ(qty_of(mug), 7);
}

TEST_F(QuantityCommands, SetCountsAfterThePendingSales) {
  std::int64_t mug = product("KUBEK", 12);
  std::int64_t other = product("TALERZ", 10);
  location("A");
  location("B");
  place(mug, "A", 10);
  place(mug, "B", 2);
  std::int64_t shipped = order("Z-1");
  line(shipped, "TALERZ", 4);
  line(shipped, "KUBEK", 1);
  auto reply = set(mug, 5);
  ASSERT_TRUE(reply) << reply.error().text;
  EXPECT_EQ(reply->qty, 5);
  // The other product keeps its sale; the counted one stands as counted.
  EXPECT_EQ(qty_of(other), 6);
  EXPECT_EQ(qty_of(mug), 5);
  EXPECT_EQ(journal(), "-4|sale|NULL;-1|sale|NULL;-6|count|inwentaryzacja");
  EXPECT_EQ(placements(), "A=3 B=2");
  EXPECT_NE(text("SELECT stock_deducted_at FROM orders"), "NULL");
  // Listing later does not lower the count again.
  call_json("stock_list_products");
  EXPECT_EQ(qty_of(mug), 5);
  // Setting the same quantity writes no journal row.
  ASSERT_TRUE(set(mug, 5, std::string("")));
  EXPECT_EQ(number("SELECT COUNT(*) FROM stock_history WHERE reason = 'count'"), 1);
  EXPECT_EQ(set(999, 1).error().text, "Nie znaleziono produktu");
}

TEST_F(QuantityCommands, ThePushGoesAfterTheChangeAndRecordsTheQuantity) {
  std::int64_t mug = product("KUBEK", 2);
  link(mug, "allegro", "111", std::string("sklep"));
  link(mug, "allegro", "222", std::string("sklep"));
  link(mug, "erli", "A B/1", std::string("sklep"));
  auto reply = adjust(mug, 3);
  ASSERT_TRUE(reply) << reply.error().text;
  EXPECT_EQ(*reply, (QtyChangeReply{5, 3, std::nullopt}));
  ASSERT_EQ(allegro_commands.commands().size(), 1u);
  EXPECT_EQ(allegro_commands.quantities(), (std::map<std::string, std::int64_t>{{"111", 5}, {"222", 5}}));
  ASSERT_EQ(erli_changes.changes().size(), 1u);
  EXPECT_NE(erli_changes.changes()[0].path.find("A%20B%2F1"), std::string::npos);
  EXPECT_EQ(number("SELECT last_pushed_qty FROM stock_products"), 5);
  // A refused push keeps the last pushed quantity for the sync.
  erli_changes.enqueue_reply("A B/1", fakes::FakeReply{409, {}, "{}"});
  auto refused = set(mug, 9);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->pushed, 2);
  ASSERT_TRUE(refused->push_error);
  EXPECT_EQ(refused->push_error->rfind("Erli 409 Conflict: ", 0), 0u) << *refused->push_error;
  EXPECT_EQ(number("SELECT last_pushed_qty FROM stock_products"), 5);
}

TEST_F(QuantityCommands, BulkReceiveBooksKnownLines) {
  std::int64_t mug = product("KUBEK", 1, std::string("590"));
  std::int64_t plate = product("TALERZ", 5);
  location("A-1");
  std::vector<BulkItem> items = {
      {" kubek ", 3, std::nullopt},     // case matters: not found
      {"KUBEK", 3, std::string(" a-1 ")},
      {"590", 2, std::string("zz-9")},
      {"TALERZ", -2, std::string("ZZ-9")},
      {"NIC", 1, std::nullopt},
      {"NIC", 4, std::nullopt},
      {"KUBEK", 0, std::string("ZZ-1")},
      {"   ", 5, std::nullopt},
  };
  auto reply = stock_bulk_receive(*database, services, items);
  ASSERT_TRUE(reply) << reply.error().text;
  EXPECT_EQ(reply->not_found, (std::vector<std::string>{"kubek", "NIC", "NIC"}));
  EXPECT_EQ(reply->bad_locations, (std::vector<std::string>{"zz-9"}));
  ASSERT_EQ(reply->applied.size(), 3u);
  EXPECT_EQ(reply->applied[0], (BulkApplied{"KUBEK", mug, "Produkt KUBEK", 4, 3, std::string("A-1")}));
  EXPECT_EQ(reply->applied[1], (BulkApplied{"590", mug, "Produkt KUBEK", 6, 2, std::string("A-1")}));
  EXPECT_EQ(reply->applied[2], (BulkApplied{"TALERZ", plate, "Produkt TALERZ", 3, -2, std::nullopt}));
  EXPECT_EQ(journal(), "3|receipt|przyjęcie → A-1;2|receipt|przyjęcie;-2|receipt|przyjęcie");
  EXPECT_EQ(placements(), "A-1=3");
  EXPECT_EQ(reply->pushed, 0);
  EXPECT_EQ(bulk_receive_reply_json(BulkReceiveReply{}),
            R"({"applied":[],"notFound":[],"badLocations":[],"failed":[],"pushed":0})");
}

TEST_F(QuantityCommands, BulkReceiveJournalsOnlyAppliedLines) {
  std::int64_t mug = product("KUBEK", 1);
  link(mug, "allegro", "111", std::string("sklep"));
  product("TALERZ", 1);
  sql("CREATE TRIGGER refuse_plate BEFORE UPDATE OF qty ON stock_products WHEN OLD.sku = 'TALERZ' "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  auto reply = stock_bulk_receive(*database, services, {{"TALERZ", 5, std::nullopt}, {"KUBEK", 2, std::nullopt}});
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->failed, (std::vector<std::string>{"TALERZ"}));
  ASSERT_EQ(reply->applied.size(), 1u);
  EXPECT_EQ(journal(), "2|receipt|przyjęcie");
  EXPECT_EQ(reply->pushed, 1);
  EXPECT_EQ(allegro_commands.quantities(), (std::map<std::string, std::int64_t>{{"111", 3}}));
}

}  // namespace
}  // namespace kx::stockcore

namespace kx::stockcore {
namespace {

// The three task commands at the router's edge, as the interface calls them.
class QuantityTaskCommands : public testing::StockFixture {
 protected:
  void SetUp() override {
    StockFixture::SetUp();
    app.runtime = &runtime;
  }
  CommandReply task(const std::string& name, testing::Json payload) {
    return kx::testing::route_waiting(*router, name, std::move(payload));
  }
  Runtime runtime{1, 1};
};

TEST_F(QuantityTaskCommands, ReplyAsTheInterfaceReadsThem) {
  std::int64_t mug = product("KUBEK", 2);
  EXPECT_EQ(task("stock_adjust_qty", {{"id", mug}, {"delta", 0}}), CommandReply::failure("Podaj wartość różną od zera"));
  EXPECT_EQ(task("stock_adjust_qty", {{"id", mug}, {"delta", 3}}),
            CommandReply::success(R"({"qty":5,"pushed":0,"pushError":null})"));
  EXPECT_EQ(task("stock_set_qty", {{"id", mug}, {"qty", 9}, {"note", "spis"}}),
            CommandReply::success(R"({"qty":9,"pushed":0,"pushError":null})"));
  EXPECT_EQ(task("stock_bulk_receive", {{"items", {{{"sku", "KUBEK"}, {"qty", 1}}, {{"sku", "NIC"}, {"qty", 1}}}}}),
            CommandReply::success(R"({"applied":[{"sku":"KUBEK","productId":)" + std::to_string(mug) +
                                  R"(,"name":"Produkt KUBEK","qty":10,"added":1,"location":null}],"notFound":["NIC"],)"
                                  R"("badLocations":[],"failed":[],"pushed":0})"));
  CommandReply malformed = task("stock_bulk_receive", {{"items", {{{"qty", 1}}}}});
  EXPECT_FALSE(malformed.ok);
  EXPECT_NE(malformed.body.find("missing field `sku`"), std::string::npos) << malformed.body;
  EXPECT_EQ(qty_of(mug), 10);
}

}  // namespace
}  // namespace kx::stockcore
