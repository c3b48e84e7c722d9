// integrations/offer_transfer/transfer_preview.h
//
// What a copy of one offer to one target platform would carry, before any
// copy is made: the target's capabilities, how each field arrives (copied,
// converted, left to the seller, or without a place on the target), the
// source's image count, the category remembered for this platform pair and
// the title fitted to the target's limit. Reads the source offer and the
// category memory; writes nothing. The transfer options play no part: the
// fields are described as the source holds them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "integrations/offer_transfer/transfer_fields.h"
#include "support/app_error.h"
#include "support/json/reply_writer.h"

namespace kx {
class Database;
}

namespace kx::offer_transfer {

enum class TransferFieldStatus : std::uint8_t { Copied, Converted, Manual, Unsupported };
std::string_view transfer_field_status_text(TransferFieldStatus status);  // "COPIED", ...

struct TransferFieldEntry {
  std::string key;
  TransferFieldStatus status = TransferFieldStatus::Copied;
  std::optional<std::string> detail;
  bool operator==(const TransferFieldEntry&) const = default;
};

struct OfferTransferPreview {
  std::string source_platform;
  std::string target_platform;
  OfferTransferCapabilities capabilities;
  std::vector<TransferFieldEntry> fields;
  std::uint64_t image_count = 0;
  std::optional<std::string> suggested_category_id;
  std::string title_preview;
  bool title_truncated = false;
};

// The field entries, in their fixed order, of a source (its platform and
// fields) copied to `capabilities.platform`.
std::vector<TransferFieldEntry> offer_transfer_field_entries(std::string_view source_platform,
                                                             const OfferTransferFields& fields,
                                                             const OfferTransferCapabilities& capabilities,
                                                             std::string_view title_preview);

// The signed-in owner's offer `source_id` previewed for `target_platform`.
// The source is loaded first, then the target looked up (an unsupported one
// fails before any entry is built); the category memory is read under the
// lock "offer.transfer.category_map" when the source has a category.
[[nodiscard]] Result<OfferTransferPreview> offer_transfer_preview(Database& database, std::int64_t source_id,
                                                                  std::string_view target_platform);

// {"sourcePlatform", "targetPlatform", "capabilities": {"platform",
// "maxTitleLen", "images": {"copyUrls", "uploadCopies",
// "uploadNeedsPublishedOffer", "maxImages"}, "needsCategory"}, "fields":
// [{"key", "status"[, "detail"]}], "imageCount", "suggestedCategoryId",
// "titlePreview", "titleTruncated"}, in this order.
void write_offer_transfer_preview_json(const OfferTransferPreview& preview, kx::json::ReplyWriter& out);

}  // namespace kx::offer_transfer
