// A migrated register with a signed-in owner and offers of every platform,
// the Allegro API with its upload host and the InPost merchant platform as
// stand-ins, a manual clock and the editor's services pointed at them,
// their token lookups recorded.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/settings.h"
#include "db/temp_database.h"
#include "fakes/allegro_fake.h"
#include "fakes/allegro_offer_catalogue_fake.h"
#include "fakes/inpost_merchant_fake.h"
#include "fakes/inpost_merchant_offer_catalogue_fake.h"
#include "fakes/manual_clock.h"
#include "integrations/offers/offer_editor_steps.h"
#include "support/log.h"

namespace kx::testing {

// Prepares a database of twelve offers and local HTTP servers, and points the editor's services at
// them, so that a test can call an editor step and then look at its results, requests, token
// look-ups and log. SetUp stores the rows first, then registers the one remote InPost offer, wires
// the services and finally empties the log. The rows differ in account, remote id, owner and
// category, and the enum names them by the ids the insert uses. The services keep pointers to the
// fixture and its clock, so they must not outlive it.
class OfferChoicesFixture : public ::testing::Test {
 protected:
  // The offers of the register, by id.
  enum FixtureOffer : std::int64_t {
    kAllegroOffer = 1,   // account "sklep", source document in category "5-1-1"
    kMerchantOffer = 2,  // organisation "org-1", remote offer "im-offer-1"
    kErliOffer = 3,
    kManualOffer = 4,
    kAllegroWithoutAccount = 5,
    kMerchantWithoutRemote = 6,  // no remote offer id
    kAllegroUncategorised = 7,   // documents without a category, none stored
    kAllegroPendingEdit = 8,     // source "5-1-2", pending "5-1-1"
    kAllegroNotLoaded = 9,       // details never loaded; stored category "2-1"
    kOtherOwnersOffer = 10,
    kMerchantWithoutAccount = 11,
    kAllegroStoredCategory = 12,  // documents without a category, stored category "2-1"
  };

  void SetUp() override {
    database = open_migrated(folder.path() / "dorvantel.db");
    ASSERT_NE(database, nullptr);
    // Makes "owner-a" the signed-in user; offer 10 belongs to "owner-b" and so is somebody else's.
    app_settings_set(*database, "srv_user_id", "owner-a");
    // Eighteen columns, filled in four pieces: five values written in each row, eight from `rest`,
    // then category, source and pending documents, and two times from `at`. A new column has to go
    // into the matching piece.
    const std::string columns =
        "INSERT INTO offers (id, owner, source_platform, account_name, external_offer_id, title, sku, status, "
        "price_amount, currency, available_quantity, tax_rate, condition_code, category, source_payload_json, "
        "pending_payload_json, created_at, updated_at) VALUES ";
    const std::string rest = ", 'Kubek', 'K-1', 'ACTIVE', 19.99, 'PLN', 3, '23', 'NEW', ";
    const std::string at = ", '2026-03-01T10:00:00+00:00', '2026-03-01T10:00:00+00:00')";
    // The ids are given explicitly because the enum above relies on them. Offer 8 carries three
    // different categories, stored "2-2", source "5-1-2" and pending "5-1-1", so a result shows
    // which one was used.
    exec(*database, columns + "(1, 'owner-a', 'allegro', 'sklep', 'a-1'" + rest +
                        "NULL, '{\"category\":{\"id\":\"5-1-1\"}}', NULL" + at +
                        ", "
                        "(2, 'owner-a', 'inpost_merchant', 'org-1', 'im-offer-1'" +
                        rest + "NULL, '{}', NULL" + at +
                        ", "
                        "(3, 'owner-a', 'erli', 'erli-shop', 'e-1'" +
                        rest + "NULL, '{}', NULL" + at +
                        ", "
                        "(4, 'owner-a', 'manual', NULL, NULL" +
                        rest + "NULL, NULL, NULL" + at +
                        ", "
                        "(5, 'owner-a', 'allegro', NULL, 'a-5'" +
                        rest + "NULL, '{}', NULL" + at +
                        ", "
                        "(6, 'owner-a', 'inpost_merchant', 'org-1', NULL" +
                        rest + "NULL, '{}', NULL" + at +
                        ", "
                        "(7, 'owner-a', 'allegro', 'sklep', 'a-7'" +
                        rest + "NULL, '{\"name\":\"x\"}', NULL" + at +
                        ", "
                        "(8, 'owner-a', 'allegro', 'sklep', 'a-8'" +
                        rest + "'2-2', '{\"category\":{\"id\":\"5-1-2\"}}', '{\"category\":{\"id\":\"5-1-1\"}}'" + at +
                        ", "
                        "(9, 'owner-a', 'allegro', 'sklep', 'a-9'" +
                        rest + "'2-1', NULL, NULL" + at +
                        ", "
                        "(10, 'owner-b', 'allegro', 'sklep', 'a-10'" +
                        rest + "NULL, '{}', NULL" + at +
                        ", "
                        "(11, 'owner-a', 'inpost_merchant', NULL, 'im-offer-11'" +
                        rest + "NULL, '{}', NULL" + at +
                        ", "
                        "(12, 'owner-a', 'allegro', 'sklep', 'a-12'" +
                        rest + "'2-1', '{}', NULL" + at);
    // Only offer 2 gets a remote counterpart here; offer 11 has the remote id "im-offer-11", but
    // it is not added to the catalogue.
    merchant_catalogue.add_offer("org-1", "im-offer-1");

    services.allegro.api_base = allegro.base_url();
    services.allegro.upload_base = upload.base_url();
    services.allegro.client_identification = "kartonix-test";
    // A pointer to the fixture's clock, so moving the clock in a test also moves the time the
    // services read.
    services.allegro.clock = &clock;
    // Records the look-up before answering. For the account "sklep" it notes "allegro:sklep" and
    // returns "token-sklep", so a test can tell which account a request was made for.
    services.allegro.token_source = [this](std::string_view login) -> StepResult<std::string> {
      token_requests.push_back("allegro:" + std::string(login));
      return "token-" + std::string(login);
    };
    services.inpost_merchant.offer_api_base = merchant_catalogue.api_base();
    services.inpost_merchant.clock = &clock;
    // The same scheme with its own prefix: "org-1" is noted as "inpost_merchant:org-1" and
    // answered with "token-org-1".
    services.inpost_merchant.token_source = [this](std::string_view organisation) -> StepResult<std::string> {
      token_requests.push_back("inpost_merchant:" + std::string(organisation));
      return "token-" + std::string(organisation);
    };
    // Comes last, so that logged() does not return messages from the setup itself.
    dev_log_clear();
  }

  // Requests of both stand-ins' servers.
  std::size_t requests_sent() const {
    // Adds up three servers, as Allegro uploads go to a host of their own; a total of zero shows
    // that a step stopped before it sent anything.
    return allegro.server().requests().size() + upload.requests().size() + merchant.server().requests().size();
  }
  // The messages logged under `target` at `level`, in order.
  std::vector<std::string> logged(std::string_view level, std::string_view target) const {
    std::vector<std::string> messages;
    // Without a snapshot the loop runs over an empty list, so the result is empty and not an
    // error.
    for (const auto& entry : dev_log_snapshot().value_or(std::vector<LogEntry>{}))
      if (entry.level == level && entry.target == target) messages.push_back(entry.message);
    return messages;
  }
  // The eight signature bytes of a PNG followed by plain text, 15 bytes in all: enough for a check
  // of the signature, but not a picture that can be decoded.
  static std::string tiny_png() { return std::string("\x89PNG\r\n\x1a\n", 8) + "picture"; }
  // The defaults describe an acceptable upload, so a test overrides just the part it wants to
  // vary; the arguments are positional, so changing the bytes means giving the name and type too.
  static offers::UploadMarketplaceOfferImageInput image(std::int64_t id, std::string file_name = "kubek.png",
                                                        std::string content_type = "image/png",
                                                        std::string bytes = tiny_png()) {
    offers::UploadMarketplaceOfferImageInput input;
    input.id = id;
    input.file_name = std::move(file_name);
    input.content_type = std::move(content_type);
    input.bytes.assign(bytes.begin(), bytes.end());
    return input;
  }

  // Declared before the database, so it is destroyed after the fixture's handle to the file inside
  // it.
  TempFolder folder;
  std::shared_ptr<Database> database;
  fakes::ManualClock clock;
  // Mutable, as are the other two servers, so that the const requests_sent can ask them for their
  // requests.
  mutable fakes::AllegroFake allegro;
  mutable fakes::LoopbackServer upload;
  // Takes both Allegro servers, so it has to be declared after them.
  fakes::AllegroOfferCatalogueFake catalogue{allegro.server(), upload};
  mutable fakes::InpostMerchantFake merchant;
  fakes::InpostMerchantOfferCatalogueFake merchant_catalogue{merchant.server()};
  offer_editor::OfferEditorServices services;
  std::vector<std::string> token_requests;
};

}  // namespace kx::testing
