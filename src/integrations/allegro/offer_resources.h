// integrations/allegro/offer_resources.h
//
// The seller-level resources the offer editor writes on Allegro on behalf
// of one offer, none of them stored locally: size tables, the product-safety
// parties (responsible producers and persons) and safety attachments. Each
// first checks that the offer is an Allegro offer (commerce_offer_load),
// then takes the token of the offer's account (allegro_offer_resource_token);
// the database lock is held only inside those two steps, never across a
// request.
//
// Creates are never repeated blindly. A POST that makes a size table or a
// party goes out once more only after 429 (Allegro's rate limit refuses a
// request before it runs); after a 5xx the table or party may exist
// already, so the failure is reported as it came and the seller decides
// (RFC 9110: a non-idempotent request is not retried automatically). The
// replacing PUTs and the attachment's declaration and upload keep the
// usual retries: a repeated PUT changes nothing, and a declared attachment
// that no offer names is never seen.
//
// The attachment's file goes to the address Allegro's declaration gives,
// with the account's token, only when that address is on the configured
// upload host (same scheme, host and port); anywhere else is refused
// before anything is sent.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "domain/offers/offer_arguments.h"
#include "integrations/allegro/offer_services.h"
#include "support/app_error.h"
#include "support/http_client.h"

namespace kx {
class Database;
namespace json {
class ReplyWriter;
}
}  // namespace kx

namespace kx::allegro {

// The access token of the Allegro account the offer belongs to: the
// signed-in owner, the offer read under the lock "allegro.offer.resource.load"
// (released before the token is asked for), MarketplaceValidation
// "allegro.offer.resource.account" "offer has no Allegro account" without an
// account name, then the account's token. The platform is not tested here.
[[nodiscard]] Result<std::string> allegro_offer_resource_token(Database& database, const AllegroOfferServices& services,
                                                               std::int64_t offer_id);

// Sends a create: once, and again (with the usual waits, at most 5 times)
// only while Allegro answers 429. A transport failure ends the call at once.
[[nodiscard]] StepResult<HttpResponse> allegro_send_create(const HttpClient& client, const HttpRequest& request,
                                                           Clock& clock);

// `save_marketplace_size_table`: POST /sale/size-tables (with "template"),
// or PUT /sale/size-tables/{id} for a value with a usable text "id"; the
// reply is Allegro's, unchanged.
[[nodiscard]] Result<nlohmann::json> allegro_save_size_table(Database& database, const AllegroOfferServices& services,
                                                             const offers::SaveMarketplaceSizeTableInput& input);

// `save_marketplace_gpsr_party`: "PRODUCER" -> /sale/responsible-producers,
// "PERSON" -> /sale/responsible-persons; POST, or PUT .../{id}; the reply
// is Allegro's, which must carry a non-empty text "id".
[[nodiscard]] Result<nlohmann::json> allegro_save_gpsr_party(Database& database, const AllegroOfferServices& services,
                                                             const offers::SaveMarketplaceGpsrPartyInput& input);

inline constexpr std::size_t kAttachmentMaxBytes = 50u * 1024u * 1024u;

// The attachment Allegro now holds: its id and the file name sent.
struct OfferAttachmentUploaded {
  std::string id;
  std::string name;
  bool operator==(const OfferAttachmentUploaded&) const = default;
};
// {"id","name"}
void write_offer_attachment_json(const OfferAttachmentUploaded& uploaded, json::ReplyWriter& out);

// The file checks, before the offer is looked up: a PDF, JPEG or PNG
// content type (exactly), 1 to 50 MiB, a file name not blank, at most 255
// bytes, without "/" or "\".
[[nodiscard]] Status offer_attachment_check(const offers::UploadMarketplaceOfferAttachmentInput& input);

// `upload_marketplace_offer_attachment`: the declaration
// POST /sale/offer-attachments {"file":{"name"},"type":"SAFETY_INFORMATION_MANUAL"},
// then the file PUT to the address it gives (Location, else /file/url).
[[nodiscard]] Result<OfferAttachmentUploaded> allegro_upload_offer_attachment(
    Database& database, const AllegroOfferServices& services,
    const offers::UploadMarketplaceOfferAttachmentInput& input);

// Whether `url` has the scheme, host and port of `base` (which must have a
// host); an address that does not parse is not.
bool allegro_same_origin(std::string_view base, std::string_view url);

}  // namespace kx::allegro
