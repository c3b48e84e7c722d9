// integrations/offer_transfer/transfer_options.h
//
// How an offer is copied to another platform: member `options` of the
// `input` argument of `transfer_offer_to_platform`, read from the argument
// value with kx::json::from_argument<TransferOptions>. The four copy
// switches default to true when left out; null is refused for them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>

#include "support/json/record.h"

namespace kx::offer_transfer {

enum class TransferImageMode : std::uint8_t { CopyUrls, UploadCopies, None };
constexpr auto json_enum(std::type_identity<TransferImageMode>) {
  using M = TransferImageMode;
  return kx::json::enumeration<M>({{"COPY_URLS", M::CopyUrls}, {"UPLOAD_COPIES", M::UploadCopies}, {"NONE", M::None}});
}

enum class TransferDescriptionMode : std::uint8_t { Full, TextOnly, None };
constexpr auto json_enum(std::type_identity<TransferDescriptionMode>) {
  using M = TransferDescriptionMode;
  return kx::json::enumeration<M>({{"FULL", M::Full}, {"TEXT_ONLY", M::TextOnly}, {"NONE", M::None}});
}

struct TransferOptions {
  TransferDescriptionMode description = TransferDescriptionMode::Full;
  TransferImageMode images = TransferImageMode::CopyUrls;
  bool copy_price = true;
  double price_markup_percent = 0;
  std::optional<std::int64_t> quantity_override;  // instead of the source's quantity
  bool copy_tax_rate = true;
  bool copy_handling_time = true;
  bool copy_safety = true;                 // the product-safety data
  std::optional<std::string> category_id;  // the target category
  bool operator==(const TransferOptions&) const = default;
};
constexpr auto json_record(std::type_identity<TransferOptions>) {
  using namespace kx::json;
  using R = TransferOptions;
  return record<R>("TransferOptions", field("description", &R::description), field("images", &R::images),
                   defaulted("copyPrice", &R::copy_price), defaulted("priceMarkupPercent", &R::price_markup_percent),
                   field("quantityOverride", &R::quantity_override), defaulted("copyTaxRate", &R::copy_tax_rate),
                   defaulted("copyHandlingTime", &R::copy_handling_time), defaulted("copySafety", &R::copy_safety),
                   field("categoryId", &R::category_id));
}

}  // namespace kx::offer_transfer

KX_JSON_EXTERN_READERS(kx::offer_transfer::TransferOptions);
KX_JSON_EXTERN_READERS(kx::offer_transfer::TransferImageMode);
KX_JSON_EXTERN_READERS(kx::offer_transfer::TransferDescriptionMode);
