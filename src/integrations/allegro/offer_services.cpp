// integrations/allegro/offer_services.cpp
#include "integrations/allegro/offer_services.h"

#include <utility>

#include <nlohmann/json.hpp>

#include "lib/app_context.h"
#include "server/account/token_lookup.h"
#include "support/clock.h"
#include "support/integration_http.h"
#include "support/json/json.h"
#include "support/step_error.h"

namespace kx::allegro {

// Gathers what an Allegro offer call needs (base addresses, client identification, clock, token
// look-up) into one value, and builds and sends requests from it. A caller first turns an account
// login into a token, then has a request made with that token, then sends it and gets parsed JSON
// or an AppError. Fetching a product offer runs the last two steps in one call and expects the
// token from its caller.
AllegroOfferServices allegro_offer_services(AppContext& context, const AccountServer& server) {
  AllegroOfferServices services;
  services.api_base = context.settings.allegro_api_url;
  services.upload_base = context.settings.allegro_upload_url;
  services.client_identification = integration_client_identification(context.settings);
  services.clock = &context.clock();
  // Both captures are references, so the services must not be used after the context or the
  // account server is gone.
  services.token_source = [&server, &context](std::string_view login) {
    return account_integration_token(server, context.clock(), "allegro", login);
  };
  return services;
}

// The token look-up fails with a step error; it is converted here so that callers can pass it on
// with their other AppErrors.
Result<std::string> allegro_offer_account_token(const AllegroOfferServices& services, std::string_view login) {
  auto token = allegro_account_token(services.token_source, login);
  if (!token) return fail(app_error_from_step(std::move(token).error()));
  return std::move(*token);
}

Result<HttpRequest> allegro_offer_request(const AllegroOfferServices& services, std::string method,
                                          std::string_view path, std::string_view token, std::string body) {
  // Worked out before the call because body is moved in the same argument list, where the order of
  // evaluation is not fixed. An empty body means a request without one, as for the GET below.
  const bool with_body = !body.empty();
  std::string url = services.api_base;
  // Joined without a separator, so path has to bring its leading slash.
  url += path;
  return allegro_request(std::move(method), std::move(url), token, services.client_identification, with_body,
                         std::move(body));
}

Result<nlohmann::json> allegro_offer_send_json(const AllegroOfferServices& services, const HttpClient& client,
                                               const HttpRequest& request, std::string_view send_event,
                                               std::string_view body_event, std::string_view response_event) {
  // Uses the repeating send whatever the method, so it suits requests that may safely arrive
  // twice; creates of size tables and parties go through allegro_send_create instead.
  auto response = allegro_send_with_retry(client, request, clock_or_system(services.clock));
  if (!response) return fail(AppError::marketplace_unavailable(send_event, std::move(response).error().text));
  auto body = json::from_bytes<nlohmann::json>(response->body);
  if (!body) return fail(AppError::marketplace_unavailable(body_event, std::move(body).error()));
  if (response->status < 200 || response->status > 299)
    return fail(allegro_api_error(response_event, static_cast<std::uint16_t>(response->status), *body));
  return std::move(*body);
}

Result<nlohmann::json> allegro_offer_fetch_product_offer(const AllegroOfferServices& services, std::string_view token,
                                                         std::string_view offer_id) {
  auto request = TRY(
      allegro_offer_request(services, "GET", "/sale/product-offers/" + percent_encode_url_component(offer_id), token));
  const HttpClient client = allegro_http_client();
  return allegro_offer_send_json(services, client, request, "allegro.offer.details.send", "allegro.offer.details.body",
                                 "allegro.offer.details.response");
}

}  // namespace kx::allegro
