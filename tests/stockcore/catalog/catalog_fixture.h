// A migrated register in a temporary folder with a signed-in owner, for the
// stock catalogue tests: builders of products, links, placements, locations
// and orders written with plain SQL, and a router with the catalogue's
// commands.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "db/settings.h"
#include "db/statement.h"
#include "db/temp_database.h"
#include "lib/app_context.h"
#include "lib/router.h"
#include "lib/stock_market.h"
#include "stockcore/commands/catalog_commands.h"

namespace kx {
// Readable command replies in test failures.
inline void PrintTo(const CommandReply& reply, std::ostream* out) {
  *out << (reply.ok ? "success " : "failure ") << reply.body;
}
}  // namespace kx

namespace kx::stockcore::testing {

using kx::testing::exec;
using kx::testing::query_i64;
using kx::testing::query_text;
using Json = nlohmann::json;

// The owner that SetUp signs in and the default owner of the builders, so rows written without
// naming an owner are the ones the commands see.
inline constexpr const char* kOwner = "owner-a";
// For rows that work done for kOwner has to leave untouched.
inline constexpr const char* kOtherOwner = "owner-b";

// Doubles each single quote, so O'Neil becomes 'O''Neil'. The builders join their SQL as text, and
// a lone quote would end the literal early.
inline std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') out += '\'';
    out += c;
  }
  return out + "'";
}
// An absent value becomes the bare word NULL, while an empty string becomes '' and stays a value.
inline std::string sql_or_null(const std::optional<std::string>& text) { return text ? quoted(*text) : "NULL"; }

// Base for the stock tests: the builders write rows directly, past the commands, so a test can set
// up states such as negative stock, and call() then runs a command on them. A derived fixture may
// add its own commands to router after this SetUp.
class StockFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    database = kx::testing::open_migrated(folder.path() / "dorvantel.db");
    // Stops SetUp here, because the next line dereferences the database.
    ASSERT_NE(database, nullptr);
    app_settings_set(*database, "srv_user_id", kOwner);
    app.database = database;
    app.settings.allegro_site_url = "https://allegro.example";
    // Built once app holds the database and the settings.
    router = std::make_unique<Router>(app);
    register_stock_catalog_commands(*router, stock_market_source());
  }

  CommandReply call(const std::string& name, Json payload = Json::object()) {
    CommandReply reply = CommandReply::failure("no reply");
    // The callback writes to a local by reference, so the command has to reply before dispatch
    // returns. If it does not reply, the caller gets the failure "no reply".
    router->dispatch(CommandMessage{name, std::move(payload)}, ReplyChannel([&](CommandReply r) { reply = r; }));
    return reply;
  }
  // A failed command is recorded as a test failure and gives a null Json, since an error body is
  // plain text that need not parse.
  Json call_json(const std::string& name, Json payload = Json::object()) {
    CommandReply reply = call(name, std::move(payload));
    EXPECT_TRUE(reply.ok) << reply.body;
    return reply.ok ? Json::parse(reply.body) : Json();
  }

  void sql(const std::string& text) { exec(*database, text); }
  std::int64_t number(const std::string& text) { return query_i64(*database, text); }
  // A NULL column reads as the text "NULL", which the deduction tests compare with.
  std::string text(const std::string& text) { return query_text(*database, text); }

  std::int64_t product(const std::string& sku, std::int64_t qty = 0, std::optional<std::string> ean = std::nullopt,
                       const std::string& owner = kOwner, bool archived = false) {
    sql("INSERT INTO stock_products (owner, sku, ean, name, qty, created_at, archived_at) VALUES (" + quoted(owner) +
        ", " + quoted(sku) + ", " + sql_or_null(ean) + ", " + quoted("Produkt " + sku) + ", " + std::to_string(qty) +
        ", '2026-01-01T00:00:00+00:00', " + (archived ? "'2026-01-02T00:00:00+00:00'" : "NULL") + ")");
    // The highest id is the row just inserted, as the new row takes the next id whoever owns it.
    return number("SELECT MAX(id) FROM stock_products");
  }
  // The default account "sklep" is the same name that order() writes, so links and orders match
  // unless a test says otherwise.
  void link(std::int64_t product_id, const std::string& marketplace, const std::string& offer_id,
            std::optional<std::string> account = std::string("sklep"), const std::string& owner = kOwner) {
    sql("INSERT INTO stock_product_offers (owner, product_id, marketplace, offer_id, account) VALUES (" +
        quoted(owner) + ", " + std::to_string(product_id) + ", " + quoted(marketplace) + ", " + quoted(offer_id) +
        ", " + sql_or_null(account) + ")");
  }
  // Leaves the product's own qty as it is, so 6 in stock with 4 placed gives 2 unplaced units.
  void place(std::int64_t product_id, const std::string& code, std::int64_t qty, const std::string& owner = kOwner) {
    sql("INSERT INTO stock_product_locations (owner, product_id, code, qty, updated_at) VALUES (" + quoted(owner) +
        ", " + std::to_string(product_id) + ", " + quoted(code) + ", " + std::to_string(qty) +
        ", '2026-01-01T00:00:00+00:00')");
  }
  // The code ties a location to the rows of place(). Lower priority is picked first: with 4 in A
  // at 10 and 8 in B at 100, taking 10 empties A and leaves 2 in B.
  void location(const std::string& code, const std::string& kind = "bin", int priority = 100, int pickable = 1,
                std::optional<std::string> meta = std::nullopt, const std::string& shape = "rect") {
    sql("INSERT INTO stock_locations (owner, kind, name, code, pickable, priority, shape, meta, created_at) VALUES (" +
        quoted(kOwner) + ", " + quoted(kind) + ", " + quoted("Miejsce " + code) + ", " + quoted(code) + ", " +
        std::to_string(pickable) + ", " + std::to_string(priority) + ", " + quoted(shape) + ", " + sql_or_null(meta) +
        ", '2026-01-01T00:00:00+00:00')");
  }
  // An order with the given statuses; its id.
  std::int64_t order(const std::string& external_id, const std::string& fulfillment = "SHIPPED",
                     std::optional<std::string> local_status = std::nullopt, const std::string& marketplace = "allegro",
                     const std::string& owner = kOwner, const std::string& canonical = "CONFIRMED") {
    // The deduction stamp is not set, so a new order is still to be deducted. The default SHIPPED
    // counts as shipped; UNFULFILLED does so only with a local status of SHIPPED.
    sql("INSERT INTO orders (owner, marketplace, account_name, external_order_id, canonical_status, "
        "canonical_fulfillment_status, local_status) VALUES (" +
        quoted(owner) + ", " + quoted(marketplace) + ", 'sklep', " + quoted(external_id) + ", " + quoted(canonical) +
        ", " + quoted(fulfillment) + ", " + sql_or_null(local_status) + ")");
    return number("SELECT MAX(id) FROM orders");
  }
  // The offer id may match a product through a link, its EAN or its SKU. The quantity is written
  // unchecked, so zero and negative lines can be tested.
  void line(std::int64_t order_id, const std::string& offer_id, std::int64_t quantity,
            const std::string& price = "10.00", const std::string& bought_at = "2026-02-01T00:00:00+00:00",
            std::optional<std::string> product_url = std::nullopt) {
    sql("INSERT INTO order_items (order_db_id, external_offer_id, product_name, quantity, price, currency, "
        "bought_at, product_url) VALUES (" +
        std::to_string(order_id) + ", " + quoted(offer_id) + ", 'Linia', " + std::to_string(quantity) + ", " +
        quoted(price) + ", 'PLN', " + quoted(bought_at) + ", " + sql_or_null(product_url) + ")");
  }
  std::int64_t qty_of(std::int64_t product_id) {
    return number("SELECT qty FROM stock_products WHERE id = " + std::to_string(product_id));
  }

  // Declared first and so destroyed last, after the database file inside it has been closed.
  kx::testing::TempFolder folder;
  // app.database shares this pointer, so a test that reopens the file has to reset both.
  std::shared_ptr<Database> database;
  AppContext app;
  std::unique_ptr<Router> router;
};

}  // namespace kx::stockcore::testing
