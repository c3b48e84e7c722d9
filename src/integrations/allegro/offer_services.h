// integrations/allegro/offer_services.h
//
// What every offer-side Allegro call needs: the REST and upload bases, the
// client identification sent as User-Agent, the clock the retries wait on
// and the token of an account; and the one request every offer routine
// shares, the read of a product-offer document. The offer editor, the
// publishers and the offer sync all build on these.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "integrations/allegro/orders.h"
#include "support/app_error.h"
#include "support/http_client.h"
#include "support/time.h"

namespace kx {
struct AppContext;
struct AccountServer;
}  // namespace kx

namespace kx::allegro {

struct AllegroOfferServices {
  std::string api_base;               // the REST API
  std::string upload_base;            // the upload host (images, attachments)
  std::string client_identification;  // User-Agent
  Clock* clock = nullptr;             // none: the system clock
  AllegroTokenSource token_source;    // account login -> access token
};

// The services of one command run; `server` and `context` must outlive them.
AllegroOfferServices allegro_offer_services(AppContext& context, const AccountServer& server);

// The access token of one account, its failure made an AppError.
[[nodiscard]] Result<std::string> allegro_offer_account_token(const AllegroOfferServices& services,
                                                              std::string_view login);

// An offer-side request: the token, "application/vnd.allegro.public.v1+json"
// as Accept (and as Content-Type when there is a JSON body) and the client
// identification. `path` is appended to the REST base as given: ids in it
// are percent-encoded by the caller.
[[nodiscard]] Result<HttpRequest> allegro_offer_request(const AllegroOfferServices& services, std::string method,
                                                        std::string_view path, std::string_view token,
                                                        std::string body = {});

// The reply of an offer-side request read as JSON whatever its status,
// then judged: a failure before any reply is `{prefix}.send`
// (MarketplaceUnavailable), a body that is not JSON `{prefix}.body`
// (MarketplaceUnavailable), a status outside 200..299 `{prefix}.response`
// with the kind of allegro_api_error.
// `prefix` is a literal such as "allegro.offer.details".
[[nodiscard]] Result<nlohmann::json> allegro_offer_send_json(const AllegroOfferServices& services,
                                                             const HttpClient& client, const HttpRequest& request,
                                                             std::string_view send_event, std::string_view body_event,
                                                             std::string_view response_event);

// GET /sale/product-offers/{id} (the id percent-encoded): the offer's
// document, under the keys "allegro.offer.details.{send,body,response}".
[[nodiscard]] Result<nlohmann::json> allegro_offer_fetch_product_offer(const AllegroOfferServices& services,
                                                                       std::string_view token,
                                                                       std::string_view offer_id);

}  // namespace kx::allegro
