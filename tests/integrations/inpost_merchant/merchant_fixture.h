// A migrated register with a signed-in owner, the merchant stand-in (which
// also answers ShipX's public tracking here), a manual clock and the
// services of a run whose token lookups and authorisation reports are
// recorded.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "db/settings.h"
#include "db/temp_database.h"
#include "fakes/inpost_merchant_fake.h"
#include "fakes/manual_clock.h"
#include "integrations/inpost_merchant/sync.h"
#include "support/json/reply_writer.h"
#include "support/log.h"

namespace kx::testing {

class MerchantFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    database = open_migrated(folder.path() / "dorvantel.db");
    ASSERT_NE(database, nullptr);
    app_settings_set(*database, "srv_user_id", "owner-a");
    services.api_base = fake.base_url();
    services.shipx_base = fake.base_url();
    // The services keep a pointer to the fixture's clock, so time moves in a run only as the test
    // moves it.
    services.clock = &clock;
    services.token_source = [this](std::string_view login) -> StepResult<std::string> {
      token_requests.push_back(std::string(login));
      // The token carries the login, for example token-org-1, so a request's header shows which
      // account it was sent for.
      return "token-" + std::string(login);
    };
    services.report_auth_error = [this](std::string_view login, std::uint16_t status, std::string_view) {
      // Recorded as login and status, for example org-1:401. The third argument is dropped.
      auth_reports.push_back(std::string(login) + ":" + std::to_string(status));
    };
    // Entries from earlier tests would otherwise satisfy logged() by mistake.
    dev_log_clear();
  }

  // A merchant account of the owner (the login is the organisation id).
  void add_account(const std::string& login) {
    exec(*database,
         "INSERT INTO integrations (integration_id, login, owner, platform, access_token, refresh_token, "
         "expires_at) VALUES ('im-" +
             login + "', '" + login + "', 'owner-a', 'inpost_merchant', 'stored', 'r', 99999999999)");
  }

  Result<inpost_merchant::InpostMerchantSyncResult> run(std::optional<std::string> account = std::nullopt) {
    return inpost_merchant::inpost_merchant_sync_orders(*database, services, client, std::move(account));
  }
  // Writes the result through the production JSON writer, so tests compare the text a caller would
  // get.
  static std::string reply_of(const inpost_merchant::InpostMerchantSyncResult& result) {
    json::ReplyWriter out;
    inpost_merchant::write_inpost_merchant_sync_result_json(result, out);
    return out.take();
  }
  std::int64_t count(const std::string& sql) { return query_i64(*database, sql); }
  static std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // The level and target must match exactly, the message only by its beginning. A snapshot that
  // cannot be had counts as an empty log.
  bool logged(std::string_view level, std::string_view message_start) {
    for (const auto& entry : dev_log_snapshot().value_or(std::vector<LogEntry>{}))
      if (entry.level == level && entry.target == "orders.sync.inpost_merchant" &&
          entry.message.starts_with(message_start))
        return true;
    return false;
  }
  std::vector<std::string> page_offsets(const std::string& org) {
    std::vector<std::string> offsets;
    for (const auto& request : fake.server().requests_to("GET", "/v1/organizations/" + org + "/orders"))
      offsets.push_back(request.target.substr(request.target.find("offset=") + 7));
    return offsets;
  }
  // Every stored order has all its lines and detail rows, none dangles, and
  // the file is sound.
  void expect_whole_orders() {
    EXPECT_EQ(query_text(*database, "PRAGMA integrity_check"), "ok");
    EXPECT_EQ(
        count("SELECT COUNT(*) FROM orders WHERE buyer_id IS NULL OR delivery_id IS NULL OR total_to_pay IS NULL"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM orders o WHERE NOT EXISTS (SELECT 1 FROM order_items i WHERE "
                    "i.order_db_id = o.id)"),
              0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM order_items WHERE order_db_id NOT IN (SELECT id FROM orders)"), 0);
  }

  // Members are destroyed in reverse order, so the folder, declared first, goes after the database
  // that lives in it.
  TempFolder folder;
  std::shared_ptr<Database> database;
  fakes::ManualClock clock;
  fakes::InpostMerchantFake fake;
  inpost_merchant::MerchantSyncServices services;
  HttpClient client = inpost_merchant::inpost_merchant_sync_client();
  std::vector<std::string> token_requests;
  std::vector<std::string> auth_reports;
};

}  // namespace kx::testing
