// integrations/erli/offer_sync.h
//
// The Erli offer synchronisation: for every Erli account of the signed-in
// owner that is not in the ERROR state (or the one asked for), the shop's
// whole product list is read through the product search, 200 products a
// page in ascending order of "externalId", each page after the last
// "externalId" of the one before, at most 80 pages an account; every
// product that maps is stored through the offer register
// (domain/offers/offer_sync_records.h), its row kept as the offer's source
// document. No cursor is kept between runs.
//
// Pages of one account:
//   no cursor --page of 200 rows, last with "externalId"--> next page "after" it
//             --page shorter, or no row with "externalId"--> account done
//             --80th page------------------------------------> account done
//
// A failure of the key, a request, a reply or a storing step ends the run
// with that failure; what was stored stays stored. A refused key (401, 403)
// is reported before the run fails. The database lock is held for one
// product's storing steps at a time, never across a request.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "domain/offers/offer_sync_records.h"
#include "integrations/erli/client.h"
#include "support/app_error.h"
#include "support/http_client.h"

namespace kx {
class Database;
}

namespace kx::erli {

inline constexpr std::size_t kOfferSearchPageSize = 200;
inline constexpr std::uint32_t kOfferSearchPageCap = 80;

// The search body of one page: {"pagination":{"sortField":"externalId",
// "order":"ASC","limit":200[,"after":cursor]},"fields":[...]}.
std::string erli_offer_search_body(const std::optional<std::string>& after);

[[nodiscard]] Result<offers::OfferSyncSummary> erli_offer_sync(Database& database, const ErliServices& services,
                                                               const HttpClient& client,
                                                               const std::optional<std::string>& account_filter);

}  // namespace kx::erli
