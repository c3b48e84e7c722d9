// integrations/allegro/offer_media.cpp
#include "integrations/allegro/offer_media.h"

#include <utility>

#include <nlohmann/json.hpp>

#include "domain/offers/offer_lookup.h"
#include "integrations/allegro/offer_services.h"
#include "support/integration_http.h"

namespace kx::allegro {

// Turns a local offer id and raw picture bytes into the address Allegro gives the stored picture.
// The offer is read first because its account decides which token signs the request; then one POST
// is built and sent, and its JSON reply is searched for a text "location". TRY leaves at the first
// failure, so nothing is uploaded unless the offer, the token and the headers were all obtained.
Result<std::string> allegro_offer_upload_image(Database& database, const AllegroOfferServices& services,
                                               std::int64_t id, std::span<const std::uint8_t> bytes,
                                               std::string_view content_type) {
  auto offer = TRY(offers::offer_lookup(database, "allegro.offer.image.load", id));
  if (!offer.account_name)
    return fail(AppError::marketplace_validation("allegro.offer.image.account", "offer has no Allegro account"));
  const std::string token = TRY(allegro_offer_account_token(services, *offer.account_name));

  HttpRequest request;
  request.method = "POST";
  request.url = allegro_url(services.upload_base, "/sale/images");
  request.headers = TRY(integration_http_headers(token, kAllegroMediaType, std::nullopt,
                                                 std::string_view(services.client_identification)));
  if (!is_valid_header_value(content_type))
    return fail(app_error_from_header_value(AppErrorKey::MarketplaceValidation, "allegro.offer.image.content_type"));
  request.headers.push_back(HttpHeader{"Content-Type", std::string(content_type)});
  // Copied by length, so zero bytes inside a picture survive in the string body.
  request.body.assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());

  const HttpClient client = allegro_http_client();
  auto body = TRY(allegro_offer_send_json(services, client, request, "allegro.offer.image.send",
                                          "allegro.offer.image.body", "allegro.offer.image.response"));
  // A successful reply of another shape, such as an array or {"location": 5}, falls through to the
  // error below.
  if (body.is_object()) {
    if (auto location = body.find("location"); location != body.end() && location->is_string())
      return location->get<std::string>();
  }
  return fail(AppError::marketplace_unavailable("allegro.offer.image.location",
                                                "Allegro image response does not contain location"));
}

}  // namespace kx::allegro
