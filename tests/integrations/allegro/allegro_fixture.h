// A migrated register with a signed-in owner, the Allegro stand-in, a manual
// clock and the context of one account: the ground of the per-account step
// tests (images, parcels, backfill, tracking).
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "db/settings.h"
#include "db/temp_database.h"
#include "fakes/allegro_fake.h"
#include "fakes/manual_clock.h"
#include "integrations/allegro/checkout_adapter.h"
#include "integrations/allegro/sync.h"
#include "support/json/json.h"
#include "support/log.h"

namespace kx::testing {

// Members are destroyed in reverse order, so the fixture lets go of the database before the
// temporary folder that holds its file.
class AllegroFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    database = open_migrated(folder.path() / "dorvantel.db");
    ASSERT_NE(database, nullptr);
    // The signed-in owner must be the same "owner-a" that context() hands to the sync steps.
    app_settings_set(*database, "srv_user_id", "owner-a");
    endpoints = {allegro.base_url(), "https://allegro.example", "kartonix-test"};
    // The log outlives a single test. Clearing it keeps logged() from matching entries of an
    // earlier one.
    dev_log_clear();
  }

  // Call it only after SetUp, which opens the database and fills in the endpoints.
  allegro::AllegroSyncContext context() {
    return allegro::AllegroSyncContext{client, "token-a", "sklep", "owner-a", *database, endpoints, clock};
  }

  // A generated form with its fulfilment state (and "lineItemsSent").
  static nlohmann::json form_json(const std::string& id, const std::string& fulfillment = "NEW",
                                  const char* line_items_sent = nullptr, int index = 1) {
    fakes::CheckoutFormSeed seed;
    seed.id = id;
    seed.fulfillment_status = fulfillment;
    auto form = fakes::make_checkout_form(seed, index);
    // A null argument removes the whole summary, so whatever the generator put there cannot leak
    // into the test.
    if (line_items_sent) {
      form["fulfillment"]["shipmentSummary"]["lineItemsSent"] = line_items_sent;
    } else {
      form["fulfillment"].erase("shipmentSummary");
    }
    return form;
  }
  static allegro::OrderForm parsed(const nlohmann::json& form) {
    auto read = json::from_bytes<allegro::OrderForm>(form.dump());
    // A bad form marks the test failed but still returns an empty OrderForm, since ASSERT cannot
    // be used in a function that returns a value.
    EXPECT_TRUE(read.has_value()) << read.error();
    return read.value_or(allegro::OrderForm{});
  }

  std::string scalar(const std::string& sql) {
    auto locked = database->lock();
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(locked.connection, sql.c_str(), -1, &statement, nullptr);
    std::string value = "<none>";
    if (statement && sqlite3_step(statement) == SQLITE_ROW) {
      value = sqlite3_column_type(statement, 0) == SQLITE_NULL
                  ? "NULL"
                  : reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    }
    // The column text belongs to the statement, so it is copied into value before this call.
    sqlite3_finalize(statement);
    return value;
  }
  // All three parts must match exactly. If no snapshot is available the answer is false.
  bool logged(std::string_view level, std::string_view target, std::string_view message) {
    for (const auto& entry : dev_log_snapshot().value_or(std::vector<LogEntry>{})) {
      if (entry.level == level && entry.target == target && entry.message == message) return true;
    }
    return false;
  }

  TempFolder folder;
  std::shared_ptr<Database> database;
  fakes::ManualClock clock;
  fakes::AllegroFake allegro;
  allegro::AllegroEndpoints endpoints;
  HttpClient client = allegro::allegro_http_client();
};

}  // namespace kx::testing
