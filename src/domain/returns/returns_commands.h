// domain/returns/returns_commands.h
//
// The return register's interface commands: `list_returns`, `save_return`,
// `transition_return` and `delete_return`, each a quick command on the
// event-loop thread holding the database lock for its one step.
#pragma once

#include <string>

#include "domain/returns/return_arguments.h"
#include "domain/returns/return_save.h"

namespace kx {
class Router;
}

namespace kx::returns {

void register_returns_commands(Router& router);

// The case record `save_return` hands to the save rules: source platform
// "manual", status REQUESTED; refund status PENDING for a refund resolution,
// else NOT_REQUIRED; customer name trimmed; reason code and currency trimmed
// and ASCII upper-cased; the optional texts trimmed, blank ones absent; the
// amount rounded to whole minor units; for a refund resolution the given
// due date, else (when absent) the request date + 14 days when that reads as
// "%Y-%m-%d"; no due date for any other resolution; the request date and the
// items unchanged.
ReturnModel save_return_model(std::string owner, const SaveReturnInput& input);

}  // namespace kx::returns
