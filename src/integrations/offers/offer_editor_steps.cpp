// integrations/offers/offer_editor_steps.cpp
#include "integrations/offers/offer_editor_steps.h"

#include <utility>

#include <nlohmann/json.hpp>

#include "domain/offers/offer_repository.h"
#include "integrations/offers/offer_adapters.h"
#include "support/log.h"
#include "support/unicode.h"

namespace kx::offer_editor {
namespace {

// Carries out the editor's image, category and context requests along one path: the offer id gives
// the platform text, the text and a member pointer pick an operation from the adapter table, and
// that operation gets the database, the services and the request. The upload judges its input
// before that path starts and writes no log line of its own. The two loads wrap the last two
// stages so that either one failing is logged before the error goes back to the caller. No state
// is kept between calls.
constexpr std::string_view kLogTarget = "offers.edit";

// Only reports: the error is left as it is, and the caller still has to return it.
void log_failed(std::string_view operation, std::int64_t id, const std::string& platform, const AppError& error) {
  app_log("ERROR", kLogTarget,
          std::string(operation) + " failed id=" + std::to_string(id) + " platform=" + platform + " event=" +
              std::string(error.event) + " key=" + std::string(app_error_code(error.key)) + " detail=" + error.detail);
}

// An exact comparison, so "image/jpg" and "IMAGE/PNG" are both refused.
bool acceptable_image_type(std::string_view type) {
  return type == "image/jpeg" || type == "image/png" || type == "image/gif" || type == "image/webp";
}

}  // namespace

// Trimming serves the blank test alone; the length is that of the untrimmed name, in bytes and not
// in letters. A name of 128 two-byte letters is 256 bytes long and is refused.
bool offer_upload_file_name_acceptable(std::string_view name) {
  if (utf8_trim(name).empty()) return false;
  if (name.size() > kOfferFileNameLimit) return false;
  return name.find('/') == std::string_view::npos && name.find('\\') == std::string_view::npos;
}

Status offer_image_check(const offers::UploadMarketplaceOfferImageInput& input) {
  // The size limit is inclusive: 20 * 1024 * 1024 = 20971520 bytes pass, one byte more does not.
  // All four conditions share one error, so the caller is not told which of them failed.
  const bool acceptable = acceptable_image_type(input.content_type) && !input.bytes.empty() &&
                          input.bytes.size() <= kOfferImageLimit && offer_upload_file_name_acceptable(input.file_name);
  if (!acceptable)
    return fail(AppError::marketplace_validation("commerce.offer.image.invalid",
                                                 "image must be a JPEG, PNG, GIF, or WebP file up to 20 MB"));
  return {};
}

Result<std::string> offer_image_upload(Database& database, const OfferEditorServices& services,
                                       const offers::UploadMarketplaceOfferImageInput& input) {
  TRY_STATUS(offer_image_check(input));
  const std::string platform = TRY(offers::commerce_offer_load(database, input.id));
  // The member pointer selects the operation and the text names it in the failure. A platform
  // without an upload returns here, so `upload` can be called without a further test.
  const auto upload =
      TRY(commerce::offer_operation(platform, &commerce::OfferPlatformAdapter::upload_image, "offer image upload"));
  return upload(database, services, input);
}

Result<std::vector<nlohmann::json>> offer_categories_load(Database& database, const OfferEditorServices& services,
                                                          const OfferCategoriesQuery& query) {
  const std::string platform = TRY(offers::commerce_offer_load(database, query.id));
  // An absent filter is written as empty text, so the line does not tell it from a filter that was
  // given empty.
  app_log("INFO", kLogTarget,
          "load_categories start id=" + std::to_string(query.id) + " platform=" + platform +
              " parent_id=" + query.parent_id.value_or("") + " query=" + query.query.value_or(""));
  // The lambda gives TRY a nearer place to return to: a missing operation and a failed load both
  // end up in `categories` and pass the failure log below. A TRY directly in the outer body would
  // leave the function without that line.
  Result<std::vector<nlohmann::json>> categories = [&]() -> Result<std::vector<nlohmann::json>> {
    const auto load =
        TRY(commerce::offer_operation(platform, &commerce::OfferPlatformAdapter::categories, "offer categories"));
    return load(database, services, query);
  }();
  if (!categories) {
    log_failed("load_categories", query.id, platform, categories.error());
    return categories;
  }
  // An empty list is a success as well and is logged with count=0.
  app_log("INFO", kLogTarget,
          "load_categories done id=" + std::to_string(query.id) + " platform=" + platform +
              " count=" + std::to_string(categories->size()));
  return categories;
}

Result<nlohmann::json> offer_editor_context_load(Database& database, const OfferEditorServices& services,
                                                 const OfferEditorContextQuery& query) {
  const std::string platform = TRY(offers::commerce_offer_load(database, query.id));
  app_log("INFO", kLogTarget,
          "load_context start id=" + std::to_string(query.id) + " platform=" + platform + " category_id=" +
              query.category_id.value_or("") + " category_query=" + query.category_query.value_or("") +
              " category_parent_id=" + query.category_parent_id.value_or(""));
  // Wrapped as in offer_categories_load, so that a platform without an editor context also gets
  // its "failed" line after the "start" line.
  Result<nlohmann::json> context = [&]() -> Result<nlohmann::json> {
    const auto load = TRY(
        commerce::offer_operation(platform, &commerce::OfferPlatformAdapter::editor_context, "offer editor context"));
    return load(database, services, query);
  }();
  if (!context) {
    log_failed("load_context", query.id, platform, context.error());
    return context;
  }
  app_log("INFO", kLogTarget, "load_context done id=" + std::to_string(query.id) + " platform=" + platform);
  return context;
}

}  // namespace kx::offer_editor
