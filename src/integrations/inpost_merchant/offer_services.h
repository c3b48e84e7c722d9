// integrations/inpost_merchant/offer_services.h
//
// What the offer-side InPost merchant calls share: the offer API's base
// (the merchant API host followed by "/inpsa"; the order and shipping
// calls use the host alone), the clock the command waits sleep on and the
// token of an organisation (the account's login).
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "support/app_error.h"
#include "support/http_client.h"
#include "support/step_error.h"
#include "support/time.h"

namespace kx {
struct AppSettings;
}

namespace kx::inpost_merchant {

struct InpostMerchantOfferServices {
  std::string api_base;  // the offer API
  Clock* clock = nullptr;  // none: the system clock
  std::function<StepResult<std::string>(std::string_view organisation)> token_source;

  Clock& clock_or_system() const { return clock ? *clock : system_clock_source(); }
};

// "{merchant API host}/inpsa" (a trailing "/" of the host dropped).
std::string inpost_merchant_offer_api_base(const AppSettings& settings);

// The organisation's token, its failure made an AppError.
[[nodiscard]] Result<std::string> inpost_merchant_offer_token(const InpostMerchantOfferServices& services,
                                                              std::string_view organisation);

// The reply's body as JSON; a body that does not read counts as an empty
// object (the offer API's replies are judged by their status first).
nlohmann::json inpost_merchant_reply_json_or_empty(const HttpResponse& response);

}  // namespace kx::inpost_merchant
