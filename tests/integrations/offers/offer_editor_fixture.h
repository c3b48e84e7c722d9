// A migrated register with a signed-in owner, the Allegro, Erli and InPost
// merchant offer stand-ins, a manual clock and the offer editor's services
// pointed at them: tokens "token-{login}" (none for "no-token"), the Erli
// stand-in's key, the connected InPost organisation "org-1", refused Erli
// keys recorded.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/settings.h"
#include "db/temp_database.h"
#include "domain/offers/offer_replies.h"
#include "fakes/allegro_fake.h"
#include "fakes/erli_fake.h"
#include "fakes/inpost_merchant_offer_fake.h"
#include "fakes/manual_clock.h"
#include "integrations/offers/offer_details_commands.h"
#include "integrations/offers/offer_drafts.h"
#include "integrations/offers/offer_save_commands.h"
#include "support/json/reply_writer.h"
#include "support/log.h"

namespace kx::testing {

// Gives offer editor tests a database, local platform servers and short helpers for the draft,
// load and save steps. SetUp opens the database, signs in "owner-a" and wires one services object
// to the servers and the shared clock; draft() and load() pass that object on, while save() needs
// just the database and the clock. The remaining helpers read back what a step left behind:
// columns, the outcome of a query, the reply text and the log. Tests put documents into the
// platform servers themselves before a load that should fetch them.
class OfferEditorFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    database = open_migrated(folder.path() / "dorvantel.db");
    ASSERT_NE(database, nullptr);
    app_settings_set(*database, "srv_user_id", "owner-a");
    services.clock = &clock;
    // Shared by Allegro and InPost, so the login shows in the header a server receives: "sklep"
    // gives "token-sklep". The login "no-token" lets a test reach the failure path without
    // changing the services.
    auto token = [](std::string_view login) -> StepResult<std::string> {
      if (login == "no-token") return step_fail(StepError::telling(AppErrorKey::MarketplaceTokenUnavailable));
      return "token-" + std::string(login);
    };
    services.allegro.api_base = allegro.base_url();
    // Uploads and ordinary calls go to the same server, so its request list holds both.
    services.allegro.upload_base = allegro.base_url();
    services.allegro.client_identification = "kartonix/1.0.0 (+https://kartonix.test/allegro-api-info/)";
    services.allegro.clock = &clock;
    services.allegro.token_source = token;
    services.erli.api_base = erli.base_url();
    services.erli.clock = &clock;
    // Unlike the shared source above, the answer does not depend on the login: the server's own
    // key is returned for each one except "no-token".
    services.erli.token_source = [this](std::string_view login) -> StepResult<std::string> {
      if (login == "no-token") return step_fail(StepError::telling(AppErrorKey::MarketplaceTokenUnavailable));
      return erli.key();
    };
    // Kept as "login|status", for example "sklep|401"; the third argument is dropped.
    services.erli.report_auth_error = [this](std::string_view login, std::uint16_t status, std::string_view) {
      erli_reports.push_back(std::string(login) + "|" + std::to_string(status));
    };
    services.inpost_merchant.offer_api_base = merchant.base_url() + "/inpsa";
    services.inpost_merchant.clock = &clock;
    services.inpost_merchant.token_source = token;
    // Platforms other than `inpost_merchant` get an empty list, so they look as if no account were
    // connected.
    services.platform_logins = [](std::string_view platform) {
      return platform == "inpost_merchant" ? std::vector<std::string>{"org-1"} : std::vector<std::string>{};
    };
    // Lines logged earlier in the process or during set-up must not satisfy a later logged()
    // check.
    dev_log_clear();
  }

  Result<std::int64_t> draft(std::string_view platform, std::string_view account) {
    return commerce::offer_create_platform_draft(*database, services, platform, account);
  }
  Result<offers::OfferEditorContext> load(std::string_view platform, std::int64_t id) {
    return commerce::offer_load_platform_details(platform, *database, services, id);
  }
  // `expected_revision` is the revision the edit started from. The save is refused when the row
  // has moved on, so a test passes the number it last loaded.
  Status save(std::int64_t id, std::int64_t expected_revision, nlohmann::json payload) {
    return commerce::save_marketplace_offer_details(*database, clock, {id, expected_revision, std::move(payload)});
  }

  // A column of one offer as text ("NULL" for a null).
  std::string column(std::int64_t id, const std::string& name) {
    // The name is pasted into the SQL as it stands, so pass only a plain column name. Numbers come
    // back as text, a real 45 as "45.0".
    return query_text(*database, "SELECT " + name + " FROM offers WHERE id = " + std::to_string(id));
  }
  // A null column reads as "NULL", which is not valid JSON, so parsing throws; use it only for
  // columns that hold a document.
  nlohmann::json document(std::int64_t id, const std::string& name) { return nlohmann::json::parse(column(id, name)); }
  std::int64_t count(const std::string& sql) { return query_i64(*database, sql); }
  // The whole row, to show that a failure changed nothing.
  std::string row_text(std::int64_t id) {
    // The columns are folded into one string so that two calls can be compared with a single
    // check. Only the columns listed take part, so add a new one here if a failure must be shown
    // to leave it alone.
    return query_text(*database,
                      "SELECT json_array(title, sku, status, sync_status, price_amount, revision, updated_at, "
                      "source_payload_json, pending_payload_json, details_loaded_at, external_offer_id) FROM offers "
                      "WHERE id = " +
                          std::to_string(id));
  }
  // A marketplace offer inserted as the read-back would leave it.
  std::int64_t insert_offer(std::string_view platform, const char* account, const char* external_id,
                            std::string_view status = "ACTIVE", std::string_view sync_status = "SYNCED") {
    // A null pointer becomes a bare SQL NULL, while text gets quotes. Nothing is escaped, so an
    // apostrophe in an argument would end the literal early.
    auto quote = [](const char* text) { return text ? "'" + std::string(text) + "'" : std::string("NULL"); };
    exec(
        *database,
        "INSERT INTO offers (owner, source_platform, account_name, external_offer_id, marketplace, title, sku, status, "
        "sync_status, price_amount, currency, available_quantity, tax_rate, condition_code, validation_issues, "
        "revision, created_at, updated_at) VALUES ('owner-a', '" +
            std::string(platform) + "', " + quote(account) + ", " + quote(external_id) +
            ", 'm', 'Stara nazwa', 'SKU-1', '" + std::string(status) + "', '" + std::string(sync_status) +
            "', 10, 'PLN', 1, '23', 'NEW', '[]', 4, '2026-01-01T00:00:00+00:00', "
            "'2026-01-01T00:00:00+00:00')");
    // Finds the row just inserted, which relies on new rows taking the highest id.
    return query_i64(*database, "SELECT MAX(id) FROM offers");
  }
  static std::string reply_of(const offers::OfferEditorContext& details) {
    json::ReplyWriter out;
    offers::write_offer_editor_context_json(details, out);
    return out.take();
  }
  // Level and message must match in full, and only the target "offers.edit" counts. A snapshot
  // that cannot be had is treated as an empty log, so the answer is then false.
  bool logged(std::string_view level, std::string_view message) {
    for (const auto& entry : dev_log_snapshot().value_or(std::vector<LogEntry>{}))
      if (entry.level == level && entry.target == "offers.edit" && entry.message == message) return true;
    return false;
  }

  // Members are destroyed in reverse order. The folder comes first so that it outlives the
  // database handle on the file inside it, and the services come after the clock and servers they
  // point to.
  TempFolder folder;
  std::shared_ptr<Database> database;
  fakes::ManualClock clock;
  fakes::AllegroFake allegro;
  fakes::ErliFake erli;
  fakes::InpostMerchantOfferFake merchant;
  commerce::OfferEditorServices services;
  std::vector<std::string> erli_reports;
};

}  // namespace kx::testing
