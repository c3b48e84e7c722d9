// support/json/scanner.cpp
//
// The syntax messages of the scanner, beyond the record-level ones:
//   "EOF while parsing a value" / "a string" / "a list" / "an object"
//   "expected value", "invalid literal", "invalid number", "number out of range"
//   "key must be a string", "expected `:`", "expected `,` or `}`",
//   "expected `,` or `]`", "trailing comma", "trailing characters"
//   "invalid escape", "lone leading surrogate in hex escape",
//   "invalid unicode code point", "invalid UTF-8 in string",
//   "control character (\u0000-\u001F) found while parsing a string"
//   "recursion limit exceeded"
// Columns count bytes from the start of the line.
#include "support/json/scanner.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <system_error>

#include "support/json/messages.h"
#include "support/utf8.h"

namespace kx::json {
namespace {

// Takes a plain char directly; std::isdigit would need a cast for bytes above 0x7F.
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The power of ten of a number's first significant digit, plus one: 1 for
// "5", 3 for "123.4", 0 for "0.5", -2 for "0.005", shifted by the exponent.
// Only used for numbers whose double is out of range, to tell which side.
long decimal_exponent(std::string_view number) {
  // The text has passed the grammar checks of read_number, so it is not empty and digits follow
  // every sign and point.
  std::size_t at = number[0] == '-' ? 1 : 0;
  long magnitude = 0;
  bool significant = false;
  for (; at < number.size() && is_digit(number[at]); ++at) {
    // Leading zeros don't count: counting starts at the first other digit, so "123" gives 3.
    if (number[at] != '0' && !significant) {
      significant = true;
      magnitude = 0;
    }
    if (significant) ++magnitude;
  }
  if (at < number.size() && number[at] == '.') {
    ++at;
    long zeros = 0;
    for (; at < number.size() && is_digit(number[at]); ++at) {
      // Zeros after the point matter only before the first significant digit: "0.005" has two of
      // them and gives -2.
      if (!significant) {
        if (number[at] == '0') {
          ++zeros;
        } else {
          significant = true;
          magnitude = -zeros;
        }
      }
    }
  }
  long power = 0;
  if (at < number.size() && (number[at] == 'e' || number[at] == 'E')) {
    ++at;
    bool minus = false;
    if (number[at] == '+' || number[at] == '-') minus = number[at++] == '-';
    for (; at < number.size(); ++at) {
      // Stops growing after at most seven digits, so an exponent of any length can't overflow
      // `long`, while the side of the range remains clear.
      if (power < 1000000) power = power * 10 + (number[at] - '0');
    }
    if (minus) power = -power;
  }
  // "1e400" gives 1 + 400 = 401, "0.001e-400" gives -2 - 400 = -402.
  return magnitude + power;
}

constexpr std::string_view kControlCharacter = "control character (\\u0000-\\u001F) found while parsing a string";

}  // namespace

// Large integers may round: a double holds whole numbers exactly only up to 2^53.
double Number::as_double() const {
  switch (kind) {
    case Kind::Unsigned: return static_cast<double>(unsigned_value);
    case Kind::Negative: return static_cast<double>(negative_value);
    case Kind::Float: break;
  }
  return float_value;
}

// `kind` selects the one field that read_number filled, so the number is described in the form in
// which it was read.
std::string Number::found() const {
  switch (kind) {
    case Kind::Unsigned: return found_integer(unsigned_value);
    case Kind::Negative: return found_integer(negative_value);
    case Kind::Float: break;
  }
  return found_float(float_value);
}

// Holds pointers into the caller's bytes, not a copy. The input must outlive the scanner and the
// string views it hands out.
Scanner::Scanner(std::string_view input)
    : begin_(input.data()), cursor_(input.data()), end_(input.data() + input.size()) {}

// Keeps the first failure and ignores later ones, so the message names the original cause. The
// constant false lets callers write `return fail(...)`.
bool Scanner::fail(std::string message) {
  if (!failed_) {
    failed_ = true;
    // Taken from the cursor as it stands now, which is why callers step over an offending byte
    // before they fail: it then counts in the reported column.
    failure_offset_ = static_cast<std::size_t>(cursor_ - begin_);
    message_ = std::move(message);
  }
  return false;
}

std::string Scanner::failure_message() const {
  std::size_t line = 1;
  std::size_t column = 0;
  for (const char* at = begin_; at != begin_ + failure_offset_; ++at) {
    if (*at == '\n') {
      ++line;
      column = 0;
    } else {
      ++column;
    }
  }
  return message_ + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

bool Scanner::enter() {
  // The matching decrement is in next_key and next_element, where the closing bracket is consumed.
  // The limit also bounds the recursion of skip_value and read_value.
  if (++depth_ > kMaxDepth) return fail(std::string(kRecursionLimit));
  return true;
}

bool Scanner::begin_object() {
  bump();
  // Forgets any key still waiting, so begin_value can't succeed in the new object before next_key
  // has read one.
  key_pending_ = false;
  return enter();
}

// The caller holds `first`, starting at true, one per open object, so nested objects don't disturb
// each other. On Item, `key` may be a view into the scratch buffer: copy it if it must survive the
// reading of the value.
Step Scanner::next_key(bool& first, std::string_view& key) {
  int c = peek();
  if (first) {
    first = false;
    if (c == '}') {
      bump();
      --depth_;
      return Step::End;
    }
  } else if (c == ',') {
    bump();
    c = peek();
    // A comma promises another member, so a closing brace here is refused, not taken as the end.
    if (c == '}') {
      bump();
      fail("trailing comma");
      return Step::Fail;
    }
  } else if (c == '}') {
    bump();
    --depth_;
    return Step::End;
  } else if (c < 0) {
    fail("EOF while parsing an object");
    return Step::Fail;
  } else {
    bump();
    fail("expected `,` or `}`");
    return Step::Fail;
  }
  // Reached from both the first member and a member after a comma, with `c` the byte where the key
  // must begin.
  if (c == '"') {
    bump();
    if (!scan_string(key)) return Step::Fail;
    // Allows exactly one begin_value for this key.
    key_pending_ = true;
    return Step::Item;
  }
  if (c < 0) {
    fail("EOF while parsing an object");
    return Step::Fail;
  }
  bump();
  fail("key must be a string");
  return Step::Fail;
}

bool Scanner::begin_value() {
  // Guards the order of calls: a value can be begun only after next_key gave a key, and once per
  // key, since the flag is cleared right below.
  if (!key_pending_) return fail(std::string(kValueIsMissing));
  key_pending_ = false;
  int c = peek();
  if (c == ':') {
    bump();
    return true;
  }
  if (c < 0) return fail("EOF while parsing an object");
  bump();
  return fail("expected `:`");
}

// The caller has already seen the '[' through peek; elements then come from next_element.
bool Scanner::begin_array() {
  bump();
  return enter();
}

// Item means that an element is due, and its first byte is left for the caller to read. The
// element's own syntax is not checked here, so "[x]" gives Item and fails in the value reader.
Step Scanner::next_element(bool& first) {
  int c = peek();
  if (first) {
    first = false;
    if (c == ']') {
      bump();
      --depth_;
      return Step::End;
    }
    if (c < 0) {
      fail("EOF while parsing a list");
      return Step::Fail;
    }
    return Step::Item;
  }
  if (c == ',') {
    bump();
    c = peek();
    if (c == ']') {
      bump();
      fail("trailing comma");
      return Step::Fail;
    }
    // After a comma a value is owed, so the end of input is reported as a missing value; where a
    // comma or bracket could stand, it is reported as an unfinished list.
    if (c < 0) {
      fail("EOF while parsing a value");
      return Step::Fail;
    }
    return Step::Item;
  }
  if (c == ']') {
    bump();
    --depth_;
    return Step::End;
  }
  if (c < 0) {
    fail("EOF while parsing a list");
    return Step::Fail;
  }
  bump();
  fail("expected `,` or `]`");
  return Step::Fail;
}

// For a caller that has all the elements it wants while the array goes on. The byte stepped over
// is counted in the position; at the end of input there is none to step over.
bool Scanner::refuse_extra_element() {
  if (peek() >= 0) bump();
  return fail(std::string(kTrailingCharacters));
}

bool Scanner::finish() {
  // An earlier failure stands, and its message is kept.
  if (failed_) return false;
  if (peek() < 0) return true;
  bump();
  return fail(std::string(kTrailingCharacters));
}

// --- strings -------------------------------------------------------------

bool Scanner::check_utf8() {
  // Positive is the length of a whole sequence, negative the negated length of the malformed part,
  // the same convention the string writer relies on.
  int length = utf8_sequence(cursor_, end_);
  if (length > 0) {
    cursor_ += length;
    return true;
  }
  // A byte that can't begin any sequence is wrong by itself, whatever follows.
  if (utf8_lead_length(static_cast<unsigned char>(*cursor_)) == 0) {
    bump();
    return fail("invalid UTF-8 in string");
  }
  int subpart = -length;
  // The input stops inside a sequence that was good so far, so this is a cut-off text, not bad
  // UTF-8.
  if (cursor_ + subpart == end_) {
    cursor_ = end_;
    return fail("EOF while parsing a string");
  }
  // With a malformed part of two bytes the cursor moves three, placing the reported position after
  // the byte that didn't fit.
  cursor_ += subpart + 1;  // the byte that breaks the sequence
  return fail("invalid UTF-8 in string");
}

bool Scanner::read_hex4(std::uint32_t& out) {
  out = 0;
  for (int i = 0; i < 4; ++i) {
    if (cursor_ == end_) return fail("EOF while parsing a string");
    // Steps over the character before judging it, so a bad digit is included in the failure
    // position.
    char c = *cursor_++;
    std::uint32_t digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<std::uint32_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<std::uint32_t>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<std::uint32_t>(c - 'A' + 10);
    } else {
      return fail("invalid escape");
    }
    // Four digits, most significant first: "00e9" runs through 0, 0, 14 and 233.
    out = out * 16 + digit;
  }
  return true;
}

// Called with the cursor just past the backslash; appends the decoded character to the scratch
// buffer.
bool Scanner::decode_escape() {
  if (cursor_ == end_) return fail("EOF while parsing a string");
  char c = *cursor_++;
  switch (c) {
    case '"': scratch_ += '"'; return true;
    case '\\': scratch_ += '\\'; return true;
    case '/': scratch_ += '/'; return true;
    case 'b': scratch_ += '\b'; return true;
    case 'f': scratch_ += '\f'; return true;
    case 'n': scratch_ += '\n'; return true;
    case 'r': scratch_ += '\r'; return true;
    case 't': scratch_ += '\t'; return true;
    case 'u': break;
    default: return fail("invalid escape");
  }
  std::uint32_t unit;
  if (!read_hex4(unit)) return false;
  // A trailing surrogate that comes first has no partner and stands for no character.
  if (unit >= 0xDC00 && unit <= 0xDFFF) return fail("invalid unicode code point");
  if (unit >= 0xD800 && unit <= 0xDBFF) {
    // A leading surrogate must be followed by an escaped trailing one.
    if (end_ - cursor_ < 2) {
      // With nothing left, or just a backslash, the second escape could still have followed, so
      // the input counts as cut off. Any other single byte rules it out.
      if (cursor_ == end_ || (*cursor_ == '\\' && cursor_ + 1 == end_)) {
        cursor_ = end_;
        return fail("EOF while parsing a string");
      }
      return fail("lone leading surrogate in hex escape");
    }
    // Compares without moving, so the position stays right after the first four hex digits.
    if (cursor_[0] != '\\' || cursor_[1] != 'u') return fail("lone leading surrogate in hex escape");
    cursor_ += 2;
    std::uint32_t trail;
    if (!read_hex4(trail)) return false;
    if (trail < 0xDC00 || trail > 0xDFFF) return fail("invalid unicode code point");
    // Each surrogate carries ten bits. For D83D DE00: 0x3D shifted left by ten is 0xF400, and with
    // 0x200 and 0x10000 the sum is 0x1F600.
    unit = 0x10000 + ((unit - 0xD800) << 10) + (trail - 0xDC00);
  }
  utf8_append(scratch_, unit);
  return true;
}

// Starts after the opening quote and consumes the closing one. `out` is a view into the input when
// there is no escape, otherwise into the scratch buffer, which the next string with an escape
// overwrites.
bool Scanner::scan_string(std::string_view& out) {
  const char* start = cursor_;
  // Fast path: no escapes, the text is a view into the input.
  while (cursor_ != end_) {
    unsigned char c = static_cast<unsigned char>(*cursor_);
    if (c == '"') {
      out = std::string_view(start, static_cast<std::size_t>(cursor_ - start));
      ++cursor_;
      return true;
    }
    if (c == '\\') break;
    if (c < 0x20) {
      bump();
      return fail(std::string(kControlCharacter));
    }
    if (c >= 0x80) {
      // check_utf8 has already moved the cursor past the sequence, so the loop goes on without a
      // further step.
      if (!check_utf8()) return false;
      continue;
    }
    ++cursor_;
  }
  // The loop ends here either at the end of input or on a backslash; in the second case the text
  // before it is carried over and decoding begins.
  if (cursor_ == end_) return fail("EOF while parsing a string");
  // Slow path: decode into the scratch buffer.
  scratch_.assign(start, cursor_);
  while (true) {
    if (cursor_ == end_) return fail("EOF while parsing a string");
    unsigned char c = static_cast<unsigned char>(*cursor_);
    if (c == '"') {
      ++cursor_;
      out = scratch_;
      return true;
    }
    if (c == '\\') {
      ++cursor_;
      if (!decode_escape()) return false;
      continue;
    }
    if (c < 0x20) {
      bump();
      return fail(std::string(kControlCharacter));
    }
    // Marks where the undecoded bytes begin: one checked UTF-8 sequence or a whole run of plain
    // ASCII, appended in one piece below.
    const char* run = cursor_;
    if (c >= 0x80) {
      if (!check_utf8()) return false;
    } else {
      while (cursor_ != end_) {
        unsigned char d = static_cast<unsigned char>(*cursor_);
        if (d == '"' || d == '\\' || d < 0x20 || d >= 0x80) break;
        ++cursor_;
      }
    }
    scratch_.append(run, cursor_);
  }
}

// The view follows the lifetime rule of scan_string: use or copy it before reading on.
bool Scanner::read_string_view(std::string_view& out) {
  bump();
  return scan_string(out);
}

bool Scanner::read_string(std::string& out) {
  std::string_view view;
  if (!read_string_view(view)) return false;
  // The copy frees the caller from the scratch buffer; on failure `out` is left as it was.
  out.assign(view);
  return true;
}

// --- literals and numbers -----------------------------------------------

bool Scanner::read_literal(std::string_view word) {
  // Compares byte by byte, so "nulx" fails on the x while "nul" at the end of input is reported as
  // cut off. What follows the word is not looked at: in "nullx" the x is met by the next call.
  for (char expected : word) {
    if (cursor_ == end_) return fail("EOF while parsing a value");
    if (*cursor_ != expected) {
      bump();
      return fail("invalid literal");
    }
    ++cursor_;
  }
  return true;
}

bool Scanner::read_null() { return read_literal("null"); }

bool Scanner::read_boolean(bool& out) {
  if (cursor_ != end_ && *cursor_ == 't') {
    out = true;
    return read_literal("true");
  }
  // Anything but a 't' is tried as "false", so callers look at the first byte before they come
  // here. `out` is set before the word has been checked and counts only on success.
  out = false;
  return read_literal("false");
}

// Needs at least one byte at the cursor. Checks the grammar by hand and sums up the integer on the
// way; the double is parsed from the same text only when no integer form fits.
bool Scanner::read_number(Number& out) {
  const char* start = cursor_;
  bool negative = false;
  if (*cursor_ == '-') {
    negative = true;
    ++cursor_;
    if (cursor_ == end_) return fail("EOF while parsing a value");
  }
  std::uint64_t magnitude = 0;
  bool overflow = false;
  if (*cursor_ == '0') {
    ++cursor_;
    // JSON allows no leading zeros: "0" and "0.5" pass, "01" doesn't.
    if (cursor_ != end_ && is_digit(*cursor_)) {
      ++cursor_;
      return fail("invalid number");
    }
  } else if (is_digit(*cursor_)) {
    constexpr std::uint64_t kLimit = std::numeric_limits<std::uint64_t>::max();
    while (cursor_ != end_ && is_digit(*cursor_)) {
      auto digit = static_cast<std::uint64_t>(*cursor_ - '0');
      // Asks before multiplying whether the result still fits. After 1844674407370955161 a digit 5
      // reaches exactly the maximum of uint64, while a 6 gives the limit ...160 and counts as
      // overflow.
      if (!overflow && magnitude <= (kLimit - digit) / 10) {
        magnitude = magnitude * 10 + digit;
      } else {
        overflow = true;
      }
      ++cursor_;
    }
  } else {
    ++cursor_;
    return fail("invalid number");
  }
  // An integer too long for 64 bits is not refused; it becomes a double and may lose digits.
  bool is_float = overflow;
  if (cursor_ != end_ && *cursor_ == '.') {
    ++cursor_;
    if (cursor_ == end_) return fail("EOF while parsing a value");
    if (!is_digit(*cursor_)) {
      ++cursor_;
      return fail("invalid number");
    }
    while (cursor_ != end_ && is_digit(*cursor_)) ++cursor_;
    // A point makes the number a float even when its value is whole, as in "4.0".
    is_float = true;
  }
  if (cursor_ != end_ && (*cursor_ == 'e' || *cursor_ == 'E')) {
    ++cursor_;
    if (cursor_ != end_ && (*cursor_ == '+' || *cursor_ == '-')) ++cursor_;
    if (cursor_ == end_) return fail("EOF while parsing a value");
    if (!is_digit(*cursor_)) {
      ++cursor_;
      return fail("invalid number");
    }
    while (cursor_ != end_ && is_digit(*cursor_)) ++cursor_;
    is_float = true;
  }
  if (!is_float) {
    if (!negative) {
      out.kind = Number::Kind::Unsigned;
      out.unsigned_value = magnitude;
      return true;
    }
    constexpr std::uint64_t kMinMagnitude = std::uint64_t{1} << 63;
    // The minimum of int64 has the magnitude 2^63, which no positive int64 can hold, so it is
    // named directly instead of negated. Anything lower, such as -9223372036854775809, falls
    // through to the double.
    if (magnitude <= kMinMagnitude) {
      out.kind = Number::Kind::Negative;
      out.negative_value =
          magnitude == kMinMagnitude ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(magnitude);
      return true;
    }
  }
  double value = 0;
  auto result = std::from_chars(start, cursor_, value, std::chars_format::general);
  // This code stands for both too large and too small and leaves `value` unset, so the text itself
  // must tell the side: "1e400" gives 401 and is refused, "1e-400" gives -399 and becomes zero.
  if (result.ec == std::errc::result_out_of_range) {
    // Too small a value reads as zero; too large a one is refused.
    if (decimal_exponent(std::string_view(start, static_cast<std::size_t>(cursor_ - start))) > 0) {
      return fail("number out of range");
    }
    // A vanishing negative number keeps its sign as -0.0.
    value = negative ? -0.0 : 0.0;
  } else if (result.ec != std::errc() || result.ptr != cursor_ || !std::isfinite(value)) {
    return fail("number out of range");
  }
  out.kind = Number::Kind::Float;
  out.float_value = value;
  return true;
}

// --- whole values --------------------------------------------------------

bool Scanner::skip_value() {
  int c = peek();
  switch (c) {
    case '"': {
      std::string_view ignored;
      return read_string_view(ignored);
    }
    case '{': {
      if (!begin_object()) return false;
      bool first = true;
      std::string_view key;
      while (true) {
        Step step = next_key(first, key);
        if (step == Step::End) return true;
        // The order matters: the colon must be consumed by begin_value before the member's value
        // can be skipped.
        if (step == Step::Fail || !begin_value() || !skip_value()) return false;
      }
    }
    case '[': {
      if (!begin_array()) return false;
      bool first = true;
      while (true) {
        Step step = next_element(first);
        if (step == Step::End) return true;
        if (step == Step::Fail || !skip_value()) return false;
      }
    }
    case 'n': return read_null();
    case 't':
    case 'f': {
      bool ignored;
      return read_boolean(ignored);
    }
    case -1: return fail("EOF while parsing a value");
    default:
      // A byte above 0x7F is no digit after the cast either and ends up in the failure below.
      if (c == '-' || is_digit(static_cast<char>(c))) {
        Number ignored;
        return read_number(ignored);
      }
      bump();
      return fail("expected value");
  }
}

// Builds the tree recursively, one call per nesting level. After a failure `out` may hold a partly
// filled value, so use it only when the result is true.
bool Scanner::read_value(nlohmann::json& out) {
  int c = peek();
  switch (c) {
    case '"': {
      std::string text;
      if (!read_string(text)) return false;
      out = std::move(text);
      return true;
    }
    case '{': {
      if (!begin_object()) return false;
      out = nlohmann::json::object();
      auto& object = out.get_ref<nlohmann::json::object_t&>();
      bool first = true;
      std::string_view key;
      while (true) {
        Step step = next_key(first, key);
        if (step == Step::End) return true;
        if (step == Step::Fail) return false;
        std::string name(key);  // the value may reuse the scratch buffer
        if (!begin_value()) return false;
        nlohmann::json value;
        if (!read_value(value)) return false;
        // A repeated key overwrites the earlier member: {"a":1,"a":2} leaves 2.
        object[std::move(name)] = std::move(value);
      }
    }
    case '[': {
      if (!begin_array()) return false;
      out = nlohmann::json::array();
      auto& array = out.get_ref<nlohmann::json::array_t&>();
      bool first = true;
      while (true) {
        Step step = next_element(first);
        if (step == Step::End) return true;
        if (step == Step::Fail) return false;
        // The element is made first and filled in place. The reference to it stays valid, because
        // the nested call writes only inside that element and doesn't grow this array.
        array.emplace_back();
        if (!read_value(array.back())) return false;
      }
    }
    case 'n': out = nullptr; return read_null();
    case 't':
    case 'f': {
      bool value;
      if (!read_boolean(value)) return false;
      out = value;
      return true;
    }
    case -1: return fail("EOF while parsing a value");
    default: {
      if (c == '-' || is_digit(static_cast<char>(c))) {
        Number number;
        if (!read_number(number)) return false;
        // Keeps the kind, so that writing the tree again gives 4 for "4" and 4.0 for "4.0".
        switch (number.kind) {
          case Number::Kind::Unsigned: out = number.unsigned_value; break;
          case Number::Kind::Negative: out = number.negative_value; break;
          case Number::Kind::Float: out = number.float_value; break;
        }
        return true;
      }
      bump();
      return fail("expected value");
    }
  }
}

// Reads the value that stands where another type was wanted in order to name it in the message. It
// returns false on every path, and a syntax error inside that value is reported in place of the
// type mismatch.
bool Scanner::invalid_type(std::string_view expected) {
  std::string found;
  int c = peek();
  switch (c) {
    case -1: return fail("EOF while parsing a value");
    case 'n':
      if (!read_null()) return false;
      found = "null";
      break;
    case 't':
    case 'f': {
      bool value;
      if (!read_boolean(value)) return false;
      found = found_boolean(value);
      break;
    }
    case '"': {
      std::string_view text;
      if (!read_string_view(text)) return false;
      found = found_string(text);
      break;
    }
    case '[':
      // Only the bracket is consumed: naming the container needs none of its content, and the
      // position stays at its start.
      bump();
      found = "sequence";
      break;
    case '{':
      bump();
      found = "map";
      break;
    default: {
      if (c == '-' || is_digit(static_cast<char>(c))) {
        Number number;
        if (!read_number(number)) return false;
        found = number.found();
        break;
      }
      bump();
      return fail("expected value");
    }
  }
  // The `json::` is needed because the member function of the same name hides the free one that
  // builds the text.
  return fail(json::invalid_type(found, expected));
}

// For a value of the right type but with unacceptable content. The cursor isn't moved, so the
// position is wherever the caller's reading stopped.
bool Scanner::invalid_value(std::string_view found, std::string_view expected) {
  return fail(json::invalid_value(found, expected));
}

}  // namespace kx::json
