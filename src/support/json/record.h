// support/json/record.h
//
// How a JSON record is declared and read. A record is a plain struct plus one
// declaration, found by argument-dependent lookup next to the struct:
//
//   struct Money { std::string amount; std::string currency; };
//   constexpr auto json_record(std::type_identity<Money>) {
//     using namespace kx::json;
//     return record<Money>("Money", field("amount", &Money::amount),
//                                   field("currency", &Money::currency));
//   }
//
// The declaration order is the order of the array form and of the missing-key
// checks. The member's type gives the value type (below); its presence is
// required unless the member is a std::optional (optional: absent or null
// give none) or the field is declared with `defaulted` (absent keeps the
// member's default initialiser; null is refused like for a required field).
//
// Value types by member type: std::string (text), bool, double (f64),
// std::int64_t, std::int32_t, std::uint64_t, std::uint32_t, std::uint16_t,
// std::uint8_t, Usize, DateTime, Date, std::vector<T> (list), a declared
// record, a declared unit enumeration (`json_enum`), nlohmann::json (any
// value, kept), RawJson (any value, kept as written), std::optional<T> of any
// of them. Other types get a
// specialisation of Codec<T> with the two `read` functions.
//
// This header holds the declarations only; the readers themselves (the
// Codec<T> of every value type and the two entry points' bodies) are in
// record_read.h, which json.h and the .cpp files that compile a service's
// readers include. A record's header is included far more often than its
// readers are compiled, so it stays cheap to include. Both headers and
// everything they include stay free of <expected>; json.h wraps the two
// entry points as Result-style functions.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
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

namespace kx::json {

// --- declarations ----------------------------------------------------------

enum class Presence : std::uint8_t { Required, Optional, Defaulted };

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

template <class R, class M>
struct Field {
  using Record = R;
  using Member = M;
  std::string_view key;
  M R::*member;
  Presence presence;
  // In the array form, a missing trailing element keeps the member's default
  // instead of failing with "invalid length".
  bool tail_default;

  constexpr Field absent_at_end() const {
    Field copy = *this;
    copy.tail_default = true;
    return copy;
  }
};

template <class R, class M>
constexpr Field<R, M> field(std::string_view key, M R::*member) {
  return {key, member, is_optional<M>::value ? Presence::Optional : Presence::Required, false};
}

template <class R, class M>
constexpr Field<R, M> defaulted(std::string_view key, M R::*member) {
  return {key, member, Presence::Defaulted, true};
}

// Undeclared keys with their values, for the one record that keeps them.
using UnknownKeys = std::map<std::string, nlohmann::json>;

template <class R, class... F>
struct RecordSpec {
  using Fields = std::tuple<F...>;
  std::string_view name;
  std::tuple<F...> fields;
  bool closed = false;                     // undeclared keys fail with "unknown field"
  bool array_form = true;                  // also read from an array of the field values
  UnknownKeys R::*unknown_keys = nullptr;  // undeclared keys kept here

  constexpr RecordSpec refuse_unknown_keys() const {
    RecordSpec copy = *this;
    copy.closed = true;
    return copy;
  }
  constexpr RecordSpec object_only() const {
    RecordSpec copy = *this;
    copy.array_form = false;
    return copy;
  }
  constexpr RecordSpec keep_unknown_keys(UnknownKeys R::*member) const {
    RecordSpec copy = *this;
    copy.unknown_keys = member;
    return copy;
  }
};

template <class R, class... F>
constexpr RecordSpec<R, F...> record(std::string_view name, F... fields) {
  static_assert((std::is_same_v<typename F::Record, R> && ...), "a field of another record");
  static_assert(sizeof...(F) <= 64, "at most 64 fields");
  return RecordSpec<R, F...>{name, std::tuple<F...>(fields...)};
}

template <class E, std::size_t N>
struct EnumSpec {
  std::array<std::string_view, N> names;
  std::array<E, N> values;
};

// Unit enumeration variants in declaration order:
//   constexpr auto json_enum(std::type_identity<Resolution>) {
//     return kx::json::enumeration<Resolution>({{"REFUND", Resolution::Refund}, ...});
//   }
template <class E, std::size_t N>
constexpr EnumSpec<E, N> enumeration(const std::pair<std::string_view, E> (&variants)[N]) {
  EnumSpec<E, N> spec{};
  for (std::size_t i = 0; i < N; ++i) {
    spec.names[i] = variants[i].first;
    spec.values[i] = variants[i].second;
  }
  return spec;
}

template <class T>
concept DeclaredRecord = requires {
  json_record(std::type_identity<T>{});
};
template <class T>
concept DeclaredEnum = requires {
  json_enum(std::type_identity<T>{});
};

template <DeclaredRecord T>
inline constexpr auto record_spec = json_record(std::type_identity<T>{});
template <DeclaredEnum T>
inline constexpr auto enum_spec = json_enum(std::type_identity<T>{});

// An unsigned integer of machine size: u64 here, named "usize" in messages.
struct Usize {
  std::uint64_t value = 0;
  friend constexpr bool operator==(Usize, Usize) = default;
};

// Any well-formed value kept as its text, to be read later on its own: from
// bytes and texts the exact bytes as written (so a later from_text sees what
// the whole document held, repeated keys included); from a parsed value its
// compact dump. Lets a list be read element by element, one bad element
// costing only itself.
struct RawJson {
  std::string text;
  bool operator==(const RawJson&) const = default;
};

// Codec<T>: the value type of members of type T, defined in record_read.h;
// a type of its own specialises it after including record_read.h.
template <class T>
struct Codec;

// The two core entry points, defined in record_read.h:
//   read_document  one whole document (bytes or text): exactly one value with
//                  only blanks around it; on failure `error` holds
//                  "{message} at line {} column {}".
//   read_tree      an argument or owned value; failures carry no position.
template <class T>
bool read_document(std::string_view input, T& out, std::string& error);
template <class T>
bool read_tree(const nlohmann::json& value, T& out, std::string& error);

}  // namespace kx::json

// Readers of a service's top-level records are compiled once, in the module
// that declares them: the header says KX_JSON_EXTERN_READERS(Type) after the
// declarations and one .cpp, which includes record_read.h, says
// KX_JSON_READERS(Type). Both at global scope.
#define KX_JSON_EXTERN_READERS(...)                                                                        \
  extern template bool kx::json::read_document<__VA_ARGS__>(std::string_view, __VA_ARGS__&, std::string&); \
  extern template bool kx::json::read_tree<__VA_ARGS__>(const nlohmann::json&, __VA_ARGS__&, std::string&)
#define KX_JSON_READERS(...)                                                                        \
  template bool kx::json::read_document<__VA_ARGS__>(std::string_view, __VA_ARGS__&, std::string&); \
  template bool kx::json::read_tree<__VA_ARGS__>(const nlohmann::json&, __VA_ARGS__&, std::string&)
