// integrations/offers/offer_editor_arguments.h
//
// The structured arguments of the offer editor commands, read from the
// argument value with kx::json::from_argument<T>:
//   create_marketplace_offer_draft  input  CreateMarketplaceOfferDraftInput
//   save_marketplace_offer_details  input  SaveMarketplaceOfferDetailsInput
// Every key is required; unknown keys are ignored. Field order is the order
// of each record's array form.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "support/json/record.h"

namespace kx::commerce {

struct CreateMarketplaceOfferDraftInput {
  std::string platform;      // "allegro", "erli" or "inpost_merchant"
  std::string account_name;  // the account (login) that will own the offer
  bool operator==(const CreateMarketplaceOfferDraftInput&) const = default;
};
constexpr auto json_record(std::type_identity<CreateMarketplaceOfferDraftInput>) {
  using namespace kx::json;
  using R = CreateMarketplaceOfferDraftInput;
  return record<R>("CreateMarketplaceOfferDraftInput", field("platform", &R::platform),
                   field("accountName", &R::account_name));
}

struct SaveMarketplaceOfferDetailsInput {
  std::int64_t id = 0;                 // local offer id
  std::int64_t expected_revision = 0;  // the revision the editor loaded
  nlohmann::json editable_payload;     // the edited platform document
  bool operator==(const SaveMarketplaceOfferDetailsInput&) const = default;
};
constexpr auto json_record(std::type_identity<SaveMarketplaceOfferDetailsInput>) {
  using namespace kx::json;
  using R = SaveMarketplaceOfferDetailsInput;
  return record<R>("SaveMarketplaceOfferDetailsInput", field("id", &R::id),
                   field("expectedRevision", &R::expected_revision), field("editablePayload", &R::editable_payload));
}

}  // namespace kx::commerce

KX_JSON_EXTERN_READERS(kx::commerce::CreateMarketplaceOfferDraftInput);
KX_JSON_EXTERN_READERS(kx::commerce::SaveMarketplaceOfferDetailsInput);
