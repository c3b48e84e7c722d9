// domain/returns/returns_commands.h
//
// The return register's interface commands: `list_returns`, `save_return`,
// `transition_return` and `delete_return`, each a quick command on the
// event-loop thread holding the database lock for its one step.
#pragma once

namespace kx {
class Router;
}

namespace kx::returns {

void register_returns_commands(Router& router);

}  // namespace kx::returns
