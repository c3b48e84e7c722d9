// integrations/allegro/commands.cpp

#include "integrations/allegro/commands.h"

#include "db/database.h"
#include "db/readers.h"
#include "db/settings.h"
#include "db/statement.h"
#include "integrations/allegro/sync.h"
#include "lib/app_context.h"
#include "lib/router.h"
#include "platform/desktop_opener.h"
#include "server/account/integrations.h"
#include "server/account/token_lookup.h"
#include "support/integration_http.h"

namespace kx {
namespace {

CommandReply json_body(const nlohmann::ordered_json& value) { return CommandReply::success(value.dump()); }

}  // namespace

Result<nlohmann::ordered_json> allegro_accounts_list(Database& database) {
  auto owner = account_current_user_id(database);
  if (!owner) return fail(app_error_from_step(std::move(owner).error()));
  auto locked = database.lock();
  if (locked.poisoned()) return fail(app_error_from_poisoned_lock("allegro.accounts.database_lock", std::move(locked.guard)));
  auto statement = Statement::prepare(locked.connection,
                                      "SELECT integration_id, login, first_name, last_name, email, "
                                      "COALESCE(NULLIF(display_name, ''), login) FROM integrations "
                                      "WHERE owner = ?1 AND platform = 'allegro'");
  if (!statement) return fail(app_error_new(AppErrorKey::Database, "allegro.accounts.prepare", statement.error().message));
  if (auto bound = statement->bind_all(*owner); !bound) {
    return fail(app_error_new(AppErrorKey::Database, "allegro.accounts.query", bound.error().message));
  }
  auto rows = db_read_allegro_accounts_json(*statement);
  if (!rows) return fail(app_error_new(AppErrorKey::Database, "allegro.accounts.read_row", rows.error().message));
  nlohmann::ordered_json reply = nlohmann::ordered_json::object();
  reply["accounts"] = nlohmann::ordered_json::array();
  for (auto& row : *rows) reply["accounts"].push_back(std::move(row));
  return reply;
}

std::string allegro_start_path(const std::optional<std::string>& lang) {
  return std::string("/api/integrations/allegro/start?lang=") + (lang && *lang == "en" ? "en" : "pl");
}

void register_allegro_commands(Router& router) {
  router.task("sync_allegro_orders", [](AppContext& context, const CommandArgs& args) -> CommandReply {
    auto account = ARG(args.optional_text("account"));
    if (!context.database) return CommandReply::failure("i18n:err_server_no_session");
    Database& database = *context.database;
    Clock& clock = context.clock();
    AccountServer server{context.settings.account_server_url, database};
    allegro::AllegroSyncServices services;
    services.endpoints = {context.settings.allegro_api_url, context.settings.allegro_site_url,
                          integration_client_identification(context.settings)};
    services.clock = &clock;
    services.hydrate_tokens = [&] { return account_ensure_tokens_hydrated(server, clock); };
    services.token_source = [&](std::string_view login) {
      return account_integration_token(server, clock, "allegro", login);
    };
    auto result = OK_OR_REPLY(allegro::allegro_sync_orders(database, services, std::move(account)));
    return json_body(result.to_json());
  });

  router.task("get_allegro_accounts", [](AppContext& context, const CommandArgs&) -> CommandReply {
    if (!context.database) return CommandReply::failure("i18n:err_server_no_session");
    AccountServer server{context.settings.account_server_url, *context.database};
    // A failed refresh still lists the accounts already known.
    (void)account_ensure_tokens_hydrated(server, context.clock());
    auto reply = OK_OR_REPLY(allegro_accounts_list(*context.database));
    return json_body(reply);
  });

  router.task("start_allegro_auth", [](AppContext& context, const CommandArgs& args) -> CommandReply {
    auto lang = ARG(args.optional_text("lang"));
    if (!context.database) return CommandReply::failure("i18n:err_server_no_session");
    AccountServer server{context.settings.account_server_url, *context.database};
    auto url = account_integration_start_url(server, allegro_start_path(lang));
    if (!url) return CommandReply::from_error(app_error_from_ui_code(url.error()));
    if (auto opened = desktop_open(*url); !opened) {
      return CommandReply::from_error(app_error_from_ui_code("Nie udało się otworzyć przeglądarki: " + opened.error()));
    }
    return CommandReply::success("\"opened\"");
  });
}

}  // namespace kx
