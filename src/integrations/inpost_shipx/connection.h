// integrations/inpost_shipx/connection.h
//
// What every ShipX request shares: the address (the ShipX API base, setting
// KARTONIX_SHIPX_API_URL, followed by a "/v1/" path), the three headers
// (Authorization "Bearer {token}", Accept and Content-Type
// "application/json", no User-Agent), the request labels that name a
// request in error reports, the token of the owner's ShipX account and its
// organisation, and the report of a 401/403 to the account server.
//
// Step results are StepErrors whose text is the message or interface code
// the command edge turns into an AppError (app_error_from_step). None of
// these holds the Database lock across a request.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "integrations/inpost_shipx/records.h"
#include "support/http_client.h"
#include "support/step_error.h"
#include "support/time.h"

namespace kx {
class Database;
struct AccountServer;
}  // namespace kx

namespace kx::shipx {

inline constexpr std::string_view kLabelOrganizations = "GET /v1/organizations";
inline constexpr std::string_view kLabelCreate = "POST /v1/organizations/{id}/shipments";
inline constexpr std::string_view kLabelStatus = "GET /v1/shipments/{id}";
inline constexpr std::string_view kLabelLabel = "GET /v1/shipments/{id}/label";
inline constexpr std::string_view kLabelLookup = "GET /v1/organizations/{id}/shipments";

inline constexpr std::string_view kNoShipxAccount =
    "Brak podłączonego InPost ShipX. Dodaj integrację w zakładce Integracje.";
inline constexpr std::string_view kNoOrganization = "Token nie ma przypisanej organizacji ShipX";

// `text` with each "{}" replaced by the next argument, in order (the failure
// texts of the flows are written with placeholders).
std::string fill_text(std::string_view text, std::initializer_list<std::string_view> values);

// One request to "{api_base}{path}" with the ShipX headers and, when given,
// the JSON body. A token that cannot stand in a header fails with the
// header AppError's interface text ("i18n:err_integration_operation").
[[nodiscard]] StepResult<std::expected<HttpResponse, HttpError>> shipx_send(
    const HttpClient& client, std::string_view api_base, std::string_view token, std::string_view method,
    std::string_view path, std::optional<std::string_view> body);

// The name of the token's first organisation whose name is not blank, as
// ShipX sent it; none on any failure (nothing is logged). Names a connected
// account and the ShipX connect.
std::optional<std::string> shipx_list_organizations(const HttpClient& client, std::string_view api_base,
                                                    std::string_view token);

// Tells the account server that ShipX refused the login's token: for 401
// and 403 only, with "ShipX {label} zwrocilo {status}: {first 180
// characters of the body}". Its outcome is ignored by every caller.
using ShipxAuthReporter = std::function<void(std::string_view label, long status, std::string_view body)>;
ShipxAuthReporter shipx_auth_reporter(const AccountServer& server, std::string login);
// The report's message (exposed for its cut at 180 characters).
std::string shipx_auth_message(std::string_view label, long status, std::string_view body);

struct ShipxLogin {
  std::string token;
  std::string login;
};
// The token of the signed-in owner's ShipX account; where several are
// connected, the one connected most recently (integration_state's
// integration_newest_usable_login). No account: kNoShipxAccount; no token:
// the account server client's failure.
[[nodiscard]] StepResult<ShipxLogin> shipx_owner_token(const AccountServer& server, Clock& clock);

// The first organisation of the token (whatever its name). Failures:
// "ShipX /organizations: {}" (not sent), "ShipX /organizations {} : {}"
// (status, body; after the 401/403 report), "parse organizations: {}",
// kNoOrganization.
[[nodiscard]] StepResult<ShipxOrg> shipx_first_organization(const HttpClient& client, std::string_view api_base,
                                                            std::string_view token, const ShipxAuthReporter& report);

}  // namespace kx::shipx
