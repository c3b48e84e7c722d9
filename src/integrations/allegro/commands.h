// integrations/allegro/commands.h
//
// The Allegro commands of the interface: `sync_allegro_orders`,
// `get_allegro_accounts` and `start_allegro_auth`, each a task. Tokens and
// the sign-in address come from the account server; the bodies themselves
// live in sync.h and below. Each body is written in the command frame
// (lib/command_frame.h); the account list holds the database lock only to
// read the rows, never across a request.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "db/readers.h"
#include "support/app_error.h"

namespace kx {
struct AppContext;
class Router;
namespace json {
class ReplyWriter;
}

// The signed-in owner's Allegro accounts (integration_state's
// allegro_accounts_load under the owner and the lock of the command frame).
[[nodiscard]] Result<std::vector<AllegroAccountRow>> allegro_accounts_list(AppContext& context);

// {"accounts":[{"integrationId","allegroId","login","firstName","lastName",
// "email","accountName"},...]}, absent names and e-mail as null.
void write_allegro_accounts_json(const std::vector<AllegroAccountRow>& accounts, json::ReplyWriter& out);

// "/api/integrations/allegro/start?lang=en" for exactly "en", else "pl".
std::string allegro_start_path(const std::optional<std::string>& lang);

void register_allegro_commands(Router& router);

}  // namespace kx
