// The register's commands through the router: the session and argument
// failures, the dashboard's period and figures, and the delivery override.
#include "domain/orders/orders_commands.h"

#include <gtest/gtest.h>

#include "domain/orders/orders_fixture.h"
#include "lib/app_context.h"
#include "lib/router.h"
#include "support/log.h"

namespace kx {
// Readable command replies in test failures.
inline void PrintTo(const CommandReply& reply, std::ostream* out) {
  *out << (reply.ok ? "success " : "failure ") << reply.body;
}
}  // namespace kx

namespace kx::orders {
namespace {

using Json = nlohmann::json;
using testing::exec;
using testing::sample_order;

// A clock that stands at the instant it was built with, so reply texts and stored times can be
// compared literally. The monotonic time is a constant and sleeping returns at once, so no elapsed
// time can be measured through it. A test moves time by assigning a new StillClock over the old
// one.
class StillClock final : public Clock {
 public:
  explicit StillClock(WallTime now) : now_(now) {}
  WallTime now_utc() override { return now_; }
  MonoTime now_monotonic() override { return MonoTime{}; }
  void sleep_for(std::chrono::milliseconds) override {}

 private:
  WallTime now_;
};

// Sends commands through a real Router over the register's database. The order of the members
// matters: app points to clock and the router is built on app, so destruction, which runs in
// reverse, takes the router first and the clock last.
class OrdersCommands : public testing::RegisterFixture {
 protected:
  // The base SetUp comes first because the next lines take database from the base fixture, and app
  // is filled before the router is built on it.
  void SetUp() override {
    RegisterFixture::SetUp();
    app.database = database;
    // The pointer goes to the member itself, so a later assignment to clock reaches the commands
    // without setting up app again.
    app.clock_source = &clock;
    app.settings.erli_site_url = "https://erli.example";
    router = std::make_unique<Router>(app);
    register_orders_commands(*router);
  }
  // Sends one command and returns its reply. The channel writes into a local by reference, so the
  // handler has to answer before dispatch returns. A command that does not answer leaves the
  // failure "no reply", which matches no expectation here.
  CommandReply call(const std::string& name, Json payload = Json::object()) {
    CommandReply reply = CommandReply::failure("no reply");
    router->dispatch(CommandMessage{name, std::move(payload)}, ReplyChannel([&](CommandReply r) { reply = r; }));
    return reply;
  }

  StillClock clock{testing::march_first()};
  AppContext app;
  std::unique_ptr<Router> router;
};

TEST_F(OrdersCommands, FailuresBeforeAndInsideTheBodies) {
  struct Case {
    const char* command;
    Json payload;
    const char* reply;
  };
  // Four of the cases stop at the arguments, and their replies name the key and the command. The
  // case with order 999 has well-formed arguments and fails in the body, as no such order was
  // saved. A page written as 1.0 is a floating point value in JSON and is refused although it is
  // whole.
  const Case cases[] = {
      {"get_dashboard_stats", Json::object(),
       "invalid args `days` for command `get_dashboard_stats`: command get_dashboard_stats missing required key days"},
      {"get_order_details",
       {{"orderId", "7"}},
       "invalid args `orderId` for command `get_order_details`: invalid type: string \"7\", expected i64"},
      {"update_order_delivery",
       {{"request", {{"city", "Gdańsk"}}}},
       "invalid args `request` for command `update_order_delivery`: missing field `orderId`"},
      {"update_order_delivery", {{"request", {{"orderId", 999}}}}, "i18n:err_order_invalid_data"},
      {"get_orders_page",
       {{"query", {{"page", 1.0}}}},
       "invalid args `query` for command `get_orders_page`: invalid type: floating point `1.0`, expected u32"},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.command);
    EXPECT_EQ(call(entry.command, entry.payload), CommandReply::failure(entry.reply));
  }
  // Without this setting there is no session. It is removed after the table above, because the
  // case with order 999 has to get past the session to reach its own error.
  exec(*database, "DELETE FROM app_settings WHERE key = 'srv_user_id'");
  // An empty query object is a valid argument, so what fails here is the session.
  for (const char* name : {"get_orders_page", "get_shipments_page"})
    EXPECT_EQ(call(name, {{"query", Json::object()}}), CommandReply::failure("i18n:err_server_no_session"));
  EXPECT_EQ(call("get_orders_ready_to_ship"), CommandReply::failure("i18n:err_server_no_session"));
  // No order was saved, yet the reply is the session failure and not the null that an unknown
  // order gets.
  EXPECT_EQ(call("get_order_details", {{"orderId", 1}}), CommandReply::failure("i18n:err_server_no_session"));
}

TEST_F(OrdersCommands, ListsAndDetails) {
  std::int64_t id = save(sample_order("A-1"));
  // An unknown id is no failure: the command succeeds with a JSON null.
  EXPECT_EQ(call("get_order_details", {{"orderId", id + 1}}), CommandReply::success("null"));
  CommandReply details = call("get_order_details", {{"orderId", id}});
  ASSERT_TRUE(details.ok) << details.body;
  EXPECT_EQ(Json::parse(details.body)["externalOrderId"], "A-1");
  CommandReply ready = call("get_orders_ready_to_ship", {{"marketplace", "ALLEGRO"}});
  ASSERT_TRUE(ready.ok);
  EXPECT_EQ(Json::parse(ready.body).size(), 1u);
  // The sample order is delivered to Łódź, so the lower-case search has to fold letters outside
  // ASCII to find it.
  CommandReply orders = call("get_orders_page", {{"query", {{"search", "łódź"}}}});
  ASSERT_TRUE(orders.ok);
  EXPECT_EQ(Json::parse(orders.body)["total"], 1);
  // The query comes as an array of six values in place of an object and is accepted. No shipment
  // was saved, so the total is 0.
  CommandReply shipments = call("get_shipments_page", {{"query", Json::parse("[null, 5, null, null, null, null]")}});
  ASSERT_TRUE(shipments.ok) << shipments.body;
  EXPECT_EQ(Json::parse(shipments.body)["total"], 0);
}

TEST_F(OrdersCommands, DashboardPeriodAndFigures) {
  // Today is 2026-03-01.
  struct Period {
    int days;
    const char* head;
  };
  // The days are held between 1 and 366, and today counts as one of them. For 7 the range starts 6
  // days before 2026-03-01, on 02-23, and the previous period 7 days before that, on 02-16. For
  // 1000 the period is 366 days, and stepping back over it twice lands on the leap day of 2024.
  const Period periods[] = {
      {0, R"({"rangeStart":"2026-03-01","previousStart":"2026-02-28","days":1,)"},
      {-5, R"({"rangeStart":"2026-03-01","previousStart":"2026-02-28","days":1,)"},
      {1, R"({"rangeStart":"2026-03-01","previousStart":"2026-02-28","days":1,)"},
      {7, R"({"rangeStart":"2026-02-23","previousStart":"2026-02-16","days":7,)"},
      {1000, R"({"rangeStart":"2025-03-01","previousStart":"2024-02-29","days":366,)"},
  };
  for (const auto& period : periods) {
    CommandReply reply = call("get_dashboard_stats", {{"days", period.days}});
    ASSERT_TRUE(reply.ok);
    EXPECT_TRUE(reply.body.starts_with(period.head)) << reply.body;
  }

  CanonicalOrder counted = sample_order("D-1", "2026-02-27T23:30:00-02:00");  // a UTC day of 2026-02-28
  // Without a total the order adds 0.0 to its bucket's revenue, while the product rows still sum
  // price times quantity from the lines.
  counted.total_to_pay.reset();
  counted.marketplace = "erli";
  counted.carrier = "";
  // A second line of the same offer has to join the first in one product row: 3 pieces for 120 and
  // 1 piece for 0.5 give 4 units and 120.5.
  counted.items.push_back(counted.items[0]);
  counted.items[1].price.amount = "0.5";
  counted.items[1].quantity = 1;
  // This line was bought on March 1, but the whole order counts on the day of its earliest line,
  // February 28. The quantity is left at its default, which the figures show as 1 unit.
  counted.items.push_back(CanonicalOrderItem{.external_offer_id = "x",
                                             .product_name = "y",
                                             .price = MoneyData{"1", "PLN"},
                                             .bought_at = "2026-03-01T08:00:00Z"});
  save(counted);
  // A canceled fulfillment keeps the order out of both the buckets and the products.
  CanonicalOrder cancelled = sample_order("D-2");
  cancelled.canonical_fulfillment_status = CanonicalFulfillmentStatus::Canceled;
  save(cancelled);
  // An order without lines has no purchase time, so it belongs to no day and is left out.
  CanonicalOrder no_lines = sample_order("D-3");
  no_lines.items.clear();
  save(no_lines);
  CommandReply reply = call("get_dashboard_stats", {{"days", 7}});
  // The whole text is compared, so the order of keys and the form of numbers count too. The
  // bucket's 5 units are 3 + 1 + 1, and the products come by falling revenue.
  EXPECT_EQ(reply, CommandReply::success(
                       R"({"rangeStart":"2026-02-23","previousStart":"2026-02-16","days":7,"buckets":[)"
                       R"({"day":"2026-02-28","marketplace":"erli","carrier":"other","accountName":"sklep",)"
                       R"("accountDisplayName":"sklep","currency":"PLN","orders":1,"units":5,"revenue":0.0}],)"
                       R"("products":[{"sku":"offer-1","name":"Kubek","marketplace":"erli","accountName":"sklep",)"
                       R"("currency":"PLN","units":4,"revenue":120.5},{"sku":"x","name":"y","marketplace":"erli",)"
                       R"("accountName":"sklep","currency":"PLN","units":1,"revenue":1.0}],"previousComplete":true})"));

  // A retention purge that removed orders after the previous period began
  // leaves no measure to compare with.
  exec(*database,
       "INSERT INTO app_settings (key, value) VALUES ('orders_removed_before:owner-a', "
       "'2026-02-16T00:00:00+00:00')");
  // The previous period starts on 2026-02-16. A purge of orders before exactly that midnight took
  // nothing from it, so the comparison still stands.
  EXPECT_TRUE(Json::parse(call("get_dashboard_stats", {{"days", 7}}).body)["previousComplete"]);
  exec(*database,
       "UPDATE app_settings SET value = '2026-02-16T09:00:00+00:00' WHERE key = "
       "'orders_removed_before:owner-a'");
  // The purge now reaches nine hours into the previous period, so its figures are no longer whole.
  EXPECT_FALSE(Json::parse(call("get_dashboard_stats", {{"days", 7}}).body)["previousComplete"]);
  // For one day the previous period starts on 2026-02-28, well after the same purge mark.
  EXPECT_TRUE(Json::parse(call("get_dashboard_stats", {{"days", 1}}).body)["previousComplete"]);
}

// Lines of offers linked to one stock product count as that product.
TEST_F(OrdersCommands, DashboardProductsByStockProduct) {
  CanonicalOrder first = sample_order("P-1");
  first.items[0].external_offer_id = "of-a";
  save(first);
  CanonicalOrder second = sample_order("P-2");
  second.items[0].external_offer_id = "of-b";
  second.items[0].product_name = "Kubek 350 ml (druga oferta)";
  save(second);
  // This offer is linked to a stock product of owner-b alone, so for owner-a it keeps its own
  // offer id and product name.
  CanonicalOrder unlinked = sample_order("P-3");
  unlinked.items[0].external_offer_id = "of-c";
  save(unlinked);
  exec(*database,
       "INSERT INTO stock_products (id, owner, sku, name, created_at) VALUES "
       "(5, 'owner-a', 'KUB-350', 'Kubek 350 ml', 'x'), (6, 'owner-b', 'OBCY', 'Obcy', 'x')");
  exec(*database,
       "INSERT INTO stock_product_offers (owner, product_id, marketplace, offer_id) VALUES "
       "('owner-a', 5, 'allegro', 'of-a'), ('owner-a', 5, 'allegro', 'of-b'), "
       "('owner-b', 6, 'allegro', 'of-c')");
  CommandReply reply = call("get_dashboard_stats", {{"days", 7}});
  ASSERT_TRUE(reply.ok) << reply.body;
  const Json body = Json::parse(reply.body);
  std::vector<std::string> products;
  for (const auto& row : body["products"])
    products.push_back(row["sku"].get<std::string>() + " " + row["name"].get<std::string>() + " " +
                       std::to_string(row["units"].get<int>()));
  // Both linked offers sold 3 pieces, which makes one row of 6 under the stock product's own sku
  // and name, whatever the lines were called.
  EXPECT_EQ(products, (std::vector<std::string>{"KUB-350 Kubek 350 ml 6", "of-c Kubek 3"}));
}

// Each field of the correction at the bound for a name or a street is
// stored; one byte over or a MiB refuses the whole request and the stored
// correction stays as it was.
TEST_F(OrdersCommands, DeliveryOverrideFieldsOverTheBoundAreRefused) {
  std::int64_t id = save(sample_order("A-1"));
  // Reads the size of each stored field in bytes: length of a text counts characters, and the cast
  // to BLOB makes it count bytes. A field without a correction reads as a dash.
  auto stored = [&] {
    return rows(
        "SELECT COALESCE(length(CAST(first_name AS BLOB)), '-'), COALESCE(length(CAST(last_name AS BLOB)), '-'), "
        "COALESCE(length(CAST(street AS BLOB)), '-'), COALESCE(length(CAST(city AS BLOB)), '-'), "
        "COALESCE(length(CAST(zip_code AS BLOB)), '-'), COALESCE(length(CAST(country_code AS BLOB)), '-'), "
        "COALESCE(length(CAST(company_name AS BLOB)), '-'), COALESCE(length(CAST(phone AS BLOB)), '-'), "
        "updated_at FROM order_delivery_overrides WHERE order_db_id = " +
        std::to_string(id));
  };
  // 254 letters of one byte and one letter of two bytes make 256 bytes but 255 characters, so a
  // bound counted in characters would let one byte more through and fail the test below.
  const std::string at_bound = std::string(254, 'u') + "ł";
  for (const char* key : {"firstName", "lastName", "street", "city", "zipCode", "country", "company", "phone"}) {
    SCOPED_TRACE(key);
    EXPECT_EQ(call("update_order_delivery", {{"request", {{"orderId", id}, {key, at_bound}}}}),
              CommandReply::success("null"));
    const std::string before = stored();
    EXPECT_NE(before.find("256"), std::string::npos) << before;
    // The good field has to differ from the one under test, so phone is paired with city. If it
    // were stored while its neighbour is refused, the row would change.
    const char* beside = std::string(key) == "phone" ? "city" : "phone";  // a good field beside it
    // The first text is 257 bytes, one over the bound, and the second is a full MiB.
    for (const std::string& over : {at_bound + "u", std::string(1 << 20, 'u')})
      EXPECT_EQ(call("update_order_delivery", {{"request", {{"orderId", id}, {beside, "1"}, {key, over}}}}),
                CommandReply::failure("i18n:err_order_invalid_data"));
    EXPECT_EQ(stored(), before);
  }
}

TEST_F(OrdersCommands, DeliveryOverrideReplacesTheWholeCorrection) {
  std::int64_t id = save(sample_order("A-1"));
  auto override_row = [&] {
    return rows(
        "SELECT COALESCE(first_name, '-'), COALESCE(street, '-'), COALESCE(city, '-'), COALESCE(phone, '-'), "
        "updated_at FROM order_delivery_overrides WHERE order_db_id = " +
        std::to_string(id));
  };
  // Values are trimmed before they are stored, and the no-break space counts as blank, so the
  // phone ends up as no correction at all.
  EXPECT_EQ(call("update_order_delivery",
                 {{"request", {{"orderId", id}, {"firstName", "  Ewa "}, {"street", " Nowa 2"}, {"phone", "\u00a0"}}}}),
            CommandReply::success("null"));
  EXPECT_EQ(override_row(), "Ewa|Nowa 2|-|-|2026-03-01T10:00:00+00:00");
  // The loaded order takes the corrected street and keeps the marketplace's city, as the
  // correction names none.
  EXPECT_EQ(load_one(id).delivery_street, "Nowa 2");
  EXPECT_EQ(load_one(id).delivery_city, "Łódź");

  // The assignment goes into the clock that app already points to, so the next command stores a
  // time one minute later.
  clock = StillClock(testing::march_first() + std::chrono::minutes(1));
  // A key the request does not know is ignored. The name and street of the first correction are
  // absent here, and absent fields are cleared, not kept.
  EXPECT_EQ(call("update_order_delivery", {{"request", {{"orderId", id}, {"city", "Sopot"}, {"unknown", 1}}}}),
            CommandReply::success("null"));
  EXPECT_EQ(override_row(), "-|-|Sopot|-|2026-03-01T10:01:00+00:00");
  EXPECT_EQ(load_one(id).delivery_street, "Długa 1");  // the marketplace's again

  // A blank city clears the last field, yet the row itself stays with its time. The clock has not
  // moved, so that time is still 10:01.
  EXPECT_EQ(call("update_order_delivery", {{"request", {{"orderId", id}, {"city", " "}}}}),
            CommandReply::success("null"));
  EXPECT_EQ(override_row(), "-|-|-|-|2026-03-01T10:01:00+00:00");

  // An order of another owner gets the same reply as one that does not exist, and its stored
  // correction stays as it was.
  exec(*database, "UPDATE orders SET owner = 'owner-b' WHERE id = " + std::to_string(id));
  EXPECT_EQ(call("update_order_delivery", {{"request", {{"orderId", id}, {"city", "Hel"}}}}),
            CommandReply::failure("i18n:err_order_invalid_data"));
  EXPECT_EQ(override_row(), "-|-|-|-|2026-03-01T10:01:00+00:00");
}

}  // namespace
}  // namespace kx::orders

namespace kx::orders {
namespace {

// Breaks the Database lock while the owner read of a command runs (the read
// holds the lock then), so the command's own lock step meets a broken lock.
int break_lock_on_owner_read(unsigned, void* context, void* statement, void*) {
  // The statement's own text is read, without bound values, and it may be null, hence the test
  // before the search.
  const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
  if (sql && std::string_view(sql).find("FROM app_settings") != std::string_view::npos)
    static_cast<Database*>(context)->mutex().mark_poisoned();
  return 0;
}

TEST_F(OrdersCommands, ABrokenLockFailsEachCommandUnderItsLockKey) {
  std::int64_t id = save(sample_order("A-1"));
  struct Case {
    const char* command;
    Json payload;
    const char* event;
  };
  // Each command gets valid arguments and, where it needs one, an existing order, so that the
  // broken lock is what stops it. The reply is the same for each, and the event in the log tells
  // which command's lock step failed.
  const Case cases[] = {
      {"get_orders_page", {{"query", Json::object()}}, "order.page.database_lock"},
      {"get_orders_ready_to_ship", Json::object(), "order.ready.database_lock"},
      {"get_order_details", {{"orderId", id}}, "order.details.database_lock"},
      {"get_dashboard_stats", {{"days", 30}}, "order.dashboard.database_lock"},
      {"update_order_delivery",
       {{"request", {{"orderId", id}, {"city", "Gdańsk"}}}},
       "order.delivery_override.database_lock"},
      {"get_shipments_page", {{"query", Json::object()}}, "shipment.page.database_lock"},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.command);
    // A fresh handle on the same file for each case: the broken mark stays.
    app.database = kx::testing::open_migrated(folder.path() / "dorvantel.db");
    ASSERT_NE(app.database, nullptr);
    {
      // The lock is released at the end of this block, before the command needs it. The hook sits
      // on this handle's connection, so the fixture's own handle is not broken by it.
      auto locked = app.database->lock();
      sqlite3_trace_v2(locked.connection, SQLITE_TRACE_STMT, break_lock_on_owner_read, app.database.get());
    }
    // Cleared for each case, so the newest entry read below belongs to this command.
    dev_log_clear();
    EXPECT_EQ(call(entry.command, entry.payload), CommandReply::failure("i18n:err_backend_database"));
    auto logged = dev_log_newest(1);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].target, entry.event);
    EXPECT_EQ(logged[0].message, "key=err_backend_database detail=poisoned lock: another task failed inside");
    EXPECT_TRUE(app.database->mutex().poisoned());
  }
  // Broken before the command: the settings reader treats it as an internal
  // fault, and the command replies that it failed internally.
  EXPECT_EQ(call("get_orders_page", {{"query", Json::object()}}),
            CommandReply::failure("Command get_orders_page failed with an internal error"));
  // The refused override wrote nothing.
  EXPECT_EQ(kx::testing::query_i64(*database, "SELECT COUNT(*) FROM order_delivery_overrides"), 0);
}

}  // namespace
}  // namespace kx::orders
