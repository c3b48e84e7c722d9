// integrations/offers/offer_editor_steps.h
//
// The bodies of the offer editor's picture, category and context commands,
// on the services of one run so that tests point them at the stand-ins: each reads the offer's source
// platform (commerce_offer_load; its failure is the result, unlogged) and
// runs the operation of the platform's entry (offer_adapters.h); a platform
// without it, or a text that is no platform, is
// commerce_adapter_missing_error. The categories and the
// context write their "offers.edit" lines: "{operation} start ...", then
// "{operation} done ..." or the ERROR "{operation} failed ... event= key=
// detail=".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "domain/offers/offer_arguments.h"
#include "integrations/offers/offer_editor_services.h"
#include "support/app_error.h"

namespace kx {
class Database;
}  // namespace kx

namespace kx::offer_editor {

// The services of the editor's command runs (commerce::offer_editor_services).
using commerce::OfferEditorServices;

inline constexpr std::size_t kOfferImageLimit = 20 * 1024 * 1024;
inline constexpr std::size_t kOfferFileNameLimit = 255;

// A name the marketplaces take for an uploaded file: not blank after
// trimming, at most 255 bytes as given, neither "/" nor "\" anywhere.
bool offer_upload_file_name_acceptable(std::string_view name);

// MarketplaceValidation "commerce.offer.image.invalid" unless the image is
// acceptable (see README.md), judged before anything is read or sent.
[[nodiscard]] Status offer_image_check(const offers::UploadMarketplaceOfferImageInput& input);

[[nodiscard]] Result<std::string> offer_image_upload(Database& database, const OfferEditorServices& services,
                                                     const offers::UploadMarketplaceOfferImageInput& input);

struct OfferCategoriesQuery {
  std::int64_t id = 0;
  std::optional<std::string> parent_id;
  std::optional<std::string> query;
};
[[nodiscard]] Result<std::vector<nlohmann::json>> offer_categories_load(Database& database,
                                                                        const OfferEditorServices& services,
                                                                        const OfferCategoriesQuery& query);

struct OfferEditorContextQuery {
  std::int64_t id = 0;
  std::optional<std::string> category_id;
  std::optional<std::string> category_query;
  std::optional<std::string> category_parent_id;
};
[[nodiscard]] Result<nlohmann::json> offer_editor_context_load(Database& database, const OfferEditorServices& services,
                                                               const OfferEditorContextQuery& query);

}  // namespace kx::offer_editor
