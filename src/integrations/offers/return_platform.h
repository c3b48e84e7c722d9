// integrations/offers/return_platform.h
//
// The platform dispatch of the marketplace return commands: the case's
// source platform, read before any remote call, and the entry of the offer
// operations' table that serves it (offer_adapters.h): "allegro" has every
// marketplace return operation, "erli" only the synchronisation; any other
// text ("manual" too) fails with Integration "commerce.adapter.missing"
// ("no {operation} adapter for platform {platform}").
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "integrations/offers/offer_platform.h"
#include "support/app_error.h"

namespace kx {
class Database;
}

namespace kx::commerce {

// The signed-in owner's case `id`: its `source_platform`. Takes the
// database lock under "commerce.return.lock" for the read only; the owner
// lookup's failure comes back as its own code, a missing case as
// "return.not_found".
[[nodiscard]] Result<std::string> commerce_return_platform(Database& database, std::int64_t id);

// The platform whose entry serves the operation.
using ReturnAdapter = OfferPlatform;

// Which operations an entry must have.
enum class ReturnOperationScope : std::uint8_t {
  Money,  // rejection, refund, commission claims (ReturnMoneyOperations)
  Sync,   // the return synchronisation
};

// The platform of the text `platform` when its entry serves `scope`; else
// the missing-adapter failure for `operation` (a literal such as "return
// refund"). Exact text match.
[[nodiscard]] Result<ReturnAdapter> return_adapter_for(std::string_view operation, std::string_view platform,
                                                       ReturnOperationScope scope);

}  // namespace kx::commerce
