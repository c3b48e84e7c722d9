// integrations/erli/records.h
//
// The line of an Erli order. Erli replies are parsed as generic JSON first;
// each order's item list is then read from that owned value. Unlike other
// records the line keeps every undeclared key with its value: the order
// mapping finds the product link among them ("productUrl", "offerUrl",
// "slug"). It has no array form.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "support/json/record.h"

namespace kx::erli {

struct ErliItem {
  std::optional<std::int64_t> id;
  std::optional<std::string> sku;
  std::optional<std::string> ean;
  std::optional<std::string> name;
  std::optional<std::int64_t> quantity;
  std::optional<std::int64_t> unit_price;  // the integer Erli sends
  std::optional<std::string> external_id;
  json::UnknownKeys other;  // every further key, unchanged
  bool operator==(const ErliItem&) const = default;
};
constexpr auto json_record(std::type_identity<ErliItem>) {
  using namespace kx::json;
  using R = ErliItem;
  return record<R>("ErliItem", field("id", &R::id), field("sku", &R::sku), field("ean", &R::ean),
                   field("name", &R::name), field("quantity", &R::quantity), field("unitPrice", &R::unit_price),
                   field("externalId", &R::external_id))
      .keep_unknown_keys(&R::other)
      .object_only();
}

}  // namespace kx::erli

KX_JSON_EXTERN_READERS(std::vector<kx::erli::ErliItem>);
