#include "server/account/integrations.h"

#include "db/database.h"
#include "db/settings.h"
#include "db/statement.h"
#include "domain/maintenance/purge.h"
#include "integrations/allegro/account_display.h"
#include "integrations/inpost_merchant/account_display.h"
#include "integrations/inpost_shipx/account_display.h"
#include "server/account/account_purges.h"
#include "server/account/token_bundle.h"
#include "server/account/token_lookup.h"
#include "support/integration_http.h"
#include "support/unicode.h"
#include "support/whatwg_url.h"

namespace kx {
namespace {

AccountReply list_integrations(Database& database) {
  auto current = account_current_user_id(database);
  if (!current) return std::unexpected(std::move(current).error().text);
  const std::string& owner = *current;
  auto locked = database.lock();
  if (locked.poisoned()) return std::unexpected(std::string("query integrations: poisoned lock"));
  auto statement = Statement::prepare(
      locked.connection,
      "SELECT integration_id, platform, login, COALESCE(NULLIF(display_name, ''), login), status, error_action, "
      "error_message, COALESCE(collect_orders, 1) FROM integrations WHERE owner = ?1 ORDER BY platform, login");
  if (!statement) return std::unexpected("prepare integrations: " + statement.error().message);
  if (auto bound = statement->bind_all(owner); !bound) return std::unexpected("query integrations: " + bound.error().message);
  nlohmann::json rows = nlohmann::json::array();
  while (true) {
    auto has_row = statement->step();
    if (!has_row) return std::unexpected("query integrations: " + has_row.error().message);
    if (!*has_row) break;
    const Row row = statement->row();
    auto id = row_get_string(row, 0);
    auto platform = row_get_string(row, 1);
    auto login = row_get_string(row, 2);
    auto name = row_get_string(row, 3);
    auto status = row_get_opt_string(row, 4);
    auto action = row_get_opt_string(row, 5);
    auto message = row_get_opt_string(row, 6);
    auto collect = row_get_i64(row, 7);
    if (!id || !platform || !login || !name || !status || !action || !message || !collect) continue;
    auto nullable = [](const std::optional<std::string>& text) { return text ? nlohmann::json(*text) : nlohmann::json(); };
    rows.push_back({{"id", *id},
                    {"platform", *platform},
                    {"accountKey", *login},
                    {"accountName", *name},
                    {"status", nullable(*status)},
                    {"errorAction", nullable(*action)},
                    {"errorMessage", nullable(*message)},
                    {"collectOrders", *collect != 0}});
  }
  return rows;
}

bool is_loopback_host(const ParsedUrl& url) {
  std::string host = url.hostname();
  return host == "127.0.0.1" || host == "localhost" || host == "[::1]";
}

// Only an https address, or http to this machine, goes to the browser.
std::expected<std::string, std::string> checked_start_url(std::string address) {
  auto parsed = parse_url(address);
  if (parsed && (parsed->scheme() == "https" || (parsed->scheme() == "http" && is_loopback_host(*parsed))))
    return address;
  return std::unexpected(std::string(kServerGeneric));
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
    auto statement = Statement::prepare(
        locked.connection,
        "SELECT platform, login FROM integrations WHERE owner=?1 AND platform IN ('allegro','inpost','inpost_merchant') "
        "AND (display_name IS NULL OR display_name='' OR (platform IN ('inpost','inpost_merchant') AND display_name=login))");
    if (!statement || !statement->bind_all(*owner)) return;
    while (true) {
      auto has_row = statement->step();
      if (!has_row || !*has_row) break;
      auto platform = row_get_string(statement->row(), 0);
      auto login = row_get_string(statement->row(), 1);
      if (platform && login) candidates.emplace_back(*platform, *login);
    }
  }
  if (candidates.empty()) return;
  auto client = account_http_client();
  if (!client) return;
  for (const auto& [platform, login] : candidates) {
    auto token = account_integration_token(context.server, context.clock, platform, login);
    if (!token) continue;
    std::optional<std::string> name;
    if (platform == "allegro")
      name = allegro::allegro_account_display_name(*client, context.settings.allegro_api_url, *token,
                                                   integration_client_identification(context.settings));
    else if (platform == "inpost_merchant")
      name = inpost_merchant::inpost_merchant_account_display_name(*client, context.settings.inpost_merchant_api_url,
                                                                   *token, login);
    else if (platform == "inpost")
      name = shipx::shipx_account_display_name(*client, context.settings.shipx_api_url, *token);
    if (!name) continue;
    std::string trimmed(utf8_trim(*name));
    if (trimmed.empty()) continue;
    auto locked = database.lock();
    if (locked.poisoned()) continue;
    (void)db_execute(locked.connection,
                     "UPDATE integrations SET display_name=?4 WHERE owner=?1 AND platform=?2 AND login=?3", *owner,
                     platform, login, trimmed);
  }
}

AccountReply get_integrations(const IntegrationsContext& context) {
  (void)account_ensure_tokens_hydrated(context.server, context.clock);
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
  auto current = account_current_user_id(database);
  if (!current) return std::unexpected(std::move(current).error().text);
  const std::string& owner = *current;
  auto account = integration_platform_login(database, owner, integration_id);
  auto client = TRY(account_http_client());
  TRY(account_authed_request(client, context.server, "DELETE",
                             "/api/integrations/" + percent_encode_url_component(integration_id), std::nullopt));
  if (account && (purge_orders || purge_stock)) {
    auto locked = database.lock();
    if (!locked.poisoned()) {
      if (purge_orders) (void)account_purge_marketplace_data(locked.connection, owner, account->first, account->second);
      if (purge_stock) (void)purge_account_stock_links(locked.connection, owner, account->first, account->second);
    }
  }
  (void)account_hydrate_integration_tokens(context.server, context.clock);
  integration_hydration_gate_touch(context.clock);
  return nullptr;
}

AccountReply sync_account_tokens(const IntegrationsContext& context) {
  TRY(account_ensure_tokens_hydrated(context.server, context.clock));
  return nullptr;
}

bool integration_collect_orders_enabled(Database& database, std::string_view owner, std::string_view platform,
                                        std::string_view login) {
  auto locked = database.lock();
  if (locked.poisoned()) return true;
  auto value = db_query_i64(locked.connection,
                            "SELECT COALESCE(collect_orders, 1) FROM integrations WHERE owner = ?1 AND platform = ?2 AND login = ?3",
                            owner, platform, login);
  return !value || *value != 0;
}

std::expected<std::string, std::string> account_integration_start_url(const AccountServer& server,
                                                                      std::string_view path) {
  auto client = HttpClient::create(HttpClientOptions{.timeout = kAccountRequestTimeout, .follow_redirects = false});
  if (!client) return std::unexpected("http: " + client.error().display());
  std::string token = account_read_secret_setting(server.database, kAccessTokenKey).value_or("");
  for (int attempt = 1; attempt <= 2; ++attempt) {
    HttpRequest request;
    request.url = account_server_url(server.base_url, path);
    request.headers.push_back({"Authorization", "Bearer " + token});
    auto response = client->send(request);
    if (!response) return std::unexpected(std::string(kServerUnavailable));
    if (response->status == 401 && attempt == 1) {
      auto renewed = TRY(account_refresh_session(*client, server));
      token = std::move(renewed);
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
    return std::unexpected(account_server_error(body, response->status));
  }
  return std::unexpected(std::string(kServerUnauthorized));
}

}  // namespace kx
