// stockcore/settings/stock_settings.cpp
#include "stockcore/settings/stock_settings.h"

#include <algorithm>
#include <charconv>
#include <nlohmann/json.hpp>

#include "db/settings.h"
#include "lib/command_frame.h"
#include "lib/router.h"
#include "stockcore/placements/stock_reply.h"
#include "support/unicode.h"

namespace kx::stockcore {
namespace {

// A decimal integer: an optional "+" or "-", then at least one digit, within
// the signed 64-bit range.
std::optional<std::int64_t> parse_decimal(std::string_view text) {
  // The sign is taken off first and the rest checked as digits alone, so "+-5", "-" and "12.5"
  // give no value.
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  // The minus is put back before the conversion because the lowest 64-bit value has no positive
  // counterpart: "-9223372036854775808" parses, while its digits alone would overflow. A plus is
  // left off, as std::from_chars does not accept one.
  std::string digits = negative ? "-" + std::string(text) : std::string(text);
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // A number outside the 64-bit range ends here with no value, so a stored text of thirty nines
  // reads as the default 5 and is not clamped to 100000.
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

// Used on both reading and writing, so a row holding an out-of-range number is still brought into
// bounds: -3 becomes 0 and 250000 becomes 100000.
std::int64_t clamp_threshold(std::int64_t value) { return std::clamp<std::int64_t>(value, 0, kMaxLowThreshold); }

// Both commands answer through this one function, so a save returns the same fields as a read.
CommandReply settings_reply(std::int64_t threshold) {
  return json_reply(nlohmann::json{{"lowThreshold", threshold}, {"defaultLowThreshold", kDefaultLowThreshold}});
}

}  // namespace

std::string stock_low_threshold_key(std::string_view owner) { return "stock_low_threshold::" + std::string(owner); }

std::int64_t stock_read_low_threshold(sqlite3* connection, std::string_view owner) {
  auto stored = app_settings_read(connection, stock_low_threshold_key(owner));
  // Two cases share the default: the read itself failed, or it ran and found no value.
  if (!stored || !*stored) return kDefaultLowThreshold;
  // Blanks around the number are removed first because parse_decimal refuses them: " 12 " gives
  // 12.
  auto value = parse_decimal(utf8_trim(**stored));
  if (!value) return kDefaultLowThreshold;
  return clamp_threshold(*value);
}

StepResult<std::int64_t> stock_write_low_threshold(sqlite3* connection, std::string_view owner,
                                                   std::int64_t threshold) {
  // The value is clamped before it is stored and the clamped one is returned, so the caller sees
  // what later reads will give, not what it sent.
  std::int64_t clamped = clamp_threshold(threshold);
  if (auto written = app_settings_upsert(connection, stock_low_threshold_key(owner), std::to_string(clamped)); !written)
    return step_fail("Zapis ustawień magazynu: " + written.error().message);
  return clamped;
}

void register_stock_settings_commands(Router& router) {
  router.quick("stock_get_settings", [](AppContext& context, const CommandArgs&) {
    auto threshold =
        with_owner_connection(context, "stock.settings.database_lock",
                              [](sqlite3* connection, const std::string& owner) -> StockResult<std::int64_t> {
                                return stock_read_low_threshold(connection, owner);
                              });
    return stock_reply(threshold, settings_reply);
  });
  router.quick("stock_set_settings", [](AppContext& context, const CommandArgs& args) {
    // The argument is taken before a connection is asked for, and its range is not checked here:
    // stock_write_low_threshold clamps it.
    std::int64_t threshold = ARG(args.integer("lowThreshold"));
    auto written =
        with_owner_connection(context, "stock.settings.save.database_lock",
                              [&](sqlite3* connection, const std::string& owner) -> StockResult<std::int64_t> {
                                return stock_write_low_threshold(connection, owner, threshold);
                              });
    return stock_reply(written, settings_reply);
  });
}

}  // namespace kx::stockcore
