// A migrated register with the signed-in owner for the publishers' tests:
// offers of a platform put with their stored and edited documents, and the
// readers of what a push left.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

#include "domain/offers/register/offers_fixture.h"
#include "fakes/manual_clock.h"

namespace kx::offers::testing {

// Writes offers straight into the register's database in the state a publisher would find them,
// and reads back what a push changed. A test fills a Put, hands it to put and keeps the returned
// id, which each reader takes. The model goes through save first; a direct UPDATE then sets the
// statuses, documents and dates on that row.
class PublishFixture : public OfferRegisterFixture {
 public:
  struct Put {
    std::string platform;
    std::string account;
    std::optional<std::string> external_id;
    OfferStatus status = OfferStatus::Draft;
    std::string sync_status = "LOCAL_ONLY";
    std::optional<nlohmann::json> source;   // none: never loaded
    std::optional<nlohmann::json> pending;  // none: no edit
    std::string sku = "KUB-1";
  };

  std::int64_t put(const Put& offer) {
    OfferModel model = manual_model();
    model.source_platform = offer.platform;
    model.account_name = offer.account;
    model.external_offer_id = offer.external_id;
    model.marketplace = offer.platform;
    model.sku = offer.sku;
    // The record holds the edited document's name, as a saved edit leaves it.
    for (const auto* document : {&offer.pending, &offer.source})
      if (*document && (*document)->is_object() && (*document)->contains("name") && (**document)["name"].is_string()) {
        // The edit is tried before the source: with names "B" and "A" the title is "B". If neither
        // document has a string name, the title from manual_model stays.
        model.title = (**document)["name"].get<std::string>();
        break;
      }
    const std::int64_t id = save(model);
    // Doubles each apostrophe, so O'Hara is written O''Hara and cannot end the SQL literal. A
    // missing document becomes a bare NULL, not the text 'NULL'.
    auto quoted = [](const std::optional<nlohmann::json>& document) {
      if (!document) return std::string("NULL");
      std::string text = document->dump(), out = "'";
      for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
      return out + "'";
    };
    exec(*database, "UPDATE offers SET sync_status = '" + offer.sync_status + "', status = '" +
                        std::string(offer_status_text(offer.status)) + "', source_payload_json = " +
                        quoted(offer.source) + ", pending_payload_json = " + quoted(offer.pending) +
                        ", details_loaded_at = " + (offer.source ? "'2026-02-01T00:00:00+00:00'" : "NULL") +
                        ", external_updated_at = '2026-02-01T00:00:00+00:00' WHERE id = " + std::to_string(id));
    return id;
  }

 protected:
  std::string column(std::int64_t id, const std::string& name) {
    // A NULL column reads as "-", which keeps it apart from an empty text.
    return text("SELECT COALESCE(" + name + ", '-') FROM offers WHERE id = " + std::to_string(id));
  }
  // Needs an offer with a source document: for a NULL column the text is "-", and parse throws on
  // it.
  nlohmann::json source_of(std::int64_t id) { return nlohmann::json::parse(column(id, "source_payload_json")); }
  std::string journal(std::int64_t id) {
    // The inner SELECT sits inside COALESCE so that an offer without an attempt still gives one
    // row, "-".
    return text("SELECT COALESCE((SELECT state || ' ' || reference FROM offer_publish_attempts WHERE offer_id = " +
                std::to_string(id) + "), '-')");
  }
  std::string outbox_states(std::int64_t id) {
    // The inner query orders the rows by id before they are joined, giving for example "A 1; B 0";
    // no rows give an empty text.
    return text(
        "SELECT COALESCE(group_concat(status || ' ' || attempts, '; '), '') FROM (SELECT * FROM "
        "integration_outbox WHERE aggregate_id = " +
        std::to_string(id) + " ORDER BY id)");
  }

  fakes::ManualClock clock;
};

}  // namespace kx::offers::testing
