// domain/offers/offer_arguments.h
//
// The structured arguments of the offer commands, read from the argument
// value with kx::json::from_argument<T> (or the readers of offer_readers.h):
//   list_offers                          query  OfferListQuery
//   change_offer_status                  status OfferStatus (offer_records.h)
//   save_offer                           input  SaveOfferInput
//   upload_marketplace_offer_image       input  UploadMarketplaceOfferImageInput
//   upload_marketplace_offer_attachment  input  UploadMarketplaceOfferAttachmentInput
//   save_marketplace_size_table          input  SaveMarketplaceSizeTableInput
//   save_marketplace_gpsr_party          input  SaveMarketplaceGpsrPartyInput
// Field order is the order of each record's array form.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "domain/offers/offer_records.h"
#include "support/json/record.h"

namespace kx::offers {

struct OfferListQuery {
  std::optional<std::uint32_t> page;
  std::optional<std::uint32_t> page_size;
  std::optional<std::string> search;
  std::optional<OfferStatus> status;
  std::vector<std::string> platforms;  // missing: none (null is refused)
  std::vector<std::string> accounts;   // missing: none (null is refused)
  bool operator==(const OfferListQuery&) const = default;
};
constexpr auto json_record(std::type_identity<OfferListQuery>) {
  using namespace kx::json;
  using R = OfferListQuery;
  return record<R>("OfferListQuery", field("page", &R::page), field("pageSize", &R::page_size),
                   field("search", &R::search), field("status", &R::status), defaulted("platforms", &R::platforms),
                   defaulted("accounts", &R::accounts));
}

// One offer as edited locally; `id` is absent for a new offer.
struct SaveOfferInput {
  std::optional<std::int64_t> id;
  std::optional<std::int64_t> expected_revision;  // the revision the edit started from
  std::string title;
  std::string sku;
  std::optional<std::string> ean;
  double price_amount = 0;  // in currency units
  std::string currency;
  std::int64_t available_quantity = 0;
  std::string tax_rate;
  std::optional<std::string> category;
  std::optional<std::string> brand;
  std::string condition_code;
  std::optional<std::string> description;
  bool operator==(const SaveOfferInput&) const = default;
};
constexpr auto json_record(std::type_identity<SaveOfferInput>) {
  using namespace kx::json;
  using R = SaveOfferInput;
  return record<R>("SaveOfferInput", field("id", &R::id), field("expectedRevision", &R::expected_revision),
                   field("title", &R::title), field("sku", &R::sku), field("ean", &R::ean),
                   field("priceAmount", &R::price_amount), field("currency", &R::currency),
                   field("availableQuantity", &R::available_quantity), field("taxRate", &R::tax_rate),
                   field("category", &R::category), field("brand", &R::brand),
                   field("conditionCode", &R::condition_code), field("description", &R::description));
}

// A file for an offer, its content one array element per byte. The image
// and the attachment share this key table; only their names differ.
template <class Kind>
struct UploadMarketplaceOfferFileInput {
  std::int64_t id = 0;  // offer row id
  std::string file_name;
  std::string content_type;
  std::vector<std::uint8_t> bytes;
  bool operator==(const UploadMarketplaceOfferFileInput&) const = default;
};
template <class Kind>
constexpr auto json_record(std::type_identity<UploadMarketplaceOfferFileInput<Kind>>) {
  using namespace kx::json;
  using R = UploadMarketplaceOfferFileInput<Kind>;
  return record<R>(Kind::kRecordName, field("id", &R::id), field("fileName", &R::file_name),
                   field("contentType", &R::content_type), field("bytes", &R::bytes));
}
struct OfferImageFile {
  static constexpr std::string_view kRecordName = "UploadMarketplaceOfferImageInput";
};
struct OfferAttachmentFile {
  static constexpr std::string_view kRecordName = "UploadMarketplaceOfferAttachmentInput";
};
using UploadMarketplaceOfferImageInput = UploadMarketplaceOfferFileInput<OfferImageFile>;
using UploadMarketplaceOfferAttachmentInput = UploadMarketplaceOfferFileInput<OfferAttachmentFile>;

struct SaveMarketplaceSizeTableInput {
  std::int64_t id = 0;   // offer row id
  nlohmann::json value;  // the size table document, unchanged (null too)
};
constexpr auto json_record(std::type_identity<SaveMarketplaceSizeTableInput>) {
  using namespace kx::json;
  using R = SaveMarketplaceSizeTableInput;
  return record<R>("SaveMarketplaceSizeTableInput", field("id", &R::id), field("value", &R::value));
}

struct SaveMarketplaceGpsrPartyInput {
  std::int64_t id = 0;   // offer row id
  std::string kind;      // which product-safety party
  nlohmann::json value;  // the party document, unchanged (null too)
};
constexpr auto json_record(std::type_identity<SaveMarketplaceGpsrPartyInput>) {
  using namespace kx::json;
  using R = SaveMarketplaceGpsrPartyInput;
  return record<R>("SaveMarketplaceGpsrPartyInput", field("id", &R::id), field("kind", &R::kind),
                   field("value", &R::value));
}

}  // namespace kx::offers

KX_JSON_EXTERN_READERS(kx::offers::OfferListQuery);
KX_JSON_EXTERN_READERS(kx::offers::OfferStatus);
KX_JSON_EXTERN_READERS(kx::offers::SaveOfferInput);
KX_JSON_EXTERN_READERS(kx::offers::UploadMarketplaceOfferImageInput);
KX_JSON_EXTERN_READERS(kx::offers::UploadMarketplaceOfferAttachmentInput);
KX_JSON_EXTERN_READERS(kx::offers::SaveMarketplaceSizeTableInput);
KX_JSON_EXTERN_READERS(kx::offers::SaveMarketplaceGpsrPartyInput);
