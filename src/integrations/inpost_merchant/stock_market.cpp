// integrations/inpost_merchant/stock_market.cpp
#include "integrations/inpost_merchant/stock_market.h"

#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>

#include "server/account/token_lookup.h"
#include "stockcore/import/marketplace_import.h"
#include "support/http_client.h"
#include "support/http_status.h"
#include "support/integration_http.h"
#include "support/utf8.h"

namespace kx::inpost_merchant {
namespace {

// Reads one organisation's offers page by page and turns them into one JSON array of import rows.
// The token is refreshed and looked up first, since each page request carries the same bearer
// header. The offset then moves by the number of elements received until a short page, a known
// total or the request cap ends the loop. A failed request, status or parse returns an error and
// drops the rows gathered so far.
constexpr std::chrono::seconds kImportRequestTimeout{30};

// Falls back to a client with default options when one with the 30 s timeout cannot be built.
HttpClient import_client() {
  HttpClientOptions options;
  options.timeout = std::chrono::duration_cast<std::chrono::milliseconds>(kImportRequestTimeout);
  if (auto client = HttpClient::create(options)) return std::move(*client);
  return std::move(HttpClient::create(HttpClientOptions{}).value());
}

// The member `key` of `value` when `value` is an object holding it, else null.
const nlohmann::json* listing_member(const nlohmann::json* value, std::string_view key) {
  // Null is accepted as input so that lookups can be nested: if "page" is missing, asking it for
  // "total" gives null again.
  if (!value || !value->is_object()) return nullptr;
  auto found = value->find(key);
  return found == value->end() ? nullptr : &*found;
}

// An integer that fits 64 signed bits; 0 for anything else.
std::int64_t quantity_of(const nlohmann::json* value) {
  if (!value) return 0;
  // nlohmann counts unsigned numbers as integers too, and its parser stores non-negative ones as
  // unsigned. So -5 returns here, 120 takes the next branch, and 9223372036854775808 (one past the
  // signed maximum) gives 0.
  if (value->is_number_integer() && !value->is_number_unsigned()) return value->get<std::int64_t>();
  if (value->is_number_unsigned()) {
    const auto number = value->get<std::uint64_t>();
    if (number <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return static_cast<std::int64_t>(number);
  }
  return 0;
}

}  // namespace

StepResult<nlohmann::json> stock_listing(const stockcore::StockMarketServices& services, std::string_view account) {
  // The refresh runs before the lookup so that the lookup can see new tokens; its outcome is not
  // checked here.
  if (services.hydrate_tokens) services.hydrate_tokens();
  if (!services.token) return step_fail(StepError::telling(AppErrorKey::MarketplaceTokenUnavailable));
  auto token = services.token("inpost_merchant", account);
  if (!token) return step_fail(token.error().text);
  auto bearer = bearer_header_value(*token);
  if (!bearer) return step_fail(bearer.error().text);
  HttpClient client = import_client();
  nlohmann::json rows = nlohmann::json::array();
  std::size_t offset = 0;
  // Reaching the cap is not an error: the rows read up to then are returned.
  for (std::size_t requests = 0; requests < stockcore::kImportMaxPages; ++requests) {
    HttpRequest request;
    // The organisation id is one path segment: every byte outside the
    // unreserved set is escaped, so an id cannot reach another path.
    request.url = services.inpost_offer_api_base + "/v1/organizations/" + percent_encode_url_component(account) +
                  "/offers?limit=" + std::to_string(stockcore::kInpostImportPageSize) +
                  "&offset=" + std::to_string(offset);
    request.headers = {{"Authorization", *bearer}, {"Accept", "application/json"}};
    auto reply = client.send(request);
    if (!reply) return step_fail("InPost Merchant /offers: " + reply.error().display());
    if (reply->status < 200 || reply->status > 299)
      return step_fail("InPost Merchant /offers " + http_status_text(reply->status) + ": " +
                       std::string(utf8_first_chars(reply->body, 200)));
    nlohmann::json page;
    try {
      page = nlohmann::json::parse(reply->body);
    } catch (const nlohmann::json::exception& error) {
      return step_fail(std::string("parse offers: ") + error.what());
    }
    const nlohmann::json* data = listing_member(&page, "data");
    // A reply without a "data" array ends the listing like a last page, keeping the earlier rows.
    if (!data || !data->is_array()) break;
    // A total of 0 (or none that is a whole number) is no total.
    std::optional<std::size_t> total;
    if (const nlohmann::json* reported = listing_member(listing_member(&page, "page"), "total");
        reported && reported->is_number_integer())
      if (const std::int64_t number = quantity_of(reported); number > 0) total = static_cast<std::size_t>(number);
    for (const auto& element : *data)
      if (nlohmann::json row = stockcore::stock_inpost_listing_row(element, account); !row.is_null())
        rows.push_back(std::move(row));
    // Counts the elements received, including those that gave no row, or the next page would
    // overlap this one. With pages of 100 and a total of 200, the second page brings the offset to
    // 200 and no empty third page is requested.
    offset += data->size();
    if (data->size() < stockcore::kInpostImportPageSize) break;
    if (total && offset >= *total) break;
  }
  return rows;
}

}  // namespace kx::inpost_merchant
