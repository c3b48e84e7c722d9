// integrations/inpost_merchant/offer_details.h
//
// The InPost merchant steps of the offer editor: the offer API's base, the
// read of one offer document with its image attachments, loading an offer
// into the register and saving an edited document as the pending change.
// Requests carry the organisation's token, "application/json" as Accept and
// no user agent; the database lock is taken for one step at a time, never
// across a request.
//
// `inpost_merchant_offer_load_details`: the offer must be an InPost
// merchant one ("inpost_merchant.offer.platform") with an account
// ("inpost_merchant.offer.identity"). A local draft (no external offer id) is
// answered from its stored documents, with no request and no change.
// Otherwise the organisation's token, the offer read (a reply wrapped as
// {"offer": ...} unwrapped) with its images, the document read with
// inpost_merchant_offer_to_model and the whole reply as the metadata (none:
// "inpost_merchant.offer.details.incomplete", nothing stored) and stored
// with its "updatedAt": the fetched document also replaces a pending edit
// and the offer becomes SYNCED. The reply is the stored triple read back.
//
// `inpost_merchant_offer_save_details`: the platform and the account
// checked, the edited document read with inpost_merchant_offer_to_model (no
// marketplace issues; none: "inpost_merchant.offer.save.invalid") and stored
// by offer_repo_save_edited_details.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "domain/offers/offer_records.h"
#include "support/app_error.h"
#include "support/http_client.h"
#include "support/step_error.h"
#include "support/time.h"

namespace kx {
class Database;
struct AppSettings;
}  // namespace kx

namespace kx::inpost_merchant {

// The offer API lies under "/inpsa" of the merchant API host.
std::string inpost_merchant_offer_api_base(const AppSettings& settings);

struct InpostMerchantOfferServices {
  std::string offer_api_base;  // inpost_merchant_offer_api_base
  Clock* clock = nullptr;      // none: the system clock
  // The access token of an organisation (the account name).
  std::function<StepResult<std::string>(std::string_view organisation)> token_source;
};

// GET {offer url}/attachments?limit=60&offset=0&attachmentType=IMAGE. When
// the reply's "data" array holds entries with an address, the document's
// "images" becomes their {"fileName", "fileUrl", "priority" from 1} in
// order (a null document becomes an object). Never fails: a failed request,
// an unreadable reply, no usable entry or a document that is no object
// leave the document as it was.
void inpost_merchant_offer_fetch_attachments(const HttpClient& client, std::string_view offer_api_base,
                                             std::string_view organisation, std::string_view offer_id,
                                             std::string_view token, nlohmann::json& document);

// The offer's document and the whole reply it came in, its images read.
struct InpostMerchantOfferRead {
  nlohmann::json offer;
  nlohmann::json reply;
};
[[nodiscard]] Result<InpostMerchantOfferRead> inpost_merchant_offer_fetch(const HttpClient& client,
                                                                          std::string_view offer_api_base,
                                                                          std::string_view organisation,
                                                                          std::string_view offer_id,
                                                                          std::string_view token);

[[nodiscard]] Result<offers::OfferEditorContext> inpost_merchant_offer_load_details(
    Database& database, const InpostMerchantOfferServices& services, std::int64_t id);

[[nodiscard]] Status inpost_merchant_offer_save_details(Database& database, Clock& clock, std::int64_t id,
                                                        std::int64_t expected_revision,
                                                        nlohmann::json editable_payload);

}  // namespace kx::inpost_merchant
