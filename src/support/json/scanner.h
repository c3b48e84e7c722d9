// support/json/scanner.h
//
// The pull scanner behind the bytes and text sources: it walks one JSON
// document once, hands out keys, strings and numbers as the record readers
// ask for them, and never builds a tree. It checks the whole RFC 8259
// grammar (UTF-8 inside strings included) and keeps the first failure with
// the byte offset where reading stopped, turned into " at line {} column {}"
// only when the message is asked for.
//
// Invariants:
//  1. Every method that can fail returns false (or Step::Fail) after
//     recording the failure; callers return at once, so the first failure is
//     the one reported.
//  2. A syntax failure at an unexpected byte consumes that byte first, so the
//     column names it (1-based); a failure at the end of the input names the
//     last byte.
//  3. Depth counts the open arrays and objects; opening the 129th fails with
//     "recursion limit exceeded".
//  4. A string_view handed out (keys, strings) stays valid until the next
//     call that reads a string: it points into the input or into one scratch
//     buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace kx::json {

inline constexpr int kMaxDepth = 128;

// A JSON number as written: a non-negative integer that fits 64 unsigned
// bits, a negative one that fits 64 signed bits, or anything else (a
// fraction, an exponent, or an integer outside both ranges) as a double.
struct Number {
  enum class Kind : std::uint8_t { Unsigned, Negative, Float };
  Kind kind = Kind::Unsigned;
  std::uint64_t unsigned_value = 0;
  std::int64_t negative_value = 0;
  double float_value = 0;

  double as_double() const;
  std::string found() const;  // "integer `5`", "floating point `2.5`"
};

// Result of asking for the next member or element.
enum class Step : std::uint8_t { Item, End, Fail };

class Scanner {
 public:
  explicit Scanner(std::string_view input);
  Scanner(const Scanner&) = delete;
  Scanner& operator=(const Scanner&) = delete;

  // The next byte after blanks (space, tab, line feed, carriage return), or
  // -1 at the end of the input. Consumes only the blanks.
  int peek() {
    while (cursor_ != end_) {
      char c = *cursor_;
      if (c != ' ' && c != '\n' && c != '\t' && c != '\r') return static_cast<unsigned char>(c);
      ++cursor_;
    }
    return -1;
  }
  void bump() { ++cursor_; }

  // Records `message` at the current place unless a failure is already
  // recorded. Always returns false.
  bool fail(std::string message);
  bool failed() const { return failed_; }
  // "{message} at line {} column {}".
  std::string failure_message() const;
  const std::string& failure_text() const { return message_; }
  std::size_t failure_offset() const { return failure_offset_; }

  // The input and the cursor's byte offset in it: what a reader that keeps
  // a value as written (RawJson) cuts out around skip_value.
  std::string_view input() const { return {begin_, static_cast<std::size_t>(end_ - begin_)}; }
  std::size_t offset() const { return static_cast<std::size_t>(cursor_ - begin_); }

  // Objects. `begin_object` expects '{' at the cursor. `next_key` moves past
  // ',' or '}' and reads the next key; `begin_value` consumes the ':' that
  // follows a key ("value is missing" when no key is pending).
  bool begin_object();
  Step next_key(bool& first, std::string_view& key);
  bool begin_value();

  // Arrays. `begin_array` expects '[' at the cursor; `next_element` moves
  // past ',' or ']' and says whether an element follows.
  bool begin_array();
  Step next_element(bool& first);
  // Called when an array holds more elements than a record's array form:
  // fails with "trailing characters" at the extra element.
  bool refuse_extra_element();

  // Scalars; each expects the value's first byte at the cursor (after peek).
  bool read_string_view(std::string_view& out);
  bool read_string(std::string& out);
  bool read_number(Number& out);
  bool read_null();
  bool read_boolean(bool& out);

  // Any well-formed value, skipped or built as a generic value. In a built
  // object a repeated key keeps its last value.
  bool skip_value();
  bool read_value(nlohmann::json& out);

  // Fails with "invalid type: {found}, expected {expected}" for the value at
  // the cursor, reading the value first (a syntax failure there wins).
  bool invalid_type(std::string_view expected);
  bool invalid_value(std::string_view found, std::string_view expected);

  // End of document: only blanks may follow.
  bool finish();

 private:
  bool scan_string(std::string_view& out);  // cursor after the opening quote
  bool check_utf8();                        // cursor at a byte >= 0x80
  bool decode_escape();                     // cursor after the backslash; appends to scratch_
  bool read_hex4(std::uint32_t& out);
  bool read_literal(std::string_view word);
  bool enter();

  const char* begin_;
  const char* cursor_;
  const char* end_;
  int depth_ = 0;
  bool key_pending_ = false;
  bool failed_ = false;
  std::size_t failure_offset_ = 0;
  std::string message_;
  std::string scratch_;
};

}  // namespace kx::json
