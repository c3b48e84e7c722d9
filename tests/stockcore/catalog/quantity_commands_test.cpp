// The quantity commands and the bulk receive: what each writes (quantity,
// journal, placements, stamps), the failures as plain texts, and the pushes
// of the new quantities to the Allegro and Erli stand-ins after the lock.
#include "stockcore/commands/quantity_commands.h"
#include "lib/stock_market.h"

#include <functional>
#include <limits>

#include "fakes/stock_push_fake.h"
#include "lib/command_edge_fixture.h"
#include "stockcore/catalog/catalog_fixture.h"
#include "stockcore/catalog/ledger.h"
#include "stockcore/push/market_services.h"
#include "stockcore/warehouse/scan_receive.h"
#include "support/runtime.h"

namespace kx::stockcore {
namespace {

using testing::kOtherOwner;
using testing::kOwner;

// The tests call the command functions directly, without the router. The marketplaces are local
// fakes wired in through `services`, so a push made by a command can be read back from
// `allegro_commands` and `erli_changes`.
class QuantityCommands : public testing::StockFixture {
 protected:
  void SetUp() override {
    StockFixture::SetUp();
    // The fakes' addresses and the callbacks go into `services` before stock_market_wire gets it,
    // and the tests then pass the same object to the commands. The base SetUp runs first.
    services.allegro_api_base = allegro.base_url();
    services.erli_api_base = erli.base_url();
    services.client_identification = "kartonix/1.0.0 (+https://maker.example)";
    services.token = [](std::string_view platform, std::string_view) -> StepResult<std::string> {
      return platform == "erli" ? std::string("erli-key") : std::string("allegro-token");
    };
    // No logins are known here, so an offer linked without an account has no account to send its
    // quantity with. TheLastPushedQuantityIsWhatAMarketplaceTook depends on this list being empty.
    services.platform_logins = [](std::string_view) { return std::vector<std::string>{}; };
    services.report_auth_error = [](std::string_view, std::string_view, std::uint16_t, std::string_view) {};
    stock_market_wire(services);
  }
  // A failure as the text the interface receives.
  template <class T>
  static StepResult<T> as_replied(StockResult<T> result) {
    // The typed failure is turned into its text here, so the tests compare exact wording. Changing
    // a message in stock_failure_text breaks them even when the refusal itself is unchanged.
    if (!result) return step_fail(stock_failure_text(result.error()));
    return std::move(*result);
  }
  static WallTime now() { return system_clock_source().now_utc(); }
  // The helper takes location, note, reason, while AdjustQtyInput is filled as reason, note,
  // location. All three are optional strings, so a mix-up would still compile: adjust(mug, 1, {},
  // {}, text) sets the reason, adjust(mug, 1, {}, text) the note.
  StepResult<QtyChangeReply> adjust(std::int64_t id, std::int64_t delta, std::optional<std::string> location = {},
                                    std::optional<std::string> note = {}, std::optional<std::string> reason = {}) {
    return as_replied(stock_adjust_qty(*database, services, AdjustQtyInput{id, delta, reason, note, location}, now()));
  }
  StepResult<QtyChangeReply> set(std::int64_t id, std::int64_t qty, std::optional<std::string> note = {}) {
    return as_replied(stock_set_qty(*database, services, SetQtyInput{id, qty, note}, now()));
  }
  StepResult<BulkReceiveReply> bulk(const std::vector<BulkItem>& items) {
    return as_replied(stock_bulk_receive(*database, services, items, now()));
  }
  // Rows come out in id order as delta|reason|note, joined by semicolons. A missing note is
  // spelled NULL because in SQLite a NULL operand makes the whole concatenation NULL, and
  // group_concat skips such a row. The reason has no such guard, so a row with a NULL reason would
  // drop out of the text.
  std::string journal() {
    return text(
        "SELECT group_concat(delta || '|' || reason || '|' || COALESCE(note, 'NULL'), ';') FROM "
        "(SELECT * FROM stock_history ORDER BY id)");
  }
  // The rows are not filtered by product, so the text can be assigned to one product only where
  // the test places a single one. Sorting by code makes the result independent of the order in
  // which places were filled.
  std::string placements() {
    return text(
        "SELECT group_concat(code || '=' || qty, ' ') FROM (SELECT * FROM stock_product_locations "
        "ORDER BY code)");
  }

  // The command fakes are constructed from the marketplace fakes. Members are initialised in
  // declaration order, so `allegro` and `erli` must stay above the objects that take them.
  fakes::AllegroFake allegro;
  fakes::AllegroQuantityCommandFake allegro_commands{allegro};
  fakes::ErliFake erli;
  fakes::ErliStockChangeFake erli_changes{erli};
  StockMarketServices services;
};

TEST_F(QuantityCommands, AdjustBooksAReceiptAtARackShelf) {
  std::int64_t mug = product("KUBEK", 2);
  // The rack has five shelves, and R1-3 names the third of them without a location row of its own.
  // The typed " r1-3 " has its spaces removed and its case ignored, and the journal and the
  // placement show R1-3.
  location("R1", "rack", 100, 1, std::string(R"({"shelves":5})"));
  auto reply = adjust(mug, 10, std::string(" r1-3 "));
  ASSERT_TRUE(reply) << reply.error().text;
  // The reply holds the new quantity, the number of offers pushed and the push error. The product
  // had 2 units in no place, so it ends at 2 + 10 = 12 while just the 10 received units are
  // placed.
  EXPECT_EQ(*reply, (QtyChangeReply{12, 0, std::nullopt}));
  EXPECT_EQ(journal(), "10|receipt|przyjęcie → R1-3");
  EXPECT_EQ(placements(), "R1-3=10");
  // No links: nothing pushed, so nothing recorded as pushed.
  EXPECT_EQ(text("SELECT COALESCE(last_pushed_qty, 'NULL') FROM stock_products"), "NULL");
  location("X");
  // A given note replaces the default word przyjęcie, and the arrow with the place is still added
  // after it. The reason stays receipt, since a positive change at a place is a delivery.
  ASSERT_TRUE(adjust(mug, 1, std::string("X"), std::string("dostawa")));
  EXPECT_EQ(journal(), "10|receipt|przyjęcie → R1-3;1|receipt|dostawa → X");
}

TEST_F(QuantityCommands, AdjustTakesGoodsOutInPickOrder) {
  std::int64_t mug = product("KUBEK", 10);
  // A has the lower order number, 10 against 100, so it is picked from before B. The product holds
  // 10 units of which 8 are placed, leaving 2 that belong to no place.
  location("A", "bin", 10);
  location("B", "bin", 100);
  place(mug, "A", 3);
  place(mug, "B", 5);
  // An unknown place is refused even for a withdrawal, although the named place does not steer
  // where the goods are taken from.
  EXPECT_EQ(adjust(mug, -4, std::string("NOWHERE")).error().text, "Nie znaleziono takiego miejsca na mapie magazynu");
  EXPECT_EQ(qty_of(mug), 10);
  // Taking 4 units uses the 3 at A and then 1 at B, which leaves B with 4. The total falls to 6,
  // so the 2 unplaced units are still there. The journal note carries no arrow, because B was not
  // the source as such.
  auto reply = adjust(mug, -4, std::string("B"), std::string("stłuczka"));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->qty, 6);
  EXPECT_EQ(placements(), "B=4");  // A emptied first, whatever place was named
  EXPECT_EQ(journal(), "-4|adjust|stłuczka");
  // An empty reason and an empty note are treated differently: the reason is stored as an empty
  // string, the note as NULL. The row therefore reads 3||NULL, with nothing between the two bars.
  ASSERT_TRUE(adjust(mug, 3, std::nullopt, std::string(""), std::string("")));
  EXPECT_EQ(journal(), "-4|adjust|stłuczka;3||NULL");
}

TEST_F(QuantityCommands, AdjustFailures) {
  // With the session gone, the next two calls show the order of the checks. A zero change is
  // refused before the session is looked at, and a valid change then fails for lack of a session,
  // although product 1 does not exist either.
  sql("DELETE FROM app_settings WHERE key = 'srv_user_id'");
  EXPECT_EQ(adjust(1, 0).error().text, "Podaj wartość różną od zera");
  EXPECT_EQ(adjust(1, 3).error().text, "err_server_no_session");
  app_settings_set(*database, "srv_user_id", kOwner);
  // Another owner's product gets the same answer as a missing one, so the reply does not reveal
  // that the id exists.
  std::int64_t foreign = product("OBCY", 1, std::nullopt, kOtherOwner);
  EXPECT_EQ(adjust(foreign, 3).error().text, "Nie znaleziono produktu");
  EXPECT_EQ(qty_of(foreign), 1);
  EXPECT_EQ(number("SELECT COUNT(*) FROM stock_history"), 0);
}

// The journal's reason and note at their bounds are written whole; one byte
// over or a MiB is refused with the field named, and neither the quantity
// nor the journal changes.
TEST_F(QuantityCommands, JournalTextsOverTheirBoundsAreRefused) {
  std::int64_t mug = product("KUBEK", 2);
  struct Case {
    const char* field;
    std::size_t limit;
    std::function<StepResult<QtyChangeReply>(std::string)> run;
    const char* refusal;
  };
  // The set case asks for the current quantity plus one each time, because setting an unchanged
  // quantity writes no journal row and there would be no stored note to compare.
  const Case cases[] = {
      {"adjust reason", 64, [&](std::string text) { return adjust(mug, 1, {}, {}, text); },
       "Pole „Powód” jest za długie (najwyżej 64 bajtów)"},
      {"adjust note", 4000, [&](std::string text) { return adjust(mug, 1, {}, text); },
       "Pole „Notatka” jest za długie (najwyżej 4000 bajtów)"},
      {"set note", 4000, [&](std::string text) { return set(mug, qty_of(mug) + 1, text); },
       "Pole „Notatka” jest za długie (najwyżej 4000 bajtów)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    // The bound counts bytes, not characters. The letter ł takes two bytes in UTF-8, so for the
    // limit 64 the text is 62 + 2 = 64 bytes but 63 characters long. A check that counted
    // characters would let the next text, of 65 bytes, through.
    std::string at_bound = std::string(c.limit - 2, 'n') + "ł";
    ASSERT_TRUE(c.run(at_bound));
    EXPECT_EQ(text("SELECT CASE WHEN reason = " + testing::quoted(at_bound) + " OR note = " +
                   testing::quoted(at_bound) + " THEN 'whole' END FROM stock_history ORDER BY id DESC LIMIT 1"),
              "whole");
    // The snapshot is taken after the accepted write, so it already holds that change. Both
    // refused texts, one byte over and 1,048,576 bytes, must leave it exactly as it is.
    const std::string before = journal() + "|" + std::to_string(qty_of(mug));
    for (std::string over : {at_bound + "n", std::string(1 << 20, 'n')}) {
      auto refused = c.run(over);
      ASSERT_FALSE(refused);
      EXPECT_EQ(refused.error().text, c.refusal);
    }
    EXPECT_EQ(journal() + "|" + std::to_string(qty_of(mug)), before);
  }
}

// Every quantity that enters is bounded, and so is the quantity it would
// leave the product with: beyond either the command is refused with the
// bound in words, the product stays as it was and readable, and nothing is
// pushed to its offer.
TEST_F(QuantityCommands, QuantitiesBeyondTheBoundAreRefused) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  constexpr std::int64_t kBound = kStockQtyLimit;
  // The expected messages below spell the bound out in digits. This check stops the test at once
  // if the constant changes, before a series of puzzling text mismatches.
  ASSERT_EQ(kBound, 1'000'000'000);
  const std::string range = "Ilość musi mieścić się w zakresie od -1000000000 do 1000000000 szt.";
  // A scan has its own range text starting at 0, because it accepts no negative quantity, while
  // the other commands accept corrections in both directions.
  const std::string scan_range = "Ilość musi mieścić się w zakresie od 0 do 1000000000 szt.";
  const std::string result = "Stan produktu po tej zmianie wyszedłby poza zakres od -1000000000 do 1000000000 szt.";
  location("A");
  using Entry = std::function<StepResult<std::int64_t>(std::int64_t, const std::string&, std::int64_t)>;
  // The four entries share one signature so that a single table can drive them. Adjust and set use
  // the id and ignore the SKU, bulk and scan do the opposite, and each gives back the resulting
  // quantity.
  const Entry by_adjust = [&](std::int64_t id, const std::string&, std::int64_t value) -> StepResult<std::int64_t> {
    auto reply = adjust(id, value);
    if (!reply) return step_fail(reply.error());
    return reply->qty;
  };
  const Entry by_set = [&](std::int64_t id, const std::string&, std::int64_t value) -> StepResult<std::int64_t> {
    auto reply = set(id, value);
    if (!reply) return step_fail(reply.error());
    return reply->qty;
  };
  const Entry by_bulk = [&](std::int64_t, const std::string& sku, std::int64_t value) -> StepResult<std::int64_t> {
    auto reply = bulk({{sku, value, std::nullopt}});
    if (!reply) return step_fail(reply.error());
    // Bulk can succeed as a whole without booking the line, for instance when it lands in `failed`
    // or `not_found`. Such a reply is turned into a failure here, so a case that expects a booking
    // cannot pass by accident.
    if (reply->applied.size() != 1) return step_fail(std::string("not booked"));
    return reply->applied[0].qty;
  };
  const Entry by_scan = [&](std::int64_t, const std::string& sku, std::int64_t value) -> StepResult<std::int64_t> {
    // stock_scan_receive works on a connection that the caller has already locked, unlike the
    // other three, which are handed the database. The lock is given back when the lambda returns,
    // before the loop queries the product.
    auto locked = database->lock();
    auto reply = as_replied(stock_scan_receive(locked.connection, testing::kOwner, sku, "A", value, now()));
    if (!reply) return step_fail(reply.error());
    return reply->qty;
  };
  struct Case {
    const char* name;
    // A pointer is kept because two std::function objects cannot be compared with each other.
    // Below, the address tells a bulk or a set case from the rest.
    const Entry* entry;
    std::int64_t start;
    std::int64_t value;
    std::optional<std::string> refusal;  // none: taken
  };
  // Two checks are covered: the entered value, then the quantity it would lead to. With start 7
  // and value 1,000,000,000 the value is allowed but the sum, 1,000,000,007, is not. Set has no
  // such row, since its value is the result. A scan of the lowest integer gets the text about
  // negative numbers, so that check comes before the range.
  const std::vector<Case> cases = {
      {"adjust", &by_adjust, 0, kMax, range},
      {"adjust", &by_adjust, 0, kMin, range},
      {"adjust", &by_adjust, 0, kBound + 1, range},
      {"adjust", &by_adjust, 0, -kBound - 1, range},
      {"adjust", &by_adjust, 0, kBound, std::nullopt},
      {"adjust", &by_adjust, 0, -kBound, std::nullopt},
      {"adjust", &by_adjust, kBound - 1, 1, std::nullopt},
      {"adjust", &by_adjust, kBound - 1, 2, result},
      {"adjust", &by_adjust, -kBound + 1, -1, std::nullopt},
      {"adjust", &by_adjust, -kBound + 1, -2, result},
      {"adjust", &by_adjust, 7, kBound, result},
      {"set", &by_set, 3, kMax, range},
      {"set", &by_set, 3, kMin, range},
      {"set", &by_set, 3, kBound + 1, range},
      {"set", &by_set, 3, -kBound - 1, range},
      {"set", &by_set, 3, kBound, std::nullopt},
      {"set", &by_set, 3, -kBound, std::nullopt},
      {"bulk", &by_bulk, 0, kMax, range},
      {"bulk", &by_bulk, 0, kMin, range},
      {"bulk", &by_bulk, 0, kBound + 1, range},
      {"bulk", &by_bulk, kBound - 1, 1, std::nullopt},
      {"bulk", &by_bulk, kBound - 1, 2, result},
      {"bulk", &by_bulk, -kBound + 1, -2, result},
      {"scan", &by_scan, 0, kMax, scan_range},
      {"scan", &by_scan, 0, kMin, std::string("Ilość nie może być ujemna")},
      {"scan", &by_scan, 0, kBound + 1, scan_range},
      {"scan", &by_scan, 0, kBound, std::nullopt},
      {"scan", &by_scan, kBound - 1, 1, std::nullopt},
      {"scan", &by_scan, kBound - 1, 2, result},
  };
  std::int64_t first = 0;
  for (std::size_t index = 0; index < cases.size(); ++index) {
    const Case& entry = cases[index];
    SCOPED_TRACE(std::string(entry.name) + " " + std::to_string(entry.start) + " " + std::to_string(entry.value));
    // Each case gets its own product and its own offer, so nothing carries over from an earlier
    // case, and the later count of listed products can be compared with the number of cases.
    const std::string sku = "B" + std::to_string(index);
    const std::int64_t id = product(sku, entry.start);
    if (index == 0) first = id;
    // The product is linked so that a wrongly accepted change would reach the fake. Without an
    // offer, the check that no command was sent would prove nothing.
    link(id, "allegro", "of-" + std::to_string(index));
    allegro_commands.clear();
    auto got = (*entry.entry)(id, sku, entry.value);
    if (entry.refusal) {
      ASSERT_FALSE(got) << *got;
      // A delivery names the line it refuses.
      EXPECT_EQ(got.error().text, (entry.entry == &by_bulk ? sku + ": " : std::string()) + *entry.refusal);
      EXPECT_EQ(qty_of(id), entry.start);
      EXPECT_EQ(number("SELECT COUNT(*) FROM stock_history WHERE product_id = " + std::to_string(id)), 0);
      EXPECT_TRUE(allegro_commands.commands().empty());
      // Reading the product through the command as well as through SQL shows that the stored row
      // can still be decoded after the refusal.
      EXPECT_EQ(call_json("stock_get_product", {{"id", id}})["qty"], entry.start);
    } else {
      // Set replaces the quantity, the others add to it. For start 999,999,999 and value 1, adjust
      // must give exactly 1,000,000,000, the bound itself.
      const std::int64_t after = entry.entry == &by_set ? entry.value : entry.start + entry.value;
      ASSERT_TRUE(got) << got.error().text;
      EXPECT_EQ(*got, after);
      EXPECT_EQ(qty_of(id), after);
    }
  }
  EXPECT_EQ(call_json("stock_list_products").size(), cases.size());
  // The product refused first still takes a change and pushes its real quantity.
  allegro_commands.clear();
  // The first case started at 0 and refused the largest integer, so adding 1 must leave 1. Offer
  // of-0 receives that 1, with no trace of the refused value.
  auto later = adjust(first, 1);
  ASSERT_TRUE(later) << later.error().text;
  EXPECT_EQ(allegro_commands.quantities(), (std::map<std::string, std::int64_t>{{"of-0", 1}}));
  // The initial quantity of a new product is bounded too.
  EXPECT_EQ(call("stock_upsert_product", {{"sku", "NOWY"}, {"name", "Nowy"}, {"initialQty", kMax}}),
            CommandReply::failure(range));
  EXPECT_EQ(call("stock_upsert_product", {{"sku", "NOWY"}, {"name", "Nowy"}, {"initialQty", -kBound - 1}}),
            CommandReply::failure(range));
  EXPECT_EQ(number("SELECT COUNT(*) FROM stock_products WHERE sku = 'NOWY'"), 0);
  // The same SKU was refused twice just before. The creation can succeed now because neither
  // refusal left a product row behind, and the bound itself is an allowed starting quantity.
  EXPECT_TRUE(call("stock_upsert_product", {{"sku", "NOWY"}, {"name", "Nowy"}, {"initialQty", kBound}}).ok);
  EXPECT_EQ(number("SELECT qty FROM stock_products WHERE sku = 'NOWY'"), kBound);
}

// A change whose journal row cannot be written is not made: the command
// says so, the quantity and the placements stay, nothing is pushed, and a
// retry once the journal takes rows again adds the change once.
TEST_F(QuantityCommands, AChangeWhoseJournalRowFailsIsNotMade) {
  std::int64_t mug = product("KUBEK", 2);
  link(mug, "allegro", "111");
  location("A");
  place(mug, "A", 2);
  // The trigger aborts every insert into the journal with the message full, which then appears
  // after the prefix in the refusal. Updates of quantities and placements are not blocked, so they
  // stay unchanged only if they are undone together with the journal row.
  sql("CREATE TRIGGER refuse_journal BEFORE INSERT ON stock_history BEGIN SELECT RAISE(ABORT, 'full'); END");
  const std::string refusal = "Zapis historii: full";
  EXPECT_EQ(adjust(mug, 5, std::string("A")).error().text, refusal);
  EXPECT_EQ(adjust(mug, -1).error().text, refusal);
  EXPECT_EQ(set(mug, 9).error().text, refusal);
  {
    // The block ends the lock's lifetime before bulk needs the database again.
    auto locked = database->lock();
    EXPECT_EQ(
        stock_failure_text(stock_scan_receive(locked.connection, testing::kOwner, "KUBEK", "A", 3, now()).error()),
        refusal);
  }
  // Bulk reports the line in `failed` and still succeeds as a whole, where the single commands
  // return the refusal itself.
  auto received = bulk({{"KUBEK", 4, std::string("A")}});
  ASSERT_TRUE(received) << received.error().text;
  EXPECT_TRUE(received->applied.empty());
  EXPECT_EQ(received->failed, (std::vector<std::string>{"KUBEK"}));
  // A new product with a starting quantity also needs a journal row. When that row fails, the
  // product is not created, which is why the count below stays at one.
  EXPECT_EQ(call("stock_upsert_product", {{"sku", "NOWY"}, {"name", "Nowy"}, {"initialQty", 4}}),
            CommandReply::failure(refusal));
  EXPECT_EQ(number("SELECT COUNT(*) FROM stock_products"), 1);
  EXPECT_EQ(qty_of(mug), 2);
  EXPECT_EQ(placements(), "A=2");
  EXPECT_TRUE(allegro_commands.commands().empty());
  sql("DROP TRIGGER refuse_journal");
  auto retried = adjust(mug, 5, std::string("A"));
  ASSERT_TRUE(retried) << retried.error().text;
  // 2 + 5 = 7 shows that none of the refused attempts left a part of its change behind.
  EXPECT_EQ(retried->qty, 7);
  EXPECT_EQ(journal(), "5|receipt|przyjęcie → A");
}

// A quantity that cannot be read (not an integer, as an earlier version
// could store) is a failure of the read, never a missing product and never a
// quantity of 0 sent to the offers.
TEST_F(QuantityCommands, AnUnreadableQuantityIsAFailureNotAMissingProduct) {
  std::int64_t mug = product("KUBEK", 2);
  link(mug, "allegro", "111");
  // The value is above the largest 64-bit integer, about 9.22e18, so SQLite keeps it as a
  // floating-point number and the read as an integer fails.
  sql("UPDATE stock_products SET qty = 9.5e18 WHERE id = " + std::to_string(mug));
  auto adjusted = adjust(mug, 1);
  ASSERT_FALSE(adjusted);
  EXPECT_TRUE(adjusted.error().text.starts_with("korekta: ")) << adjusted.error().text;
  auto counted = set(mug, 4, std::string("spis"));
  ASSERT_FALSE(counted);
  EXPECT_TRUE(counted.error().text.starts_with("ustaw stan: ")) << counted.error().text;
  // No product has the next id, so this is the truly missing one. Its text differs from the two
  // read failures above, which begin with the name of the operation.
  EXPECT_EQ(set(mug + 1, 4).error().text, "Nie znaleziono produktu");
  EXPECT_TRUE(allegro_commands.commands().empty());
}

TEST_F(QuantityCommands, SetCountsAfterThePendingSales) {
  std::int64_t mug = product("KUBEK", 12);
  std::int64_t other = product("TALERZ", 10);
  location("A");
  location("B");
  place(mug, "A", 10);
  place(mug, "B", 2);
  // The order is not yet deducted from stock when the count arrives. Set books its lines first,
  // for all products in it, and only then compares the counted quantity.
  std::int64_t shipped = order("Z-1");
  line(shipped, "TALERZ", 4);
  line(shipped, "KUBEK", 1);
  auto reply = set(mug, 5);
  ASSERT_TRUE(reply) << reply.error().text;
  EXPECT_EQ(reply->qty, 5);
  // The other product keeps its sale; the counted one stands as counted.
  EXPECT_EQ(qty_of(other), 6);
  EXPECT_EQ(qty_of(mug), 5);
  // The sale takes KUBEK from 12 to 11, so the count of 5 is booked as -6, not -7. At the places,
  // A gives up 1 for the sale and 6 for the count, 10 - 7 = 3, and B keeps its 2.
  EXPECT_EQ(journal(), "-4|sale|NULL;-1|sale|NULL;-6|count|inwentaryzacja");
  EXPECT_EQ(placements(), "A=3 B=2");
  // The stamp marks the order as deducted. Without it the listing below would book the same sale
  // again and lower the counted 5 to 4.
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
  // Both Allegro offers belong to one account and get the same quantity, so a single command
  // covers them. The reply still counts offers, not requests: two on Allegro and one on Erli make
  // 3.
  ASSERT_EQ(allegro_commands.commands().size(), 1u);
  EXPECT_EQ(allegro_commands.quantities(), (std::map<std::string, std::int64_t>{{"111", 5}, {"222", 5}}));
  ASSERT_EQ(erli_changes.changes().size(), 1u);
  // The offer id holds a space and a slash. Both must be percent-encoded, or the slash would split
  // the id into two path segments.
  EXPECT_NE(erli_changes.changes()[0].path.find("A%20B%2F1"), std::string::npos);
  EXPECT_EQ(number("SELECT last_pushed_qty FROM stock_products"), 5);
  // A refused push keeps the last pushed quantity for the sync.
  erli_changes.enqueue_reply("A B/1", fakes::FakeReply{409, {}, "{}"});
  auto refused = set(mug, 9);
  ASSERT_TRUE(refused);
  // The two Allegro offers accepted 9, and Erli refused. The product keeps 5 as its last pushed
  // quantity even so, because one of its offers did not take the new one.
  EXPECT_EQ(refused->pushed, 2);
  ASSERT_TRUE(refused->push_error);
  // An answer without words gives the status alone, never the raw body.
  EXPECT_EQ(*refused->push_error, "Erli 409 Conflict");
  EXPECT_EQ(number("SELECT last_pushed_qty FROM stock_products"), 5);
}

// The card's last pushed quantity is what a marketplace took: a delivery to
// a product whose offer no push reaches (no account to send it with) or to
// an unlinked product leaves it as it was; an accepted push records it.
TEST_F(QuantityCommands, TheLastPushedQuantityIsWhatAMarketplaceTook) {
  std::int64_t unreached = product("KUBEK", 1);
  link(unreached, "allegro", "111", std::nullopt);
  // The update has no WHERE clause and is run while KUBEK is the sole product. Moving it below the
  // next lines would stamp the other two as well.
  sql("UPDATE stock_products SET last_pushed_qty = 1");
  std::int64_t unlinked = product("TALERZ", 50);
  std::int64_t reached = product("MISKA", 1);
  link(reached, "allegro", "333");
  auto last_pushed = [&](std::int64_t id) { return call_json("stock_get_product", {{"id", id}})["lastPushedQty"]; };
  EXPECT_EQ(*adjust(unreached, 10), (QtyChangeReply{11, 0, std::nullopt}));
  EXPECT_EQ(last_pushed(unreached), 1);
  EXPECT_EQ(*adjust(unlinked, 10), (QtyChangeReply{60, 0, std::nullopt}));
  // The unlinked product has had no accepted push, so the field stays null in the JSON and does
  // not become 0.
  EXPECT_EQ(last_pushed(unlinked), nullptr);
  EXPECT_TRUE(allegro_commands.commands().empty());
  EXPECT_EQ(*adjust(reached, 10), (QtyChangeReply{11, 1, std::nullopt}));
  EXPECT_EQ(last_pushed(reached), 11);
  EXPECT_EQ(allegro_commands.quantities(), (std::map<std::string, std::int64_t>{{"333", 11}}));
}

TEST_F(QuantityCommands, BulkReceiveBooksKnownLines) {
  std::int64_t mug = product("KUBEK", 1, std::string("590"));
  std::int64_t plate = product("TALERZ", 5);
  location("A-1");
  // KUBEK gains 3 and reaches 4, then 2 more through its EAN 590 and reaches 6. TALERZ goes from 5
  // to 3, as a negative line is booked too. The line with quantity 0 and the one with a blank code
  // are skipped and appear in no list of the reply.
  std::vector<BulkItem> items = {
      {" kubek ", 3, std::nullopt},  // case matters: not found
      {"KUBEK", 3, std::string(" a-1 ")}, {"590", 2, std::string("zz-9")}, {"TALERZ", -2, std::string("ZZ-9")},
      {"NIC", 1, std::nullopt},           {"NIC", 4, std::nullopt},        {"KUBEK", 0, std::string("ZZ-1")},
      {"   ", 5, std::nullopt},
  };
  auto reply = bulk(items);
  ASSERT_TRUE(reply) << reply.error().text;
  // Codes are reported with their outer spaces removed and once per line, so NIC is listed twice.
  EXPECT_EQ(reply->not_found, (std::vector<std::string>{"kubek", "NIC", "NIC"}));
  // The unknown place does not stop the 2 units from being booked. It is reported as typed, while
  // ZZ-9 on the negative line is not reported.
  EXPECT_EQ(reply->bad_locations, (std::vector<std::string>{"zz-9"}));
  ASSERT_EQ(reply->applied.size(), 3u);
  EXPECT_EQ(reply->applied[0], (BulkApplied{"KUBEK", mug, "Produkt KUBEK", 4, 3, std::string("A-1")}));
  // The location in the reply is the product's own place, set to A-1 by the line before. The 2
  // units themselves were put nowhere, as the placements below show A-1 with just 3.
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
  // The trigger makes the first line fail at the quantity update. The second line must still be
  // booked and pushed, 1 + 2 = 3, and no journal row may remain for the failed one.
  sql("CREATE TRIGGER refuse_plate BEFORE UPDATE OF qty ON stock_products WHEN OLD.sku = 'TALERZ' "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  auto reply = bulk({{"TALERZ", 5, std::nullopt}, {"KUBEK", 2, std::nullopt}});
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
    // These commands run as tasks, so the application context needs a runtime before the first
    // call. The base fixture sets up the rest.
    app.runtime = &runtime;
  }
  // The helper waits for the task to finish, so the reply can be compared directly and the
  // database already holds the result.
  CommandReply task(const std::string& name, testing::Json payload) {
    return kx::testing::route_waiting(*router, name, std::move(payload));
  }
  Runtime runtime{1, 1};
};

TEST_F(QuantityTaskCommands, ReplyAsTheInterfaceReadsThem) {
  std::int64_t mug = product("KUBEK", 2);
  // The calls build on each other: the refused zero leaves 2, then 2 + 3 = 5, a count of 9, and
  // one received unit for 10. The replies are compared as whole strings, so the order of the JSON
  // members matters too.
  EXPECT_EQ(task("stock_adjust_qty", {{"id", mug}, {"delta", 0}}),
            CommandReply::failure("Podaj wartość różną od zera"));
  EXPECT_EQ(task("stock_adjust_qty", {{"id", mug}, {"delta", 3}}),
            CommandReply::success(R"({"qty":5,"pushed":0,"pushError":null})"));
  EXPECT_EQ(task("stock_set_qty", {{"id", mug}, {"qty", 9}, {"note", "spis"}}),
            CommandReply::success(R"({"qty":9,"pushed":0,"pushError":null})"));
  EXPECT_EQ(task("stock_bulk_receive", {{"items", {{{"sku", "KUBEK"}, {"qty", 1}}, {{"sku", "NIC"}, {"qty", 1}}}}}),
            CommandReply::success(R"({"applied":[{"sku":"KUBEK","productId":)" + std::to_string(mug) +
                                  R"(,"name":"Produkt KUBEK","qty":10,"added":1,"location":null}],"notFound":["NIC"],)"
                                  R"("badLocations":[],"failed":[],"pushed":0})"));
  // A line without its SKU makes the whole payload unreadable, so the command fails before booking
  // anything, unlike an unknown SKU, which is just listed. The quantity stays at 10.
  CommandReply malformed = task("stock_bulk_receive", {{"items", {{{"qty", 1}}}}});
  EXPECT_FALSE(malformed.ok);
  EXPECT_NE(malformed.body.find("missing field `sku`"), std::string::npos) << malformed.body;
  EXPECT_EQ(qty_of(mug), 10);
}

}  // namespace
}  // namespace kx::stockcore
