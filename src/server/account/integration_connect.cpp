#include "server/account/integration_connect.h"

#include "db/database.h"
#include "lib/app_context.h"
#include "lib/command_frame.h"
#include "lib/router.h"
#include "platform/desktop_opener.h"
#include "server/account/integrations.h"
#include "server/account/token_bundle.h"
#include "server/account/token_lookup.h"
#include "support/integration_http.h"
#include "support/json/json.h"
#include "support/json/reply_writer.h"
#include "support/log.h"
#include "support/step_error.h"
#include "support/text_limits.h"
#include "support/unicode.h"

namespace kx {

std::string inpost_merchant_start_path(const std::optional<std::string>& lang) {
  return std::string("/api/integrations/inpost-merchant/start?lang=") + (lang && *lang == "en" ? "en" : "pl");
}

Status start_inpost_merchant_auth(const AccountServer& server, const std::optional<std::string>& lang) {
  auto url = account_integration_start_url(server, inpost_merchant_start_path(lang));
  if (!url) return fail(app_error_from_step(url.error()));
  if (auto opened = desktop_open(*url); !opened) {
    return fail(app_error_from_message("Nie udało się otworzyć przeglądarki: " + opened.error()));
  }
  return {};
}

namespace {

// A connect the account server refused for the key itself (the platform
// refused it, or it is not a key): the seller is told to check the key, not
// to try again. Its message (the detail) stays in the log.
AppError connect_failure(StepError error, std::string_view refused_notice) {
  const int status = error.status;
  AppError failure = app_error_from_step(std::move(error));
  if (status == 400 || status == 403 || status == 422) failure.notice = std::string(refused_notice);
  return failure;
}

AppError blank_key(std::string_view message, std::string_view notice) {
  AppError failure = app_error_from_message(message);
  failure.notice = std::string(notice);
  return failure;
}

}  // namespace

Result<bool> connect_erli_token(const AccountServer& server, Clock& clock, std::string_view token,
                                const std::optional<std::string>& account_name) {
  std::string_view key = utf8_trim(token);
  if (key.empty()) return fail(blank_key("Podaj klucz API Erli.", kErliKeyMissingNotice));
  // The name comes back as the account's stored name: over the register's
  // bound it is refused before the server is asked.
  if (text_over(account_name, kNameTextBytes))
    return fail(
        app_error_from_message("Nazwa konta Erli może mieć najwyżej " + std::to_string(kNameTextBytes) + " bajtów."));
  nlohmann::json body = {{"apiKey", std::string(key)}};
  if (account_name) {
    std::string_view name = utf8_trim(*account_name);
    if (!name.empty()) body["accountName"] = std::string(name);
  }
  auto client = account_http_client();
  if (!client) return fail(app_error_from_step(client.error()));
  // The reply's content is not used: the key comes back in the token bundle.
  if (auto sent = account_authed_request(*client, server, "POST", "/api/integrations/erli/connect", body); !sent) {
    return fail(connect_failure(std::move(sent).error(), kErliKeyRefusedNotice));
  }
  // A bundle fetched before the connect cannot hold the new account, so
  // the hydrate runs at once, past the 8-second gate.
  if (auto hydrated = account_hydrate_integration_tokens(server, clock); !hydrated) {
    return fail(app_error_from_step(hydrated.error()));
  }
  integration_hydration_gate_touch(clock);
  return !account_platform_logins(server.database, "erli").empty();
}

Result<ShipxConnectResult> connect_shipx_token(const AccountServer& server, Clock& clock,
                                               const AccountPlatforms& platforms, std::string_view shipx_api_base,
                                               std::string_view token) {
  std::string_view key = utf8_trim(token);
  if (key.empty()) return fail(blank_key("Podaj token InPost ShipX.", kShipxTokenMissingNotice));
  ShipxConnectResult result;
  // The lookup only names the account: a refused token or an unreachable
  // ShipX still connects, under the fixed name.
  if (platforms.shipx_organisation_name)
    if (auto shipx_client = integration_http_client())
      result.org_name = platforms.shipx_organisation_name(*shipx_client, shipx_api_base, key);
  // A name over the register's bound names nothing, as a failed lookup.
  if (result.org_name && text_over(utf8_trim(*result.org_name), kNameTextBytes)) {
    app_log("WARN", "integration.shipx.connect",
            "nazwa organizacji pominieta: dluzsza niz " + std::to_string(kNameTextBytes) + " bajtow");
    result.org_name.reset();
  }
  std::string account_name = result.org_name ? std::string(utf8_trim(*result.org_name)) : "InPost ShipX";
  auto client = account_http_client();
  if (!client) return fail(app_error_from_step(client.error()));
  nlohmann::json body = {{"apiKey", std::string(key)}, {"accountName", account_name}};
  if (auto sent = account_authed_request(*client, server, "POST", "/api/integrations/inpost/connect", body); !sent) {
    return fail(connect_failure(std::move(sent).error(), kShipxTokenRefusedNotice));
  }
  // A bundle fetched before the connect cannot hold the new account, so
  // the hydrate runs at once, past the 8-second gate.
  if (auto hydrated = account_hydrate_integration_tokens(server, clock); !hydrated) {
    return fail(app_error_from_step(hydrated.error()));
  }
  integration_hydration_gate_touch(clock);
  result.connected = !account_platform_logins(server.database, "inpost").empty();
  return result;
}

namespace {

// The account server of a command; without a database (set-up not run) the
// command fails as for a missing session.
Result<AccountServer> server_of(AppContext& context, std::string_view event) {
  Database* database = TRY(database_of(context, event, AppErrorKey::ServerNoSession));
  return AccountServer{context.settings.account_server_url, *database};
}

}  // namespace

void register_integration_connect_commands(Router& router, AccountPlatforms platforms) {
  router.task("start_inpost_merchant_auth", [](AppContext& context, const CommandArgs& args) -> CommandReply {
    auto lang = ARG(args.optional_text("lang"));
    AccountServer server = OK_OR_REPLY(server_of(context, "integration.inpost_merchant.database"));
    OK_OR_REPLY(start_inpost_merchant_auth(server, lang));
    return CommandReply::success("\"opened\"");
  });
  router.task("set_erli_token", [](AppContext& context, const CommandArgs& args) -> CommandReply {
    auto token = ARG(args.text("token"));
    auto account_name = ARG(args.optional_text("accountName"));
    AccountServer server = OK_OR_REPLY(server_of(context, "integration.erli.database"));
    return write_reply(connect_erli_token(server, context.clock(), token, account_name),
                       [](bool connected, json::ReplyWriter& out) {
                         out.begin_object();
                         json::json_entry_bool(out, "connected", connected);
                         out.end_object();
                       });
  });
  router.task("set_inpost_token",
              [platforms = std::move(platforms)](AppContext& context, const CommandArgs& args) -> CommandReply {
                auto token = ARG(args.text("token"));
                AccountServer server = OK_OR_REPLY(server_of(context, "integration.shipx.database"));
                return write_reply(
                    connect_shipx_token(server, context.clock(), platforms, context.settings.shipx_api_url, token),
                    [](const ShipxConnectResult& connected, json::ReplyWriter& out) {
                      out.begin_object();
                      json::json_entry_bool(out, "connected", connected.connected);
                      out.key("orgId");
                      out.null();
                      json::json_map_entry_opt_str(out, "orgName", connected.org_name);
                      out.end_object();
                    });
              });
}

}  // namespace kx
