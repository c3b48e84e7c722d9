// support/json/command_lists.h
//
// Element records of the list arguments that the interface sends to the
// invoicing, stock and returns commands, read from the argument value
// (kx::json::from_argument). They stand here, below the domain registers,
// because both the router and those registers name them. What a command
// does with a record that reads well (further checks, storage) is its own
// business. The two plain list forms are std::vector<std::string> and
// std::vector<std::uint8_t> (a file's bytes, one number per byte).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "support/json/record.h"

namespace kx {

// One line of an invoice draft: element of "items" of `SaveInvoiceInput`.
struct InvoiceItemInput {
  std::string name;
  std::optional<std::string> sku;
  double quantity = 0;  // may be fractional
  std::string unit;
  double unit_net = 0;   // net unit price in the invoice currency
  std::string tax_rate;  // a percentage or a rate code, as text
  std::optional<std::string> ean;
  std::optional<std::string> pkwiu;
  std::optional<std::string> cn;
  std::optional<std::string> pkob;
  std::optional<std::string> gtu;
  std::optional<double> discount;
  bool operator==(const InvoiceItemInput&) const = default;
};

constexpr auto json_record(std::type_identity<InvoiceItemInput>) {
  using namespace kx::json;
  using R = InvoiceItemInput;
  return record<R>("InvoiceItemInput", field("name", &R::name), field("sku", &R::sku), field("quantity", &R::quantity),
                   field("unit", &R::unit), field("unitNet", &R::unit_net), field("taxRate", &R::tax_rate),
                   field("ean", &R::ean), field("pkwiu", &R::pkwiu), field("cn", &R::cn), field("pkob", &R::pkob),
                   field("gtu", &R::gtu), field("discount", &R::discount));
}

// One marketplace offer to take into the stock catalogue (`stock_import_offers`).
struct ImportItem {
  std::string offer_id;
  std::string marketplace;
  std::optional<std::string> name;
  std::optional<std::string> image_url;
  std::optional<std::string> sku;
  std::optional<std::string> ean;
  std::optional<std::int64_t> qty;
  std::optional<std::string> account;
  std::optional<std::string> unit_value;  // decimal text
  bool operator==(const ImportItem&) const = default;
};

constexpr auto json_record(std::type_identity<ImportItem>) {
  using namespace kx::json;
  using R = ImportItem;
  return record<R>("ImportItem", field("offerId", &R::offer_id), field("marketplace", &R::marketplace),
                   field("name", &R::name), field("imageUrl", &R::image_url), field("sku", &R::sku),
                   field("ean", &R::ean), field("qty", &R::qty), field("account", &R::account),
                   field("unitValue", &R::unit_value));
}

// One line of a bulk goods receipt (`stock_bulk_receive`).
struct BulkItem {
  std::string sku;
  std::int64_t qty = 0;
  std::optional<std::string> location;
  bool operator==(const BulkItem&) const = default;
};

constexpr auto json_record(std::type_identity<BulkItem>) {
  using namespace kx::json;
  return record<BulkItem>("BulkItem", field("sku", &BulkItem::sku), field("qty", &BulkItem::qty),
                          field("location", &BulkItem::location));
}

enum class ReturnResolution : std::uint8_t { Pending, Refund, PartialRefund, Replacement, Repair, StoreCredit };

constexpr auto json_enum(std::type_identity<ReturnResolution>) {
  using R = ReturnResolution;
  return kx::json::enumeration<R>({{"PENDING", R::Pending},
                                   {"REFUND", R::Refund},
                                   {"PARTIAL_REFUND", R::PartialRefund},
                                   {"REPLACEMENT", R::Replacement},
                                   {"REPAIR", R::Repair},
                                   {"STORE_CREDIT", R::StoreCredit}});
}

// One returned line of a customer return: element of "items" of `SaveReturnInput`.
struct ReturnItemInput {
  std::optional<std::string> order_item_id;
  std::optional<std::string> sku;
  std::string name;
  std::int64_t quantity = 0;
  std::string item_condition;
  ReturnResolution resolution = ReturnResolution::Pending;
  bool operator==(const ReturnItemInput&) const = default;
};

constexpr auto json_record(std::type_identity<ReturnItemInput>) {
  using namespace kx::json;
  using R = ReturnItemInput;
  return record<R>("ReturnItemInput", field("orderItemId", &R::order_item_id), field("sku", &R::sku),
                   field("name", &R::name), field("quantity", &R::quantity), field("itemCondition", &R::item_condition),
                   field("resolution", &R::resolution));
}

}  // namespace kx

KX_JSON_EXTERN_READERS(std::vector<kx::InvoiceItemInput>);
KX_JSON_EXTERN_READERS(std::vector<kx::ImportItem>);
KX_JSON_EXTERN_READERS(std::vector<kx::BulkItem>);
KX_JSON_EXTERN_READERS(std::vector<kx::ReturnItemInput>);
KX_JSON_EXTERN_READERS(kx::ReturnResolution);
KX_JSON_EXTERN_READERS(std::vector<std::string>);
KX_JSON_EXTERN_READERS(std::vector<std::uint8_t>);
KX_JSON_EXTERN_READERS(std::vector<nlohmann::json>);
