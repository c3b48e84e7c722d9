// integrations/offers/offer_adapters.cpp
#include "integrations/offers/offer_adapters.h"

#include <array>
#include <cstdlib>
#include <utility>

#include "support/integration_http.h"

namespace kx::commerce {
namespace {

// Gathers the platform entries into one table indexed by enum value and answers lookups from it. A
// lookup by text parses the platform first and then uses the enum lookup, so both hand out the
// same entries.
std::array<OfferPlatformAdapter, kOfferPlatforms.size()> adapter_table() {
  std::array<OfferPlatformAdapter, kOfferPlatforms.size()> table;
  for (OfferPlatformAdapter adapter :
       {allegro_offer_adapter(), erli_offer_adapter(), inpost_merchant_offer_adapter(), manual_offer_adapter()})
    table[static_cast<std::size_t>(adapter.platform)] = adapter;
  return table;
}

}  // namespace

const OfferPlatformAdapter& offer_adapter(OfferPlatform platform) {
  // Built on the first call and kept until the program ends, so returned references and pointers
  // stay valid and can be held by callers.
  static const std::array<OfferPlatformAdapter, kOfferPlatforms.size()> table = adapter_table();
  return table[static_cast<std::size_t>(platform)];
}

const OfferPlatformAdapter* offer_adapter_of(std::string_view platform) {
  const std::optional<OfferPlatform> parsed = offer_platform_parse(platform);
  return parsed ? &offer_adapter(*parsed) : nullptr;
}

HttpClient offer_http_client_or_plain() {
  // A failure of the shared client is dropped here, and the plain client with default options
  // takes its place.
  if (auto client = integration_http_client()) return std::move(*client);
  if (auto plain = HttpClient::create(HttpClientOptions{})) return *plain;
  std::abort();  // libcurl cannot be initialised at all
}

}  // namespace kx::commerce
