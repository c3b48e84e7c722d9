// integrations/inpost_merchant/offer_publish.h
//
// Publishing one local offer to the InPost merchant platform: a JSON merge
// patch of what changed for an offer the platform has, the close or reopen
// its local status asks for, or the create of a new offer; the platform's
// asynchronous commands waited for; the id of a created offer read from the
// answer or found in the organisation's offer list by the offer's
// "externalId"; the images an offer copy queued uploaded to the bound offer;
// the offer read back and the outcome written. Only the platform's refusal
// of a create or change is recorded (ERROR, PLATFORM_REJECTED); nothing else
// writes an outcome. The Database lock is held for one step at a time, never
// across a request, a command wait or an image transfer.
//
// No offer is created twice: a create follows the rule of calls that buy
// something (support/paid_create.h), one run per local offer. It is
// journalled before it goes out (domain/offers/offer_publish_attempts.h)
// with its "externalId" (the edited document's, else the offer's SKU, else
// "kx-offer-{id}", sent in the body) and the revision it sends. A create
// whose outcome is unknown (no answer, a 5xx, a command wait that ran out,
// an id the list does not show yet, a killed process) leaves the journal
// row, and the next push first looks the offer up in the organisation's
// offer list: the one listed offer no other local offer holds is bound;
// while none is listed no create is sent
// ("err_offer_create_unresolved_inpost_merchant"), until the list has had
// an hour to show it; several listed offers are named for the seller to
// check ("err_offer_create_ambiguous_inpost_merchant"). An offer
// synchronisation that lists the offer binds it as well. A 4xx, a failed
// command or no connection at all made nothing. A push closes only the
// revision it sent: a change saved meanwhile stays PENDING.
//
// Queued images that fail stay queued (the ones uploaded leave the queue)
// and are tried again by every later push, change or create; after a
// successful push the offer carries one IMAGES_PENDING warning per image
// still waiting.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "support/app_error.h"
#include "support/step_error.h"
#include "support/time.h"

namespace kx {
class Database;
}

namespace kx::inpost_merchant {

inline constexpr int kCommandPolls = 20;
inline constexpr std::chrono::milliseconds kCommandPollPause{750};
inline constexpr int kResolvePages = 20;
inline constexpr int kResolvePageSize = 30;

struct OfferImage {
  std::string bytes;
  std::string content_type;
};

struct OfferPublishServices {
  std::string api_base;    // the InPost merchant API base
  Clock* clock = nullptr;  // none: the system clock
  // The access token of an organisation.
  std::function<StepResult<std::string>(std::string_view organisation)> token_source;
  // Waits for a command of the platform; empty: inpost_merchant_publish_command_wait.
  std::function<Status(std::string_view organisation, std::string_view command_id, std::string_view token)>
      command_wait;
  // The image behind a queued address (the offer copy's image fetch). Empty:
  // no image can be had, so queued images stay queued.
  std::function<Result<OfferImage>(std::string_view url)> download_image;
  // Uploads one image to the bound platform offer and gives its address;
  // empty: inpost_merchant_publish_upload_image.
  std::function<Result<std::string>(std::int64_t offer_id, std::string_view organisation,
                                    std::string_view platform_offer_id, std::string_view token, const OfferImage& image,
                                    std::string_view file_name)>
      upload_image;
  // Completes an offer document's "images" from the platform's attachment
  // list (unchanged on any failure); empty: the document as read.
  std::function<nlohmann::json(std::string_view organisation, std::string_view platform_offer_id,
                               std::string_view token, nlohmann::json document)>
      fetch_attachments;
};

// `push_marketplace_offer` for an offer of platform "inpost_merchant".
[[nodiscard]] Status inpost_merchant_offer_publish(Database& database, const OfferPublishServices& services,
                                                   std::int64_t offer_id);

// The nine sections a publish sends, each projected to what the platform takes.
nlohmann::json inpost_merchant_offer_create_body(const nlohmann::json& pending);
// The merge patch from the stored to the edited document (null removes a
// section; "externalId" never replaces a non-empty stored one).
nlohmann::json inpost_merchant_offer_patch_body(const nlohmann::json& source, const nlohmann::json& pending);

// The id of the organisation's offer whose "externalId" is `external_id`,
// read 30 at a time, at most 20 pages; an offer for which `taken` says yes
// (bound to another local offer) is passed over.
[[nodiscard]] Result<std::string> inpost_merchant_offer_id_resolve(
    const OfferPublishServices& services, std::string_view organisation, std::string_view token,
    const std::optional<std::string>& external_id, const std::function<bool(const std::string&)>& taken = {});

// Up to 20 reads of the command, 0.75 s apart: COMPLETED, SUCCESS or DONE
// end it; FAILED, FAILURE or ERROR fail (MarketplaceValidation
// "inpost_merchant.offer.command.failed"); 20 reads without an end fail
// (MarketplaceUnavailable "inpost_merchant.offer.command.timeout").
[[nodiscard]] Status inpost_merchant_publish_command_wait(const OfferPublishServices& services,
                                                          std::string_view organisation, std::string_view command_id,
                                                          std::string_view token);

// POSTs the image as the multipart part "file" to the offer's attachments
// (attachmentType IMAGE), waits for its command and finds its address in the
// attachment list by the file name.
[[nodiscard]] Result<std::string> inpost_merchant_publish_upload_image(const OfferPublishServices& services,
                                                                       std::string_view organisation,
                                                                       std::string_view platform_offer_id,
                                                                       std::string_view token, const OfferImage& image,
                                                                       std::string_view file_name);

// Uploads the offer's queued images; the ones that fail stay queued. Gives
// the number still queued. Never fails.
std::size_t offer_pending_images_upload(Database& database, const OfferPublishServices& services,
                                        std::string_view owner, std::int64_t offer_id, std::string_view organisation,
                                        std::string_view platform_offer_id, std::string_view token);

}  // namespace kx::inpost_merchant
