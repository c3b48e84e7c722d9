// support/json/values.h
//
// Small operations on generic JSON values (nlohmann::json) that several
// subsystems need and that nlohmann does not do the way the records mean:
//
//  - Equality that tells kinds apart. nlohmann's operator== finds 5 equal to
//    5.0; a document read back, or an edited offer compared with its source,
//    must not: an integer and a floating number are different values even
//    when they are numerically equal. Every comparison of documents goes
//    through `same_json_value`.
//  - Building nested request objects member by member, and finding one.
#pragma once

#include <span>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace kx::json {

// True when both are the same JSON value:
//  (a) null, booleans and texts equal as such;
//  (b) integers (signed or unsigned storage alike) equal by value;
//  (c) floating numbers equal by value (so 0.0 equals -0.0);
//  (d) an integer never equals a floating number: 5 differs from 5.0;
//  (e) arrays equal element by element, objects member by member (same keys).
// Works at any depth, without recursion.
bool same_json_value(const nlohmann::json& left, const nlohmann::json& right);

// The value stored under `key` of `object` (a JSON object, or null, which
// becomes an empty object), or a new empty object stored there first.
// Precondition: `object` is an object or null.
nlohmann::json& json_object_entry_or_insert_object(nlohmann::json& object, std::string_view key);

// The member `key` of `value` when it is an object that has one; null
// otherwise (a value of any other kind has no members).
const nlohmann::json* json_object_member(const nlohmann::json& value, std::string_view key);

// Removes every member of an object whose key is not listed; any other
// value is left as it is.
void json_object_retain_keys(nlohmann::json& value, std::span<const std::string_view> keys);

}  // namespace kx::json
