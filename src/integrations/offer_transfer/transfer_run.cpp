// integrations/offer_transfer/transfer_run.cpp
#include "integrations/offer_transfer/transfer_run.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <span>

#include "db/database.h"
#include "db/settings.h"
#include "domain/offers/offer_category_map.h"
#include "domain/offers/offer_publish_records.h"
#include "domain/offers/offer_replies.h"
#include "domain/offers/offer_repository.h"
#include "integrations/offer_transfer/transfer_source.h"
#include "integrations/offer_transfer/transfer_writer.h"
#include "integrations/offers/offer_platform.h"
#include "support/log.h"
#include "support/money.h"
#include "support/text_helpers.h"

namespace kx::offer_transfer {
namespace {

using commerce::OfferPlatform;

constexpr std::string_view kLogTarget = "offers.transfer";

// Spelled like the enumerators, not like the JSON names that json_enum reads ("COPY_URLS"). None
// also answers for a value outside the enumerators.
std::string_view image_mode_log_name(TransferImageMode mode) {
  switch (mode) {
    case TransferImageMode::CopyUrls: return "CopyUrls";
    case TransferImageMode::UploadCopies: return "UploadCopies";
    case TransferImageMode::None: break;
  }
  return "None";
}

// Everything one run shares between its copies.
struct Run {
  // Most members are references, several to locals of offer_transfer_run (owner, capabilities,
  // options), so a Run must not outlive that call or be kept by a callback.
  Database& database;
  const OfferTransferEditor& editor;
  const std::string& owner;
  const std::string& platform;
  std::optional<OfferPlatform> target;  // the platform text, read once
  const OfferTransferCapabilities& capabilities;
  const TransferOptions& options;
  Clock& clock;
};

// Counted per copy and added to the result only when the whole copy succeeded.
struct CopyCounts {
  std::uint64_t uploaded = 0;
  std::uint64_t queued = 0;
};

// What is done with a copy's image list once mode and target are weighed. Keep leaves the list as
// it is, which under the mode None is already empty.
enum class ImageAction { Keep, Queue, Upload };

// The order of the tests decides. Queue comes before Upload, so a target with both flags set waits
// for publication instead of uploading to a draft. UPLOAD_COPIES for a target with neither flag
// falls through to Keep, just as COPY_URLS does for a target that takes addresses.
ImageAction image_action(TransferImageMode mode, const OfferTransferCapabilities& capabilities) {
  if (mode == TransferImageMode::None) return ImageAction::Keep;
  if (mode == TransferImageMode::CopyUrls && capabilities.copy_urls) return ImageAction::Keep;
  if (capabilities.upload_needs_published_offer) return ImageAction::Queue;
  if (capabilities.upload_copies) return ImageAction::Upload;
  return ImageAction::Keep;
}

// The first maxImages addresses wait in the copy's image queue until it is
// published; the copy's own list is emptied.
Result<std::uint64_t> queue_images(const Run& run, std::int64_t copy_id, OfferTransferFields& fields) {
  // With 12 images and a limit of 10, taken is 10: ten addresses are queued and the last two are
  // not carried over, since the whole list is cleared below.
  const std::size_t taken = std::min(fields.images.size(), run.capabilities.max_images);
  {
    // The block ends the lock before the payload is built and saved. An empty image list still
    // reaches the replace call, with a span of length 0.
    auto locked = TRY(db_lock_connection(run.database, "offer.transfer.pending_images"));
    TRY_STATUS(offers::offer_pending_images_replace(locked.connection, run.owner, copy_id,
                                                    std::span<const std::string>(fields.images.data(), taken),
                                                    run.clock.now_utc()));
  }
  // Only after the queue write, because the span above points into this vector. Images inside the
  // description parts are not touched.
  fields.images.clear();
  return taken;
}

// The editor's save of a platform; none for a platform that has none.
const OfferTransferEditor::SaveDetails* editor_save(const OfferTransferEditor& editor,
                                                    std::optional<OfferPlatform> platform) {
  // The pointer leads into the editor and lasts as long as it does. It can also point to a
  // callback that was never set, so save_copy tests both the pointer and the function.
  if (!platform) return nullptr;
  switch (*platform) {
    case OfferPlatform::Allegro: return &editor.save_allegro;
    case OfferPlatform::Erli: return &editor.save_erli;
    case OfferPlatform::InpostMerchant: return &editor.save_inpost_merchant;
    case OfferPlatform::Manual: break;
  }
  return nullptr;
}

Result<std::string> upload_one(const Run& run, std::int64_t copy_id, const std::string& address) {
  // A fetch_image set on the editor replaces the built-in fetch entirely; the default
  // ImageFetchPolicy applies only without it.
  const FetchedImage image = run.editor.fetch_image ? TRY(run.editor.fetch_image(address))
                                                    : TRY(offer_image_fetch(address, ImageFetchPolicy{}));
  const std::string file_name = image_file_name_from_url(address, 0);
  // The platform is read from the stored copy, not from run.platform, and again for each image.
  const std::string platform = TRY(offers::commerce_offer_load(run.database, copy_id));
  const std::optional<OfferPlatform> parsed = commerce::offer_platform_parse(platform);
  // A platform without an upload callback falls through to the error below; upload_images logs it
  // and drops the image, so the copy itself goes on.
  if (parsed == OfferPlatform::Allegro && run.editor.upload_allegro)
    return run.editor.upload_allegro(copy_id, image.bytes, image.content_type);
  if (parsed == OfferPlatform::InpostMerchant && run.editor.upload_inpost_merchant)
    return run.editor.upload_inpost_merchant(copy_id, image.bytes, file_name, image.content_type);
  return fail(commerce_adapter_missing_error("offer image upload", platform));
}

// Each distinct address (the image list first, then the description's
// images) fetched and uploaded one after the other; a failed one is logged
// and dropped. The list keeps the uploaded images under their new
// addresses; description images that failed keep their source address.
std::uint64_t upload_images(const Run& run, std::int64_t copy_id, OfferTransferFields& fields) {
  // Each address is uploaded once however often it is used: a list of a, b and a description with
  // b, c give a, b, c.
  std::vector<std::string> addresses;
  for (const auto& image : fields.images) push_unique_text(addresses, image);
  for (const auto& part : fields.description_parts)
    if (part.kind == OfferDescriptionPart::Kind::Image) push_unique_text(addresses, part.text);

  // Maps source address to new address. A failed upload has no entry, and both rewrites below rely
  // on that.
  std::map<std::string, std::string, std::less<>> uploaded;
  for (const auto& address : addresses) {
    auto copied = upload_one(run, copy_id, address);
    if (!copied) {
      app_log("ERROR", kLogTarget, "image_copy_failed url=" + address + " detail=" + copied.error().detail);
      continue;
    }
    uploaded.emplace(address, std::move(*copied));
  }

  std::vector<std::string> kept;
  // Walks the original list, so order and repeats survive: a, b, a with b failed becomes two
  // entries with the new address of a.
  for (const auto& image : fields.images)
    if (auto found = uploaded.find(image); found != uploaded.end()) kept.push_back(found->second);
  fields.images = std::move(kept);
  for (auto& part : fields.description_parts)
    if (part.kind == OfferDescriptionPart::Kind::Image)
      if (auto found = uploaded.find(part.text); found != uploaded.end()) part.text = found->second;
  // Counts distinct addresses uploaded, description images included, so it can differ from the
  // length of the kept list.
  return uploaded.size();
}

// The pointer is tested before it is followed; either gap gives the same missing-adapter error for
// the target platform.
Status save_copy(const Run& run, const nlohmann::json& payload, std::int64_t id, std::int64_t revision) {
  const OfferTransferEditor::SaveDetails* save = editor_save(run.editor, run.target);
  if (!save || !*save) return fail(commerce_adapter_missing_error("offer update", run.platform));
  return (*save)(payload, id, revision);
}

// Steps 1 to 6 of one copy; `copy_id` is set as soon as the draft exists.
Result<CopyCounts> make_copy(const Run& run, const std::string& account, const OfferTransferFields& prepared,
                             std::int64_t& copy_id) {
  // Checked before anything is made, so a missing create_draft leaves no draft behind. A failure
  // after the next line leaves the draft in place.
  if (!run.editor.create_draft) return fail(commerce_adapter_missing_error("offer create", run.platform));
  copy_id = TRY(run.editor.create_draft(run.platform, account));
  if (!run.editor.load_details) return fail(commerce_adapter_missing_error("offer details", run.platform));
  // The fresh draft supplies two things used below: the document the fields are written into and
  // the revision passed to the save. It must therefore be loaded after the draft is created and
  // before the payload is built.
  const offers::OfferEditorContext details = TRY(run.editor.load_details(run.platform, copy_id));
  // The image steps rewrite the fields, while prepared is shared by all accounts; without this
  // copy one account's uploaded addresses would end up in the next one's offer.
  OfferTransferFields fields = prepared;
  CopyCounts counts;
  // Has to run before the payload is built, which takes the image addresses from fields. A failed
  // queue write ends this copy, while failed uploads only lower the count.
  switch (image_action(run.options.images, run.capabilities)) {
    case ImageAction::Keep: break;
    case ImageAction::Queue: counts.queued = TRY(queue_images(run, copy_id, fields)); break;
    case ImageAction::Upload: counts.uploaded = upload_images(run, copy_id, fields); break;
  }
  const nlohmann::json payload =
      TRY(offer_transfer_fields_to_payload(run.platform, details.editable_payload, fields, run.options));
  TRY_STATUS(save_copy(run, payload, copy_id, details.offer.revision));
  return counts;
}

}  // namespace

// Works on its own copy of the fields and returns it. The category is not applied here; it travels
// in the options to offer_transfer_fields_to_payload.
OfferTransferFields offer_transfer_apply_options(OfferTransferFields fields, const TransferOptions& options) {
  using Kind = OfferDescriptionPart::Kind;
  if (options.description == TransferDescriptionMode::None) {
    fields.description_parts.clear();
  } else if (options.description == TransferDescriptionMode::TextOnly || options.images == TransferImageMode::None) {
    // Keeps markup only: markup, image, markup becomes two markup parts. Images NONE leads here
    // even for a FULL description, so no image stays behind in the text.
    std::erase_if(fields.description_parts, [](const OfferDescriptionPart& part) { return part.kind != Kind::Markup; });
  }
  if (options.images == TransferImageMode::None) fields.images.clear();
  if (options.copy_price) {
    // A markup of 10 makes the factor 1.1, so 19.99 becomes 21.989 and is stored as 21.99. A
    // markup of -150 makes it -0.5, which the next line turns into 0.
    double factor = options.price_markup_percent / 100.0 + 1.0;
    // Written as a negation because each comparison with NaN is false: "factor < 0" would let NaN
    // through to the price.
    if (!(factor >= 0)) factor = 0;  // below zero, or not a number
    fields.price = static_cast<double>(money_to_minor_units(factor * fields.price)) / 100.0;
  } else {
    fields.price = 0;
  }
  // An override of 0 is a given value and sets the quantity to 0; only a missing one keeps the
  // source's quantity.
  if (options.quantity_override) fields.quantity = std::max<std::int64_t>(*options.quantity_override, 0);
  if (!options.copy_tax_rate) fields.tax_rate.reset();
  if (!options.copy_handling_time) fields.handling_days.reset();
  if (!options.copy_safety) fields.gpsr.reset();
  return fields;
}

// Works in three stages. Owner, source, capabilities and category are settled first, and a failure
// there ends the run before a draft exists. The loop then makes one copy per account and records a
// failed one without stopping. Last, the category is remembered and an empty outcome becomes an
// error.
Result<OfferTransferResult> offer_transfer_run(Database& database, const OfferTransferEditor& editor,
                                               const TransferOfferInput& input, Clock& clock) {
  const std::string owner = TRY(account_current_owner(database));
  const TransferSource source = TRY(offer_transfer_source_load(database, owner, input.source_id));
  const OfferTransferCapabilities capabilities = TRY(offer_transfer_capabilities(input.target_platform));
  const std::string& source_platform = source.record.source_platform;
  const auto source_category = offer_payload_category_id(source_platform, source.details.editable_payload);

  // An empty category text counts as given: the memory is not consulted.
  TransferOptions options = input.options;
  // The memory is asked only when no category was given and the source has one. The lock ends with
  // this block, well before the slow image work.
  if (!options.category_id && source_category) {
    auto locked = TRY(db_lock_connection(database, "offer.transfer.category_map.read"));
    options.category_id = TRY(offers::offer_category_map_lookup(locked.connection, owner, source_platform,
                                                                *source_category, input.target_platform));
  }

  // Computed once for all accounts, so the markup is applied to the source price a single time and
  // each copy starts from the same values.
  const OfferTransferFields prepared = offer_transfer_apply_options(
      offer_transfer_fields_from_payload(source.record, source.details.editable_payload), options);
  app_log("INFO", kLogTarget,
          "start source_id=" + std::to_string(input.source_id) + " from=" + source_platform +
              " to=" + input.target_platform + " accounts=" + std::to_string(input.target_accounts.size()) +
              " images=" + std::string(image_mode_log_name(options.images)));

  const Run run{
      database,     editor,  owner, input.target_platform, commerce::offer_platform_parse(input.target_platform),
      capabilities, options, clock};
  OfferTransferResult result;
  bool have_details = false;
  for (const std::string& account : input.target_accounts) {
    std::int64_t copy_id = 0;
    auto copied = make_copy(run, account, prepared, copy_id);
    if (!copied) {
      app_log("ERROR", kLogTarget,
              "account_failed account=" + account + " target=" + input.target_platform +
                  " detail=" + copied.error().detail);
      // The result gets the display text meant for the interface; the technical detail goes to the
      // log line above.
      result.failed.push_back(TransferFailed{account, copied.error().display()});
      continue;
    }
    result.uploaded_images += copied->uploaded;
    result.queued_images += copied->queued;
    // Loaded after the save, and only for the first copy that succeeds; later copies are saved but
    // not read back. If the first account fails, the second one's copy supplies the details.
    if (!have_details) {
      // The saved document, as the editor now holds it; a failure here ends the run.
      if (!editor.load_details) return fail(commerce_adapter_missing_error("offer details", input.target_platform));
      result.details = TRY(editor.load_details(input.target_platform, copy_id));
      have_details = true;
    }
    result.created.push_back(TransferCreated{copy_id, account});
  }

  // Skipped when no copy was made, so a failed run does not change the memory. A category that
  // itself came from the memory is written again with the current time.
  if (options.category_id && !result.created.empty() && source_category) {
    auto locked = TRY(db_lock_connection(database, "offer.transfer.category_map.write"));
    TRY_STATUS(offers::offer_category_map_upsert(locked.connection, owner, source_platform, *source_category,
                                                 input.target_platform, *options.category_id, clock.now_utc()));
  }

  // Each account that does not end the run lands in created or failed, so both lists are empty
  // only when no account was named.
  if (result.created.empty())
    return fail(AppError::offer("offer.transfer.failed",
                                result.failed.empty() ? "no target account selected" : result.failed.front().detail));
  return result;
}

void write_offer_transfer_result_json(const OfferTransferResult& result, kx::json::ReplyWriter& out) {
  out.begin_object();
  out.key("created");
  out.begin_array();
  for (const auto& created : result.created) {
    out.begin_object();
    kx::json::json_entry_i64(out, "offerId", created.offer_id);
    kx::json::json_map_entry_str(out, "accountName", created.account_name);
    out.end_object();
  }
  out.end_array();
  out.key("failed");
  out.begin_array();
  // Failures can stand beside created copies: a run with two accounts where one fails still
  // returns a result, and this list is where the caller learns of it.
  for (const auto& failed : result.failed) {
    out.begin_object();
    kx::json::json_map_entry_str(out, "accountName", failed.account_name);
    kx::json::json_map_entry_str(out, "detail", failed.detail);
    out.end_object();
  }
  out.end_array();
  kx::json::json_entry_u64(out, "uploadedImages", result.uploaded_images);
  kx::json::json_entry_u64(out, "queuedImages", result.queued_images);
  out.key("details");
  // A result returned by offer_transfer_run has at least one created copy, so the details are
  // filled in by then.
  offers::write_offer_editor_context_json(result.details, out);
  out.end_object();
}

}  // namespace kx::offer_transfer
