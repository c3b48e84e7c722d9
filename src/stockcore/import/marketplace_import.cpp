// stockcore/import/marketplace_import.cpp
#include "stockcore/import/marketplace_import.h"

#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "integrations/allegro/orders.h"
#include "integrations/erli/client.h"
#include "server/account/token_lookup.h"
#include "stockcore/import/unit_value.h"
#include "support/http_client.h"
#include "support/integration_http.h"

namespace kx::stockcore {
namespace {

using nlohmann::json;

constexpr std::chrono::seconds kImportRequestTimeout{30};

HttpClient import_client() {
  HttpClientOptions options;
  options.timeout = std::chrono::duration_cast<std::chrono::milliseconds>(kImportRequestTimeout);
  if (auto client = HttpClient::create(options)) return std::move(*client);
  return std::move(HttpClient::create(HttpClientOptions{}).value());
}

// The member `key` of `value` when `value` is an object holding it, else null.
const json* member(const json* value, std::string_view key) {
  if (!value || !value->is_object()) return nullptr;
  auto found = value->find(key);
  return found == value->end() ? nullptr : &*found;
}
const json* first_element(const json* value) {
  if (!value || !value->is_array() || value->empty() || !value->front().is_object()) return nullptr;
  return &value->front();
}

// A string (empty ones too) or null.
json any_string(const json* value) { return value && value->is_string() ? *value : json(nullptr); }
// A non-empty string or null.
json filled_string(const json* value) {
  return value && value->is_string() && !value->get_ref<const std::string&>().empty() ? *value : json(nullptr);
}
bool is_filled_string(const json* value) { return !filled_string(value).is_null(); }

// An integer that fits 64 signed bits; 0 for anything else.
std::int64_t quantity_of(const json* value) {
  if (!value) return 0;
  if (value->is_number_integer() && !value->is_number_unsigned()) return value->get<std::int64_t>();
  if (value->is_number_unsigned()) {
    const auto number = value->get<std::uint64_t>();
    if (number <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return static_cast<std::int64_t>(number);
  }
  return 0;
}

json optional_text(const std::optional<std::string>& text) { return text ? json(*text) : json(nullptr); }

struct Start {
  std::string bearer;
  HttpClient client;
};

StepResult<Start> start(const StockMarketServices& services, std::string_view platform, std::string_view account) {
  if (services.hydrate_tokens) services.hydrate_tokens();
  if (!services.token) return step_fail(std::string(kTokenUnavailable));
  auto token = services.token(platform, account);
  if (!token) return step_fail(token.error().text);
  auto bearer = bearer_header_value(*token);
  if (!bearer) return step_fail(bearer.error().text);
  return Start{std::move(*bearer), import_client()};
}

std::string status_text(long status) { return allegro::http_status_text(status); }

}  // namespace

json stock_allegro_listing_row(const json& offer, std::string_view account) {
  if (!offer.is_object() || !is_filled_string(member(&offer, "id"))) return nullptr;
  json image = any_string(member(member(&offer, "primaryImage"), "url"));
  if (image.is_null()) image = any_string(member(first_element(member(&offer, "images")), "url"));
  std::optional<std::string> unit;
  if (const json* amount = member(member(member(&offer, "sellingMode"), "price"), "amount");
      amount && amount->is_string())
    unit = stock_normalize_unit_value(std::string_view(amount->get_ref<const std::string&>()));
  return json{{"offerId", offer["id"]},
              {"marketplace", "allegro"},
              {"name", any_string(member(&offer, "name"))},
              {"imageUrl", image},
              {"sku", filled_string(member(member(&offer, "external"), "id"))},
              {"qty", quantity_of(member(member(&offer, "stock"), "available"))},
              {"account", std::string(account)},
              {"unitValue", optional_text(unit)}};
}

json stock_erli_listing_row(const json& product, std::string_view account) {
  const json* external = member(&product, "externalId");
  if (!external || external->is_null()) return nullptr;
  std::string offer_id;
  if (external->is_string()) {
    offer_id = external->get<std::string>();
  } else {
    offer_id = external->dump();
    while (!offer_id.empty() && offer_id.front() == '"') offer_id.erase(offer_id.begin());
    while (!offer_id.empty() && offer_id.back() == '"') offer_id.pop_back();
  }
  if (offer_id.empty()) return nullptr;
  const json* first_image = first_element(member(&product, "images"));
  json image = any_string(member(first_image, "internalUrl"));
  if (image.is_null()) image = any_string(member(first_image, "url"));
  json unit = nullptr;
  if (const json* price = member(&product, "price"); price && price->is_number_integer()) {
    const std::int64_t grosze = quantity_of(price);
    if (grosze > 0) {
      std::string cents = std::to_string(grosze % 100);
      if (cents.size() < 2) cents.insert(cents.begin(), '0');
      unit = std::to_string(grosze / 100) + "." + cents;
    }
  }
  return json{{"offerId", offer_id},
              {"marketplace", "erli"},
              {"name", any_string(member(&product, "name"))},
              {"imageUrl", image},
              {"sku", filled_string(member(&product, "sku"))},
              {"ean", filled_string(member(&product, "ean"))},
              {"qty", quantity_of(member(&product, "stock"))},
              {"account", std::string(account)},
              {"unitValue", unit}};
}

json stock_inpost_listing_row(const json& element, std::string_view account) {
  const json* offer = &element;
  if (const json* inner = member(&element, "offer")) offer = inner;
  if (!offer->is_object() || !is_filled_string(member(offer, "id"))) return nullptr;
  const json* product = member(offer, "product");
  json sku = filled_string(member(product, "sku"));
  if (sku.is_null()) sku = filled_string(member(offer, "externalId"));
  json unit = nullptr;
  if (const json* amount = member(member(member(offer, "price"), "grossPrice"), "amount");
      amount && amount->is_number()) {
    if (auto text = stock_two_decimals(amount->get<double>())) unit = *text;
  }
  return json{{"offerId", (*offer)["id"]},
              {"marketplace", "inpost_merchant"},
              {"name", any_string(member(product, "name"))},
              {"imageUrl", nullptr},
              {"sku", sku},
              {"ean", filled_string(member(product, "ean"))},
              {"qty", quantity_of(member(member(offer, "stock"), "quantity"))},
              {"account", std::string(account)},
              {"unitValue", unit}};
}

StepResult<json> stock_import_allegro_listing(const StockMarketServices& services, std::string_view account) {
  auto begun = start(services, "allegro", account);
  if (!begun) return step_fail(begun.error());
  json rows = json::array();
  std::size_t offset = 0;
  while (true) {
    HttpRequest request;
    request.url = allegro::allegro_url(services.allegro_api_base, "/sale/offers",
                                       {{"limit", std::to_string(kAllegroImportPageSize)},
                                        {"offset", std::to_string(offset)}});
    request.headers = {{"Authorization", begun->bearer}, {"Accept", std::string(allegro::kAllegroMediaType)}};
    if (is_valid_header_value(services.client_identification))
      request.headers.push_back({"User-Agent", services.client_identification});
    auto reply = allegro::allegro_send_with_retry(begun->client, request, services.clock_or_system());
    if (!reply) return step_fail("/sale/offers: " + reply.error().text);
    if (reply->status < 200 || reply->status > 299) return step_fail("/sale/offers: " + status_text(reply->status));
    json body;
    try {
      body = json::parse(reply->body);
    } catch (const json::exception& error) {
      return step_fail(std::string("parse offers: ") + error.what());
    }
    const json* offers = member(&body, "offers");
    if (!offers || !offers->is_array()) break;
    for (const auto& offer : *offers)
      if (json row = stock_allegro_listing_row(offer, account); !row.is_null()) rows.push_back(std::move(row));
    if (offers->size() < kAllegroImportPageSize) break;
    offset += kAllegroImportPageSize;
    if (offset >= kAllegroImportMaxOffset) break;
  }
  return rows;
}

StepResult<json> stock_import_erli_listing(const StockMarketServices& services, std::string_view account) {
  auto begun = start(services, "erli", account);
  if (!begun) return step_fail(begun.error());
  json rows = json::array();
  std::optional<std::string> cursor;
  for (std::size_t requests = 0; requests < kImportMaxPages; ++requests) {
    json pagination = {{"sortField", "externalId"}, {"order", "ASC"}, {"limit", kErliImportPageSize}};
    if (cursor) pagination["after"] = *cursor;
    const json body = {{"pagination", pagination},
                       {"fields", {"name", "images", "stock", "ean", "sku", "externalId", "status", "price"}}};
    HttpRequest request;
    request.method = "POST";
    request.url = services.erli_api_base + "/products/_search";
    request.headers = {{"Authorization", begun->bearer},
                       {"Accept", "application/json"},
                       {"Content-Type", "application/json"}};
    request.body = body.dump();
    auto reply = begun->client.send(request);
    if (!reply) return step_fail("Erli /products/_search: " + reply.error().display());
    if (reply->status < 200 || reply->status > 299) {
      const std::string status = status_text(reply->status);
      if ((reply->status == 401 || reply->status == 403) && services.report_auth_error)
        services.report_auth_error("erli", account, static_cast<std::uint16_t>(reply->status),
                                   "Erli /products/_search zwrocilo " + status + ": " +
                                       erli::erli_first_chars(reply->body, 180));
      return step_fail("Erli /products/_search " + status + ": " + erli::erli_first_chars(reply->body, 200));
    }
    json page;
    try {
      page = json::parse(reply->body);
    } catch (const json::exception& error) {
      return step_fail(std::string("parse Erli products: ") + error.what());
    }
    if (!page.is_array())
      return step_fail(std::string("parse Erli products: invalid type: ") + page.type_name() + ", expected an array");
    bool moved = false;
    for (const auto& product : page) {
      json row = stock_erli_listing_row(product, account);
      if (row.is_null()) continue;
      cursor = row["offerId"].get<std::string>();
      moved = true;
      rows.push_back(std::move(row));
    }
    if (page.size() < kErliImportPageSize || !moved) break;
  }
  return rows;
}

StepResult<json> stock_import_inpost_merchant_listing(const StockMarketServices& services, std::string_view account) {
  auto begun = start(services, "inpost_merchant", account);
  if (!begun) return step_fail(begun.error());
  json rows = json::array();
  std::size_t offset = 0;
  for (std::size_t requests = 0; requests < kImportMaxPages; ++requests) {
    HttpRequest request;
    // The organisation id is one path segment: every byte outside the
    // unreserved set is escaped, so an id cannot reach another path.
    request.url = services.inpost_offer_api_base + "/v1/organizations/" + percent_encode_url_component(account) +
                  "/offers?limit=" + std::to_string(kInpostImportPageSize) + "&offset=" + std::to_string(offset);
    request.headers = {{"Authorization", begun->bearer}, {"Accept", "application/json"}};
    auto reply = begun->client.send(request);
    if (!reply) return step_fail("InPost Merchant /offers: " + reply.error().display());
    if (reply->status < 200 || reply->status > 299)
      return step_fail("InPost Merchant /offers " + status_text(reply->status) + ": " +
                       erli::erli_first_chars(reply->body, 200));
    json page;
    try {
      page = json::parse(reply->body);
    } catch (const json::exception& error) {
      return step_fail(std::string("parse offers: ") + error.what());
    }
    const json* data = member(&page, "data");
    if (!data || !data->is_array()) break;
    // A total of 0 (or none that is a whole number) is no total.
    std::optional<std::size_t> total;
    if (const json* reported = member(member(&page, "page"), "total"); reported && reported->is_number_integer())
      if (const std::int64_t number = quantity_of(reported); number > 0) total = static_cast<std::size_t>(number);
    for (const auto& element : *data)
      if (json row = stock_inpost_listing_row(element, account); !row.is_null()) rows.push_back(std::move(row));
    offset += data->size();
    if (data->size() < kInpostImportPageSize) break;
    if (total && offset >= *total) break;
  }
  return rows;
}

}  // namespace kx::stockcore
