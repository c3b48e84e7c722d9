// A migrated register with a signed-in owner, the three platforms'
// stand-ins with their offer listings, a manual clock, and the services of
// each platform routine with recorded token look-ups.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/settings.h"
#include "db/temp_database.h"
#include "domain/offers/offer_repository.h"
#include "fakes/allegro_fake.h"
#include "fakes/erli_fake.h"
#include "fakes/inpost_merchant_fake.h"
#include "fakes/manual_clock.h"
#include "fakes/offer_listing_fake.h"
#include "integrations/allegro/offer_sync.h"
#include "integrations/erli/offer_sync.h"
#include "integrations/inpost_merchant/offer_sync.h"
#include "support/json/reply_writer.h"
#include "support/log.h"

namespace kx::testing {

// Runs the offer sync of Erli, InPost or Allegro against local servers and lets a test inspect the
// rows, token look-ups and log lines it leaves. SetUp opens the database, signs in "owner-a" and
// points each platform's services at its own server with one shared clock. A test then adds
// accounts with add_account(), fills the listings and calls one of the run_ helpers, which share a
// single HTTP client. Look-ups from the three token sources go into one list, in the order they
// happen.
class OfferSyncFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    database = open_migrated(folder.path() / "dorvantel.db");
    ASSERT_NE(database, nullptr);
    app_settings_set(*database, "srv_user_id", "owner-a");
    erli_services.api_base = erli.base_url();
    erli_services.clock = &clock;
    // The look-up is recorded before the answer is given, with the platform in front: "erli:shop".
    // The prefix keeps equal logins on different platforms apart.
    erli_services.token_source = [this](std::string_view login) -> StepResult<std::string> {
      token_requests.push_back("erli:" + std::string(login));
      return erli.key();
    };
    // Recorded as "login:status", for example "shop:401"; the third argument is not kept.
    erli_services.report_auth_error = [this](std::string_view login, std::uint16_t status, std::string_view) {
      auth_reports.push_back(std::string(login) + ":" + std::to_string(status));
    };
    merchant_services.api_base = merchant.base_url();
    merchant_services.clock = &clock;
    // `merchant_token` is read at each call, so a test can change the member after SetUp and the
    // next look-up returns the new value.
    merchant_services.token_source = [this](std::string_view login) -> StepResult<std::string> {
      token_requests.push_back("inpost:" + std::string(login));
      return merchant_token;
    };
    allegro_services.offers.api_base = allegro.base_url();
    allegro_services.offers.client_identification = "kartonix/test";
    allegro_services.offers.clock = &clock;
    // Here the token carries the login, so a request seen by the server can be traced to its
    // account.
    allegro_services.offers.token_source = [this](std::string_view login) -> StepResult<std::string> {
      token_requests.push_back("allegro:" + std::string(login));
      return "token-" + std::string(login);
    };
    // Clears what earlier tests and the set-up logged, which logged() would otherwise find.
    dev_log_clear();
  }

  // The row id is built from platform and login, "erli-shop" for example, so one login can be used
  // on two platforms. The stored token "stored" differs from what Allegro's and InPost's sources
  // return, so the two cannot be confused in a request. Arguments go into the SQL unescaped and
  // must not contain apostrophes.
  void add_account(const std::string& platform, const std::string& login, const std::string& status = "ACTIVE") {
    exec(*database,
         "INSERT INTO integrations (integration_id, login, owner, platform, access_token, refresh_token, "
         "expires_at, status) VALUES ('" +
             platform + "-" + login + "', '" + login + "', 'owner-a', '" + platform +
             "', 'stored', 'r', 99999999999, '" + status + "')");
  }

  // Without a filter no login is named; with one, the value is handed to the sync as given. The
  // two helpers below take the same argument.
  Result<offers::OfferSyncSummary> run_erli(std::optional<std::string> filter = std::nullopt) {
    return erli::erli_offer_sync(*database, erli_services, client, filter);
  }
  Result<offers::OfferSyncSummary> run_inpost(std::optional<std::string> filter = std::nullopt) {
    // Binds the server address and the client, while login, offer id and token come from the sync
    // itself. The callback asks no token source, so fetching attachments adds nothing to
    // `token_requests` from here. The offer is moved through and comes back as the function's
    // result.
    const inpost_merchant::OfferAttachmentsFetch attachments = [this](std::string_view login, std::string_view id,
                                                                      std::string_view token, nlohmann::json offer) {
      return inpost_merchant::inpost_merchant_offer_sync_attachments(merchant.base_url(), client, login, id, token,
                                                                     std::move(offer));
    };
    return inpost_merchant::inpost_merchant_offer_sync(*database, merchant_services, client, attachments, filter);
  }
  Result<offers::OfferSyncSummary> run_allegro(std::optional<std::string> filter = std::nullopt) {
    return allegro::allegro_offer_sync(*database, allegro_services, client, filter);
  }

  static std::string reply_of(const offers::OfferSyncSummary& summary) {
    json::ReplyWriter out;
    offers::write_offer_sync_summary_json(summary, out);
    return out.take();
  }
  std::int64_t count(const std::string& sql) { return query_i64(*database, sql); }
  std::string text(const std::string& sql) { return query_text(*database, sql); }
  std::int64_t offers_of(const std::string& platform) {
    return count("SELECT COUNT(*) FROM offers WHERE source_platform = '" + platform + "'");
  }
  // Matches only the start of the message, so a test can leave out a tail such as counts or
  // durations. Level and target must be equal, and a snapshot that cannot be had counts as no
  // match.
  bool logged(std::string_view level, std::string_view target, std::string_view message_start) {
    for (const auto& entry : dev_log_snapshot().value_or(std::vector<LogEntry>{}))
      if (entry.level == level && entry.target == target && entry.message.starts_with(message_start)) return true;
    return false;
  }

  // The folder is declared first and so destroyed last, after the fixture's handle on the database
  // file in it.
  TempFolder folder;
  std::shared_ptr<Database> database;
  fakes::ManualClock clock;
  fakes::AllegroFake allegro;
  // Each listing is built on the server declared just before it. Members are initialised in
  // declaration order, so the pairs must keep theirs.
  fakes::AllegroOfferListFake allegro_offers{allegro};
  fakes::ErliFake erli;
  fakes::ErliProductSearchFake erli_products{erli};
  fakes::InpostMerchantFake merchant;
  fakes::InpostOfferListFake merchant_offers{merchant};
  erli::ErliServices erli_services;
  inpost_merchant::MerchantSyncServices merchant_services;
  allegro::AllegroOfferSyncServices allegro_services;
  std::string merchant_token = "merchant-token";
  HttpClient client = *HttpClient::create(HttpClientOptions{std::chrono::seconds(10), true});
  std::vector<std::string> token_requests;
  std::vector<std::string> auth_reports;
};

}  // namespace kx::testing
