// integrations/offer_transfer/transfer_editor.h
//
// What an offer transfer asks of the offer editor, one function per
// operation: creating a platform draft, loading a draft's details, saving
// them through the platform's adapter, uploading an image copy to Allegro or
// to the InPost merchant platform, and fetching a source image. The
// transfer is written against this record alone, so that it can run with
// stand-ins in its tests; `offer_transfer_editor` (transfer_editor_wiring.cpp)
// fills it with the editor's own operations for the command.
//
// A member left empty is an adapter the build does not have: the transfer
// treats it as commerce_adapter_missing_error for that operation and
// platform, the same failure an unknown platform gets.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "domain/offers/offer_records.h"
#include "integrations/offers/image_fetch.h"
#include "support/app_error.h"

namespace kx {
struct AppContext;
class Database;
}  // namespace kx

namespace kx::commerce {
struct OfferEditorServices;
}  // namespace kx::commerce

namespace kx::offer_transfer {

// The image download lives with the offer operations (the InPost publisher
// uploads the images a copy queued through it as well).
using commerce::FetchedImage;
using commerce::image_fetch_policy;
using commerce::ImageFetchPolicy;
using commerce::offer_image_fetch;

struct OfferTransferEditor {
  // offer_create_platform_draft: (platform, account name) -> the new draft's id.
  std::function<Result<std::int64_t>(std::string_view platform, std::string_view account)> create_draft;
  // offer_load_platform_details: (platform, offer id) -> the offer with its documents.
  std::function<Result<offers::OfferEditorContext>(std::string_view platform, std::int64_t id)> load_details;
  // {allegro,erli,inpost_merchant}_offer_save_details: (editable document,
  // offer id, expected revision).
  using SaveDetails =
      std::function<Status(const nlohmann::json& payload, std::int64_t id, std::int64_t expected_revision)>;
  SaveDetails save_allegro;
  SaveDetails save_erli;
  SaveDetails save_inpost_merchant;
  // allegro_offer_upload_image: (offer id, bytes, content type) -> the image's address on Allegro.
  std::function<Result<std::string>(std::int64_t id, std::string_view bytes, std::string_view content_type)>
      upload_allegro;
  // inpost_merchant_offer_upload_image: (offer id, bytes, file name, content
  // type) -> the uploaded image's address.
  std::function<Result<std::string>(std::int64_t id, std::string_view bytes, std::string_view file_name,
                                    std::string_view content_type)>
      upload_inpost_merchant;
  // offer_image_fetch under the build's policy.
  std::function<Result<FetchedImage>(std::string_view address)> fetch_image;
};

// The editor of the running application, for the transfer command.
OfferTransferEditor offer_transfer_editor(AppContext& context, Database& database);

// The same operations on the editor services given (copied: whatever they
// point at must outlive the editor) and images fetched under `policy`.
OfferTransferEditor offer_transfer_editor(Database& database, const commerce::OfferEditorServices& services,
                                          const ImageFetchPolicy& policy);

}  // namespace kx::offer_transfer
