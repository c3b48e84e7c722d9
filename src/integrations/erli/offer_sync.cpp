// integrations/erli/offer_sync.cpp
//
// See offer_sync.h.

#include "integrations/erli/offer_sync.h"

#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/database.h"
#include "db/settings.h"
#include "integrations/erli/offers.h"
#include "server/account/token_lookup.h"
#include "support/clock.h"
#include "support/json/json.h"

namespace kx::erli {

// Copies the product lists of the owner's Erli accounts into the offer register, one account after
// another and one page at a time. erli_offer_sync picks the accounts and their keys,
// sync_offer_account walks the pages, search_product_page fetches one of them with the body built
// here, and store_erli_product maps and stores a single row. The counts gather in one summary that
// the run structure refers to. The ascending sort on "externalId" is what lets the last id of a
// page serve as the cursor for the next.
std::string erli_offer_search_body(const std::optional<std::string>& after) {
  nlohmann::json pagination = {{"sortField", "externalId"}, {"order", "ASC"}, {"limit", kOfferSearchPageSize}};
  if (after) pagination["after"] = *after;
  nlohmann::json body = {
      {"pagination", std::move(pagination)},
      {"fields",
       {"name", "images", "stock", "ean", "sku", "externalId", "status", "price", "description", "dispatchTime"}}};
  // The object keeps its members by name: "fields" before "pagination".
  return body.dump();
}

namespace {

// Borrows everything for the time of one account's run and owns nothing. The functions take it as
// const, yet they still update the caller's summary through the reference.
struct OfferSyncErliAccountRun {
  Database& database;
  const ErliServices& services;
  const HttpClient& client;
  const std::string& owner;
  const std::string& login;
  const std::string& key;
  offers::OfferSyncSummary& summary;
};

// One page's reply as JSON. A reply refused with a body that is not JSON
// still fails by its status (and a refused key is still reported).
Result<nlohmann::json> search_product_page(const OfferSyncErliAccountRun& run,
                                           const std::optional<std::string>& after) {
  HttpRequest request;
  request.method = "POST";
  request.url = run.services.api_base + "/products/_search";
  request.headers = erli_request_headers(run.key);
  request.body = erli_offer_search_body(after);
  auto response = run.client.send(request);
  if (!response)
    return fail(app_error_from_http(AppErrorKey::MarketplaceUnavailable, "erli.offers.search.send",
                                    std::move(response).error()));
  const bool accepted = response->status >= 200 && response->status <= 299;
  auto body = json::from_bytes<nlohmann::json>(response->body);
  if (!body && accepted) return fail(AppError::integration("erli.offers.search.body", std::move(body).error()));
  if (!accepted) {
    erli_report_auth_failure(run.services, run.login, "POST /products/_search", response->status, response->body);
    return fail(erli_http_error("erli.offers.search.response", static_cast<std::uint16_t>(response->status),
                                body ? *body : nlohmann::json::object()));
  }
  // A body that failed to parse has returned above, whether the status was accepted or not, so the
  // dereference holds a value.
  return std::move(*body);
}

Status store_erli_product(const OfferSyncErliAccountRun& run, const nlohmann::json& row) {
  auto model = erli_offer_to_model(run.owner, run.login, row);
  if (!model) return {};  // not an offer: skipped, not counted
  auto locked = TRY(db_lock_connection(run.database, "erli.offers.store.lock"));
  const auto stored =
      TRY(offers::offer_sync_store(locked.connection, *model, &row, std::nullopt, now_of(run.services.clock)));
  offers::offer_sync_summary_count(run.summary, stored);
  return {};
}

Status sync_offer_account(const OfferSyncErliAccountRun& run) {
  std::optional<std::string> cursor;
  // The cap bounds the run at 80 pages of 200 rows, which is 16000 products an account.
  for (std::uint32_t page = 1; page <= kOfferSearchPageCap; ++page) {
    const nlohmann::json reply = TRY(search_product_page(run, cursor));
    // Static so that `rows` can refer to either array without a copy. A reply that is not an array
    // counts as a page without rows and ends the account.
    static const nlohmann::json kNoRows = nlohmann::json::array();
    const nlohmann::json& rows = reply.is_array() ? reply : kNoRows;
    // Counts the rows as received, including those that are skipped below.
    run.summary.fetched += static_cast<std::uint32_t>(rows.size());
    std::optional<std::string> last_id;
    for (const auto& row : rows) {
      auto id = erli_product_external_id(row);
      if (!id) continue;
      // Taken before the row is stored and whether or not it maps: a product with an id but no
      // name is skipped by the store, yet still moves the cursor on.
      last_id = std::move(id);
      TRY_STATUS(store_erli_product(run, row));
    }
    // A page of 137 rows is the last one. With exactly 200 products the first page is full, so a
    // second is asked for; it comes back empty, last_id stays unset and the loop ends.
    if (!last_id || rows.size() < kOfferSearchPageSize) break;
    cursor = std::move(last_id);
  }
  return {};
}

}  // namespace

Result<offers::OfferSyncSummary> erli_offer_sync(Database& database, const ErliServices& services,
                                                 const HttpClient& client,
                                                 const std::optional<std::string>& account_filter) {
  // Runs before the logins and keys are read. The hook is optional, and an unset one is passed
  // over.
  if (services.hydrate_tokens) {
    if (auto hydrated = services.hydrate_tokens(); !hydrated) return fail(app_error_from_step(hydrated.error()));
  }
  const std::string owner = TRY(account_current_owner(database));
  const std::vector<std::string> logins =
      offers::offer_sync_filter_logins(account_platform_logins(database, kErliPlatform), account_filter);
  offers::OfferSyncSummary summary;
  for (const std::string& login : logins) {
    auto key = services.token_source(login);
    if (!key) return fail(app_error_from_step(std::move(key).error()));
    TRY_STATUS(sync_offer_account(OfferSyncErliAccountRun{database, services, client, owner, login, *key, summary}));
    // Reached only when the account's pages went through; a failure returns the error without the
    // summary.
    ++summary.accounts_synced;
  }
  return summary;
}

}  // namespace kx::erli
