// integrations/inpost_merchant/sync.h
//
// Order synchronisation of the seller's InPost merchant organisations. Each
// account (whose login is the organisation id) is read from offset 0 in
// pages of 30, at most 100 pages; every page's offers get their pictures
// (once per offer and account), its orders are mapped (order_adapter.h) and
// stored, one page under one commit. Before the first account the owner's
// merchant shipments whose create got no clear answer are asked for again
// and recorded when they exist (inpost_merchant_resolve_open_attempts,
// shipment.h); that step never fails the run. After the last account the
// owner's open merchant shipments get their tracking (tracking.h).
//
// What ends what:
//   - a token, request, status or page failure ends the whole run with that
//     failure (what was stored stays stored; no tracking refresh);
//   - an order that does not read, does not map into a valid order, or that
//     the register refuses as invalid is set aside: named in the reply with
//     its reason, the page's other orders stored, the run going on. There is
//     no cursor, so the next run meets it again and stores it once it reads;
//   - the 100th full page ends the account as done, with a WARN line and
//     the account named in the reply ("pageLimitAccounts"), never page 101.
// The database lock is held for one page's commit at a time, never across a
// request. A run holds the owner's sync ticket (db/work_gate.h) throughout,
// so no purge of the owner runs in the middle of it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/orders/set_aside_order.h"
#include "support/app_error.h"
#include "support/http_client.h"
#include "support/step_error.h"
#include "support/time.h"

namespace kx {
class Database;
namespace json {
class ReplyWriter;
}
}  // namespace kx

namespace kx::inpost_merchant {

inline constexpr std::size_t kOrdersPageLimit = 30;
inline constexpr std::uint32_t kMaxOrderPages = 100;

// The outside pieces of a run, replaceable in tests.
struct MerchantSyncServices {
  std::string api_base;    // the merchant platform
  std::string shipx_base;  // ShipX's public tracking
  Clock* clock = nullptr;  // none: the system clock
  std::function<StepStatus()> hydrate_tokens;
  std::function<StepResult<std::string>(std::string_view login)> token_source;
  // A 401 or 403 on a page: the account is put into the reconnect state.
  std::function<void(std::string_view login, std::uint16_t status, std::string_view message)> report_auth_error;
};

// A merchant order of an account that is set aside for this run.
using MerchantSetAsideOrder = orders::SetAsideOrder;

struct InpostMerchantSyncResult {
  std::uint64_t fetched = 0;  // orders received over all accounts
  std::uint64_t saved = 0;    // orders stored over all accounts
  std::vector<MerchantSetAsideOrder> set_aside;
  std::vector<std::string> page_limit_accounts;  // logins ended by the page cap
};

// {"fetched":n,"saved":n,"setAside":[{"account","orderId","reason"}...],
//  "pageLimitAccounts":[login...]}
void write_inpost_merchant_sync_result_json(const InpostMerchantSyncResult& result, json::ReplyWriter& out);

// The client of a run: 30 s per request, default settings when that cannot
// be built.
HttpClient inpost_merchant_sync_client();

// The whole command: `account` trimmed, blank meaning all accounts.
[[nodiscard]] Result<InpostMerchantSyncResult> inpost_merchant_sync_orders(Database& database,
                                                                           const MerchantSyncServices& services,
                                                                           const HttpClient& client,
                                                                           std::optional<std::string> account);

}  // namespace kx::inpost_merchant
