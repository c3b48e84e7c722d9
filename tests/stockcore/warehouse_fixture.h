// A migrated register in a temporary folder for the warehouse and placement
// tests: the signed-in owner, builders of locations, products and
// placements, and the router with the warehouse commands.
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
#include "stockcore/warehouse/warehouse_commands.h"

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

// SetUp signs this owner in, and the builders use it by default. Rows of kOtherOwner serve to show
// that one owner's data stays out of another's results.
inline constexpr const char* kOwner = "owner-a";
inline constexpr const char* kOtherOwner = "owner-b";

// Doubles each single quote, as SQL text needs: O'K becomes 'O''K'. Without it such a value would
// end the literal early.
inline std::string sql_quote(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

// Gives each test its own database and two ways in: call, ok and failure send a command through
// the router as the interface would, while the builders write rows directly, past the rules of the
// commands. That lets a test set up states the commands would not produce, then read the stored
// rows back.
class WarehouseFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    database = kx::testing::open_migrated(folder.path() / "dorvantel.db");
    // A fatal failure in SetUp keeps the test body from running, so nothing goes on to use a null
    // database.
    ASSERT_NE(database, nullptr);
    app_settings_set(*database, "srv_user_id", kOwner);
    // The router is built from app, so the database goes in first; the commands are registered
    // once the router exists.
    app.database = database;
    router = std::make_unique<Router>(app);
    register_stock_warehouse_commands(*router);
  }

  CommandReply call(const std::string& name, Json payload = Json::object()) {
    // Stays in place if the command never answers, which then reads as a failure. The callback
    // writes to this local, so the answer has to arrive before dispatch returns.
    CommandReply reply = CommandReply::failure("no reply");
    router->dispatch(CommandMessage{name, std::move(payload)}, ReplyChannel([&](CommandReply r) { reply = r; }));
    return reply;
  }
  // The reply's JSON; fails the test on a failure reply.
  Json ok(const std::string& name, Json payload = Json::object()) {
    auto reply = call(name, std::move(payload));
    EXPECT_TRUE(reply.ok) << name << ": " << reply.body;
    return reply.ok ? Json::parse(reply.body) : Json();
  }
  // The failure text, which reaches the interface as a JSON string.
  std::string failure(const std::string& name, Json payload = Json::object()) {
    auto reply = call(name, std::move(payload));
    EXPECT_FALSE(reply.ok) << name << ": " << reply.body;
    // A marker no refusal text equals, so a comparison by the caller fails too.
    return reply.ok ? "<success>" : reply.body;
  }

  // A location row written directly; its id.
  std::int64_t location(const std::string& code, const std::string& kind = "bin", std::int64_t priority = 100,
                        std::optional<std::int64_t> parent = std::nullopt, const std::string& extra_columns = "",
                        const std::string& extra_values = "", const std::string& owner = kOwner) {
    // The extra columns and values are pasted in as they are: each starts with a comma, both
    // follow the same order, and the caller quotes the text values.
    exec(*database, "INSERT INTO stock_locations (owner, parent_id, kind, name, code, priority, created_at" +
                        extra_columns + ") VALUES (" + sql_quote(owner) + ", " +
                        (parent ? std::to_string(*parent) : "NULL") + ", " + sql_quote(kind) + ", " +
                        sql_quote("Miejsce " + code) + ", " + sql_quote(code) + ", " + std::to_string(priority) +
                        ", '2026-01-01T00:00:00+00:00'" + extra_values + ")");
    return query_i64(*database, "SELECT MAX(id) FROM stock_locations");
  }
  std::int64_t product(const std::string& sku, std::int64_t qty, bool archived = false,
                       const std::string& owner = kOwner) {
    exec(*database, "INSERT INTO stock_products (owner, sku, name, qty, created_at, archived_at) VALUES (" +
                        sql_quote(owner) + ", " + sql_quote(sku) + ", " + sql_quote("Produkt " + sku) + ", " +
                        std::to_string(qty) + ", '2026-01-01T00:00:00+00:00', " +
                        (archived ? "'2026-01-02T00:00:00+00:00'" : "NULL") + ")");
    return query_i64(*database, "SELECT MAX(id) FROM stock_products");
  }
  void placement(std::int64_t product_id, const std::string& code, std::int64_t qty,
                 const std::string& owner = kOwner) {
    // Stores code and quantity untouched, with no trimming or upper-casing, and leaves the
    // product's location column alone. Zero quantities are possible this way.
    exec(*database, "INSERT INTO stock_product_locations (owner, product_id, code, qty, updated_at) VALUES (" +
                        sql_quote(owner) + ", " + std::to_string(product_id) + ", " + sql_quote(code) + ", " +
                        std::to_string(qty) + ", '2026-01-01T00:00:00+00:00')");
  }
  // "CODE=qty,CODE=qty" of the product's stored rows, by code.
  std::string placements_of(std::int64_t product_id) {
    // GROUP_CONCAT over no rows gives NULL, which COALESCE turns into an empty string. Rows of all
    // owners are included.
    return query_text(*database,
                      "SELECT COALESCE(GROUP_CONCAT(code || '=' || qty, ','), '') FROM (SELECT code, qty FROM "
                      "stock_product_locations WHERE product_id = " +
                          std::to_string(product_id) + " ORDER BY code)");
  }
  std::int64_t location_id(const std::string& code) {
    // Looks at the code alone, not the owner, so it should be unique within the test.
    return query_i64(*database, "SELECT id FROM stock_locations WHERE code = " + sql_quote(code));
  }
  std::string location_of(std::int64_t product_id) {
    return query_text(*database, "SELECT location FROM stock_products WHERE id = " + std::to_string(product_id));
  }

  // Members are destroyed in reverse order, so the folder outlives the router, the context and the
  // database kept in it.
  kx::testing::TempFolder folder;
  std::shared_ptr<Database> database;
  AppContext app;
  std::unique_ptr<Router> router;
};

}  // namespace kx::stockcore::testing
