// domain/orders/order_arguments.h
//
// The filter of one orders page, the `query` argument of `get_orders_page`,
// read from the argument value with kx::json::from_argument<OrdersQuery>.
// Every field is optional; what an absent page size or an unknown bucket
// means is the page's business, not the reader's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "support/json/record.h"

namespace kx::orders {

struct OrdersQuery {
  std::optional<std::uint32_t> page;  // 1-based
  std::optional<std::uint32_t> page_size;
  std::optional<std::string> status;  // a status bucket text
  std::optional<std::vector<std::string>> channels;
  std::optional<std::string> search;
  std::optional<std::vector<std::string>> carriers;
  std::optional<std::string> carrier_method;  // a delivery method name
  bool operator==(const OrdersQuery&) const = default;
};
constexpr auto json_record(std::type_identity<OrdersQuery>) {
  using namespace kx::json;
  using R = OrdersQuery;
  return record<R>("OrdersQuery", field("page", &R::page), field("pageSize", &R::page_size),
                   field("status", &R::status), field("channels", &R::channels), field("search", &R::search),
                   field("carriers", &R::carriers), field("carrierMethod", &R::carrier_method));
}

}  // namespace kx::orders

KX_JSON_EXTERN_READERS(kx::orders::OrdersQuery);
