// integrations/allegro/commands.cpp
//
// See commands.h. Without a database (never once the window shows) every
// command answers as without a session, the answer the interface has always
// had here: database_of with kind ServerNoSession.

#include "integrations/allegro/commands.h"

#include <utility>

#include "db/database.h"
#include "domain/integration_state/allegro_accounts.h"
#include "integrations/allegro/pickup_commands.h"
#include "integrations/allegro/shipping_commands.h"
#include "integrations/allegro/sync.h"
#include "lib/app_context.h"
#include "lib/command_frame.h"
#include "lib/router.h"
#include "platform/desktop_opener.h"
#include "server/account/integrations.h"
#include "server/account/token_lookup.h"
#include "support/integration_http.h"
#include "support/json/reply_writer.h"
#include "support/log.h"

namespace kx {
namespace {

// Connects the interface's Allegro commands to the account server, the local database and the
// order sync. Each handler written out here takes its arguments, then the database, and replies
// with this error key when there is no database, before anything is sent. It then pairs the server
// address from the settings with that database and hands the work to the account, sync or browser
// call. Success is written as JSON and failure as an error reply. Registration also pulls in the
// shipping and pickup commands, so one call covers the three groups.
constexpr AppErrorKey kNoDatabase = AppErrorKey::ServerNoSession;

}  // namespace

Result<std::vector<AllegroAccountRow>> allegro_accounts_list(AppContext& context) {
  // The owner is supplied by the command frame and not by the caller, so the rows read are those
  // of the owner the frame resolved.
  return with_owner_connection(context, "allegro.accounts.database_lock",
                               [](sqlite3* connection, const std::string& owner) {
                                 return integration_state::allegro_accounts_load(connection, owner);
                               });
}

void write_allegro_accounts_json(const std::vector<AllegroAccountRow>& accounts, json::ReplyWriter& out) {
  out.begin_object();
  out.key("accounts");
  out.begin_array();
  for (const auto& account : accounts) {
    out.begin_object();
    json::json_map_entry_str(out, "integrationId", account.integration_id);
    // Both id keys are filled from the same field, so they are equal in every entry.
    json::json_map_entry_str(out, "allegroId", account.integration_id);
    json::json_map_entry_str(out, "login", account.login);
    json::json_map_entry_opt_str(out, "firstName", account.first_name);
    json::json_map_entry_opt_str(out, "lastName", account.last_name);
    json::json_map_entry_opt_str(out, "email", account.email);
    json::json_map_entry_str(out, "accountName", account.account_name);
    out.end_object();
  }
  out.end_array();
  out.end_object();
}

std::string allegro_start_path(const std::optional<std::string>& lang) {
  // The comparison is exact, so "EN", "en-US" and an absent language all give "pl". The caller's
  // text never enters the path itself, which is why no encoding is needed here.
  return std::string("/api/integrations/allegro/start?lang=") + (lang && *lang == "en" ? "en" : "pl");
}

// The handlers written here capture nothing: whatever they need comes from the AppContext passed
// at call time, so registering them touches neither the database nor the network.
void register_allegro_commands(Router& router) {
  router.task("sync_allegro_orders", [](AppContext& context, const CommandArgs& args) -> CommandReply {
    auto account = ARG(args.optional_text("account"));
    Database* database = OK_OR_REPLY(database_of(context, "allegro.orders.sync.database", kNoDatabase));
    Clock& clock = context.clock();
    AccountServer server{context.settings.account_server_url, *database};
    allegro::AllegroSyncServices services;
    services.endpoints = {context.settings.allegro_api_url, context.settings.allegro_site_url,
                          integration_client_identification(context.settings)};
    services.clock = &clock;
    // This callback and the next hold references to `server` and `clock`, which are locals of the
    // handler. They are valid only while the handler runs, so the sync must finish with `services`
    // before it returns.
    services.hydrate_tokens = [&] { return account_ensure_tokens_hydrated(server, clock); };
    // The token is asked for by login at the moment of use, so each login gets its own.
    services.token_source = [&](std::string_view login) {
      return account_integration_token(server, clock, "allegro", login);
    };
    return write_reply(allegro::allegro_sync_orders(*database, services, std::move(account)),
                       allegro::write_allegro_sync_result_json);
  });

  router.task("get_allegro_accounts", [](AppContext& context, const CommandArgs&) -> CommandReply {
    Database* database = OK_OR_REPLY(database_of(context, "allegro.accounts.database", kNoDatabase));
    AccountServer server{context.settings.account_server_url, *database};
    // A failed refresh still lists the accounts already known, with the
    // tokens stored before: the list is the reply, the failure only logged.
    if (auto hydrated = account_ensure_tokens_hydrated(server, context.clock()); !hydrated) {
      app_log("WARN", "allegro.accounts", "hydrate_failed detail=" + hydrated.error().text);
    }
    // Read after the refresh attempt, so that whatever the refresh stored is already there when
    // the rows are loaded.
    return write_reply(allegro_accounts_list(context), write_allegro_accounts_json);
  });

  router.task("start_allegro_auth", [](AppContext& context, const CommandArgs& args) -> CommandReply {
    auto lang = ARG(args.optional_text("lang"));
    Database* database = OK_OR_REPLY(database_of(context, "allegro.auth.database", kNoDatabase));
    AccountServer server{context.settings.account_server_url, *database};
    auto url = account_integration_start_url(server, allegro_start_path(lang));
    // Without an address there is nothing to open, so the failure is answered before the browser
    // is touched.
    if (!url) return CommandReply::from_error(app_error_from_step(std::move(url).error()));
    if (auto opened = desktop_open(*url); !opened) {
      return CommandReply::from_error(app_error_from_message("Nie udało się otworzyć przeglądarki: " + opened.error()));
    }
    // The reply text is already JSON, hence the quotes inside the string. It says that the browser
    // took the address, not that the sign-in was completed.
    return CommandReply::success("\"opened\"");
  });

  register_allegro_shipping_commands(router);
  register_allegro_pickup_commands(router);
}

}  // namespace kx
