// integrations/erli/stock_market.cpp
#include "integrations/erli/stock_market.h"

#include <chrono>
#include <optional>

#include "integrations/erli/client.h"
#include "server/account/token_lookup.h"
#include "stockcore/import/marketplace_import.h"
#include "support/http_client.h"
#include "support/http_status.h"
#include "support/integration_http.h"
#include "support/utf8.h"

namespace kx::erli {
namespace {

// Sends a stock level to Erli offer by offer, and reads an account's products page by page as
// import rows. Both entry points ask the services for the token, make a bearer header of it and
// use one client for the whole call. A push goes on past a failed offer and gathers the outcome in
// a MarketPush; a listing gives up at the first failure and drops the rows read so far.
constexpr std::chrono::seconds kPushRequestTimeout{20};
constexpr std::chrono::seconds kImportRequestTimeout{30};

// Tries the client with the push timeout, then one with default options. `error` is filled only
// when both fail, and then nothing is returned.
std::optional<HttpClient> push_client(std::string& error) {
  HttpClientOptions options;
  options.timeout = std::chrono::duration_cast<std::chrono::milliseconds>(kPushRequestTimeout);
  if (auto client = HttpClient::create(options)) return std::move(*client);
  auto fallback = HttpClient::create(HttpClientOptions{});
  if (fallback) return std::move(*fallback);
  error = fallback.error().display();
  return std::nullopt;
}

// A listing page may take 30 seconds, against 20 for a push. A client with default options takes
// over when this one cannot be created.
HttpClient import_client() {
  HttpClientOptions options;
  options.timeout = std::chrono::duration_cast<std::chrono::milliseconds>(kImportRequestTimeout);
  if (auto client = HttpClient::create(options)) return std::move(*client);
  return std::move(HttpClient::create(HttpClientOptions{}).value());
}

// The words of a refused answer: its "message", "detail" or "error" (the
// first present text); none when the body carries none.
std::optional<std::string> erli_words(std::string_view body) {
  // Without exceptions a body that is not JSON, such as an HTML error page, parses to a discarded
  // value. That is not an object either, so the one test covers both cases.
  auto parsed = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (!parsed.is_object()) return std::nullopt;
  for (const char* name : {"message", "detail", "error"}) {
    auto found = parsed.find(name);
    // Entries that are not text or are empty are passed over: {"message": "", "error": "Bad ean"}
    // gives "Bad ean".
    if (found != parsed.end() && found->is_string() && !found->get_ref<const std::string&>().empty())
      return found->get<std::string>();
  }
  return std::nullopt;
}

// "Erli {status}: {words}" (the first 200 characters of the words), or
// "Erli {status}" when the answer gave none.
std::string refusal_text(long status, const std::optional<std::string>& words) {
  std::string text = "Erli " + http_status_text(status);
  // Cut by characters rather than bytes, so a multi-byte letter at the limit is not split.
  if (words && !words->empty()) text += ": " + std::string(utf8_first_chars(*words, 200));
  return text;
}

}  // namespace

// Without a client, token or header it returns before any request. After that each offer gets one
// request, and `error` keeps the text of the last failure: if the second of three offers answers
// 404, `pushed` grows by 2 and `error` holds that refusal. A caller must therefore look at both,
// since an error does not mean that nothing was pushed.
stockcore::MarketPush stock_quantity_change(const stockcore::StockMarketServices& services, const std::string& account,
                                            const std::vector<std::string>& offer_ids, std::int64_t quantity) {
  stockcore::MarketPush outcome;
  std::string client_error;
  auto client = push_client(client_error);
  if (!client) {
    outcome.error = "Erli: " + client_error;
    return outcome;
  }
  if (!services.token) {
    outcome.error = std::string(kTokenUnavailable);
    return outcome;
  }
  auto token = services.token("erli", account);
  if (!token) {
    outcome.error = token.error().text;
    return outcome;
  }
  auto bearer = bearer_header_value(*token);
  if (!bearer) {
    outcome.error = bearer.error().text;
    return outcome;
  }
  // Built once, because every offer gets the same quantity.
  const std::string body = nlohmann::json{{"stock", quantity}}.dump();
  for (const auto& offer_id : offer_ids) {
    HttpRequest request;
    request.method = "PATCH";
    // Encoding keeps the id within one path segment: "A/1" is sent as "A%2F1".
    request.url = services.erli_api_base + "/products/" + percent_encode_url_component(offer_id);
    request.headers = {
        {"Authorization", *bearer}, {"Accept", "application/json"}, {"Content-Type", "application/json"}};
    request.body = body;
    auto reply = client->send(request);
    if (!reply) {
      outcome.error = "Erli: " + reply.error().display();
      continue;
    }
    if (reply->status >= 200 && reply->status <= 299) {
      ++outcome.pushed;
      continue;
    }
    const std::string status = http_status_text(reply->status);
    // The callback is optional. The loop goes on afterwards, so each offer refused with 401 or 403
    // makes its own report.
    if ((reply->status == 401 || reply->status == 403) && services.report_auth_error) {
      services.report_auth_error(
          "erli", account, static_cast<std::uint16_t>(reply->status),
          "Erli PATCH /products/{id} zwrocilo " + status + ": " + std::string(utf8_first_chars(reply->body, 180)));
    }
    outcome.error = refusal_text(reply->status, erli_words(reply->body));
  }
  return outcome;
}

// Follows the cursor until a page comes back short. With pages of 200, an account of 450 products
// takes three requests of 200, 200 and 50 products.
StepResult<nlohmann::json> stock_listing(const stockcore::StockMarketServices& services, std::string_view account) {
  // Has to run before the token is asked for below.
  if (services.hydrate_tokens) services.hydrate_tokens();
  if (!services.token) return step_fail(StepError::telling(AppErrorKey::MarketplaceTokenUnavailable));
  auto token = services.token("erli", account);
  if (!token) return step_fail(token.error().text);
  auto bearer = bearer_header_value(*token);
  if (!bearer) return step_fail(bearer.error().text);
  HttpClient client = import_client();
  nlohmann::json rows = nlohmann::json::array();
  std::optional<std::string> cursor;
  // Bounds the loop even if the cursor keeps moving. Reaching the cap is not an error: the rows
  // gathered so far are returned.
  for (std::size_t requests = 0; requests < stockcore::kImportMaxPages; ++requests) {
    // The sort field and the cursor belong together: `after` carries the offer id of the last row
    // kept, so paging relies on the ascending order.
    nlohmann::json pagination = {
        {"sortField", "externalId"}, {"order", "ASC"}, {"limit", stockcore::kErliImportPageSize}};
    // The first request carries no cursor and so starts at the beginning of the listing.
    if (cursor) pagination["after"] = *cursor;
    const nlohmann::json body = {
        {"pagination", pagination},
        {"fields", {"name", "images", "stock", "ean", "sku", "externalId", "status", "price"}}};
    HttpRequest request;
    request.method = "POST";
    request.url = services.erli_api_base + "/products/_search";
    request.headers = {
        {"Authorization", *bearer}, {"Accept", "application/json"}, {"Content-Type", "application/json"}};
    request.body = body.dump();
    auto reply = client.send(request);
    if (!reply) return step_fail("Erli /products/_search: " + reply.error().display());
    if (reply->status < 200 || reply->status > 299) {
      const std::string status = http_status_text(reply->status);
      if ((reply->status == 401 || reply->status == 403) && services.report_auth_error)
        services.report_auth_error(
            "erli", account, static_cast<std::uint16_t>(reply->status),
            "Erli /products/_search zwrocilo " + status + ": " + std::string(utf8_first_chars(reply->body, 180)));
      return step_fail("Erli /products/_search " + status + ": " + std::string(utf8_first_chars(reply->body, 200)));
    }
    nlohmann::json page;
    // Exceptions are wanted here, unlike in erli_words, because the parser's own text goes into
    // the failure.
    try {
      page = nlohmann::json::parse(reply->body);
    } catch (const nlohmann::json::exception& error) {
      return step_fail(std::string("parse Erli products: ") + error.what());
    }
    if (!page.is_array())
      return step_fail(std::string("parse Erli products: invalid type: ") + page.type_name() + ", expected an array");
    bool moved = false;
    for (const auto& product : page) {
      nlohmann::json row = stockcore::stock_erli_listing_row(product, account);
      // A product that gives no row is left out and does not move the cursor.
      if (row.is_null()) continue;
      // Read before the row is moved into the list.
      cursor = row["offerId"].get<std::string>();
      moved = true;
      rows.push_back(std::move(row));
    }
    // The page size counts the products received, skipped ones included, so skipping does not make
    // a full page look like the last. A full page that gave no row leaves the cursor unchanged;
    // asking again would repeat the same request, so the loop ends.
    if (page.size() < stockcore::kErliImportPageSize || !moved) break;
  }
  return rows;
}

}  // namespace kx::erli
