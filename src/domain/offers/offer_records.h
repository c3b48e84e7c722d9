// domain/offers/offer_records.h
//
// The offer as the offer list and the editor show it, with its status
// enumerations, the facets of the offer list and the editor context. The
// offer register fills these; offer_replies.h writes them. The two
// enumerations are also read from command arguments (`change_offer_status`,
// the offer list's filter), so their value texts are declared once, here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "domain/offers/offer_issue.h"
#include "support/json/record.h"

namespace kx::offers {

enum class OfferStatus : std::uint8_t { Draft, Ready, Active, Paused, Ended, Error };
constexpr auto json_enum(std::type_identity<OfferStatus>) {
  using S = OfferStatus;
  return kx::json::enumeration<S>({{"DRAFT", S::Draft},
                                   {"READY", S::Ready},
                                   {"ACTIVE", S::Active},
                                   {"PAUSED", S::Paused},
                                   {"ENDED", S::Ended},
                                   {"ERROR", S::Error}});
}

enum class OfferSyncStatus : std::uint8_t { LocalOnly, Pending, Synced, Error, Conflict };
constexpr auto json_enum(std::type_identity<OfferSyncStatus>) {
  using S = OfferSyncStatus;
  return kx::json::enumeration<S>({{"LOCAL_ONLY", S::LocalOnly},
                                   {"PENDING", S::Pending},
                                   {"SYNCED", S::Synced},
                                   {"ERROR", S::Error},
                                   {"CONFLICT", S::Conflict}});
}

// The value text of a variant ("ACTIVE", "LOCAL_ONLY").
std::string_view offer_status_text(OfferStatus status);
std::string_view offer_sync_status_text(OfferSyncStatus status);

struct OfferRecord {
  std::int64_t id = 0;
  std::string source_platform;
  std::optional<std::string> account_name;
  std::optional<std::string> external_offer_id;
  std::optional<std::string> marketplace;
  std::string title;
  std::string sku;
  std::optional<std::string> ean;
  OfferStatus status = OfferStatus::Draft;
  OfferSyncStatus sync_status = OfferSyncStatus::LocalOnly;
  double price_amount = 0;  // in currency units
  std::string currency = "PLN";
  std::int64_t available_quantity = 0;
  std::string tax_rate;
  std::optional<std::string> category;
  std::optional<std::string> brand;
  std::string condition_code;
  std::optional<std::string> description;
  std::optional<std::string> primary_image_url;
  std::vector<OfferIssue> validation_issues;  // in the order the offer holds them
  std::int64_t revision = 0;
  std::string created_at;
  std::string updated_at;
  std::optional<std::string> external_updated_at;
  std::optional<std::string> details_loaded_at;
  bool operator==(const OfferRecord&) const = default;
};

// One entry of the offer list's platform or account facet.
struct OfferFacet {
  std::string key;  // the platform or account filtered on
  std::optional<std::string> label;
  std::int64_t count = 0;
  std::vector<std::string> platforms;  // written only when not empty
  bool operator==(const OfferFacet&) const = default;
};

// An offer with its marketplace document as read and as being edited; either
// document may be JSON null.
struct OfferEditorContext {
  OfferRecord offer;
  nlohmann::json source_payload;
  nlohmann::json editable_payload;
};

}  // namespace kx::offers
