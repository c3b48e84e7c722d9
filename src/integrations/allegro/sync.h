// integrations/allegro/sync.h
//
// Order synchronisation of the seller's Allegro accounts: per account either
// the order events from the stored cursor (1000 a page, the cursor written
// after each page and before a failing form) or, without a usable cursor,
// the checkout forms bought in the last 14 days (100 a page); after the
// orders, the account's shipments backfill and carrier tracking refresh. The latest
// event is read before the window's pages, so changes made while the window
// is read are met again from the cursor next time. On the event road the
// checkout forms are fetched on a thread of their own, a few ahead of the
// storing (they still go out one after another), and the orders that are
// ready are stored together under one commit; the cursor never passes an
// order that is not stored (the prefetch and the batch have files of their
// own: sync_prefetch.h, sync_batch.h). Steps report failures as StepErrors
// (a rejected cursor is told apart by its kind); the run turns them into one
// AppError at its edge. The database lock is never held across a request.
// A form that does not read or map, or that Allegro refuses for its own sake,
// is set aside and passed (sync_set_aside.h); the listed forms of an account
// are tried again before its event road or window.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "domain/orders/canonical_order.h"
#include "domain/orders/set_aside_order.h"
#include "integrations/allegro/orders.h"
#include "integrations/allegro/records_checkout.h"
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

namespace kx::allegro {

inline constexpr std::size_t kEventPageSize = 1000;
inline constexpr std::size_t kFormsPageSize = 100;
inline constexpr std::int64_t kInitialWindowSeconds = 1'209'600;  // 14 days

struct AllegroEndpoints {
  std::string api_base;
  std::string offer_page_base;
  std::string client_identification;  // User-Agent
};

// What every per-account step receives; all references outlive the run.
struct AllegroSyncContext {
  const HttpClient& client;
  std::string access_token;
  std::string login;
  std::string owner;
  Database& database;
  const AllegroEndpoints& endpoints;
  Clock& clock;
  // The line pictures this run has already resolved (offer id -> picture,
  // none for "no picture"): later orders of the same offers take them from
  // here instead of asking the register again. Optional.
  std::map<std::string, std::optional<std::string>>* known_images = nullptr;
};

struct SyncCounts {
  std::uint32_t fetched = 0;
  std::uint32_t saved = 0;
  // Forms of a page whose id could not be read: logged with their place and
  // counted, nothing else can be done with them.
  std::uint32_t without_id = 0;
};

// RFC 3339 in UTC with exactly three fraction digits and "Z", the form of
// Allegro's query windows and of the backfill marker.
std::string allegro_window_time(WallTime time);

// A GET of `path` with the account's token through the request routine
// (retries included): the last reply whatever its status, or the failure of
// building or sending the request.
[[nodiscard]] StepResult<HttpResponse> allegro_get(const AllegroSyncContext& context, std::string_view path,
                                                   const std::vector<std::pair<std::string, std::string>>& query);

// A form of a page that did not read as a checkout form, and why.
struct UnreadableForm {
  std::string id;
  std::string message;
};

// The forms of all pages of a listing, read one by one: those that read, in
// the order received; those that did not but show their id; and the number
// that did not even show that (each logged with its place in the listing).
struct CheckoutFormsRead {
  std::vector<OrderForm> forms;
  std::vector<UnreadableForm> unreadable;
  std::uint32_t without_id = 0;
};

// Every checkout form matching `filter`, page after page. A reply other
// than 2xx fails with its status; a page that is not a list of forms fails
// with "deserialize error: ..."; a form of the list that does not read is
// only put aside in the result.
[[nodiscard]] StepResult<CheckoutFormsRead> allegro_fetch_checkout_forms(
    const AllegroSyncContext& context, const std::vector<std::pair<std::string, std::string>>& filter);

// At most this many orders are stored under one commit, an order waits at
// most about this long for its commit (longer only while a request is under
// way), and at most this many checkout forms are fetched ahead of the
// storing.
inline constexpr std::size_t kSaveBatchSize = 64;
inline constexpr std::chrono::milliseconds kSaveBatchDelay{250};
inline constexpr std::size_t kFormPrefetchDepth = 32;

// Line images, the form's parcels (a failure to read them stores the form
// without a list) and the adapter for one parsed form: the order to store.
[[nodiscard]] StepResult<orders::CanonicalOrder> allegro_prepare_checkout_form(const AllegroSyncContext& context,
                                                                               const OrderForm& form);

[[nodiscard]] StepResult<SyncCounts> allegro_sync_initial_window(const AllegroSyncContext& context);

// The event road from `cursor`. A 422 on an event page fails with kind
// CursorRejected (status 422): the caller clears the cursor and reads the
// window instead.
[[nodiscard]] StepResult<SyncCounts> allegro_sync_account_events(const AllegroSyncContext& context, std::string cursor);

// A checkout form of an account that is set aside (sync_set_aside.h).
using SetAsideOrder = orders::SetAsideOrder;

struct AllegroSyncResult {
  std::uint32_t accounts_synced = 0;
  std::uint32_t total_fetched = 0;
  std::uint32_t total_saved = 0;
  std::vector<std::string> failed_platforms;
  // Every form still set aside for the accounts this run reached, after it.
  std::vector<SetAsideOrder> set_aside;
  std::uint32_t forms_without_id = 0;
};

// The command's reply: {"accountsSynced":n,"totalFetched":n,"totalSaved":n,
// "failedPlatforms":["allegro:{login}",...],
// "setAside":[{"account":login,"orderId":id,"reason":text},...],
// "formsWithoutId":n}.
void write_allegro_sync_result_json(const AllegroSyncResult& result, json::ReplyWriter& out);

// The outside pieces of a run, replaceable in tests.
struct AllegroSyncServices {
  AllegroEndpoints endpoints;
  Clock* clock = nullptr;
  std::function<StepStatus()> hydrate_tokens;
  AllegroTokenSource token_source;
};

// The whole command: `account` trimmed, empty meaning all accounts.
[[nodiscard]] Result<AllegroSyncResult> allegro_sync_orders(Database& database, const AllegroSyncServices& services,
                                                            std::optional<std::string> account);

}  // namespace kx::allegro
