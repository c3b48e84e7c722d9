// support/json/values.cpp
#include "support/json/values.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <utility>
#include <vector>

namespace kx::json {
namespace {

using Json = nlohmann::json;

bool is_integer(const Json& value) { return value.is_number_integer(); }  // signed or unsigned storage

// Compares in the storage type the two share, else goes through the sign test. Signed 5 and
// unsigned 5 are equal; signed -1 against unsigned 18446744073709551615 is not, though the cast
// alone would make them so.
bool same_integer(const Json& left, const Json& right) {
  bool left_unsigned = left.is_number_unsigned();
  bool right_unsigned = right.is_number_unsigned();
  if (left_unsigned == right_unsigned) {
    return left_unsigned ? left.get<std::uint64_t>() == right.get<std::uint64_t>()
                         : left.get<std::int64_t>() == right.get<std::int64_t>();
  }
  // One unsigned, one signed storage: equal only for the same non-negative value.
  const Json& signed_one = left_unsigned ? right : left;
  const Json& unsigned_one = left_unsigned ? left : right;
  auto number = signed_one.get<std::int64_t>();
  return number >= 0 && static_cast<std::uint64_t>(number) == unsigned_one.get<std::uint64_t>();
}

}  // namespace

bool same_json_value(const Json& left, const Json& right) {
  // Pairs still to be compared, kept on the heap so that deep nesting cannot exhaust the call
  // stack. The pointers lead into the two inputs, which must not change during the call.
  std::vector<std::pair<const Json*, const Json*>> pending{{&left, &right}};
  while (!pending.empty()) {
    // Copies the pair out: a reference into the vector would dangle after pop_back.
    auto [a, b] = pending.back();
    pending.pop_back();
    // Has to come before the type test, since signed and unsigned storage are different types to
    // nlohmann. 5 against 5.0 ends here, with one side not an integer.
    if (is_integer(*a) || is_integer(*b)) {
      if (!is_integer(*a) || !is_integer(*b) || !same_integer(*a, *b)) return false;
      continue;
    }
    if (a->type() != b->type()) return false;
    switch (a->type()) {
      case Json::value_t::object: {
        const auto& x = a->get_ref<const Json::object_t&>();
        const auto& y = b->get_ref<const Json::object_t&>();
        // With equal sizes the loop below can test one iterator for the end without the other
        // running past its own.
        if (x.size() != y.size()) return false;
        // Both maps are ordered by key: walk them side by side.
        for (auto i = x.begin(), j = y.begin(); i != x.end(); ++i, ++j) {
          if (i->first != j->first) return false;
          pending.emplace_back(&i->second, &j->second);
        }
        break;
      }
      case Json::value_t::array: {
        const auto& x = a->get_ref<const Json::array_t&>();
        const auto& y = b->get_ref<const Json::array_t&>();
        if (x.size() != y.size()) return false;
        for (std::size_t i = 0; i < x.size(); ++i) pending.emplace_back(&x[i], &y[i]);
        break;
      }
      case Json::value_t::number_float:
        // A NaN differs from itself, so a value that holds one is not the same even as its own
        // copy.
        if (a->get<double>() != b->get<double>()) return false;
        break;
      case Json::value_t::string:
        if (a->get_ref<const Json::string_t&>() != b->get_ref<const Json::string_t&>()) return false;
        break;
      case Json::value_t::boolean:
        if (a->get<bool>() != b->get<bool>()) return false;
        break;
      case Json::value_t::binary:
        if (a->get_binary() != b->get_binary()) return false;
        break;
      default: break;  // null, discarded
    }
  }
  return true;
}

Json& json_object_entry_or_insert_object(Json& object, std::string_view key) {
  // Any kind other than null or object makes the get_ref below throw.
  if (object.is_null()) object = Json::object();
  auto& members = object.get_ref<Json::object_t&>();
  auto found = members.find(std::string(key));
  // An existing member comes back whatever its kind, so the result may not be an object. The
  // reference survives later insertions, because the members live in a map.
  if (found != members.end()) return found->second;
  return members.emplace(std::string(key), Json::object()).first->second;
}

const nlohmann::json* json_object_member(const nlohmann::json& value, std::string_view key) {
  if (!value.is_object()) return nullptr;
  auto found = value.find(key);
  return found == value.end() ? nullptr : &*found;
}

void json_object_retain_keys(nlohmann::json& value, std::span<const std::string_view> keys) {
  if (!value.is_object()) return;
  for (auto it = value.begin(); it != value.end();) {
    // The erase returns the iterator after the removed member, so the loop advances itself in the
    // other branch alone. An empty key list removes every member.
    if (std::find(keys.begin(), keys.end(), it.key()) == keys.end())
      it = value.erase(it);
    else
      ++it;
  }
}

}  // namespace kx::json
