// integrations/erli/commands.h
//
// The Erli commands of the interface, each a task: `sync_erli_orders`
// {account} (sync.h). The API key of an account comes from the account
// server (the key connected with `set_erli_token`,
// server/account/integration_connect.h); the database lock is held for one
// local step at a time, never across a request.
#pragma once

#include "integrations/erli/client.h"

namespace kx {
class Router;
struct AppContext;
struct AccountServer;

namespace erli {

// The services of an Erli command: the base from the settings, the keys and
// the reports of refused keys through the account server, the context's
// clock. `server` and `context` must outlive them.
ErliServices erli_command_services(AppContext& context, const AccountServer& server);

}  // namespace erli

void register_erli_commands(Router& router);

}  // namespace kx
