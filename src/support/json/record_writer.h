// support/json/record_writer.h
//
// Writing a declared record (record.h) as a reply from its declaration, so a
// reply record's keys are listed once, where it is declared, and not again
// in a hand-written writer. The object form only: members in declaration
// order, every member written (an absent optional as null, never left out),
// on json::ReplyWriter with its value rules (reply_writer.h):
//
//   member type                 written as
//   std::string                 text
//   bool                        true / false
//   signed integers             integer
//   unsigned integers, Usize    integer
//   double                      number (null when not finite)
//   nlohmann::json              the value, object keys ascending
//   std::optional<T>            null when absent, else as T
//   std::vector<T>              array, in list order
//   a declared record           object, by the same rules
//   a declared enumeration      the variant's name as text
//
// Calendar values and records that keep undeclared keys have no writer: a
// reply that needs one writes it by hand.
//
// Keys are written from text made when compiling ("\"key\":"), so a record
// costs what the same members written by hand with out.key(...) cost, or
// less. Declared keys are plain ASCII without quotes, backslashes or control
// bytes (checked when compiling), so that text needs no escaping.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "support/json/record.h"
#include "support/json/reply_writer.h"

namespace kx::json {

// The declared name of an enumeration's variant; empty for a value that is
// not declared (a reply never holds one: values come from the declaration).
template <DeclaredEnum E>
constexpr std::string_view variant_name(E value) {
  const auto& spec = enum_spec<E>;
  for (std::size_t i = 0; i < spec.values.size(); ++i) {
    if (spec.values[i] == value) return spec.names[i];
  }
  return {};
}

namespace record_writing {

constexpr bool plain_key(std::string_view key) {
  for (char c : key) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte >= 0x7f || c == '"' || c == '\\') return false;
  }
  return true;
}

// "\"key\":" for field I of record T, made when compiling.
template <class T, std::size_t I>
struct QuotedKey {
  static constexpr std::string_view key = std::get<I>(record_spec<T>.fields).key;
  static_assert(plain_key(key), "a declared key that needs escaping");
  static constexpr std::array<char, key.size() + 3> text = [] {
    std::array<char, key.size() + 3> out{};
    out[0] = '"';
    for (std::size_t i = 0; i < key.size(); ++i) out[i + 1] = key[i];
    out[key.size() + 1] = '"';
    out[key.size() + 2] = ':';
    return out;
  }();
  static constexpr std::string_view view{text.data(), text.size()};
};

template <class T>
struct is_vector : std::false_type {};
template <class T, class A>
struct is_vector<std::vector<T, A>> : std::true_type {};

template <class T>
inline constexpr bool dependent_false = false;

}  // namespace record_writing

template <DeclaredRecord T>
void write_record(const T& record, ReplyWriter& out);

// One member value by the table above.
template <class T>
void write_json_value(const T& value, ReplyWriter& out) {
  if constexpr (std::is_same_v<T, std::string>) {
    out.string(value);
  } else if constexpr (std::is_same_v<T, bool>) {
    out.boolean(value);
  } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
    out.integer(static_cast<std::int64_t>(value));
  } else if constexpr (std::is_integral_v<T>) {
    out.unsigned_integer(static_cast<std::uint64_t>(value));
  } else if constexpr (std::is_same_v<T, Usize>) {
    out.unsigned_integer(value.value);
  } else if constexpr (std::is_same_v<T, double>) {
    out.number(value);
  } else if constexpr (std::is_same_v<T, nlohmann::json>) {
    out.value(value);
  } else if constexpr (is_optional<T>::value) {
    if (value) {
      write_json_value(*value, out);
    } else {
      out.null();
    }
  } else if constexpr (record_writing::is_vector<T>::value) {
    out.begin_array();
    for (const auto& element : value) write_json_value<typename T::value_type>(element, out);
    out.end_array();
  } else if constexpr (DeclaredRecord<T>) {
    write_record(value, out);
  } else if constexpr (DeclaredEnum<T>) {
    out.string(variant_name(value));
  } else {
    static_assert(record_writing::dependent_false<T>, "no reply writer for this member type");
  }
}

// `record` as an object, members in declaration order.
template <DeclaredRecord T>
void write_record(const T& record, ReplyWriter& out) {
  constexpr const auto& spec = record_spec<T>;
  static_assert(spec.unknown_keys == nullptr, "a record keeping undeclared keys has no reply writer");
  using Fields = typename std::remove_cvref_t<decltype(spec)>::Fields;
  out.begin_object();
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    ((out.written_key(record_writing::QuotedKey<T, I>::view),
      write_json_value(record.*(std::get<I>(spec.fields).member), out)),
     ...);
  }
  (std::make_index_sequence<std::tuple_size_v<Fields>>{});
  out.end_object();
}

// `key`:`record` in the object being written.
template <DeclaredRecord T>
void write_record_entry(std::string_view key, const T& record, ReplyWriter& out) {
  out.key(key);
  write_record(record, out);
}

// The whole reply text of one record.
template <DeclaredRecord T>
std::string record_json_text(const T& record, std::size_t capacity = 128) {
  ReplyWriter out(capacity);
  write_record(record, out);
  return out.take();
}

// The whole reply text of a list of records, as an array.
template <DeclaredRecord T>
std::string record_list_json_text(const std::vector<T>& records, std::size_t capacity = 128) {
  ReplyWriter out(capacity);
  write_json_value(records, out);
  return out.take();
}

}  // namespace kx::json
