// integrations/inpost_merchant/offer_sync.h
//
// The InPost merchant offer synchronisation: for every merchant account
// (organisation) of the signed-in owner that is not in the ERROR state (or
// the one asked for), the organisation's whole offer list is read, 30
// offers a page by offset, at most 400 pages; each offer gets its images
// from its attachment list and is stored through the offer register
// (domain/offers/offer_sync_records.h) with its "updatedAt" as the remote
// change time. Every step is logged on "offers.sync.inpost_merchant". No
// cursor is kept between runs.
//
// Pages of one account:
//   offset 0 --no rows------------------------------------------> done (account_end_empty)
//            --30 rows or more, total absent or > new offset----> next page
//            --fewer rows, or total <= new offset---------------> done
//            --page 400 full------------------------------------> done, WARN account_page_limit
//
// A failure of the key, a request or a reply ends the run; an offer whose
// storing fails is skipped with a WARN and the run goes on. The database
// lock is held for one offer's storing steps at a time, never across a
// request.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "domain/offers/offer_sync_records.h"
#include "integrations/inpost_merchant/sync.h"
#include "support/app_error.h"
#include "support/http_client.h"

namespace kx {
class Database;
}

namespace kx::inpost_merchant {

inline constexpr std::size_t kOfferPageSize = 30;
inline constexpr std::uint32_t kOfferPageCap = 400;
inline constexpr std::string_view kOfferSyncTarget = "offers.sync.inpost_merchant";

// The offer with an "images" list taken from the platform's attachment list
// of that offer, or unchanged when that cannot be had (nothing reported).
using OfferAttachmentsFetch = std::function<nlohmann::json(std::string_view login, std::string_view offer_id,
                                                           std::string_view token, nlohmann::json offer)>;

// The least attachment read: GET {offer address}/attachments, its "data"
// entries with a name and an address as {"fileName","fileUrl"} in order.
nlohmann::json inpost_merchant_offer_sync_attachments(const std::string& api_base, const HttpClient& client,
                                                      std::string_view login, std::string_view offer_id,
                                                      std::string_view token, nlohmann::json offer);

// The diagnostic line of a token's claims (logging only): the message of
// the WARN or INFO "token_claims ..." line, and its level.
struct TokenClaimsLine {
  std::string level;
  std::string message;
};
TokenClaimsLine inpost_merchant_token_claims_line(std::string_view login, std::string_view token);

[[nodiscard]] Result<offers::OfferSyncSummary> inpost_merchant_offer_sync(
    Database& database, const MerchantSyncServices& services, const HttpClient& client,
    const OfferAttachmentsFetch& attachments, const std::optional<std::string>& account_filter);

}  // namespace kx::inpost_merchant
