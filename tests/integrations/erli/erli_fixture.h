// A migrated register with a signed-in owner, the Erli stand-in, a manual
// clock and the services of a run whose key lookups and refused-key reports
// are recorded.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "db/settings.h"
#include "db/temp_database.h"
#include "fakes/erli_fake.h"
#include "fakes/manual_clock.h"
#include "integrations/erli/sync.h"
#include "support/json/reply_writer.h"
#include "support/log.h"

namespace kx::testing {

class ErliFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    database = open_migrated(folder.path() / "dorvantel.db");
    // Leaves SetUp at once on failure, since the next line would dereference a null pointer.
    ASSERT_NE(database, nullptr);
    app_settings_set(*database, "srv_user_id", "owner-a");
    services.api_base = fake.base_url();
    services.site_url = "https://erli.test";
    services.clock = &clock;
    services.token_source = [this](std::string_view login) -> StepResult<std::string> {
      key_requests.push_back(std::string(login));
      // The login "no-key" plays an account without a usable key; the request is recorded before
      // it fails, so it still shows in key_requests.
      if (login == "no-key") return step_fail(StepError::telling(AppErrorKey::MarketplaceTokenUnavailable));
      return fake.key();
    };
    services.report_auth_error = [this](std::string_view login, std::uint16_t status, std::string_view message) {
      auth_reports.push_back(std::string(login) + "|" + std::to_string(status) + "|" + std::string(message));
    };
    // The log is reached through free functions and is not owned by the fixture, so it is emptied
    // here to keep earlier entries out of logged().
    dev_log_clear();
  }

  // The login is joined into the SQL as it stands, so it must not hold an apostrophe. It also
  // forms the row's id: "a" gives "erli-a".
  void add_account(const std::string& login, int collect_orders = 1) {
    exec(*database,
         "INSERT INTO integrations (integration_id, login, owner, platform, access_token, refresh_token, "
         "expires_at, collect_orders) VALUES ('erli-" +
             login + "', '" + login + "', 'owner-a', 'erli', 'stored', 'r', 99999999999, " +
             std::to_string(collect_orders) + ")");
  }

  // The clock's time moved by `offset`, as the stand-in's orders carry it.
  std::string at(std::chrono::seconds offset) { return format_rfc3339_utc(clock.now_utc() + offset); }
  // The LL suffix makes the product 64-bit; 30000 days are 2,592,000,000 seconds, more than a
  // 32-bit int can hold.
  static constexpr std::chrono::seconds days(int count) { return std::chrono::seconds(86'400LL * count); }

  // Orders lie one second apart, the oldest first: seed(3) puts e-1 one day before the clock's
  // time, e-2 a second later and e-3 two seconds later. A second call with the same prefix starts
  // again at 1 and repeats the ids, so a further batch needs another prefix.
  void seed(std::size_t count, std::string_view prefix = "e-", std::chrono::seconds age = days(1)) {
    for (std::size_t i = 0; i < count; ++i) {
      std::string id = std::string(prefix) + std::to_string(i + 1);
      fake.put_order(fakes::make_erli_order(id, at(-age + std::chrono::seconds(i)), static_cast<int>(i)));
    }
  }

  Result<erli::ErliOrderSyncResult> run(std::optional<std::string> account = std::nullopt) {
    return erli::erli_orders_sync(*database, services, client, std::move(account));
  }
  static std::string reply_of(const erli::ErliOrderSyncResult& result) {
    json::ReplyWriter out;
    erli::write_erli_order_sync_result_json(result, out);
    return out.take();
  }
  std::int64_t count(const std::string& sql) { return query_i64(*database, sql); }
  std::int64_t orders_stored() { return count("SELECT COUNT(*) FROM orders WHERE marketplace = 'erli'"); }
  // A NULL cursor is read as empty text, so a test cannot tell it from a stored empty one.
  std::string cursor_of(const std::string& login) {
    return query_text(*database,
                      "SELECT COALESCE(last_event_id, '') FROM integrations WHERE platform = 'erli' AND "
                      "login = '" +
                          login + "'");
  }
  // The event name is compared with the entry's target, and both level and event must match
  // exactly. If no snapshot can be had, the log counts as empty and the answer is false.
  bool logged(std::string_view level, std::string_view event) {
    for (const auto& entry : dev_log_snapshot().value_or(std::vector<LogEntry>{}))
      if (entry.level == level && entry.target == event) return true;
    return false;
  }
  std::vector<nlohmann::json> search_bodies() {
    std::vector<nlohmann::json> bodies;
    for (const auto& request : fake.server().requests_to("POST", "/orders/_search"))
      bodies.push_back(nlohmann::json::parse(request.body));
    return bodies;
  }

  // Members are destroyed in reverse order, so the fixture lets go of the database before the
  // folder that holds its file. The clock likewise outlives services, which keeps a bare pointer
  // to it.
  TempFolder folder;
  std::shared_ptr<Database> database;
  fakes::ManualClock clock;
  fakes::ErliFake fake;
  erli::ErliServices services;
  HttpClient client = erli::erli_http_client();
  std::vector<std::string> key_requests;
  std::vector<std::string> auth_reports;
};

}  // namespace kx::testing
