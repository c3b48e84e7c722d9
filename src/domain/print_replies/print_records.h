// domain/print_replies/print_records.h
//
// The print settings as JSON records: where labels and invoices print, each
// a printer name (none: no printer chosen) and a number of copies. The
// printing subsystem stores them as one text in app_settings under
// "print_settings" and reads it back with `read_print_settings_text`
// (print_readers.h). Every field has a default, so {} and [] read as the
// default settings, a short array form takes defaults for the rest, and no
// read ever reports a short array; null is refused wherever it is not the
// printer itself.
//
// Stored and replied form, members in this order:
//   {"label":{"printer":P,"copies":N},"invoice":{"printer":P,"copies":N}}
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>

#include "support/json/record.h"

namespace kx::print_replies {

struct PrintTarget {
  std::optional<std::string> printer;  // absent: none chosen
  std::uint16_t copies = 1;            // 0 is read as 0; the printing subsystem decides what it means
  bool operator==(const PrintTarget&) const = default;
};
constexpr auto json_record(std::type_identity<PrintTarget>) {
  using namespace kx::json;
  return record<PrintTarget>("PrintTarget", field("printer", &PrintTarget::printer).absent_at_end(),
                             defaulted("copies", &PrintTarget::copies));
}

struct PrintSettings {
  PrintTarget label;    // shipping labels
  PrintTarget invoice;  // invoices
  bool operator==(const PrintSettings&) const = default;
};
constexpr auto json_record(std::type_identity<PrintSettings>) {
  using namespace kx::json;
  return record<PrintSettings>("PrintSettings", defaulted("label", &PrintSettings::label),
                               defaulted("invoice", &PrintSettings::invoice));
}

}  // namespace kx::print_replies

KX_JSON_EXTERN_READERS(kx::print_replies::PrintSettings);
KX_JSON_EXTERN_READERS(kx::print_replies::PrintTarget);
