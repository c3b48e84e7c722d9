// integrations/erli/offer_fetch.cpp
#include "integrations/erli/offer_fetch.h"

#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "support/json/json.h"

namespace kx::erli {

// Reads one product by its id and hands back the parsed document, turning each way the request can
// fail into an error with its own event name. The caller supplies the key and the client.
Result<nlohmann::json> erli_offer_fetch_product(const ErliServices& services, const HttpClient& client,
                                                std::string_view account, std::string_view api_key,
                                                std::string_view product_id) {
  HttpRequest request{"GET", erli_product_url(services.api_base, product_id), erli_request_headers(api_key), {}};
  auto response = client.send(request);
  if (!response) return fail(AppError::marketplace_unavailable("erli.offer.get.send", response.error().display()));
  auto body = json::from_bytes<nlohmann::json>(response->body);
  if (!body) return fail(AppError::integration("erli.offer.get.body", std::move(body).error()));
  if (response->status >= 200 && response->status <= 299) return std::move(*body);
  std::string label = "GET /products/";
  label += product_id;
  erli_report_auth_failure(services, account, label, response->status, body->dump());
  // erli_offer_publish recognises a missing product by the "status=404" at the start of this
  // error's detail, so the status has to keep reaching erli_http_error.
  return fail(erli_http_error("erli.offer.get.response", static_cast<std::uint16_t>(response->status), *body));
}

}  // namespace kx::erli
