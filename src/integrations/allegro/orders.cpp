// integrations/allegro/orders.cpp
//
// The Allegro request routine: see orders.h.

#include "integrations/allegro/orders.h"

#include <nlohmann/json.hpp>

#include "support/integration_http.h"
#include "support/log.h"

namespace kx::allegro {
namespace {

// Builds Allegro HTTP requests, sends them and classifies the replies. A caller takes a token from
// allegro_account_token, joins the address with allegro_url, passes both to allegro_request and
// hands the result to allegro_send_with_retry, which asks is_retried and allegro_retry_wait after
// each response. Sending does not judge the final status: a 404, or a 503 left after the last
// retry, comes back as a value, so the caller must check it and can turn it into an error with
// allegro_api_error. The same request, body included, goes out on each attempt.
bool is_retried(long status) { return status == 429 || (status >= 500 && status <= 599); }

// Delay-seconds only: an HTTP date, a sign "-", blanks or a fraction do not count.
std::optional<std::uint64_t> plain_seconds(std::string_view value) {
  for (unsigned char c : value) {
    if (!(c == '\t' || (c >= 32 && c <= 126))) return std::nullopt;
  }
  // One plus is dropped: "+5" reads as 5, while "++5" fails the digit check and a lone "+" leaves
  // nothing to read.
  if (!value.empty() && value.front() == '+') value.remove_prefix(1);
  if (value.empty()) return std::nullopt;
  std::uint64_t number = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return std::nullopt;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, so the number cannot wrap: 18446744073709551615 is still read,
    // while one more gives none and the caller keeps its own wait.
    if (number > (UINT64_MAX - digit) / 10) return std::nullopt;
    number = number * 10 + digit;
  }
  return number;
}

}  // namespace

HttpClient allegro_http_client() {
  if (auto client = HttpClient::create(HttpClientOptions{.timeout = kAllegroRequestTimeout})) return *client;
  // Only libcurl refusing the option lands here; a client without time-out
  // is still better than no synchronisation at all.
  if (auto client = HttpClient::create(HttpClientOptions{})) return *client;
  std::abort();  // libcurl cannot be initialised at all
}

std::string allegro_url(std::string_view base, std::string_view path,
                        const std::vector<std::pair<std::string, std::string>>& query) {
  std::string url(base);
  while (!url.empty() && url.back() == '/') url.pop_back();
  // The path is appended as it stands, so it must bring its leading "/" and be escaped already;
  // only query names and values are encoded here.
  url += path;
  char separator = '?';
  for (const auto& [name, value] : query) {
    url += separator;
    url += percent_encode_url_component(name);
    url += '=';
    url += percent_encode_url_component(value);
    separator = '&';
  }
  return url;
}

Result<HttpRequest> allegro_request(std::string method, std::string url, std::string_view token,
                                    std::string_view client_identification, bool with_content_type, std::string body) {
  if (token.empty()) {
    return fail(AppError::marketplace_token_unavailable("allegro.request.empty_token",
                                                        "no access token for the Allegro account"));
  }
  std::optional<std::string_view> content_type;
  if (with_content_type) content_type = kAllegroMediaType;
  auto headers = TRY(integration_http_headers(token, kAllegroMediaType, content_type, client_identification));
  return HttpRequest{std::move(method), std::move(url), std::move(headers), std::move(body)};
}

std::chrono::seconds allegro_retry_wait(const HttpResponse& response, int retries_made) {
  // The shift needs a count from 0 to 63; the send loop passes 0 to 4, giving 1 to 16 seconds.
  std::uint64_t seconds = std::uint64_t{1} << retries_made;
  if (auto header = response.header("Retry-After"); header && !header->empty()) {
    // A readable 0 counts too and means no wait; "1.5" is not read and leaves the power of two in
    // place.
    if (auto value = plain_seconds(*header)) seconds = *value;
  }
  const auto cap = static_cast<std::uint64_t>(kAllegroMaxRetryWait.count());
  // Capped while still unsigned, so a huge header value cannot turn negative in the cast.
  return std::chrono::seconds(static_cast<std::int64_t>(seconds < cap ? seconds : cap));
}

StepResult<HttpResponse> allegro_send_with_retry(const HttpClient& client, const HttpRequest& request, Clock& clock) {
  for (int retries = 0;; ++retries) {
    auto response = client.send(request);
    if (!response) return step_fail(StepError::of(StepFailure::Unavailable, response.error().display()));
    // The count is of retries already made, so a steady 503 is sent 6 times in all, with
    // 1+2+4+8+16 = 31 seconds of waits when no Retry-After is given.
    if (!is_retried(response->status) || retries >= kAllegroMaxRetries) return std::move(*response);
    const auto wait = allegro_retry_wait(*response, retries);
    if (wait.count() > 0) clock.sleep_for(wait);
  }
}

AppErrorKey allegro_status_error_kind(std::uint16_t status) {
  switch (status) {
    case 400:
    case 404:
    case 406:
    case 422: return AppErrorKey::MarketplaceValidation;
    case 401: return AppErrorKey::MarketplaceAuthentication;
    case 403: return AppErrorKey::MarketplacePermission;
    case 409: return AppErrorKey::MarketplaceConflict;
    case 429: return AppErrorKey::MarketplaceRateLimit;
    default: break;
  }
  if (status >= 500 && status <= 599) return AppErrorKey::MarketplaceUnavailable;
  return AppErrorKey::Integration;
}

std::optional<std::string> allegro_error_text(const nlohmann::json& body) {
  if (!body.is_object()) return std::nullopt;
  auto errors = body.find("errors");
  if (errors == body.end() || !errors->is_array() || errors->empty() || !errors->front().is_object())
    return std::nullopt;
  const auto& first = errors->front();
  auto member = first.find("userMessage");
  // The fallback goes by presence, not type: a null userMessage yields no text even when message
  // is a string.
  if (member == first.end()) member = first.find("message");
  if (member == first.end() || !member->is_string()) return std::nullopt;
  return member->get<std::string>();
}

AppError allegro_api_error(std::string_view event, std::uint16_t status, const nlohmann::json& body) {
  std::optional<std::string> detail = allegro_error_text(body);
  return app_error_new(allegro_status_error_kind(status), event,
                       detail ? std::move(*detail) : http_status_text(status));
}

StepResult<std::string> allegro_account_token(const AllegroTokenSource& source, std::string_view login) {
  auto token = source(login);
  if (token && !token->empty()) return std::move(*token);
  StepError error = token ? StepError::telling(AppErrorKey::MarketplaceTokenUnavailable) : std::move(token).error();
  // Logged before the text is rewritten below, so the log keeps the lookup's own message.
  app_log("WARN", "allegro.token", "token_unavailable login=" + std::string(login) + " detail=" + error.text);
  // Only the text shown is chosen here, never the road taken: an interface
  // code passes (a bare one gets its "i18n:"), any other text (a transport
  // message) is shown as the failed authentication.
  if (error.text.starts_with("i18n:")) return step_fail(std::move(error));
  if (error.text.starts_with("err_")) {
    error.text.insert(0, "i18n:");
  } else {
    // Text and told change together so that both name the same error; the other fields stay as the
    // lookup set them.
    error.text = "i18n:err_marketplace_authentication";
    error.told = AppErrorKey::MarketplaceAuthentication;
  }
  return step_fail(std::move(error));
}

}  // namespace kx::allegro
