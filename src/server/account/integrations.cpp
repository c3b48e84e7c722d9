#include "server/account/integrations.h"

#include "db/database.h"
#include "db/settings.h"
#include "domain/integration_state/integration_accounts.h"
#include "domain/maintenance/purge.h"
#include "server/account/account_purges.h"
#include "server/account/token_bundle.h"
#include "server/account/token_lookup.h"
#include "support/integration_http.h"
#include "support/log.h"
#include "support/text_limits.h"
#include "support/unicode.h"
#include "support/whatwg_url.h"

namespace kx {

using integration_state::integration_display_name_candidates;
using integration_state::integration_list;
using integration_state::integration_set_display_name;

namespace {

AccountReply list_integrations(Database& database) {
  auto owner = TRY(account_current_user_id(database));
  auto locked = database.lock();
  if (locked.poisoned()) return step_fail(std::string("query integrations: poisoned lock"));
  auto listed = integration_list(locked.connection, owner);
  if (!listed)
    return step_fail((listed.error().prepared ? "query integrations: " : "prepare integrations: ") +
                     listed.error().error.message);
  auto nullable = [](const std::optional<std::string>& text) {
    return text ? nlohmann::json(*text) : nlohmann::json();
  };
  nlohmann::json rows = nlohmann::json::array();
  for (const auto& row : *listed)
    rows.push_back({{"id", row.integration_id},
                    {"platform", row.platform},
                    {"accountKey", row.login},
                    {"accountName", row.display_name},
                    {"status", nullable(row.status)},
                    {"errorAction", nullable(row.error_action)},
                    {"errorMessage", nullable(row.error_message)},
                    {"collectOrders", row.collect_orders}});
  return rows;
}

bool is_loopback_host(const ParsedUrl& url) {
  std::string host = url.hostname();
  return host == "127.0.0.1" || host == "localhost" || host == "[::1]";
}

// Only an https address, or http to this machine, goes to the browser.
StepResult<std::string> checked_start_url(std::string address) {
  auto parsed = parse_url(address);
  if (parsed && (parsed->scheme() == "https" || (parsed->scheme() == "http" && is_loopback_host(*parsed))))
    return address;
  return step_fail(account_failure(std::string(kServerGeneric)));
}

bool header_value_usable(std::string_view value) {
  if (value.empty()) return false;
  for (unsigned char c : value)
    if (!(c == '\t' || (c >= 0x20 && c <= 0x7E))) return false;
  return true;
}

}  // namespace

void account_refresh_display_names(const IntegrationsContext& context) {
  Database& database = context.server.database;
  auto owner = account_current_user_id(database);
  if (!owner) return;
  std::vector<std::pair<std::string, std::string>> candidates;
  {
    auto locked = database.lock();
    if (locked.poisoned()) return;
    // Names are only asked for; unreadable rows keep the names they have.
    auto found = integration_display_name_candidates(locked.connection, *owner);
    if (!found) return;
    candidates = std::move(*found);
  }
  if (candidates.empty() || !context.platforms.account_display_name) return;
  auto client = account_http_client();
  if (!client) return;
  for (const auto& [platform, login] : candidates) {
    auto token = account_integration_token(context.server, context.clock, platform, login);
    if (!token) continue;
    auto name = context.platforms.account_display_name(*client, context.settings, platform, login, *token);
    if (!name) continue;
    std::string trimmed(utf8_trim(*name));
    if (trimmed.empty()) continue;
    // A name over the register's bound is not stored: the login stays shown.
    if (text_over(trimmed, kNameTextBytes)) {
      app_log(
          "WARN", "account.display_names",
          "nazwa konta pominieta platform=" + platform + ": dluzsza niz " + std::to_string(kNameTextBytes) + " bajtow");
      continue;
    }
    auto locked = database.lock();
    if (locked.poisoned()) continue;
    // The login stays the shown name and the next listing asks again, so a
    // failed write is logged only.
    if (auto named = integration_set_display_name(locked.connection, *owner, platform, login, trimmed); !named)
      app_log("WARN", "account.display_names",
              "zapis nazwy konta nieudany platform=" + platform + ": " + named.error().message);
  }
}

AccountReply get_integrations(const IntegrationsContext& context) {
  // A failed refresh still lists the accounts already known: the reply is
  // the local mirror, and the failure was the server's (logged where made,
  // and kept for the token lookups as the last fetch failure).
  if (auto hydrated = account_ensure_tokens_hydrated(context.server, context.clock); !hydrated)
    app_log("INFO", "account.integrations", "lista bez odswiezenia: " + hydrated.error().text);
  account_refresh_display_names(context);
  return list_integrations(context.server.database);
}

AccountReply refresh_integrations(const IntegrationsContext& context) {
  TRY(account_hydrate_integration_tokens(context.server, context.clock));
  integration_hydration_gate_touch(context.clock);
  account_refresh_display_names(context);
  return list_integrations(context.server.database);
}

AccountReply disconnect_integration(const IntegrationsContext& context, std::string_view integration_id,
                                    bool purge_orders, bool purge_stock) {
  Database& database = context.server.database;
  auto owner = TRY(account_current_user_id(database));
  auto account = integration_platform_login(database, owner, integration_id);
  // A disconnect that purges is a purge: refused before the server is asked
  // while a synchronisation of the owner runs, and one started meanwhile
  // waits for it.
  const bool purges = account && (purge_orders || purge_stock);
  auto purging = purges ? database.work_gate().try_enter_purge(owner) : std::nullopt;
  if (purges && !purging) return step_fail(std::string(kSyncInProgressCode));
  auto client = TRY(account_http_client());
  TRY(account_authed_request(client, context.server, "DELETE",
                             "/api/integrations/" + percent_encode_url_component(integration_id), std::nullopt));
  if (account && (purge_orders || purge_stock)) {
    auto locked = database.lock();
    if (!locked.poisoned()) {
      // The server has disconnected the account: that stands whatever the
      // local purge does. A purge that fails made (logged and reported) its
      // AppError; the orders, offers and returns of an account the server no
      // longer lists are purged again by the hydrate below.
      if (purge_orders)
        if (auto purged = account_purge_marketplace_data(locked.connection, owner, account->first, account->second);
            !purged)
          app_log("WARN", "account.disconnect", "konto odlaczone, dane zamowien zostaly: " + purged.error().detail);
      if (purge_stock)
        if (auto purged = purge_account_stock_links(locked.connection, owner, account->first, account->second); !purged)
          app_log("WARN", "account.disconnect",
                  "konto odlaczone, powiazania magazynu zostaly: " + purged.error().detail);
    } else {
      app_log("WARN", "account.disconnect", "konto odlaczone, dane lokalne zostaly: blokada bazy uszkodzona");
    }
  }
  // The list follows the disconnect at the next hydrate if this one fails;
  // the disconnect itself has succeeded.
  if (auto hydrated = account_hydrate_integration_tokens(context.server, context.clock); !hydrated)
    app_log("INFO", "account.disconnect", "odswiezenie listy po odlaczeniu nieudane: " + hydrated.error().text);
  integration_hydration_gate_touch(context.clock);
  return nullptr;
}

AccountReply sync_account_tokens(const IntegrationsContext& context) {
  TRY(account_ensure_tokens_hydrated(context.server, context.clock));
  return nullptr;
}

StepResult<std::string> account_integration_start_url(const AccountServer& server, std::string_view path) {
  auto client = HttpClient::create(HttpClientOptions{.timeout = kAccountRequestTimeout, .follow_redirects = false});
  if (!client) return step_fail("http: " + client.error().display());
  std::string token = account_read_secret_setting(server.database, kAccessTokenKey).value_or("");
  for (int attempt = 1; attempt <= 2; ++attempt) {
    HttpRequest request;
    request.url = account_server_url(server.base_url, path);
    request.headers.push_back({"Authorization", "Bearer " + token});
    auto response = client->send(request);
    if (!response) return step_fail(account_failure(std::string(kServerUnavailable)));
    if (response->status == 401 && attempt == 1) {
      token = TRY(account_refresh_session(*client, server));
      continue;
    }
    auto location = response->header("location");
    if (response->status >= 300 && response->status <= 399 && location && header_value_usable(*location))
      return checked_start_url(std::string(*location));
    auto body = nlohmann::json::parse(response->body, nullptr, false);
    if (body.is_discarded()) body = nlohmann::json::object();
    if (response->status >= 200 && response->status <= 299 && body.is_object() && body.contains("url") &&
        body["url"].is_string() && !body["url"].get<std::string>().empty())
      return checked_start_url(body["url"].get<std::string>());
    return step_fail(account_server_failure(body, response->status));
  }
  return step_fail(account_failure(std::string(kServerUnauthorized)));
}

}  // namespace kx
