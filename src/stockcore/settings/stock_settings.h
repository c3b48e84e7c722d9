// stockcore/settings/stock_settings.h
//
// The stock register's one setting: the owner's global low-stock threshold,
// stored in `app_settings` under "stock_low_threshold::{owner}" as a decimal
// text, within 0..100000, 5 when unset or unreadable.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "support/step_error.h"

struct sqlite3;

namespace kx {
class Router;
}

namespace kx::stockcore {

inline constexpr std::int64_t kDefaultLowThreshold = 5;
inline constexpr std::int64_t kMaxLowThreshold = 100000;

std::string stock_low_threshold_key(std::string_view owner);

// The threshold in force. Never fails: no row, NULL, a failing statement, a
// blank text or one that is not a decimal integer give 5; a number is clamped
// to 0..100000. The caller holds the lock.
std::int64_t stock_read_low_threshold(sqlite3* connection, std::string_view owner);

// Stores the threshold clamped to 0..100000 and returns what was stored; a
// failed write gives "Zapis ustawień magazynu: {}" and keeps the old value.
[[nodiscard]] StepResult<std::int64_t> stock_write_low_threshold(sqlite3* connection, std::string_view owner,
                                                                 std::int64_t threshold);

// `stock_get_settings` and `stock_set_settings`.
void register_stock_settings_commands(Router& router);

}  // namespace kx::stockcore
