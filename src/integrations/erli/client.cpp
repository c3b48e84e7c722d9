// integrations/erli/client.cpp
//
// See client.h.

#include "integrations/erli/client.h"

#include <utility>

#include "support/integration_http.h"
#include "support/log.h"
#include "support/settings.h"
#include "support/utf8.h"
#include "support/whatwg_url.h"

namespace kx::erli {

// An address made of slashes alone, or an empty one, gives an empty base. Request paths start with
// their own "/", so a slash left here would double it and change the path sent.
std::string erli_api_base_of(std::string_view configured) {
  while (!configured.empty() && configured.back() == '/') configured.remove_suffix(1);
  return std::string(configured);
}

std::string erli_api_base(const AppSettings& settings) { return erli_api_base_of(settings.erli_api_url); }

// A key that cannot form a header value does not stop this function: the request is then built
// without authorization. `erli_command_headers` instead returns the failure, so a command ends
// before it sends.
std::vector<HttpHeader> erli_request_headers(std::string_view key) {
  std::vector<HttpHeader> headers;
  if (auto bearer = integration_http_headers(key, "application/json", std::nullopt, std::nullopt)) {
    // Only the first header of the helper's list, the bearer one, is taken; Accept and
    // Content-Type are added below whether or not it was built.
    headers.push_back(std::move(bearer->front()));
  }
  headers.push_back({"Accept", "application/json"});
  headers.push_back({"Content-Type", "application/json"});
  return headers;
}

std::string erli_product_url(std::string_view api_base, std::string_view product_id) {
  return std::string(api_base) + "/products/" + escape_url_path_segment_text(product_id);
}

std::string erli_path_segment(std::string_view id) { return percent_encode_url_component(id); }

// One pass from left to right. Inserted values are not scanned again, so a reply body that itself
// contains "{}" cannot take the place of a later value. Surplus placeholders stay as "{}" and
// surplus values are dropped: "ERLI patch {} : {}" with 404 and "gone" gives "ERLI patch 404 :
// gone".
std::string erli_fill(std::string_view pattern, std::initializer_list<std::string_view> values) {
  std::string out;
  auto next = values.begin();
  std::size_t at = 0;
  while (at < pattern.size()) {
    // Near the end of the pattern `compare` sees only the characters left, so a lone "{" as the
    // last one is copied as text.
    if (next != values.end() && pattern.compare(at, 2, "{}") == 0) {
      out += *next++;
      at += 2;
      continue;
    }
    out += pattern[at++];
  }
  return out;
}

namespace {

AppErrorKey erli_status_kind(std::uint16_t status) {
  switch (status) {
    case 400:
    case 404:
    case 422: return AppErrorKey::MarketplaceValidation;
    case 401: return AppErrorKey::MarketplaceAuthentication;
    case 403: return AppErrorKey::MarketplacePermission;
    case 409: return AppErrorKey::MarketplaceConflict;
    case 429: return AppErrorKey::MarketplaceRateLimit;
    // Server errors such as 500 or 503 end here, and so does any status without a row of its own,
    // for example 302 or 418.
    default: return AppErrorKey::MarketplaceUnavailable;
  }
}

std::string erli_error_message(const nlohmann::json& body) {
  constexpr std::string_view kFallback = "Erli rejected the operation";
  if (!body.is_object()) return std::string(kFallback);
  for (const char* name : {"message", "detail", "error"}) {
    auto found = body.find(name);
    if (found == body.end()) continue;
    if (found->is_string()) return found->get<std::string>();
    // A member that is present but not text ends the search: {"message": null, "detail": "x"}
    // gives the fallback, not "x".
    return std::string(kFallback);
  }
  return std::string(kFallback);
}

std::string origin_of(const ParsedUrl& url) {
  std::string port = url.port();
  return std::string(url.scheme()) + "://" + url.hostname() + ":" + port;
}

}  // namespace

AppError erli_http_error(std::string_view event, std::uint16_t status, const nlohmann::json& body) {
  // The cut counts characters rather than bytes, so a multi-byte letter at the limit is not split.
  std::string message = std::string(utf8_first_chars(erli_error_message(body), 500));
  return app_error_new(erli_status_kind(status), event, "status=" + std::to_string(status) + " " + message);
}

std::string erli_auth_failure_message(std::string_view operation_label, std::uint16_t status, std::string_view body) {
  return erli_fill("Erli {} zwrocilo {}: {}", {operation_label, std::to_string(status), utf8_first_chars(body, 180)});
}

void erli_report_auth_failure(const ErliServices& services, std::string_view account, std::string_view operation_label,
                              long status, std::string_view body) {
  // The check comes before the cast below, so the narrowing to 16 bits only ever sees 401 or 403.
  if (status != 401 && status != 403) return;
  if (!services.report_auth_error) return;
  const auto code = static_cast<std::uint16_t>(status);
  services.report_auth_error(account, code, erli_auth_failure_message(operation_label, code, body));
}

bool erli_same_origin(std::string_view api_base, std::string_view url) {
  auto base = parse_url(api_base);
  auto other = parse_url(url);
  // Without the host check, two addresses that both lack a host could compare as equal origins.
  if (!base || !other || base->hostname().empty()) return false;
  return origin_of(*base) == origin_of(*other);
}

// The lambdas hold their own copies of the texts, so the returned failures may outlive the
// caller's strings. The send pattern is filled with one value, the status and parse patterns with
// two, in the order given here.
ErliRequestFailures erli_request_texts(std::string operation_label, std::string send_text, std::string status_text,
                                       std::string parse_text) {
  ErliRequestFailures failures;
  failures.operation_label = std::move(operation_label);
  failures.on_send = [send_text](const HttpError& error) {
    return app_error_from_message(erli_fill(send_text, {error.display()}));
  };
  failures.on_status = [status_text](long status, std::string_view body) {
    return app_error_from_message(erli_fill(status_text, {std::to_string(status), body}));
  };
  // Leaving `on_parse` empty is the signal `erli_send_with_key` reads: it then returns the body as
  // text and leaves `json` null.
  if (!parse_text.empty()) {
    failures.on_parse = [parse_text](std::string_view parse_error, std::string_view body) {
      return app_error_from_message(erli_fill(parse_text, {parse_error, body}));
    };
  }
  return failures;
}

Result<std::string> erli_command_key(const ErliServices& services, std::string_view account) {
  if (!services.token_source)
    return fail(app_error_new(AppErrorKey::MarketplaceTokenUnavailable, "erli.command.key", "no token source"));
  auto key = services.token_source(account);
  if (!key) return fail(app_error_from_step(std::move(key).error()));
  return std::move(*key);
}

Result<std::vector<HttpHeader>> erli_command_headers(std::string_view key) {
  return integration_http_headers(key, "application/json", "application/json", std::nullopt);
}

// Needs `on_send` and `on_status` to be set, since both are called without a check; only
// `on_parse` may be empty. The address is checked before the headers are built, and the status
// before the body is parsed, so an error page that is not JSON is reported by its status and not
// as a parse failure.
Result<ErliReply> erli_send_with_key(const ErliServices& services, const HttpClient& client, std::string_view account,
                                     std::string_view key, const ErliRequest& request,
                                     const ErliRequestFailures& failures) {
  HttpRequest http;
  http.method = request.method;
  // The base has no trailing slash, so the path must bring its own leading one; without it the
  // path's first characters would extend the host name or the last segment of the base. The check
  // below therefore looks at the joined address.
  http.url = services.api_base + request.path;
  // The path is ours, but the key never leaves the configured origin.
  if (!erli_same_origin(services.api_base, http.url)) {
    return fail(app_error_new(AppErrorKey::Integration, "erli.request.origin",
                              "request address outside the Erli API: " + http.url));
  }
  http.headers = TRY(erli_command_headers(key));
  if (request.body) http.body = request.body->dump();
  auto response = client.send(http);
  if (!response) return fail(failures.on_send(response.error()));
  ErliReply reply{response->status, std::move(response->body), nullptr};
  if (reply.status < 200 || reply.status > 299) {
    // Runs before the failure is returned, so the account is already reported when the caller sees
    // the error. Statuses other than 401 and 403 pass through without effect.
    erli_report_auth_failure(services, account, failures.operation_label, reply.status, reply.body);
    return fail(failures.on_status(reply.status, reply.body));
  }
  if (failures.on_parse) {
    try {
      reply.json = nlohmann::json::parse(reply.body);
    } catch (const nlohmann::json::exception& error) {
      return fail(failures.on_parse(error.what(), reply.body));
    }
  }
  return reply;
}

Result<ErliReply> erli_command_request(const ErliServices& services, const HttpClient& client, std::string_view account,
                                       const ErliRequest& request, const ErliRequestFailures& failures) {
  // A missing token source or a failed key lookup returns here, before any request is built.
  const std::string key = TRY(erli_command_key(services, account));
  return erli_send_with_key(services, client, account, key, request, failures);
}

HttpClient erli_http_client() {
  if (auto client = integration_http_client()) return std::move(*client);
  // The fallback keeps commands working when the preconfigured client cannot be built. The
  // function has no error result, so a second failure ends the process.
  if (auto client = HttpClient::create(HttpClientOptions{})) return *client;
  std::abort();  // libcurl cannot be initialised at all
}

}  // namespace kx::erli
