// integrations/inpost_shipx/connection.cpp
//
// See connection.h.

#include "integrations/inpost_shipx/connection.h"

#include <utility>

#include "db/database.h"
#include "db/settings.h"
#include "domain/integration_state/integration_tokens.h"
#include "server/account/account_request.h"
#include "server/account/token_lookup.h"
#include "support/integration_http.h"
#include "support/json/json.h"
#include "support/unicode.h"
#include "support/utf8.h"

namespace kx::shipx {
// Fills the holes from left to right. With one value "x", "a {} b {}" gives "a x b {}"; surplus
// values are ignored.
std::string fill_text(std::string_view text, std::initializer_list<std::string_view> values) {
  std::string out;
  auto next = values.begin();
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t hole = text.find("{}", at);
    // No hole or no value is left: the rest is copied as it stands, unfilled holes included.
    if (hole == std::string_view::npos || next == values.end()) {
      out += text.substr(at);
      break;
    }
    out += text.substr(at, hole - at);
    out += *next++;
    // The search goes on behind the hole in the template, never in the inserted value, so a "{}"
    // inside an error detail stays as text.
    at = hole + 2;
  }
  return out;
}

// The result has two layers: the outer one fails when the headers cannot be built, the inner one
// when the request itself fails. An HTTP error status is a success in both, so callers must check
// the status themselves.
StepResult<std::expected<HttpResponse, HttpError>> shipx_send(const HttpClient& client, std::string_view api_base,
                                                              std::string_view token, std::string_view method,
                                                              std::string_view path,
                                                              std::optional<std::string_view> body) {
  auto headers =
      integration_http_headers(token, "application/json", std::string_view("application/json"), std::nullopt);
  if (!headers) return step_fail(StepError::from_app_error(headers.error()));
  HttpRequest request;
  request.method = std::string(method);
  request.url = std::string(api_base) + std::string(path);
  request.headers = std::move(*headers);
  if (body) request.body = std::string(*body);
  return client.send(request);
}

std::optional<std::string> shipx_list_organizations(const HttpClient& client, std::string_view api_base,
                                                    std::string_view token) {
  auto sent = shipx_send(client, api_base, token, "GET", "/v1/organizations", std::nullopt);
  // The first test covers the headers, the second the transport; either way there is no response
  // to read.
  if (!sent || !*sent) return std::nullopt;
  const HttpResponse& response = **sent;
  if (response.status < 200 || response.status > 299) return std::nullopt;
  auto list = json::from_bytes<ShipxOrgList>(response.body);
  if (!list) return std::nullopt;
  // Entries with a missing or blank name are passed over. The name found is returned untrimmed.
  for (const auto& organisation : list->items)
    if (organisation.name && !utf8_trim(*organisation.name).empty()) return organisation.name;
  return std::nullopt;
}

// Only the first 180 characters of the body are quoted, which bounds the length of the report.
std::string shipx_auth_message(std::string_view label, long status, std::string_view body) {
  return "ShipX " + std::string(label) + " zwrocilo " + std::to_string(status) + ": " +
         std::string(utf8_first_chars(body, 180));
}

ShipxAuthReporter shipx_auth_reporter(const AccountServer& server, std::string login) {
  // The server and the login are captured by value, so the reporter does not refer back to this
  // function's parameters.
  return [server, login = std::move(login)](std::string_view label, long status, std::string_view body) {
    // Callers may pass any failed status; only 401 and 403 speak of the login. The test also makes
    // the narrowing cast below lossless.
    if (status != 401 && status != 403) return;
    // The caller's own failure follows in any case; a report that cannot be
    // made (unknown account, server away) changes nothing for it.
    (void)account_report_integration_auth_error(server, "inpost", login, static_cast<std::uint16_t>(status),
                                                shipx_auth_message(label, status, body));
  };
}

// No current user, a poisoned lock and no usable login all give the same kNoShipxAccount failure;
// an error of the token lookup is passed on as it is.
StepResult<ShipxLogin> shipx_owner_token(const AccountServer& server, Clock& clock) {
  auto owner = account_current_user_id(server.database);
  if (!owner) return step_fail(std::string(kNoShipxAccount));
  // Declared outside the block so that it outlives the lock, which is let go before the token
  // lookup works with the same server.
  std::optional<std::string> login;
  {
    auto locked = server.database.lock();
    if (locked.poisoned()) return step_fail(std::string(kNoShipxAccount));
    // An unreadable list counts as no account, as the connection status does.
    auto newest = integration_state::integration_newest_usable_login(locked.connection, *owner, "inpost");
    if (newest) login = std::move(*newest);
  }
  if (!login) return step_fail(std::string(kNoShipxAccount));
  auto token = TRY(account_integration_token(server, clock, "inpost", *login));
  // The login is moved only here, after the token lookup has read it.
  return ShipxLogin{std::move(token), std::move(*login)};
}

StepResult<ShipxOrg> shipx_first_organization(const HttpClient& client, std::string_view api_base,
                                              std::string_view token, const ShipxAuthReporter& report) {
  // TRY takes off only the outer layer, the header failure; the transport result is checked next.
  auto sent = TRY(shipx_send(client, api_base, token, "GET", "/v1/organizations", std::nullopt));
  if (!sent) return step_fail("ShipX /organizations: " + sent.error().display());
  const HttpResponse& response = *sent;
  if (response.status < 200 || response.status > 299) {
    // The reporter may be empty. It is told before the failure is returned, and the error carries
    // the status as well.
    if (report) report(kLabelOrganizations, response.status, response.body);
    return step_fail(StepError::of(StepFailure::Failed,
                                   "ShipX /organizations " + std::to_string(response.status) + " : " + response.body,
                                   static_cast<int>(response.status)));
  }
  auto list = json::from_bytes<ShipxOrgList>(response.body);
  if (!list) return step_fail("parse organizations: " + list.error());
  // Must precede front(), which is undefined on an empty list.
  if (list->items.empty()) return step_fail(std::string(kNoOrganization));
  // Takes the first entry whatever its name. If that name is blank, shipx_list_organizations shows
  // the name of a later organisation than the one used here.
  return list->items.front();
}

}  // namespace kx::shipx
