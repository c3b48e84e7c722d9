// A migrated register in a temporary folder for the return register tests:
// the signed-in owner, a fixed time, a valid case model and readers of the
// stored rows.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "db/settings.h"
#include "db/statement.h"
#include "db/temp_database.h"
#include "domain/returns/return_case.h"
#include "domain/returns/return_save.h"
#include "domain/returns/return_transition.h"
#include "support/temp_folder.h"
#include "support/time.h"

namespace kx::returns::testing {

using kx::testing::exec;
using kx::testing::query_i64;
using kx::testing::query_text;

// Gives each return register test its own migrated database in a temporary folder, with kOwner
// stored as the signed-in user. A test takes manual_model() or allegro_model(), changes what it
// needs, passes it to save() or try_save(), and reads the outcome with must_get(), outbox() or
// events(). The helpers that call the repository take the database lock for that one call and
// share `now` as the time of saves and transitions.
inline constexpr const char* kOwner = "owner-a";
// An owner other than the signed-in one, for example to pass to get(); nothing is stored for it
// here.
inline constexpr const char* kOtherOwner = "owner-b";

// 2026-03-01T10:00:00Z.
inline WallTime march_first() { return WallTime{} + std::chrono::seconds{1'772'359'200}; }

// One line in NEW condition with a REFUND resolution; the SKU and the order item id stay absent
// unless given.
inline ReturnItemInput item(std::string name, std::int64_t quantity = 1, std::optional<std::string> sku = std::nullopt,
                            std::optional<std::string> order_item_id = std::nullopt) {
  ReturnItemInput line;
  line.name = std::move(name);
  line.quantity = quantity;
  line.sku = std::move(sku);
  line.order_item_id = std::move(order_item_id);
  line.item_condition = "NEW";
  line.resolution = ReturnResolution::Refund;
  return line;
}

// A valid manual REQUESTED case of the owner with one line.
inline ReturnModel manual_model() {
  // The status is not set here and keeps the value ReturnModel starts with.
  ReturnModel model;
  model.owner = kOwner;
  model.source_platform = "manual";
  model.customer_name = "Anna Kowalska";
  model.reason_code = "DAMAGED";
  model.requested_at = "2026-02-20";
  model.currency = "PLN";
  model.refund_amount = 30;
  model.resolution = ReturnResolution::Refund;
  model.refund_status = RefundStatus::Pending;
  model.return_type = ReturnType::Withdrawal;
  model.restock_policy = RestockPolicy::Inspect;
  model.items = {item("Kubek ceramiczny", 1, "KUB-1")};
  return model;
}

// The same case taken from Allegro account "ceramika", return `external_id`.
inline ReturnModel allegro_model(std::string external_id = "ret-1") {
  // Dates, amount and items stay those of the manual case, so the two models differ only in the
  // members set below.
  ReturnModel model = manual_model();
  model.source_platform = "allegro";
  model.account_name = "ceramika";
  model.external_return_id = std::move(external_id);
  model.return_type = ReturnType::MarketplaceReturn;
  return model;
}

class ReturnRegisterFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    database = kx::testing::open_migrated(folder.path() / "dorvantel.db");
    // A failed ASSERT leaves SetUp at once, so the setting below is never written through a null
    // pointer.
    ASSERT_NE(database, nullptr);
    // The commands take the owner from this setting; without the row they answer that there is no
    // session.
    app_settings_set(*database, "srv_user_id", kOwner);
  }

  // Without `id` a new case is stored; without `expected` an update is made whatever the stored
  // revision is.
  Result<std::int64_t> try_save(const ReturnModel& model, std::optional<std::int64_t> id = std::nullopt,
                                std::optional<std::int64_t> expected = std::nullopt) {
    auto locked = database->lock();
    return return_repo_save(locked.connection, id, expected, model, now);
  }
  std::int64_t save(const ReturnModel& model) {
    auto id = try_save(model);
    // The streamed part is evaluated only when the check fails, so error() is not asked of a
    // successful result.
    EXPECT_TRUE(id) << id.error().debug();
    return id.value_or(-1);
  }
  Result<ReturnCase> get(std::int64_t id, const std::string& owner = kOwner) {
    auto locked = database->lock();
    return return_case_get(locked.connection, owner, id);
  }
  ReturnCase must_get(std::int64_t id) {
    auto found = get(id);
    EXPECT_TRUE(found) << found.error().debug();
    // After a failure the test goes on with an empty case, and its comparisons fail instead of
    // reading a value that is absent.
    return found.value_or(ReturnCase{});
  }
  Status transition(std::int64_t id, ReturnStatus target) {
    auto locked = database->lock();
    return return_transition_apply(locked.connection, kOwner, id, target, now);
  }
  void sql(const std::string& text) { exec(*database, text); }
  std::int64_t count(const std::string& text) { return query_i64(*database, text); }
  std::string text(const std::string& query) { return query_text(*database, query); }

  // A stock product of the owner; its id.
  std::int64_t product(const std::string& sku, std::int64_t qty = 0, bool archived = false) {
    // The SKU also serves as the name and is pasted into the statement as it is, so it must not
    // contain a single quote.
    sql("INSERT INTO stock_products (owner, sku, name, qty, created_at, archived_at) VALUES ('" + std::string(kOwner) +
        "','" + sku + "','" + sku + "'," + std::to_string(qty) + ",'2026-01-01'," +
        (archived ? "'2026-01-02'" : "NULL") + ")");
    // The highest id belongs to the row just inserted.
    return count("SELECT max(id) FROM stock_products");
  }

  // "key status payload" of each outbox entry of the case, by id.
  std::string outbox(std::int64_t id) {
    // The inner select puts the entries in id order before they are joined with "; ". group_concat
    // over no rows is NULL, which COALESCE turns into an empty string, so a case without entries
    // compares equal to "".
    return text(
        "SELECT COALESCE(group_concat(idempotency_key || ' ' || status || ' ' || payload_json, '; '), '') "
        "FROM (SELECT * FROM integration_outbox WHERE aggregate_type = 'RETURN' AND aggregate_id = " +
        std::to_string(id) + " ORDER BY id)");
  }
  // "type payload" of each audit event of the case, by id.
  std::string events(std::int64_t id) {
    // Built like outbox(): id order, "; " between events, and an empty string when there are none.
    return text(
        "SELECT COALESCE(group_concat(event_type || ' ' || payload_json, '; '), '') FROM (SELECT * FROM "
        "commerce_events WHERE aggregate_type = 'RETURN' AND aggregate_id = " +
        std::to_string(id) + " ORDER BY id)");
  }

  // Declared before `database` because members are destroyed in reverse order: the fixture lets go
  // of the database before its folder goes.
  kx::testing::TempFolder folder;
  std::shared_ptr<Database> database;
  // Not const, so a test can move the time between a save and a transition.
  WallTime now = march_first();
};

}  // namespace kx::returns::testing
