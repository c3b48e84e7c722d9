// support/json/reply_writer.cpp
#include "support/json/reply_writer.h"

#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>
#include <vector>

#include "support/utf8.h"

namespace kx::json {
namespace {

// Bytes that go into a JSON string as they stand, 0x7F among them. The argument is unsigned
// because a signed char would turn bytes from 0x80 up into negative values.
bool plain_ascii(unsigned char c) { return c >= 0x20 && c < 0x80 && c != '"' && c != '\\'; }

// The shortest round-trip digits of a finite double and the decimal
// exponent of the first digit: 12.5 gives "125" and 1.
struct Digits {
  // Also true for -0.0, whose text starts with '-', so the sign of zero survives.
  bool negative = false;
  // Not terminated: `count` gives the length. The shortest form of a double needs at most 17
  // digits.
  char digits[20];
  int count = 0;
  int exponent = 0;
};

// The value must be finite: the text of an infinity or a not-a-number has no exponent part for the
// second half to read.
Digits shortest_digits(double value) {
  char buffer[40];
  // Scientific form puts one digit before the point, so the printed exponent is already that of
  // the first digit: 12.5 comes out as "1.25e+01".
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  Digits out;
  const char* at = buffer;
  if (*at == '-') {
    out.negative = true;
    ++at;
  }
  for (; at != result.ptr && *at != 'e'; ++at) {
    if (*at != '.') out.digits[out.count++] = *at;
  }
  ++at;  // 'e'
  bool minus = *at == '-';
  // to_chars writes a sign for positive exponents too, so this step needs no test.
  ++at;  // sign
  // Leading zeros do no harm here: "01" gives 1 and "-07" gives 7, negated below.
  for (; at != result.ptr; ++at) out.exponent = out.exponent * 10 + (*at - '0');
  if (minus) out.exponent = -out.exponent;
  return out;
}

}  // namespace

// Copies runs of plain bytes in one append and stops only for a byte that needs a decision: an
// escape, or the start of a non-ASCII sequence.
void append_json_string(std::string& out, std::string_view text) {
  out += '"';
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t run = at;
    while (run < text.size() && plain_ascii(static_cast<unsigned char>(text[run]))) ++run;
    out.append(text.data() + at, run - at);
    at = run;
    if (at == text.size()) break;
    auto c = static_cast<unsigned char>(text[at]);
    if (c >= 0x80) {
      // A positive result is the length of a well-formed sequence; a negative one is the negated
      // length of the malformed part, which is replaced as a whole by one U+FFFD.
      int length = utf8_sequence(text, at);
      if (length > 0) {
        out.append(text.data() + at, static_cast<std::size_t>(length));
        at += static_cast<std::size_t>(length);
      } else {
        out += kUtf8Replacement;
        at += static_cast<std::size_t>(-length);
      }
      // `at` is already past the sequence; the `++at` below is for the one-byte escapes.
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case 0x08: out += "\\b"; break;
      case 0x09: out += "\\t"; break;
      case 0x0A: out += "\\n"; break;
      case 0x0C: out += "\\f"; break;
      case 0x0D: out += "\\r"; break;
      default: {
        constexpr char kHex[] = "0123456789abcdef";
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
      }
    }
    ++at;
  }
  out += '"';
}

void append_json_number(std::string& out, double value) {
  // JSON has no spelling for these values, and shortest_digits can't read their text.
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  Digits d = shortest_digits(value);
  if (d.negative) out += '-';
  // `point`: how many digits stand before the decimal point.
  int point = d.exponent + 1;
  std::string_view digits(d.digits, static_cast<std::size_t>(d.count));
  // Whole values: the digits are padded with zeros up to the point. 1e15 has one digit and point
  // 16, so 15 zeros and ".0" follow; 0.0 has point 1 and gives "0.0".
  if (point >= d.count && point <= 16) {
    out += digits;
    out.append(static_cast<std::size_t>(point - d.count), '0');
    out += ".0";
  } else if (point > 0 && point <= 16) {
    // The point falls inside the digits: 12.5 has digits "125" and point 2, giving "12", ".", "5".
    out += digits.substr(0, static_cast<std::size_t>(point));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(point));
  } else if (point > -5 && point <= 0) {
    // Values below one: 0.00001 has exponent -5 and point -4, so four zeros stand between "0." and
    // the digit 1.
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else {
    // Exponent form: 2.5e-7 has digits "25" and gives "2.5e-7". A single digit gets no point, as
    // in "1e16".
    out += digits[0];
    if (d.count > 1) {
      out += '.';
      out += digits.substr(1);
    }
    out += 'e';
    // The integer writer puts out '-' but neither '+' nor padding, which is the exponent form
    // wanted here.
    append_json_integer(out, d.exponent);
  }
}

std::string json_number_text(double value) {
  std::string out;
  append_json_number(out, value);
  return out;
}

void append_json_integer(std::string& out, std::int64_t value) {
  // The longest value, the minimum of int64, takes 20 characters with its sign, so to_chars can't
  // run out of room.
  char buffer[24];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

void append_json_unsigned(std::string& out, std::uint64_t value) {
  char buffer[24];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

void append_json_value(std::string& out, const nlohmann::json& root) {
  using Json = nlohmann::json;
  // One frame per open array or object; documents of any depth are written
  // without recursion. Objects are std::maps ordered by std::string's
  // comparison, which compares bytes as unsigned: ascending byte order.
  struct Frame {
    // Points into the caller's tree, which must stay unchanged while it is being written.
    const Json* node;
    // Children started so far. It decides the comma and, for an array, is also the index of the
    // next element.
    std::size_t written = 0;
    // The next member to write; arrays leave it unused.
    Json::object_t::const_iterator member{};
  };
  std::vector<Frame> open;
  // Writes a scalar completely, but of an array or object only the opening bracket. The pushed
  // frame makes the loop below write the children and the closing bracket, so [1,[2]] has two
  // frames open while 2 is written.
  auto start = [&](const Json& value) {
    switch (value.type()) {
      case Json::value_t::object:
        out += '{';
        open.push_back({&value, 0, value.get_ref<const Json::object_t&>().begin()});
        break;
      case Json::value_t::array:
        out += '[';
        open.push_back({&value, 0, {}});
        break;
      case Json::value_t::string: append_json_string(out, value.get_ref<const Json::string_t&>()); break;
      case Json::value_t::boolean: out += value.get<bool>() ? "true" : "false"; break;
      case Json::value_t::number_integer: append_json_integer(out, value.get<std::int64_t>()); break;
      case Json::value_t::number_unsigned: append_json_unsigned(out, value.get<std::uint64_t>()); break;
      case Json::value_t::number_float: append_json_number(out, value.get<double>()); break;
      case Json::value_t::binary: {
        // Not made by any JSON parser; written as its bytes.
        out += '[';
        bool first = true;
        for (std::uint8_t byte : value.get_binary()) {
          if (!first) out += ',';
          first = false;
          append_json_unsigned(out, byte);
        }
        out += ']';
        break;
      }
      case Json::value_t::null:
      case Json::value_t::discarded: out += "null"; break;
    }
  };
  // A scalar root pushes no frame, and the loop then has nothing to do.
  start(root);
  while (!open.empty()) {
    Frame& top = open.back();
    if (top.node->is_object()) {
      // Tested before anything is written, so an empty object closes at once as "{}".
      if (top.member == top.node->get_ref<const Json::object_t&>().end()) {
        out += '}';
        open.pop_back();
        continue;
      }
      if (top.written++ > 0) out += ',';
      append_json_string(out, top.member->first);
      out += ':';
      const Json& child = top.member->second;
      // The iterator moves on before `start`, since a push may relocate the frames. `child` refers
      // to the tree, not to the frame, and stays valid.
      ++top.member;
      start(child);  // may grow `open`: `top` is not used after this
    } else {
      const auto& array = top.node->get_ref<const Json::array_t&>();
      if (top.written == array.size()) {
        out += ']';
        open.pop_back();
        continue;
      }
      if (top.written > 0) out += ',';
      // The index is advanced before `start` for the same reason as the member iterator above.
      const Json& child = array[top.written++];
      start(child);
    }
  }
}

// --- ReplyWriter -----------------------------------------------------------

void ReplyWriter::key(std::string_view key) {
  // Clears the after-value mark, and a key doesn't set it again. So the value after a key gets no
  // comma, while the next key does: "a":1,"b":2.
  separate();
  append_json_string(text_, key);
  text_ += ':';
}

void ReplyWriter::string(std::string_view text) {
  separate();
  append_json_string(text_, text);
  // Makes the next key or value in this container start with a comma.
  after_value_ = true;
}

void ReplyWriter::null() {
  separate();
  text_ += "null";
  after_value_ = true;
}

void ReplyWriter::boolean(bool value) {
  separate();
  text_ += value ? "true" : "false";
  after_value_ = true;
}

void ReplyWriter::integer(std::int64_t value) {
  separate();
  append_json_integer(text_, value);
  after_value_ = true;
}

void ReplyWriter::unsigned_integer(std::uint64_t value) {
  separate();
  append_json_unsigned(text_, value);
  after_value_ = true;
}

void ReplyWriter::number(double value) {
  separate();
  append_json_number(text_, value);
  after_value_ = true;
}

void ReplyWriter::value(const nlohmann::json& value) {
  separate();
  // The tree places its own inner commas; to this writer it counts as one finished value.
  append_json_value(text_, value);
  after_value_ = true;
}

void ReplyWriter::raw(std::string_view json) {
  separate();
  text_ += json;
  after_value_ = true;
}

// --- member writers --------------------------------------------------------

void json_map_entry_str(ReplyWriter& out, std::string_view key, std::string_view value) {
  out.key(key);
  out.string(value);
}

void json_map_entry_opt_str(ReplyWriter& out, std::string_view key, const std::optional<std::string>& value) {
  out.key(key);
  // An absent text still writes its key, with null as the value, so the member doesn't vanish from
  // the reply.
  out.optional_string(value);
}

void json_entry_i64(ReplyWriter& out, std::string_view key, std::int64_t value) {
  out.key(key);
  out.integer(value);
}

void json_entry_opt_i64(ReplyWriter& out, std::string_view key, std::optional<std::int64_t> value) {
  out.key(key);
  // Tests presence, not the number: a stored 0 is written as 0, an absent one as null.
  if (value) {
    out.integer(*value);
  } else {
    out.null();
  }
}

void json_entry_u64(ReplyWriter& out, std::string_view key, std::uint64_t value) {
  out.key(key);
  out.unsigned_integer(value);
}

void json_entry_bool(ReplyWriter& out, std::string_view key, bool value) {
  out.key(key);
  out.boolean(value);
}

void json_entry_opt_bool(ReplyWriter& out, std::string_view key, std::optional<bool> value) {
  out.key(key);
  // A present false stays false; only absence gives null.
  if (value) {
    out.boolean(*value);
  } else {
    out.null();
  }
}

void json_entry_f64(ReplyWriter& out, std::string_view key, double value) {
  out.key(key);
  out.number(value);
}

void json_entry_opt_f64(ReplyWriter& out, std::string_view key, std::optional<double> value) {
  out.key(key);
  if (value) {
    out.number(*value);
  } else {
    out.null();
  }
}

void json_entry_value(ReplyWriter& out, std::string_view key, const nlohmann::json& value) {
  out.key(key);
  out.value(value);
}

void json_entry_str_list(ReplyWriter& out, std::string_view key, std::span<const std::string> values) {
  out.key(key);
  // Opening the array leaves no finished value behind, so the first text gets no comma and an
  // empty list becomes [].
  out.begin_array();
  for (const auto& value : values) out.string(value);
  out.end_array();
}

void json_entry_copies(ReplyWriter& out, std::uint16_t copies) { json_entry_u64(out, "copies", copies); }

void json_entry_counts(ReplyWriter& out, std::string_view key, const std::map<std::string, std::int64_t>& counts) {
  out.key(key);
  out.begin_object();
  // Each entry goes through the ordinary member writer, which places the commas between names; an
  // empty map gives {}.
  for (const auto& [name, count] : counts) json_entry_i64(out, name, count);
  out.end_object();
}

}  // namespace kx::json
