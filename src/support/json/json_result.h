// support/json/json_result.h
//
// What a record read gives: the record, or the read's one message worded for
// the interface ("missing field `x`", "invalid type: null, expected a string"
// and, from bytes and texts, " at line {} column {}"). The message is shown
// or put into a reply as it is; no caller decides anything from its words.
// Kept apart from json.h so that headers naming a reader's type (the
// router's record arguments) do not pull in the record templates.
#pragma once

#include <expected>
#include <string>

namespace kx::json {

template <class T>
using JsonResult = std::expected<T, std::string>;

}  // namespace kx::json
