// domain/orders/list_filters.h
//
// The filter values of the order and shipment pages as their statements
// compare them: the requested channels and statuses, normalised once. The
// statement text around them is built with db/sql_text.h.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kx::orders {

// The next value of `values` from `position` on that is, trimmed and
// lower-cased (Unicode), neither empty nor "all"; returned that way, with
// `position` moved past it. None when no such value is left.
std::optional<std::string> list_filter_first_value(const std::vector<std::string>& values, std::size_t& position);
// Every such value, in order.
std::vector<std::string> list_filter_values(const std::optional<std::vector<std::string>>& values);

// The simple upper-case mapping for texts compared with names in ASCII
// capitals: a-z, and the two letters outside ASCII whose capital is an
// ASCII letter (dotless i, long s); every other character is kept.
std::string upper_for_ascii_names(std::string_view text);

}  // namespace kx::orders
