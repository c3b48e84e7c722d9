// domain/returns/return_replies.h
//
// The `resolution` member that every return case object and every return
// item object of the `list_returns` reply carries. The rest of those objects
// is written by the returns register.
#pragma once

#include <string_view>

#include "support/json/command_lists.h"
#include "support/json/reply_writer.h"

namespace kx::returns {

// "PENDING", "REFUND", "PARTIAL_REFUND", "REPLACEMENT", "REPAIR", "STORE_CREDIT".
std::string_view return_resolution_text(ReturnResolution resolution);

// "resolution":"<text>" in the object being written.
void json_entry_return_resolution(ReturnResolution resolution, json::ReplyWriter& out);

}  // namespace kx::returns
