// integrations/offer_transfer/json_pointer.h
//
// Reading and writing offer documents by JSON pointer ("/sellingMode/price/
// amount"), the way the transfer addresses the members of the three
// platforms' documents. Reading is RFC 6901 (an array index is "0" or digits
// without a leading zero); writing is lenient and builds what is missing, as
// described at `json_pointer_set`.
#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

namespace kx::offer_transfer {

// The value at `pointer`, or nullptr when any step is missing. The empty
// pointer is the document itself.
const nlohmann::json* json_pointer_find(const nlohmann::json& document, std::string_view pointer);

// Sets `value` at `pointer` in place; reports nothing.
//  1. Leading "/" are dropped, the rest split at "/", and in each segment
//     "~1" becomes "/", then "~0" becomes "~".
//  2. A segment is an index when it is digits with an optional leading "+"
//     and fits a size; "+", "-" and "" are not.
//  3. Every segment but the last steps into the node: an object's member
//     (a missing one made an empty array when the next segment is an index,
//     else an empty object); an array's element at an index (empty
//     containers appended until it exists; a segment that is no index ends
//     the walk with nothing set); any other value is first replaced by an
//     empty array (index) or object.
//  4. The last segment sets an object's member, or an array's element at an
//     index below its length, else appends to the array; nothing is set on
//     any other node, nor on an array with a segment that is no index.
void json_pointer_set(nlohmann::json& document, std::string_view pointer, nlohmann::json value);

}  // namespace kx::offer_transfer
