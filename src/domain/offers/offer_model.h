// domain/offers/offer_model.h
//
// `OfferModel`: a marketplace's offer as the offer catalogue takes it in
// from a platform's document, before it is stored (the InPost merchant
// mapping fills it, integrations/inpost_merchant/offers.h). Only the
// record; the register decides how it is stored.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "domain/offers/offer_issue.h"
#include "domain/offers/offer_records.h"

namespace kx::offers {

struct OfferModel {
  std::string owner;
  std::string source_platform;
  std::string account_name;
  std::optional<std::string> external_offer_id;
  std::string marketplace;
  std::string title;
  std::string sku;
  std::optional<std::string> ean;
  OfferStatus status = OfferStatus::Draft;
  OfferSyncStatus sync_status = OfferSyncStatus::LocalOnly;
  double price_amount = 0;
  std::string currency = "PLN";
  std::int64_t available_quantity = 0;
  std::string tax_rate;
  std::optional<std::string> category, brand, description, primary_image_url;
  std::string condition_code;
  std::vector<OfferIssue> validation_issues;
  bool operator==(const OfferModel&) const = default;
};

}  // namespace kx::offers
