// integrations/erli/offer_fetch.h
//
// The read of one Erli product document, shared by the offer editor, the
// publishers and the offer sync.
#pragma once

#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "integrations/erli/client.h"
#include "support/app_error.h"
#include "support/http_client.h"

namespace kx::erli {

// GET {base}/products/{id} with the account's API key. A failure before any
// reply is MarketplaceUnavailable "erli.offer.get.send", a body that is not
// JSON Integration "erli.offer.get.body"; a status outside 200..299 first
// reports a refused key (401, 403) for `account`, then fails with
// erli_http_error "erli.offer.get.response".
[[nodiscard]] Result<nlohmann::json> erli_offer_fetch_product(const ErliServices& services, const HttpClient& client,
                                                              std::string_view account, std::string_view api_key,
                                                              std::string_view product_id);

}  // namespace kx::erli
