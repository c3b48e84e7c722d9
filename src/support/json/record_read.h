// support/json/record_read.h
//
// The readers behind record.h's declarations: Codec<T> for every value type
// (text, booleans, numbers, date-times, lists, optionals, unit enumerations
// and declared records) and the bodies of the two entry points
// read_document and read_tree. Included by json.h and by the .cpp file of
// each service that compiles its top-level readers once
// (KX_JSON_READERS); a header that only declares records includes
// record.h. How values are read:
//
// Reading (see Codec<T>::read): from the scanner for bytes and texts, keys in
// document order with duplicate detection; from a parsed nlohmann::json for
// argument and owned values, keys in ascending order (its objects are sorted
// maps that already kept the last of repeated keys). Either way the first
// failing value ends the read, and missing required keys are checked at the
// closing brace in declaration order.
//
// Like record.h, this header and everything it includes stay free of
// <expected> (the fuzz targets build with clang 14).
#pragma once

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "support/json/datetime.h"
#include "support/json/messages.h"
#include "support/json/record.h"
#include "support/json/scanner.h"

namespace kx::json {

// A list read from a parsed value reserves at most this many bytes of
// elements up front, whatever length the array claims, and grows beyond
// that only as elements are read.
inline constexpr std::size_t kListReserveBytes = 1 << 20;

// --- the parsed-value side -------------------------------------------------

// Failure of a read from an argument or owned value: no position.
struct TreeContext {
  std::string error;
  // Always returns false, so a reader can record its message and leave in one statement, return
  // context.fail(...). The readers stop at the first false, so the message is written once per
  // read.
  bool fail(std::string message) {
    error = std::move(message);
    return false;
  }
};

// Codec<T>: the value type of members of type T. Each has
//   static bool read(Scanner&, T&);
//   static bool read(const nlohmann::json&, T&, TreeContext&);
// returning false after recording the failure.
template <class T>
struct Codec;

template <>
struct Codec<std::string> {
  static constexpr std::string_view expected = "a string";
  static bool read(Scanner& scanner, std::string& out) {
    // The first character picks between reading and a type error, so a number or an array is
    // refused before the string reader starts on it.
    if (scanner.peek() == '"') return scanner.read_string(out);
    return scanner.invalid_type(expected);
  }
  static bool read(const nlohmann::json& value, std::string& out, TreeContext& context) {
    if (!value.is_string()) return context.fail(invalid_type(found_text(value), expected));
    out = value.get_ref<const std::string&>();
    return true;
  }
};

template <>
struct Codec<bool> {
  static constexpr std::string_view expected = "a boolean";
  static bool read(Scanner& scanner, bool& out) {
    int c = scanner.peek();
    if (c == 't' || c == 'f') return scanner.read_boolean(out);
    return scanner.invalid_type(expected);
  }
  static bool read(const nlohmann::json& value, bool& out, TreeContext& context) {
    if (!value.is_boolean()) return context.fail(invalid_type(found_text(value), expected));
    out = value.get<bool>();
    return true;
  }
};

// Takes an int because it is applied directly to the result of peek. A leading plus sign or
// decimal point does not start a number.
inline bool starts_number(int c) { return c == '-' || (c >= '0' && c <= '9'); }

template <>
struct Codec<double> {
  static constexpr std::string_view expected = "f64";
  static bool read(Scanner& scanner, double& out) {
    // The check on the first character separates a value of the wrong type from a malformed
    // number, which read_number refuses itself. Every number kind is then accepted, so 3 reads as
    // 3.0.
    if (!starts_number(scanner.peek())) return scanner.invalid_type(expected);
    Number number;
    if (!scanner.read_number(number)) return false;
    out = number.as_double();
    return true;
  }
  static bool read(const nlohmann::json& value, double& out, TreeContext& context) {
    if (!value.is_number()) return context.fail(invalid_type(found_text(value), expected));
    out = value.get<double>();
    return true;
  }
};

// Integers of every width share one reader; `expected` names the width.
template <class Int>
bool integer_from_unsigned(std::uint64_t value, Int& out) {
  // The maximum of a signed type is never negative, so widening it to 64 bits keeps its value and
  // the later cast loses nothing. For an 8-bit unsigned target 255 passes and 256 is refused with
  // out untouched.
  if (value > static_cast<std::uint64_t>(std::numeric_limits<Int>::max())) return false;
  out = static_cast<Int>(value);
  return true;
}

template <class Int>
bool integer_from_negative(std::int64_t value, Int& out) {
  // Only the lower bound is tested, so the caller must pass a negative value: 3000000000 would get
  // past this test for a 32-bit target and be cut by the cast. Unsigned targets refuse whatever
  // arrives here.
  if constexpr (std::is_signed_v<Int>) {
    if (value < static_cast<std::int64_t>(std::numeric_limits<Int>::min())) return false;
    out = static_cast<Int>(value);
    return true;
  } else {
    (void)value;
    (void)out;
    return false;
  }
}

template <class Int>
bool read_integer(Scanner& scanner, Int& out, std::string_view expected) {
  if (!starts_number(scanner.peek())) return scanner.invalid_type(expected);
  Number number;
  if (!scanner.read_number(number)) return false;
  // A whole number that does not fit is an invalid value, while a number of the float kind is an
  // invalid type for every width. For u8, 300 therefore gives the first error and 1.5 the second.
  switch (number.kind) {
    case Number::Kind::Unsigned:
      if (integer_from_unsigned(number.unsigned_value, out)) return true;
      return scanner.invalid_value(number.found(), expected);
    case Number::Kind::Negative:
      if (integer_from_negative(number.negative_value, out)) return true;
      return scanner.invalid_value(number.found(), expected);
    case Number::Kind::Float: break;
  }
  return scanner.fail(invalid_type(number.found(), expected));
}

template <class Int>
bool read_integer(const nlohmann::json& value, Int& out, TreeContext& context, std::string_view expected) {
  // Must come before the is_number_integer test, which is also true for unsigned numbers. Without
  // this order a value above the signed 64-bit maximum would be fetched as a signed number and
  // change its value.
  if (value.is_number_unsigned()) {
    if (integer_from_unsigned(value.get<std::uint64_t>(), out)) return true;
    return context.fail(invalid_value(found_text(value), expected));
  }
  if (value.is_number_integer()) {
    auto number = value.get<std::int64_t>();
    // A parsed value built from a signed C++ integer can hold a non-negative number in signed
    // form. Sending it through the unsigned helper applies the upper bound: 70000 for u16 is
    // refused there, and -1 is refused by the other helper.
    bool ok = number >= 0 ? integer_from_unsigned(static_cast<std::uint64_t>(number), out)
                          : integer_from_negative(number, out);
    if (ok) return true;
    return context.fail(invalid_value(found_text(value), expected));
  }
  return context.fail(invalid_type(found_text(value), expected));
}

template <class Int>
struct IntegerCodec {
  // The chain ends in u8 without testing for it, so a codec added for another integer type needs
  // its own branch here or its errors would name the wrong width.
  static constexpr std::string_view expected = std::is_same_v<Int, std::int64_t>    ? "i64"
                                               : std::is_same_v<Int, std::int32_t>  ? "i32"
                                               : std::is_same_v<Int, std::uint64_t> ? "u64"
                                               : std::is_same_v<Int, std::uint32_t> ? "u32"
                                               : std::is_same_v<Int, std::uint16_t> ? "u16"
                                                                                    : "u8";
  static bool read(Scanner& scanner, Int& out) { return read_integer(scanner, out, expected); }
  static bool read(const nlohmann::json& value, Int& out, TreeContext& context) {
    return read_integer(value, out, context, expected);
  }
};

template <>
struct Codec<std::int64_t> : IntegerCodec<std::int64_t> {};
template <>
struct Codec<std::int32_t> : IntegerCodec<std::int32_t> {};
template <>
struct Codec<std::uint64_t> : IntegerCodec<std::uint64_t> {};
template <>
struct Codec<std::uint32_t> : IntegerCodec<std::uint32_t> {};
template <>
struct Codec<std::uint16_t> : IntegerCodec<std::uint16_t> {};
template <>
struct Codec<std::uint8_t> : IntegerCodec<std::uint8_t> {};

template <>
struct Codec<Usize> {
  static constexpr std::string_view expected = "usize";
  // Reads into the wrapped value, so range checks follow the type of that member while messages
  // say usize instead of a fixed width.
  static bool read(Scanner& scanner, Usize& out) { return read_integer(scanner, out.value, expected); }
  static bool read(const nlohmann::json& value, Usize& out, TreeContext& context) {
    return read_integer(value, out.value, context, expected);
  }
};

template <>
struct Codec<nlohmann::json> {
  // Any kind of value is accepted, null included, so there is no expected text and no type check.
  static bool read(Scanner& scanner, nlohmann::json& out) { return scanner.read_value(out); }
  static bool read(const nlohmann::json& value, nlohmann::json& out, TreeContext&) {
    out = value;
    return true;
  }
};

template <>
struct Codec<RawJson> {
  static bool read(Scanner& scanner, RawJson& out) {
    scanner.peek();  // past the blanks: the text starts at the value itself
    // Taken after peek and before skip_value, so the two offsets enclose exactly the value. For an
    // input of two blanks followed by [1, 2] the start is 2 and the end 8, and the six characters
    // are kept with their inner blank.
    const std::size_t start = scanner.offset();
    if (!scanner.skip_value()) return false;
    out.text.assign(scanner.input().substr(start, scanner.offset() - start));
    return true;
  }
  static bool read(const nlohmann::json& value, RawJson& out, TreeContext&) {
    // The source text is gone once a value is parsed, so it is written again: compact and with
    // object keys ascending. It can differ in spacing and key order from what the scanner overload
    // would keep for the same document.
    out.text = value.dump();
    return true;
  }
};

// Date-time and date: a string first, then the calendar parser.
template <class T, const char* (*Parse)(std::string_view, T&), const std::string_view& Expected>
struct CalendarCodec {
  static bool read(Scanner& scanner, T& out) {
    if (scanner.peek() != '"') return scanner.invalid_type(Expected);
    std::string_view text;
    // The view is parsed at once, before the scanner is used again, so no copy of the text is
    // needed.
    if (!scanner.read_string_view(text)) return false;
    if (const char* error = Parse(text, out)) return scanner.fail(error);
    return true;
  }
  static bool read(const nlohmann::json& value, T& out, TreeContext& context) {
    if (!value.is_string()) return context.fail(invalid_type(found_text(value), Expected));
    if (const char* error = Parse(value.get_ref<const std::string&>(), out)) return context.fail(error);
    return true;
  }
};

template <>
struct Codec<DateTime> : CalendarCodec<DateTime, parse_rfc3339, kDateTimeExpected> {};
template <>
struct Codec<Date> : CalendarCodec<Date, parse_date, kDateExpected> {};

template <class T>
struct Codec<std::optional<T>> {
  static bool read(Scanner& scanner, std::optional<T>& out) {
    // No other JSON value starts with n, so one character decides. A misspelt null still goes to
    // read_null, which has to refuse it.
    if (scanner.peek() == 'n') {
      out.reset();
      return scanner.read_null();
    }
    // The emplace call replaces any earlier value with a fresh T, so a record inside starts from
    // its own defaults and not from old contents. If the read then fails, the optional stays
    // engaged with whatever was read so far.
    return Codec<T>::read(scanner, out.emplace());
  }
  static bool read(const nlohmann::json& value, std::optional<T>& out, TreeContext& context) {
    if (value.is_null()) {
      out.reset();
      return true;
    }
    return Codec<T>::read(value, out.emplace(), context);
  }
};

template <class T>
struct Codec<std::vector<T>> {
  static constexpr std::string_view expected = "a sequence";

  // A list from bytes or text starts empty and grows as elements arrive.
  static bool read(Scanner& scanner, std::vector<T>& out) {
    if (scanner.peek() != '[') return scanner.invalid_type(expected);
    if (!scanner.begin_array()) return false;
    // Earlier contents are dropped only once the value is known to be an array; after a type error
    // the list is as the caller passed it.
    out.clear();
    bool first = true;
    while (true) {
      // The same first flag goes into every call and is never set again here, so it must start as
      // true for each array. End means the closing bracket was consumed, which also covers the
      // empty list.
      Step step = scanner.next_element(first);
      if (step == Step::End) return true;
      if (step == Step::Fail) return false;
      if (!read_element(scanner, out)) return false;
    }
  }

  static bool read(const nlohmann::json& value, std::vector<T>& out, TreeContext& context) {
    if (!value.is_array()) return context.fail(invalid_type(found_text(value), expected));
    const auto& array = value.get_ref<const nlohmann::json::array_t&>();
    out.clear();
    // The division turns the byte limit into an element count: with 32-byte elements at most 32768
    // are reserved, so an array of 100000 starts there and grows later, while one of 10 reserves
    // exactly 10.
    out.reserve(std::min(array.size(), kListReserveBytes / sizeof(T)));
    for (const auto& element : array) {
      // A std::vector<bool> packs its elements into bits and cannot hand out a bool&, so the item
      // is read into a local and then appended. Other types are read in place, which leaves a
      // partly read last element in the list on failure.
      if constexpr (std::is_same_v<T, bool>) {
        bool item = false;
        if (!Codec<bool>::read(element, item, context)) return false;
        out.push_back(item);
      } else {
        if (!Codec<T>::read(element, out.emplace_back(), context)) return false;
      }
    }
    return true;
  }

 private:
  static bool read_element(Scanner& scanner, std::vector<T>& out) {
    // Same split as in the parsed-value overload: a packed bool has no address to read into.
    if constexpr (std::is_same_v<T, bool>) {
      bool item = false;
      if (!Codec<bool>::read(scanner, item)) return false;
      out.push_back(item);
      return true;
    } else {
      return Codec<T>::read(scanner, out.emplace_back());
    }
  }
};

// Unit enumeration: a string naming a variant, or an object with exactly one
// key, the variant's name, whose value is null.
template <DeclaredEnum E>
struct Codec<E> {
  static constexpr const auto& spec = enum_spec<E>;
  static constexpr std::string_view expected = "string or map";
  static constexpr std::string_view single_key = "map with a single key";
  // What the member value of the object form must be: null, the unit value.
  static constexpr std::string_view unit = "unit";

  // Exact, case-sensitive match. The index found in names is used on values too, so the two lists
  // of the declaration must stay in the same order.
  static int find(std::string_view name) {
    for (std::size_t i = 0; i < spec.names.size(); ++i) {
      if (spec.names[i] == name) return static_cast<int>(i);
    }
    return -1;
  }

  static bool read(Scanner& scanner, E& out) {
    int c = scanner.peek();
    std::string_view name;
    if (c == '"') {
      if (!scanner.read_string_view(name)) return false;
      int index = find(name);
      if (index < 0) return scanner.fail(unknown_variant(name, spec.names));
      out = spec.values[static_cast<std::size_t>(index)];
      return true;
    }
    if (c != '{') return scanner.invalid_type(expected);
    if (!scanner.begin_object()) return false;
    bool first = true;
    // An End on this first call means an empty object, which is refused because no variant was
    // named.
    Step step = scanner.next_key(first, name);
    if (step == Step::Fail) return false;
    if (step == Step::End) return scanner.invalid_value("map", single_key);
    // Resolved before reading on, because the second next_key call below writes into the same
    // name. An unknown name is therefore reported here, before anything is known about further
    // keys.
    int index = find(name);
    if (index < 0) return scanner.fail(unknown_variant(name, spec.names));
    if (!scanner.begin_value()) return false;
    if (scanner.peek() != 'n') return scanner.invalid_type(unit);
    if (!scanner.read_null()) return false;
    // This call has to come back with End. It consumes the closing brace as well, and out is set
    // only after that, so a failed read leaves the caller's value unchanged.
    step = scanner.next_key(first, name);
    if (step == Step::Fail) return false;
    if (step == Step::Item) return scanner.invalid_value("map", single_key);
    out = spec.values[static_cast<std::size_t>(index)];
    return true;
  }

  static bool read(const nlohmann::json& value, E& out, TreeContext& context) {
    if (value.is_string()) {
      const auto& name = value.get_ref<const std::string&>();
      int index = find(name);
      if (index < 0) return context.fail(unknown_variant(name, spec.names));
      out = spec.values[static_cast<std::size_t>(index)];
      return true;
    }
    if (!value.is_object()) return context.fail(invalid_type(found_text(value), expected));
    const auto& object = value.get_ref<const nlohmann::json::object_t&>();
    // The key count is tested before the name, unlike in the scanner overload. An object with two
    // unknown keys gives the single-key error here and the unknown-variant error there.
    if (object.size() != 1) return context.fail(invalid_value("map", single_key));
    // Dereferencing begin is valid only because the size was just found to be 1.
    const auto& [name, inner] = *object.begin();
    int index = find(name);
    if (index < 0) return context.fail(unknown_variant(name, spec.names));
    if (!inner.is_null()) return context.fail(invalid_type(found_text(inner), unit));
    out = spec.values[static_cast<std::size_t>(index)];
    return true;
  }
};

// --- records ----------------------------------------------------------------

template <DeclaredRecord T>
struct Codec<T> {
  static constexpr const auto& spec = record_spec<T>;
  using Fields = typename std::remove_cvref_t<decltype(record_spec<T>)>::Fields;
  // Number of declared fields. It sizes the lookup tables below and ends the recursion of the
  // array form.
  static constexpr std::size_t kCount = std::tuple_size_v<Fields>;
  using Indices = std::make_index_sequence<kCount>;

  // This helper and the two after it unpack the tuple of fields into plain arrays when compiling.
  // The tuple can only be indexed by constants, whereas find, first_missing and first_short need
  // to loop over the fields with a runtime index.
  template <std::size_t... I>
  static constexpr std::array<std::string_view, kCount> keys_of(std::index_sequence<I...>) {
    return {std::get<I>(spec.fields).key...};
  }
  template <std::size_t... I>
  static constexpr std::array<Presence, kCount> presence_of(std::index_sequence<I...>) {
    return {std::get<I>(spec.fields).presence...};
  }
  template <std::size_t... I>
  static constexpr std::array<bool, kCount> tail_default_of(std::index_sequence<I...>) {
    return {std::get<I>(spec.fields).tail_default...};
  }
  static constexpr std::array<std::string_view, kCount> kKeys = keys_of(Indices{});
  static constexpr std::array<Presence, kCount> kPresence = presence_of(Indices{});
  static constexpr std::array<bool, kCount> kTailDefault = tail_default_of(Indices{});

  // Index of the declared key equal to `key` (lengths first, then bytes), or -1.
  static int find(std::string_view key) {
    for (std::size_t i = 0; i < kCount; ++i) {
      if (kKeys[i] == key) return static_cast<int>(i);
    }
    return -1;
  }

  template <std::size_t I>
  using MemberOf = typename std::tuple_element_t<I, Fields>::Member;

  template <std::size_t I>
  static bool read_member(Scanner& scanner, T& out) {
    // The field's member pointer picks the place in out, and its type picks the codec, so nested
    // records, lists and optionals recurse from here.
    return Codec<MemberOf<I>>::read(scanner, out.*(std::get<I>(spec.fields).member));
  }
  template <std::size_t I>
  static bool read_member(const nlohmann::json& value, T& out, TreeContext& context) {
    return Codec<MemberOf<I>>::read(value, out.*(std::get<I>(spec.fields).member), context);
  }

  template <std::size_t... I>
  static bool dispatch(int index, Scanner& scanner, T& out, std::index_sequence<I...>) {
    bool ok = false;
    (void)((index == static_cast<int>(I) && (ok = read_member<I>(scanner, out), true)) || ...);
    return ok;
  }
  template <std::size_t... I>
  static bool dispatch(int index, const nlohmann::json& value, T& out, TreeContext& context,
                       std::index_sequence<I...>) {
    bool ok = false;
    (void)((index == static_cast<int>(I) && (ok = read_member<I>(value, out, context), true)) || ...);
    return ok;
  }

  // The first required field not seen, in declaration order, or -1.
  static int first_missing(std::uint64_t seen) {
    for (std::size_t i = 0; i < kCount; ++i) {
      if (kPresence[i] == Presence::Required && !((seen >> i) & 1u)) return static_cast<int>(i);
    }
    return -1;
  }

  // Array form ended before field `from`: defaulted trailing fields keep
  // their defaults, any other one fails with its position.
  static int first_short(std::size_t from) {
    for (std::size_t i = from; i < kCount; ++i) {
      if (!kTailDefault[i]) return static_cast<int>(i);
    }
    return -1;
  }
  static std::string short_message(int position) {
    // Positions count from zero, so the position of the first field lacking an element equals the
    // number of elements before it and can serve as the length in the message.
    return invalid_length(static_cast<std::size_t>(position), struct_length_text(spec.name, kCount));
  }

  // --- bytes and texts

  static bool read(Scanner& scanner, T& out) {
    int c = scanner.peek();
    if (c == '{') return read_object(scanner, out);
    // A record declared without the array form falls through to the type error, just as a number
    // or text would.
    if (c == '[' && spec.array_form) return read_array(scanner, out);
    return scanner.invalid_type(struct_text(spec.name));
  }

  static bool read_object(Scanner& scanner, T& out) {
    if (!scanner.begin_object()) return false;
    // One bit per declared field, so the shifts on it need field indexes below 64.
    std::uint64_t seen = 0;
    bool first = true;
    std::string_view key;
    while (true) {
      Step step = scanner.next_key(first, key);
      if (step == Step::End) break;
      if (step == Step::Fail) return false;
      int index = find(key);
      if (index < 0) {
        if constexpr (spec.unknown_keys != nullptr) {
          // The key is a view filled by the scanner, so it is copied before read_value moves the
          // scanner on. Storing by subscript means that a repeated undeclared key keeps its last
          // value and is not an error.
          std::string name(key);
          nlohmann::json value;
          if (!scanner.begin_value() || !scanner.read_value(value)) return false;
          (out.*spec.unknown_keys)[std::move(name)] = std::move(value);
          continue;
        }
        // Reached only for records that do not collect undeclared keys. A closed record fails on
        // the key itself, before its value is looked at; an open one passes over the value and
        // goes on.
        if (spec.closed) return scanner.fail(unknown_field(key, kKeys));
        if (!scanner.begin_value() || !scanner.skip_value()) return false;
        continue;
      }
      std::uint64_t bit = std::uint64_t{1} << index;
      // Tested before the value is read, so a repeated declared key fails even if its second value
      // is malformed or equal to the first.
      if (seen & bit) return scanner.fail(duplicate_field(key));
      // Marks the key as present whatever its value, so a required optional given as null does not
      // count as missing.
      seen |= bit;
      if (!scanner.begin_value() || !dispatch(index, scanner, out, Indices{})) return false;
    }
    int missing = first_missing(seen);
    if (missing >= 0) return scanner.fail(missing_field(kKeys[static_cast<std::size_t>(missing)]));
    return true;
  }

  static bool read_array(Scanner& scanner, T& out) {
    if (!scanner.begin_array()) return false;
    bool first = true;
    return read_elements<0>(scanner, out, first);
  }

  template <std::size_t I>
  static bool read_elements(Scanner& scanner, T& out, bool& first) {
    Step step = scanner.next_element(first);
    if (step == Step::Fail) return false;
    if constexpr (I == kCount) {
      if (step == Step::End) return true;
      return scanner.refuse_extra_element();
    } else {
      if (step == Step::End) {
        int position = first_short(I);
        // True only if every remaining field has a tail default; those members are not touched.
        return position < 0 || scanner.fail(short_message(position));
      }
      if (!read_member<I>(scanner, out)) return false;
      return read_elements<I + 1>(scanner, out, first);
    }
  }

  // --- argument and owned values

  static bool read(const nlohmann::json& value, T& out, TreeContext& context) {
    if (value.is_object()) return read_object(value, out, context);
    if (value.is_array() && spec.array_form) return read_array(value, out, context);
    return context.fail(invalid_type(found_text(value), struct_text(spec.name)));
  }

  static bool read_object(const nlohmann::json& value, T& out, TreeContext& context) {
    std::uint64_t seen = 0;
    // The map holds each key once, so there is no duplicate test as in the scanner overload, and
    // seen serves only the search for missing fields.
    for (const auto& [key, member] : value.get_ref<const nlohmann::json::object_t&>()) {
      int index = find(key);
      if (index < 0) {
        if constexpr (spec.unknown_keys != nullptr) {
          (out.*spec.unknown_keys)[key] = member;
          continue;
        }
        // Without a closed declaration an undeclared member is simply ignored.
        if (spec.closed) return context.fail(unknown_field(key, kKeys));
        continue;
      }
      seen |= std::uint64_t{1} << index;
      if (!dispatch(index, member, out, context, Indices{})) return false;
    }
    int missing = first_missing(seen);
    if (missing >= 0) return context.fail(missing_field(kKeys[static_cast<std::size_t>(missing)]));
    return true;
  }

  static bool read_array(const nlohmann::json& value, T& out, TreeContext& context) {
    const auto& array = value.get_ref<const nlohmann::json::array_t&>();
    // Elements are read before the surplus is checked, so a bad element among the declared ones is
    // reported ahead of an array that is too long. The scanner overload meets the errors in the
    // same order.
    if (!read_elements(array, out, context, Indices{})) return false;
    if (array.size() > kCount) return context.fail(invalid_length(array.size(), kFewerElements));
    return true;
  }

  template <std::size_t... I>
  static bool read_elements(const nlohmann::json::array_t& array, T& out, TreeContext& context,
                            std::index_sequence<I...>) {
    // The fold runs in declaration order and stops at the first false, so later elements are not
    // read after a failure.
    return (read_element<I>(array, out, context) && ...);
  }

  template <std::size_t I>
  static bool read_element(const nlohmann::json::array_t& array, T& out, TreeContext& context) {
    if (I < array.size()) return read_member<I>(array[I], out, context);
    if (kTailDefault[I]) return true;
    return context.fail(short_message(static_cast<int>(I)));
  }
};

// --- entry points -------------------------------------------------------------

// Reads one whole document (bytes or text): exactly one value with only
// blanks around it. On failure `error` holds "{message} at line {} column {}".
template <class T>
bool read_document(std::string_view input, T& out, std::string& error) {
  Scanner scanner(input);
  // The finish call runs only after a successful read and refuses anything but blanks behind the
  // value. A false result can therefore come with out completely filled, so callers must not use
  // out after a failure.
  if (Codec<T>::read(scanner, out) && scanner.finish()) return true;
  error = scanner.failure_message();
  return false;
}

// Reads an argument or owned value; failures carry no position.
template <class T>
bool read_tree(const nlohmann::json& value, T& out, std::string& error) {
  TreeContext context;
  if (Codec<T>::read(value, out, context)) return true;
  // Set only on failure; on success the caller's error string keeps its old contents.
  error = std::move(context.error);
  return false;
}

}  // namespace kx::json
