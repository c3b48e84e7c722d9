// domain/print_replies/print_replies.h
//
// The print target member of the printing replies and of the stored
// settings: the key ("label" or "invoice"), then {"printer":P,"copies":N}
// with P the printer's name or null. The writers take any target type with
// `printer` (optional text) and `copies` (0 to 65535) members, so the
// printing subsystem's own records are written without a copy.
#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "domain/print_replies/print_records.h"
#include "support/json/reply_writer.h"

namespace kx::print_replies {

template <class T>
concept PrintTargetFields = requires(const T& target) {
  { target.printer } -> std::convertible_to<const std::optional<std::string>&>;
  { target.copies } -> std::convertible_to<std::uint16_t>;
};

template <class T>
concept PrintSettingsFields = requires(const T& settings) {
  requires PrintTargetFields<std::remove_cvref_t<decltype(settings.label)>>;
  requires PrintTargetFields<std::remove_cvref_t<decltype(settings.invoice)>>;
};

// `key`:{"printer":…,"copies":…} in the object being written.
template <PrintTargetFields Target>
void write_print_target_json(std::string_view key, const Target& target, json::ReplyWriter& out) {
  out.key(key);
  out.begin_object();
  json::json_map_entry_opt_str(out, "printer", target.printer);
  json::json_entry_copies(out, static_cast<std::uint16_t>(target.copies));
  out.end_object();
}

// The whole settings object.
template <PrintSettingsFields Settings>
void write_print_settings_json(const Settings& settings, json::ReplyWriter& out) {
  out.begin_object();
  write_print_target_json("label", settings.label, out);
  write_print_target_json("invoice", settings.invoice, out);
  out.end_object();
}

// The text stored under "print_settings".
template <PrintSettingsFields Settings>
std::string print_settings_json_text(const Settings& settings) {
  json::ReplyWriter out(96);
  write_print_settings_json(settings, out);
  return out.take();
}

}  // namespace kx::print_replies
