// integrations/inpost_merchant/offer_calls.cpp
#include "integrations/inpost_merchant/offer_calls.h"

#include <utility>

#include <nlohmann/json.hpp>

#include "support/json/json.h"

namespace kx::inpost_merchant {

// Turns the token source's outcome into a Result that the offer calls can pass on with TRY, and
// reads reply bodies so that bad JSON does not end a call.
Result<std::string> inpost_merchant_offer_token(const InpostMerchantOfferServices& services,
                                                std::string_view organisation) {
  // Calling an empty std::function would throw std::bad_function_call, so a missing source becomes
  // an error value first.
  if (!services.token_source)
    return fail(AppError::marketplace_token_unavailable("inpost_merchant.offer.token", "no token source"));
  auto token = services.token_source(organisation);
  if (!token) return fail(app_error_from_step(std::move(token).error()));
  return std::move(*token);
}

nlohmann::json inpost_merchant_reply_json_or_empty(const HttpResponse& response) {
  auto body = json::from_bytes<nlohmann::json>(response.body);
  if (!body) return nlohmann::json::object();
  return std::move(*body);
}

}  // namespace kx::inpost_merchant
