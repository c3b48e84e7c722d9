// support/json/reply_writer.h
//
// The compact JSON writer of every command reply: one growing text buffer,
// no blanks or line breaks, members in the order the caller writes them.
// A reply record with a declared shape (record.h) is written from its
// declaration (record_writer.h); any other has its own writer beside the
// subsystem that replies. This file holds only the value rules they all share:
//
//  1. Texts: between double quotes as UTF-8; `"` and `\` are escaped, 0x08,
//     0x09, 0x0A, 0x0C, 0x0D become \b \t \n \f \r, every other byte below
//     0x20 becomes \u00xx (lower-case hex). Nothing else is escaped: not the
//     solidus, not 0x7F, not non-ASCII characters. A byte sequence that is
//     not UTF-8 is written as U+FFFD (one per maximal ill-formed part), so a
//     reply is always valid JSON.
//  2. Integers: decimal, "-" for negative values.
//  3. Floating numbers: the shortest digits that read back as the same
//     double (std::to_chars), laid out as follows, with d the digits and
//     E the decimal exponent of the first digit:
//       -5 <= E <= 15   plain decimal, a whole value keeps ".0":
//                       4.0, 12.5, 1000000000000000.0, 0.00001
//       otherwise       d.ddd e E, without "+" or leading zeros:
//                       1e16, 1.5e300, 1e-6, 2.5e-7
//     so the exponent form starts at 1e16 and below 1e-5. Not finite
//     (infinity, not-a-number) is written as null. -0.0 keeps its sign.
//  4. A JSON value (nlohmann::json) is written with these same rules, its
//     objects' members in ascending byte order of their keys, at any depth
//     (written without recursion).
//
// Writing never fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace kx::json {

// The value rules alone, appended to any buffer.
void append_json_string(std::string& out, std::string_view text);
void append_json_number(std::string& out, double value);  // null when not finite
void append_json_integer(std::string& out, std::int64_t value);
void append_json_unsigned(std::string& out, std::uint64_t value);
void append_json_value(std::string& out, const nlohmann::json& value);

// The number rule as a text ("4.0", "1e16", "null").
std::string json_number_text(double value);

// One reply being written. Separators are placed by the writer itself: a
// value or a key that follows a finished value of the same container gets a
// "," first; nothing else does. The caller keeps objects and arrays
// balanced and writes a value after every key.
class ReplyWriter {
 public:
  // Replies start at 128 bytes, which holds most small ones whole.
  explicit ReplyWriter(std::size_t capacity = 128) { text_.reserve(capacity); }
  ReplyWriter(const ReplyWriter&) = delete;
  ReplyWriter& operator=(const ReplyWriter&) = delete;

  const std::string& text() const { return text_; }
  std::string take() { return std::move(text_); }

  void begin_object() { open('{'); }
  void end_object() { close('}'); }
  void begin_array() { open('['); }
  void end_array() { close(']'); }

  // The separator, the escaped key and ":".
  void key(std::string_view key);
  // The separator and a key already written with its quotes and ":"
  // ("\"name\":"), e.g. made from a record's declaration when compiling.
  void written_key(std::string_view quoted_key) {
    separate();
    text_ += quoted_key;
  }

  void string(std::string_view text);
  void null();
  void boolean(bool value);
  void integer(std::int64_t value);
  void unsigned_integer(std::uint64_t value);
  void number(double value);
  void value(const nlohmann::json& value);
  // Text already written as one complete JSON value (e.g. by another writer).
  void raw(std::string_view json);

  void optional_string(const std::optional<std::string>& text) {
    if (text) {
      string(*text);
    } else {
      null();
    }
  }

 private:
  void separate() {
    if (after_value_) text_ += ',';
    after_value_ = false;
  }
  void open(char bracket) {
    separate();
    text_ += bracket;
  }
  void close(char bracket) {
    text_ += bracket;
    after_value_ = true;
  }

  std::string text_;
  bool after_value_ = false;  // the last thing written ended a value
};

// Member writers shared by the reply records: each writes the separator, the
// key, ":" and the value.
void json_map_entry_str(ReplyWriter& out, std::string_view key, std::string_view value);
void json_map_entry_opt_str(ReplyWriter& out, std::string_view key, const std::optional<std::string>& value);
void json_entry_i64(ReplyWriter& out, std::string_view key, std::int64_t value);
void json_entry_opt_i64(ReplyWriter& out, std::string_view key, std::optional<std::int64_t> value);
void json_entry_u64(ReplyWriter& out, std::string_view key, std::uint64_t value);
void json_entry_bool(ReplyWriter& out, std::string_view key, bool value);
void json_entry_opt_bool(ReplyWriter& out, std::string_view key, std::optional<bool> value);
// A floating number; null when not finite.
void json_entry_f64(ReplyWriter& out, std::string_view key, double value);
// A floating number; null when absent or not finite.
void json_entry_opt_f64(ReplyWriter& out, std::string_view key, std::optional<double> value);
// Any JSON value, unchanged but for the rules above (keys ascending).
void json_entry_value(ReplyWriter& out, std::string_view key, const nlohmann::json& value);
// An array of texts, in list order.
void json_entry_str_list(ReplyWriter& out, std::string_view key, std::span<const std::string> values);
// "copies" with a number of copies (print targets).
void json_entry_copies(ReplyWriter& out, std::uint16_t copies);
// An object from texts to counts, keys in ascending byte order (the map's).
void json_entry_counts(ReplyWriter& out, std::string_view key, const std::map<std::string, std::int64_t>& counts);

}  // namespace kx::json
