// integrations/offer_transfer/transfer_preview.cpp
#include "integrations/offer_transfer/transfer_preview.h"

#include "db/database.h"
#include "db/settings.h"
#include "domain/offers/offer_category_map.h"
#include "integrations/offer_transfer/transfer_source.h"
#include "support/unicode.h"

namespace kx::offer_transfer {
namespace {

using S = TransferFieldStatus;

// InPost merchant documents carry the description as one HTML text, the
// others (and local offers) as sections.
std::string_view description_form(std::string_view platform) {
  // The two texts are only compared with each other: erli to allegro gives "sections" twice and
  // counts as copied, inpost_merchant to erli differs and counts as converted. A platform text not
  // known here falls under "sections".
  return platform == "inpost_merchant" ? "html" : "sections";
}

}  // namespace

// The switch has no default, so a compiler can warn when an enumerator is added without a text.
// Unsupported leaves the switch and shares the final return with a value outside the enumerators.
std::string_view transfer_field_status_text(TransferFieldStatus status) {
  switch (status) {
    case S::Copied: return "COPIED";
    case S::Converted: return "CONVERTED";
    case S::Manual: return "MANUAL";
    case S::Unsupported: break;
  }
  return "UNSUPPORTED";
}

// The order of the add calls is the order of the entries in the reply. A status follows from the
// two platforms and from whether the source holds a value; the values themselves are not checked
// here.
std::vector<TransferFieldEntry> offer_transfer_field_entries(std::string_view source_platform,
                                                             const OfferTransferFields& fields,
                                                             const OfferTransferCapabilities& capabilities,
                                                             std::string_view title_preview) {
  const std::string_view target = capabilities.platform;
  const bool to_allegro = target == "allegro";
  const bool to_erli = target == "erli";
  std::vector<TransferFieldEntry> entries;
  // The detail is taken by value and moved into the entry, so the source fields stay untouched.
  auto add = [&](const char* key, S status, std::optional<std::string> detail = std::nullopt) {
    entries.push_back(TransferFieldEntry{key, status, std::move(detail)});
  };
  // Compared with the trimmed title, so outer spaces alone are no conversion: the preview "Lamp"
  // of a source " Lamp " is Copied, a shortened one is Converted.
  add("title", title_preview == utf8_trim(fields.title) ? S::Copied : S::Converted);
  add("sku", S::Copied);
  add("description", description_form(source_platform) == description_form(target) ? S::Copied : S::Converted);
  // The count is given as detail even without images, where the entry reads Manual with "0".
  add("images", fields.images.empty() ? S::Manual : S::Copied, std::to_string(fields.images.size()));
  add("price", S::Copied);
  add("quantity", S::Copied);
  // For Allegro the status is Manual even when the source has an EAN; the detail still carries
  // that EAN.
  add("ean", !fields.ean || to_allegro ? S::Manual : S::Copied, fields.ean);
  // The tests run left to right: a missing brand is Manual for each target, Erli included. With a
  // brand, Erli gives Unsupported, Allegro Manual and another target Copied, and the brand stays
  // in the detail.
  add("brand", !fields.brand ? S::Manual : to_erli ? S::Unsupported : to_allegro ? S::Manual : S::Copied, fields.brand);
  // Here Erli is tested first, unlike for the brand: a missing tax rate is Unsupported on Erli and
  // Manual elsewhere.
  add("tax_rate", to_erli ? S::Unsupported : fields.tax_rate ? S::Copied : S::Manual, fields.tax_rate);
  // Tests whether a number of days is there, not its size: 0 days is a value and gives Converted
  // with the detail "0".
  if (fields.handling_days)
    add("handling_time", S::Converted, std::to_string(*fields.handling_days));
  else
    add("handling_time", S::Manual);
  add("safety", to_erli ? S::Unsupported : fields.gpsr ? S::Converted : S::Manual);
  // Eleven entries stand so far. A target needing a category adds these two and Allegro four more
  // below, so readers of the list should go by key, not by position or length.
  if (capabilities.needs_category) {
    add("category", S::Manual);
    add("parameters", S::Manual);
  }
  if (to_allegro)
    for (const char* key : {"shipping_rates", "return_policy", "warranty", "location"}) add(key, S::Manual);
  return entries;
}

// Shares the source loader, the field reader and the category memory with offer_transfer_run, so
// both start from the same values. The first TRY that fails ends the preview with its error.
Result<OfferTransferPreview> offer_transfer_preview(Database& database, std::int64_t source_id,
                                                    std::string_view target_platform) {
  const std::string owner = TRY(account_current_owner(database));
  const TransferSource source = TRY(offer_transfer_source_load(database, owner, source_id));
  const OfferTransferFields fields = offer_transfer_fields_from_payload(source.record, source.details.editable_payload);
  OfferTransferPreview preview;
  preview.capabilities = TRY(offer_transfer_capabilities(target_platform));
  preview.source_platform = source.record.source_platform;
  preview.target_platform = std::string(target_platform);
  // Must be set before the next two steps, which both compare the fitted title with the source's.
  preview.title_preview = offer_title_truncate(fields.title, preview.capabilities.max_title_len);
  // The same comparison as in the "title" entry, so the flag is true exactly when that entry is
  // Converted. Change both together.
  preview.title_truncated = preview.title_preview != utf8_trim(fields.title);
  preview.fields =
      offer_transfer_field_entries(preview.source_platform, fields, preview.capabilities, preview.title_preview);
  preview.image_count = fields.images.size();
  // The source load has already released its own lock, so this one is taken afresh and held only
  // for the lookup. Without a source category the suggestion stays empty.
  if (auto category = offer_payload_category_id(preview.source_platform, source.details.editable_payload)) {
    auto locked = TRY(db_lock_connection(database, "offer.transfer.category_map"));
    preview.suggested_category_id = TRY(offers::offer_category_map_lookup(
        locked.connection, owner, preview.source_platform, *category, preview.target_platform));
  }
  return preview;
}

void write_offer_transfer_preview_json(const OfferTransferPreview& preview, kx::json::ReplyWriter& out) {
  const OfferTransferCapabilities& capabilities = preview.capabilities;
  out.begin_object();
  kx::json::json_map_entry_str(out, "sourcePlatform", preview.source_platform);
  kx::json::json_map_entry_str(out, "targetPlatform", preview.target_platform);
  out.key("capabilities");
  out.begin_object();
  kx::json::json_map_entry_str(out, "platform", capabilities.platform);
  kx::json::json_entry_u64(out, "maxTitleLen", capabilities.max_title_len);
  out.key("images");
  out.begin_object();
  kx::json::json_entry_bool(out, "copyUrls", capabilities.copy_urls);
  kx::json::json_entry_bool(out, "uploadCopies", capabilities.upload_copies);
  kx::json::json_entry_bool(out, "uploadNeedsPublishedOffer", capabilities.upload_needs_published_offer);
  kx::json::json_entry_u64(out, "maxImages", capabilities.max_images);
  out.end_object();
  kx::json::json_entry_bool(out, "needsCategory", capabilities.needs_category);
  out.end_object();
  out.key("fields");
  out.begin_array();
  for (const auto& entry : preview.fields) {
    out.begin_object();
    kx::json::json_map_entry_str(out, "key", entry.key);
    kx::json::json_map_entry_str(out, "status", transfer_field_status_text(entry.status));
    // The key is left out when there is no detail, so an entry without it differs from one whose
    // detail is an empty text.
    if (entry.detail) kx::json::json_map_entry_str(out, "detail", *entry.detail);
    out.end_object();
  }
  out.end_array();
  kx::json::json_entry_u64(out, "imageCount", preview.image_count);
  kx::json::json_map_entry_opt_str(out, "suggestedCategoryId", preview.suggested_category_id);
  kx::json::json_map_entry_str(out, "titlePreview", preview.title_preview);
  kx::json::json_entry_bool(out, "titleTruncated", preview.title_truncated);
  out.end_object();
}

}  // namespace kx::offer_transfer
