// integrations/allegro/commands.h
//
// The Allegro commands of the interface: `sync_allegro_orders`,
// `get_allegro_accounts` and `start_allegro_auth`, each a task. Tokens and
// the sign-in address come from the account server; the bodies themselves
// live in sync.h and below.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "support/app_error.h"

namespace kx {
class Database;
class Router;

// {"accounts": [...]} of the signed-in owner's Allegro rows.
[[nodiscard]] Result<nlohmann::ordered_json> allegro_accounts_list(Database& database);

// "/api/integrations/allegro/start?lang=en" for exactly "en", else "pl".
std::string allegro_start_path(const std::optional<std::string>& lang);

void register_allegro_commands(Router& router);

}  // namespace kx
