// domain/returns/return_readers.h
//
// The named reader of a return-label address argument value.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include "domain/returns/return_arguments.h"
#include "support/json/json.h"

namespace kx::returns {

[[nodiscard]] json::JsonResult<ReturnLabelAddress> read_return_label_address_arg(const nlohmann::json& value);

}  // namespace kx::returns
