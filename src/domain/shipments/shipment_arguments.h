// domain/shipments/shipment_arguments.h
//
// The filter of one shipments page, the `query` argument of
// `get_shipments_page`, read from the argument value with
// kx::json::from_argument<ShipmentsQuery>. Every field is optional: an empty
// object, or one whose members are all null, asks for the first page with
// no filter. Its keys are the first six of the orders page's query, in the
// same order (the order of its array form), without "carrierMethod".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "support/json/record.h"

namespace kx::shipments {

struct ShipmentsQuery {
  std::optional<std::uint32_t> page;  // 1-based
  std::optional<std::uint32_t> page_size;
  std::optional<std::string> status;  // the status bucket to show
  std::optional<std::vector<std::string>> channels;
  std::optional<std::string> search;
  std::optional<std::vector<std::string>> carriers;
  bool operator==(const ShipmentsQuery&) const = default;
};
constexpr auto json_record(std::type_identity<ShipmentsQuery>) {
  using namespace kx::json;
  using R = ShipmentsQuery;
  return record<R>("ShipmentsQuery", field("page", &R::page), field("pageSize", &R::page_size),
                   field("status", &R::status), field("channels", &R::channels), field("search", &R::search),
                   field("carriers", &R::carriers));
}

}  // namespace kx::shipments

KX_JSON_EXTERN_READERS(kx::shipments::ShipmentsQuery);
