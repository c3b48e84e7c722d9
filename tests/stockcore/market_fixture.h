// A migrated register with a signed-in owner, the Allegro, Erli and InPost
// merchant stand-ins with their quantity-change and listing routes, a manual
// clock and the marketplace services of the stock register with recorded
// token look-ups and refused-token reports.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <string>
#include <vector>

#include "db/settings.h"
#include "db/temp_database.h"
#include "fakes/allegro_fake.h"
#include "fakes/erli_fake.h"
#include "fakes/inpost_merchant_fake.h"
#include "fakes/manual_clock.h"
#include "fakes/offer_listing_fake.h"
#include "fakes/stock_push_fake.h"
#include "lib/stock_market.h"
#include "stockcore/push/market_services.h"

namespace kx::testing {

// A test sets up products and logins, runs stock code against the local fakes, and then reads
// token_requests, auth_reports and the counters to see what was asked of the services.
class StockMarketFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    database = open_migrated(folder.path() / "dorvantel.db");
    ASSERT_NE(database, nullptr);
    // The same owner is written into the rows of add_product; with another value here they would
    // belong to someone else.
    app_settings_set(*database, "srv_user_id", "owner-a");
    services.allegro_api_base = allegro.base_url();
    services.erli_api_base = erli.base_url();
    services.inpost_offer_api_base = merchant.base_url() + "/inpsa";
    services.client_identification = "kartonix/1.0.0 (+https://maker.test/allegro-api-info/)";
    services.clock = &clock;
    services.hydrate_tokens = [this] { ++hydrations; };
    // The request is recorded before the answer is chosen, so refused look-ups are listed too.
    // "allegro" with "shop" records "allegro|shop" and gives "tok-shop". The account "no-token"
    // fails on every platform, and erli answers with the key of its fake whatever the account.
    services.token = [this](std::string_view platform, std::string_view account) -> StepResult<std::string> {
      token_requests.push_back(std::string(platform) + "|" + std::string(account));
      if (account == "no-token") return step_fail("err_marketplace_token_unavailable");
      if (platform == "erli") return erli.key();
      return "tok-" + std::string(account);
    };
    // A platform without an entry in logins yields an empty list, so a test only fills in those it
    // uses.
    services.platform_logins = [this](std::string_view platform) { return logins[std::string(platform)]; };
    // Each report becomes one text of platform, account, status and message, which a test can
    // compare whole.
    services.report_auth_error = [this](std::string_view platform, std::string_view account, std::uint16_t status,
                                        std::string_view message) {
      auth_reports.push_back(std::string(platform) + "|" + std::string(account) + "|" + std::to_string(status) + "|" +
                             std::string(message));
    };
    // Ids run cmd-1, cmd-2 and so on, so a test can predict them and tell a repeated command from
    // a new one.
    services.new_command_id = [this] { return "cmd-" + std::to_string(++commands_made); };
    // The wiring comes last, once the addresses, the clock and the callbacks are filled in.
    stock_market_wire(services);
  }

  std::int64_t count(const std::string& sql) { return query_i64(*database, sql); }

  // A product with its links (marketplace, account or "" for none, offer id).
  std::int64_t add_product(const std::string& sku, std::int64_t qty,
                           const std::vector<std::array<std::string, 3>>& links = {},
                           const std::string& last_pushed = "NULL") {
    // last_pushed is put into the statement as SQL text: the default gives a real NULL, and "5"
    // gives the number.
    exec(*database,
         "INSERT INTO stock_products (owner, sku, name, qty, last_pushed_qty, created_at) VALUES "
         "('owner-a', '" +
             sku + "', 'Produkt " + sku + "', " + std::to_string(qty) + ", " + last_pushed +
             ", '2026-12-01T00:00:00+00:00')");
    // The id is read back by SKU, so a test must not use one SKU for two products.
    const std::int64_t id = count("SELECT id FROM stock_products WHERE sku = '" + sku + "'");
    for (const auto& [marketplace, account, offer] : links) {
      exec(*database,
           "INSERT INTO stock_product_offers (owner, product_id, marketplace, offer_id, account) VALUES "
           "('owner-a', " +
               std::to_string(id) + ", '" + marketplace + "', '" + offer + "', " +
               (account.empty() ? std::string("NULL") : "'" + account + "'") + ")");
    }
    return id;
  }

  // Members are destroyed in reverse order, so the folder outlives the database whose file lies in
  // it.
  TempFolder folder;
  std::shared_ptr<Database> database;
  fakes::ManualClock clock;
  fakes::AllegroFake allegro;
  fakes::ErliFake erli;
  fakes::InpostMerchantFake merchant;
  // The route fakes take a reference to their merchant fake, so they must be declared after it.
  fakes::AllegroQuantityCommandFake allegro_commands{allegro};
  fakes::ErliStockChangeFake erli_changes{erli};
  fakes::AllegroOfferListFake allegro_listing{allegro};
  fakes::ErliProductSearchFake erli_listing{erli};
  fakes::InpostOfferListFake merchant_listing{merchant};
  stockcore::StockMarketServices services;
  std::map<std::string, std::vector<std::string>> logins;
  std::vector<std::string> token_requests;
  std::vector<std::string> auth_reports;
  int hydrations = 0;
  int commands_made = 0;
};

}  // namespace kx::testing
