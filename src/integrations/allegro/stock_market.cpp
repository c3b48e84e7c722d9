// integrations/allegro/stock_market.cpp
#include "integrations/allegro/stock_market.h"

#include <chrono>
#include <optional>

#include "integrations/allegro/orders.h"
#include "server/account/token_lookup.h"
#include "stockcore/import/marketplace_import.h"
#include "support/http_client.h"
#include "support/http_status.h"
#include "support/integration_http.h"
#include "support/utf8.h"

namespace kx::allegro {
namespace {

// A listing page may take longer than a push. Both limits reach HttpClient as milliseconds (20 s
// becomes 20000), and neither applies once the fallback client with default options is in use.
constexpr std::chrono::seconds kPushRequestTimeout{20};
constexpr std::chrono::seconds kImportRequestTimeout{30};

// Tries the 20 s client first, then one with default options. `error` is written only when both
// fail, and then holds the second failure's text.
std::optional<HttpClient> push_client(std::string& error) {
  HttpClientOptions options;
  options.timeout = std::chrono::duration_cast<std::chrono::milliseconds>(kPushRequestTimeout);
  if (auto client = HttpClient::create(options)) return std::move(*client);
  auto fallback = HttpClient::create(HttpClientOptions{});
  if (fallback) return std::move(*fallback);
  error = fallback.error().display();
  return std::nullopt;
}

HttpClient import_client() {
  HttpClientOptions options;
  options.timeout = std::chrono::duration_cast<std::chrono::milliseconds>(kImportRequestTimeout);
  if (auto client = HttpClient::create(options)) return std::move(*client);
  return std::move(HttpClient::create(HttpClientOptions{}).value());
}

// The words of a refused answer: errors[0].userMessage (else its message);
// none when the body carries none (a bare page, an empty body).
std::optional<std::string> allegro_words(std::string_view body) {
  // With exceptions off, a body that is not JSON becomes a discarded value instead of throwing, so
  // this path needs no catch.
  auto parsed = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
  return allegro_error_text(parsed);
}

// "Allegro {status}: {words}" (the first 200 characters of the words), or
// "Allegro {status}" when the answer gave none.
std::string refusal_text(long status, const std::optional<std::string>& words) {
  std::string text = "Allegro " + http_status_text(status);
  if (words && !words->empty()) text += ": " + std::string(utf8_first_chars(*words, 200));
  return text;
}

// The member `key` of `value` when `value` is an object holding it, else null.
const nlohmann::json* member(const nlohmann::json* value, std::string_view key) {
  // Null is accepted as input, so the result of one lookup can be passed straight to the next.
  if (!value || !value->is_object()) return nullptr;
  auto found = value->find(key);
  // Points into the caller's document, so it holds only while that document lives unchanged.
  return found == value->end() ? nullptr : &*found;
}

}  // namespace

// Client, token and bearer are settled before a command id is asked for, so a failure there leaves
// no id behind for a command that was not sent. These early exits set only `error`.
stockcore::MarketPush stock_quantity_command(const stockcore::StockMarketServices& services, const std::string& account,
                                             const std::vector<std::string>& offer_ids, std::int64_t quantity,
                                             const stockcore::AllegroCommandIds& ids) {
  stockcore::MarketPush outcome;
  std::string client_error;
  auto client = push_client(client_error);
  if (!client) {
    outcome.error = "Allegro: " + client_error;
    return outcome;
  }
  if (!services.token) {
    outcome.error = std::string(kTokenUnavailable);
    return outcome;
  }
  auto token = services.token("allegro", account);
  if (!token) {
    outcome.error = token.error().text;
    return outcome;
  }
  auto bearer = bearer_header_value(*token);
  if (!bearer) {
    outcome.error = bearer.error().text;
    return outcome;
  }
  nlohmann::json offers = nlohmann::json::array();
  for (const auto& id : offer_ids) offers.push_back({{"id", id}});
  // For offers a and b and quantity 5 this gives
  // {"modification":{"changeType":"FIXED","value":5},"offerCriteria":[{"offers":[{"id":"a"},{"id":"b"}],"type":"CONTAINS_OFFERS"}]}.
  const nlohmann::json body = {
      {"modification", {{"changeType", "FIXED"}, {"value", quantity}}},
      {"offerCriteria", nlohmann::json::array({{{"offers", offers}, {"type", "CONTAINS_OFFERS"}}})},
  };
  // The id is asked for by account, offer list text and quantity. The text keeps the caller's
  // order, so the same offers reordered are a different key. Without an id nothing is sent.
  auto command_id = ids.id_for ? ids.id_for(account, offers.dump(), quantity) : std::nullopt;
  if (!command_id) {
    outcome.error = "Allegro: nie udało się zapisać polecenia zmiany stanu";
    return outcome;
  }
  HttpRequest request;
  request.method = "PUT";
  // Encoding keeps the id a single path segment whatever characters it holds.
  request.url =
      services.allegro_api_base + "/sale/offer-quantity-change-commands/" + percent_encode_url_component(*command_id);
  request.headers = {{"Authorization", *bearer},
                     {"Accept", std::string(kAllegroMediaType)},
                     {"Content-Type", std::string(kAllegroMediaType)}};
  // An identification that cannot stand in a header is left out, and the request still goes.
  if (is_valid_header_value(services.client_identification))
    request.headers.push_back({"User-Agent", services.client_identification});
  request.body = body.dump();
  // A rate limit or a server error is retried as every Allegro call is
  // (Retry-After, else 1, 2, 4... s; at most 30 s, 5 retries), on the
  // services' clock; the same command id makes a repeat one command.
  auto reply = allegro_send_with_retry(*client, request, clock_or_system(services.clock));
  // With no reply it is unknown whether the command arrived, so `ids.answered` is not called, just
  // as for a 5xx.
  if (!reply) {
    outcome.error = "Allegro: " + reply.error().text;
    return outcome;
  }
  // A 5xx may come after Allegro took the command: its id stays.
  if (reply->status < 500 && ids.answered)
    if (auto forgotten = ids.answered(account, *command_id)) outcome.error = std::move(*forgotten);
  if (reply->status >= 200 && reply->status <= 299) {
    // Counts the offers named in the accepted command, so three ids add 3; the reply body is not
    // read for single offers. An error from `ids.answered` stays beside the count.
    outcome.pushed += static_cast<std::int64_t>(offer_ids.size());
    return outcome;
  }
  outcome.error = refusal_text(reply->status, allegro_words(reply->body));
  return outcome;
}

// One token and one client serve all pages. A failed request, a status outside 2xx or an
// unparsable page fails the whole listing, and rows already gathered are dropped.
StepResult<nlohmann::json> stock_listing(const stockcore::StockMarketServices& services, std::string_view account) {
  if (services.hydrate_tokens) services.hydrate_tokens();
  if (!services.token) return step_fail(StepError::telling(AppErrorKey::MarketplaceTokenUnavailable));
  auto token = services.token("allegro", account);
  if (!token) return step_fail(token.error().text);
  auto bearer = bearer_header_value(*token);
  if (!bearer) return step_fail(bearer.error().text);
  HttpClient client = import_client();
  nlohmann::json rows = nlohmann::json::array();
  std::size_t offset = 0;
  while (true) {
    HttpRequest request;
    request.url =
        allegro_url(services.allegro_api_base, "/sale/offers",
                    {{"limit", std::to_string(stockcore::kAllegroImportPageSize)}, {"offset", std::to_string(offset)}});
    request.headers = {{"Authorization", *bearer}, {"Accept", std::string(kAllegroMediaType)}};
    if (is_valid_header_value(services.client_identification))
      request.headers.push_back({"User-Agent", services.client_identification});
    auto reply = allegro_send_with_retry(client, request, clock_or_system(services.clock));
    if (!reply) return step_fail("/sale/offers: " + reply.error().text);
    if (reply->status < 200 || reply->status > 299)
      return step_fail("/sale/offers: " + http_status_text(reply->status));
    nlohmann::json body;
    try {
      body = nlohmann::json::parse(reply->body);
    } catch (const nlohmann::json::exception& error) {
      return step_fail(std::string("parse offers: ") + error.what());
    }
    const nlohmann::json* offers = member(&body, "offers");
    // A 2xx page without an `offers` array ends the listing as a success with the rows so far.
    if (!offers || !offers->is_array()) break;
    // A null row means the offer is left out of the candidates.
    for (const auto& offer : *offers)
      if (nlohmann::json row = stockcore::stock_allegro_listing_row(offer, account); !row.is_null())
        rows.push_back(std::move(row));
    // Measured on the offers received, not the rows kept, so left-out offers cannot end the paging
    // early. With pages of 100, 240 offers take three requests; exactly 200 also take three, the
    // last one empty.
    if (offers->size() < stockcore::kAllegroImportPageSize) break;
    offset += stockcore::kAllegroImportPageSize;
    // Reaching the cap is not an error: the rows read so far are returned and later offers are
    // left out.
    if (offset >= stockcore::kAllegroImportMaxOffset) break;
  }
  return rows;
}

}  // namespace kx::allegro
