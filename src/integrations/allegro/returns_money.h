// integrations/allegro/returns_money.h
//
// The Allegro side of a return's money: rejecting a customer return,
// refunding it through Allegro's payment refunds, and claiming back the
// commission of the returned order lines. Each step resolves the signed-in
// owner, reads the case under a short hold of the Database lock, talks to
// Allegro without the lock, and stores what Allegro accepted under another
// short hold (domain/returns/return_money.h). Every id goes into its path
// percent-encoded.
//
// Requests carry Authorization "Bearer {token}", the client identification
// as User-Agent, Accept (and Content-Type on a body) of the customer-returns
// beta media type for the rejection and the public one otherwise; they go
// through allegro_send_with_retry (429 and 5xx repeated with the same body;
// a commission claim's POST repeats them the same way itself, so that it can
// tell a connection never made from a reply lost; a rejection's POST
// repeats only a 429).
// A reply that does not arrive fails MarketplaceUnavailable under
// "{area}.send", a status outside 2xx by allegro_returns_api_error under
// "{area}.response".
//
// Money rules:
//   - the refund's commandId is stored on the case before the first request
//     and reused by every repeat, so Allegro pays once whatever happened to
//     an earlier attempt (a lost reply, a killed process, a failed store);
//   - a refund Allegro accepted is stored with its id and state; when that
//     store fails the case is marked FAILED "needs checking" with the refund
//     id (return_refund_unrecorded_store) and the command fails, never
//     replying success;
//   - commission claims go through the paid-create rule (support/
//     paid_create.h), one order line after the other under one run of the
//     case's claims (a second run fails at once, "err_claim_in_progress"):
//     a line's claim is journalled before it is sent, and its outcome after;
//     a line whose claim is journalled is never claimed again; a line left
//     sending (a kill, a lost or unreadable answer, a 5xx) is resolved
//     first by finding its claim in Allegro's list of claims (GET
//     /order/refund-claims?lineItem.id=...), and a 409 to a claim (the
//     line is claimed already) is resolved the same way; what cannot be
//     resolved answers "err_claim_unresolved_allegro" and is asked again
//     by the next attempt. The claim ids reach the case once every matched
//     line has its claim.
//   - the rejection goes through the paid-create rule too, under one run of
//     the case's rejection ("err_return_reject_in_progress"): it is
//     journalled before it is sent and POSTed once (only a 429 is
//     repeated); one left sending (a kill, a lost answer, a 5xx) is
//     resolved first from the customer return's state (GET
//     /order/customer-returns/{id}): REJECTED is stored and answered with
//     nothing sent, any other state closes it and the rejection goes; what
//     cannot be asked answers "err_return_reject_unresolved_allegro".
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "integrations/allegro/orders.h"
#include "integrations/allegro/returns_helpers.h"
#include "support/app_error.h"
#include "support/http_client.h"
#include "support/time.h"

namespace kx {
class Database;
}

namespace kx::allegro {

inline constexpr std::string_view kAllegroReturnsBetaMediaType = "application/vnd.allegro.beta.v1+json";

// What the return steps talk with; the clock waits between retries.
struct AllegroReturnServices {
  std::string api_base;
  std::string client_identification;  // User-Agent
  Clock* clock = nullptr;
  AllegroTokenSource token_source;
};

// The seven rejection codes and whether each needs a reason.
struct AllegroRejectionCode {
  std::string_view code;
  bool reason_required;
};
inline constexpr AllegroRejectionCode kAllegroRejectionCodes[] = {
    {"REFUND_REJECTED", true}, {"NEW_ITEM_SENT", false},     {"ITEM_FIXED", false},      {"MISSING_PART_SENT", false},
    {"ITEM_MISMATCH", false},  {"BUSINESS_PURCHASE", false}, {"NO_RETURN_RIGHT", false},
};

// The code trimmed and ASCII upper-cased, checked against the list, and the
// reason checked for REFUND_REJECTED (Return "allegro.return.invalid":
// "unsupported Allegro rejection code", "a rejection reason is required").
[[nodiscard]] Result<std::string> allegro_rejection_code(std::string_view code,
                                                         const std::optional<std::string>& reason);

// Rejects the case's customer return at Allegro, then stores REJECTED.
// Nothing is stored unless Allegro accepted, or a rejection still sending
// from an earlier attempt is found at Allegro (see the money rules above). A case that is refunded or has
// a refund submitted (returns::return_refund_submitted) is refused before
// anything is sent ("err_return_reject_refunded") and keeps what it holds.
[[nodiscard]] Status allegro_return_reject(Database& database, const AllegroReturnServices& services, std::int64_t id,
                                           std::string_view code, const std::optional<std::string>& reason);

// GET /order/checkout-forms/{order id}: the form as JSON, or
// "allegro.refund.order.send" / ".body" / ".response".
[[nodiscard]] Result<nlohmann::json> allegro_checkout_form_fetch(const HttpClient& client,
                                                                 const AllegroReturnServices& services,
                                                                 std::string_view token, std::string_view order_id);

// The refund's line item objects: {"id", "type": "AMOUNT", "value":
// {"amount": two decimals, "currency"}}.
nlohmann::json allegro_refund_line_items_json(std::span<const RefundLine> lines, std::string_view currency);

// The refund of an accepted Allegro case; replies Allegro's refund id.
[[nodiscard]] Result<std::string> allegro_return_refund(Database& database, const AllegroReturnServices& services,
                                                        std::int64_t id);

// The overall status of a case's claims, first rule that matches:
// any IN_PROGRESS / APPEALED / WAITING_FOR_PAYMENT_REFUND -> IN_PROGRESS;
// all GRANTED (none included) -> GRANTED; any REJECTED /
// REJECTED_AFTER_APPEAL -> REJECTED; all CANCELLED -> CANCELLED; else
// IN_PROGRESS.
std::string aggregate_claim_status(std::span<const std::string> statuses);

// Claims the commission of the returned lines; replies the stored claim ids
// joined with ",".
[[nodiscard]] Result<std::string> allegro_return_claim_commission(Database& database,
                                                                  const AllegroReturnServices& services,
                                                                  std::int64_t id);

// Reads every stored claim back and stores the overall status; replies it.
[[nodiscard]] Result<std::string> allegro_return_refresh_commission(Database& database,
                                                                    const AllegroReturnServices& services,
                                                                    std::int64_t id);

}  // namespace kx::allegro
