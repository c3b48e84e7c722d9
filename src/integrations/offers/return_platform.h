// integrations/offers/return_platform.h
//
// The platform dispatch of the marketplace return commands: the case's
// source platform, read before any remote call, and the adapter that serves
// it. "allegro" has an adapter for every marketplace return operation,
// "erli" only for the synchronisation; any other text ("manual" too) fails
// with Integration "commerce.adapter.missing" ("no {operation} adapter for
// platform {platform}").
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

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

enum class ReturnAdapter : std::uint8_t { Allegro, Erli };

// Which operations an adapter serves.
enum class ReturnOperationScope : std::uint8_t {
  AllegroOnly,     // rejection, refund, commission claims
  AllegroAndErli,  // the return synchronisation
};

// The adapter of `platform` for `operation` (a literal such as "return
// refund"), exact text match.
[[nodiscard]] Result<ReturnAdapter> return_adapter_for(std::string_view operation, std::string_view platform,
                                                       ReturnOperationScope scope);

}  // namespace kx::commerce
