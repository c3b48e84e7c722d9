// integrations/inpost_merchant/offer_media.h
//
// Pictures for InPost merchant offers. The platform takes a picture only as
// an IMAGE attachment of an existing remote offer:
//   1. POST {offer}/attachments?attachmentType=IMAGE, a multipart form with
//      the one part "file" (sent once: the remote offer changes here);
//   2. the reply's command ("commandId", else "/command/id") awaited by
//      inpost_merchant_offer_command_wait, when there is one;
//   3. GET {offer}/attachments?limit=30&offset=0&attachmentType=IMAGE and
//      the URL of the first entry named as the uploaded file.
// A failure after step 1 leaves the attachment on the InPost side. Nothing
// is written locally.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "support/app_error.h"

namespace kx {
class Database;
}

namespace kx::inpost_merchant {

struct InpostMerchantOfferServices;

inline constexpr int kOfferCommandPolls = 20;
inline constexpr std::chrono::milliseconds kOfferCommandPause{750};

// The image's URL. The owner's offer (read under
// "inpost_merchant.offer.image.load") must be an InPost merchant offer with
// an account and a remote id ("inpost_merchant.offer.identity"); a content
// type that is no media type is "inpost_merchant.offer.image.mime"
// (MarketplaceValidation); then the keys "inpost_merchant.offer.image.
// {send,response}", "inpost_merchant.offer.attachments.{send,response}" and
// "inpost_merchant.offer.image.url" ("uploaded image URL was not
// returned").
[[nodiscard]] Result<std::string> inpost_merchant_offer_upload_image(
    Database& database, const InpostMerchantOfferServices& services, std::int64_t id,
    std::span<const std::uint8_t> bytes, std::string_view file_name, std::string_view content_type);

// Polls GET {api}/v1/organizations/{org}/offers/commands/{id} at most 20
// times, 750 ms apart: "COMPLETED", "DONE", "SUCCESS" end it well;
// "FAILED", "ERROR", "FAILURE" fail it ("inpost_merchant.offer.command.
// failed", the reply's message); anything else polls again, and after the
// 20th "inpost_merchant.offer.command.timeout" ("InPost is still
// processing the image").
[[nodiscard]] Status inpost_merchant_offer_command_wait(const InpostMerchantOfferServices& services,
                                                        std::string_view organisation, std::string_view command_id,
                                                        std::string_view token);

}  // namespace kx::inpost_merchant
