// integrations/allegro/returns_import.h
//
// The Allegro branch of the return synchronisation: for the owner's Allegro
// logins (every one, or the one asked for, byte for byte), the customer
// returns are read page by page (GET /order/customer-returns, 1000 a page,
// at most 10 pages a login, Allegro's beta media type), each is turned into a
// return model (`allegro_return_to_model`) and stored through the upsert
// (domain/returns/return_upsert.h) with its order's payment id, then the
// refund bank account and the rejection Allegro reports for it. The run ends
// with the number of the owner's Allegro returns still waiting for a refund.
//
// What ends what:
//   - the token, a request that gets no reply ("allegro.returns.list.send"),
//     a body that is not JSON ("allegro.returns.list.body", whatever the
//     status), a status outside 2xx ("allegro.returns.list.response", kind by
//     status), a database failure: the whole run fails with that failure;
//     what was stored stays stored;
//   - a return that does not read (not an object, no text "id", no readable
//     "createdAt" date, no "items" array, no item with a text name) is
//     skipped: counted in `fetched`, nothing stored;
//   - a return that the save or transition rules refuse (an item of
//     quantity 0, an empty buyer login, a currency in lower case, ...) is set
//     aside: named in the reply with the refusal, nothing of it stored, the
//     run going on with the others. Allegro lists it again, so every run
//     meets it until it reads.
// The database lock is taken for the login list, for each return's order
// lookup and upsert with its facts, and for the final count; never across a
// request.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json_fwd.hpp>

#include "domain/returns/return_enums.h"
#include "domain/returns/return_save.h"
#include "domain/returns/return_sync_summary.h"
#include "integrations/allegro/sync.h"
#include "support/app_error.h"

namespace kx {
class Database;
}

namespace kx::allegro {

inline constexpr std::string_view kAllegroReturnsMediaType = "application/vnd.allegro.beta.v1+json";
inline constexpr std::size_t kReturnsPageSize = 1000;
inline constexpr std::size_t kReturnsMaxOffset = 9999;  // 10 pages, 10,000 returns a login

// Allegro's return status (exact text) as the case's status and refund status:
// CREATED, DISPATCHED REQUESTED; IN_TRANSIT IN_TRANSIT; DELIVERED,
// WAREHOUSE_DELIVERED RECEIVED; WAREHOUSE_VERIFICATION INSPECTING;
// COMMISSION_REFUND_CLAIMED ACCEPTED (all PENDING); FINISHED, FINISHED_APT,
// COMMISSION_REFUNDED REFUNDED (COMPLETED); REJECTED REJECTED (NOT_REQUIRED);
// any other REQUESTED (PENDING).
std::pair<returns::ReturnStatus, returns::RefundStatus> allegro_return_status(std::string_view status);

// One customer return as the upsert and the facts take it.
struct AllegroReturnImport {
  returns::ReturnModel model;                    // order_db_id still absent
  std::string external_status;                   // "status" as read, "CREATED" when missing
  std::string order_id;                          // "orderId", "" when missing
  std::optional<std::string> bank_account_json;  // only when "/refund/bankAccount" is present
  std::optional<std::string> rejection_code;
  std::optional<std::string> rejection_reason;
};

// The return of `login` as stored for `owner`, or none when it is to be
// skipped (see above). Pure.
std::optional<AllegroReturnImport> allegro_return_to_model(const nlohmann::json& element, std::string_view owner,
                                                           std::string_view login);

// The bank account of "/refund/bankAccount" as stored: all five keys, texts
// or null; "address" joins the non-empty "street", "postCode", "city",
// "countryCode" with ", ". A value that is not an object gives five nulls.
std::string allegro_refund_bank_account_text(const nlohmann::json& bank_account);

// The whole branch. `account` is compared byte for byte with the logins.
[[nodiscard]] Result<returns::ReturnSyncSummary> sync_allegro_returns(Database& database,
                                                                      const AllegroSyncServices& services,
                                                                      const std::optional<std::string>& account);

}  // namespace kx::allegro
