// integrations/inpost_merchant/offer_calls.h
//
// What the offer editor's InPost merchant calls share beside the services
// of offer_details.h (the offer API's base under "/inpsa", the clock, the
// organisation's token): the token made an AppError, and a reply's body
// read the platform's way.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "integrations/inpost_merchant/offer_details.h"
#include "support/app_error.h"
#include "support/http_client.h"

namespace kx::inpost_merchant {

// The organisation's token, its failure made an AppError.
[[nodiscard]] Result<std::string> inpost_merchant_offer_token(const InpostMerchantOfferServices& services,
                                                              std::string_view organisation);

// The reply's body as JSON; a body that does not read counts as an empty
// object (the offer API's replies are judged by their status first).
nlohmann::json inpost_merchant_reply_json_or_empty(const HttpResponse& response);

}  // namespace kx::inpost_merchant
