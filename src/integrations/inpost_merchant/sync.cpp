// integrations/inpost_merchant/sync.cpp
//
// See sync.h. Pages of one account:
//   offset 0 --page full, offset < total (or total unknown)--> next page
//            --page short, or offset >= a known total--------> account done
//            --page 100 full, more to come--------------------> account done,
//                                                               capped (WARN)

#include "integrations/inpost_merchant/sync.h"

#include <span>
#include <utility>

#include <nlohmann/json.hpp>

#include "db/database.h"
#include "db/settings.h"
#include "domain/integration_state/integration_accounts.h"
#include "domain/orders/order_repository.h"
#include "domain/orders/order_sync_start.h"
#include "integrations/allegro/orders.h"
#include "integrations/inpost_merchant/order_adapter.h"
#include "integrations/inpost_merchant/records_orders.h"
#include "integrations/inpost_merchant/shipment.h"
#include "integrations/inpost_merchant/tracking.h"
#include "server/account/token_lookup.h"
#include "support/clock.h"
#include "support/http_status.h"
#include "support/integration_http.h"
#include "support/json/json.h"
#include "support/json/reply_writer.h"
#include "support/log.h"
#include "support/text_helpers.h"
#include "support/utf8.h"

namespace kx::inpost_merchant {
namespace {

// Copies the merchant orders of the owner's accounts into the order register. The run first
// settles who the owner is and which accounts match, asks again about unfinished shipment creates,
// then takes the accounts one after another and finally refreshes tracking. For each account a
// page is fetched, split into single orders, given its offer pictures, mapped, validated and
// stored before the next page is requested. The accounts share one result, so its counters grow
// over the whole run, while the token and the picture cache belong to one account. One bad order
// is set aside, but a failure that concerns a whole page or account leaves through the returned
// error.
constexpr std::string_view kSyncTarget = "orders.sync.inpost_merchant";

// What the helpers share while one account is read. It holds mostly references, so the owner,
// login and result it is built from must outlive it. The picture cache starts empty for each
// account because offers are requested under the organisation's own path.
struct AccountRun {
  const MerchantSyncServices& services;
  const HttpClient& client;
  Database& database;
  Clock& clock;
  const std::string& owner;
  const std::string& login;
  std::string token;
  InpostOfferImageCache images;
  InpostMerchantSyncResult& result;
};

Result<std::vector<HttpHeader>> json_headers(std::string_view token) {
  return integration_http_headers(token, "application/json", std::nullopt, std::nullopt);
}

// The picture of one offer: the first "IMAGE" attachment's url, else the
// first attachment's; none on any failure.
std::optional<std::string> fetch_offer_image(const AccountRun& run, std::string_view offer_id) {
  auto headers = json_headers(run.token);
  if (!headers) return std::nullopt;
  HttpRequest request;
  request.url = run.services.api_base + "/v1/organizations/" + percent_encode_url_component(run.login) + "/offers/" +
                percent_encode_url_component(offer_id) + "/attachments?limit=20&offset=0";
  request.headers = std::move(*headers);
  auto response = run.client.send(request);
  if (!response || response->status < 200 || response->status > 299) return std::nullopt;
  // With exceptions switched off, unreadable text gives a discarded value, which is not an object
  // and so ends in "no picture" on the next line.
  auto body = nlohmann::json::parse(response->body, nullptr, false);
  if (!body.is_object()) return std::nullopt;
  auto data = body.find("data");
  if (data == body.end() || !data->is_array() || data->empty()) return std::nullopt;
  // Starts with the first attachment and moves only to the first one typed "IMAGE". The pointer
  // refers into `body`, which must stay alive until the url has been copied out.
  const nlohmann::json* chosen = &data->front();
  for (const auto& element : *data) {
    if (element.is_object()) {
      auto type = element.find("attachmentType");
      if (type != element.end() && type->is_string() && *type == "IMAGE") {
        chosen = &element;
        break;
      }
    }
  }
  if (!chosen->is_object()) return std::nullopt;
  auto url = chosen->find("url");
  if (url == chosen->end() || !url->is_string()) return std::nullopt;
  return url->get<std::string>();
}

void set_aside(AccountRun& run, std::string order_id, std::string reason) {
  // The line is logged before the strings are moved into the result; the other way round it would
  // print emptied texts.
  app_log("WARN", kSyncTarget, "order_set_aside org_id=" + run.login + " order_id=" + order_id + " detail=" + reason);
  run.result.set_aside.push_back({run.login, std::move(order_id), std::move(reason)});
}

// Stores the page's mapped orders under one commit. An order the register
// refuses as invalid is set aside and the rest tried again after it; any
// other failure ends the run.
Status store_page(AccountRun& run, std::vector<orders::CanonicalOrder> page) {
  // The ids first: the batch moves from every order it tries.
  std::vector<std::string> ids;
  ids.reserve(page.size());
  for (const auto& order : page) ids.push_back(order.external_order_id);
  std::size_t start = 0;
  while (start < page.size()) {
    // A view, not a copy: the batch works on the page's own orders, from the first one not yet
    // tried to the last.
    const std::span<orders::CanonicalOrder> rest(page.data() + start, page.size() - start);
    orders::OrderBatchOutcome outcome;
    {
      // The lock is taken anew for each pass and released at the end of this block, before the
      // outcome is examined.
      auto locked = TRY(db_lock_connection(run.database, "inpost_merchant.orders.database_lock"));
      outcome = orders::order_repository_upsert_batch(locked.connection, rest, run.clock.now_utc());
    }
    run.result.saved += outcome.saved;
    if (!outcome.failure) return {};
    // Only a refusal of the order's own data can be stepped over. Trying again after any other
    // failure would blame an order for something it did not cause.
    if (outcome.failure->key != AppErrorKey::InvalidOrderData) return fail(std::move(*outcome.failure));
    // The orders after the refused one are untouched: the next pass saves them.
    set_aside(run, ids[start + outcome.saved], outcome.failure->detail);
    // `saved` counts the orders stored ahead of the refused one, so it also gives that one's
    // place. With five orders and the third refused, saved is 2, ids[2] is set aside and start
    // becomes 3, so the next pass tries the fourth and fifth. If the last order is refused, start
    // equals the page size and the loop ends.
    start += outcome.saved + 1;
  }
  return {};
}

// One account's pages; true when the page cap ended it.
Result<bool> sync_account(AccountRun& run) {
  std::uint64_t offset = 0;
  // The loop has no condition of its own: it is left by the last page, by the page cap or by a
  // failure.
  for (std::uint32_t page_number = 1;; ++page_number) {
    const std::string page_text = std::to_string(page_number);
    HttpRequest request;
    request.url = run.services.api_base + "/v1/organizations/" + percent_encode_url_component(run.login) +
                  "/orders?limit=" + std::to_string(kOrdersPageLimit) + "&offset=" + std::to_string(offset);
    request.headers = TRY(json_headers(run.token));
    app_log("INFO", kSyncTarget,
            "page_request org_id=" + run.login + " page=" + page_text + " limit=" + std::to_string(kOrdersPageLimit) +
                " offset=" + std::to_string(offset));
    auto response = run.client.send(request);
    if (!response) {
      app_log("ERROR", kSyncTarget,
              "page_request_failed org_id=" + run.login + " page=" + page_text + " detail=" + response.error().text);
      // A page is not requested a second time here; the failure goes straight to the caller.
      return fail(app_error_from_http(AppErrorKey::OrderSync, "inpost_merchant.orders.request", response.error()));
    }
    const std::string& body = response->body;
    const std::string status = http_status_text(response->status);
    app_log("INFO", kSyncTarget,
            "page_response org_id=" + run.login + " page=" + page_text + " status=" + status +
                " body_len=" + std::to_string(body.size()));
    if (response->status < 200 || response->status > 299) {
      // 401 and 403 mean the account's access was refused, not that the platform failed. They are
      // passed to the callback, when one is set, and logged and returned as warnings instead of
      // errors.
      const bool auth = response->status == 401 || response->status == 403;
      if (auth && run.services.report_auth_error) {
        run.services.report_auth_error(
            run.login, static_cast<std::uint16_t>(response->status),
            "InPost Merchant zwrocilo " + status + ": " + std::string(utf8_first_chars(body, 180)));
      }
      app_log(auth ? "WARN" : "ERROR", kSyncTarget,
              "page_http_error org_id=" + run.login + " page=" + page_text + " status=" + status +
                  " body=" + std::string(utf8_first_chars(body, 1000)));
      // The body is cut to a different length for each reader: 180 characters for the account
      // message, 1000 for the log and 300 for the returned detail.
      std::string detail = "status=" + status + " body=" + std::string(utf8_first_chars(body, 300));
      return fail(auth ? app_error_order_sync_warn("inpost_merchant.orders.http_status", std::move(detail))
                       : AppError::order_sync("inpost_merchant.orders.http_status", std::move(detail)));
    }
    // The page is read with its orders kept as raw text, so an order with a malformed field does
    // not make the whole page unreadable. A failure here means that the page's frame itself could
    // not be read.
    auto page = json::from_bytes<InpostOrdersRawPage>(body);
    if (!page) {
      app_log("ERROR", kSyncTarget,
              "page_parse_failed org_id=" + run.login + " page=" + page_text + " detail=" + page.error() +
                  " body=" + std::string(utf8_first_chars(body, 1000)));
      return fail(AppError::order_sync("inpost_merchant.orders.parse_page", page.error()));
    }
    // 0 stands for a missing total as well as a reported zero; the paging test below treats both
    // as unknown.
    const std::uint64_t total = page->page && page->page->total ? page->page->total->value : 0;
    const std::size_t items = page->data.size();
    app_log("INFO", kSyncTarget,
            "page_parsed org_id=" + run.login + " page=" + page_text + " total=" + std::to_string(total) +
                " items=" + std::to_string(items));
    // Counted before the orders are read, so the ones set aside later are included and `fetched`
    // can exceed `saved`.
    run.result.fetched += items;

    // Order by order: one that does not read is set aside by its id, or by
    // its place in the listing when even that is missing.
    std::vector<InpostMerchantOrder> orders_read;
    for (std::size_t index = 0; index < items; ++index) {
      const std::string& text = page->data[index].text;
      // The order is read in full first. Only when that fails is the same text read for its id
      // alone, which can still work if the fault lies in another field.
      auto order = json::from_text<InpostMerchantOrder>(text);
      if (order) {
        orders_read.push_back(std::move(*order));
        continue;
      }
      auto id = json::from_text<InpostOrderId>(text);
      // The place counts from 0 over the account's whole listing: the fifth element of the second
      // page, at offset 30 and index 4, is named "#34".
      set_aside(run, id ? id->id : "#" + std::to_string(offset + index), order.error());
    }
    // The pictures are collected before mapping, which takes them from the cache, and before
    // storing, so that these requests are made without the database lock.
    for (const auto& order : orders_read) {
      for (const auto& line : order.order_lines) {
        if (!line.offer || !line.offer->offer_id) continue;
        const std::string& offer_id = *line.offer->offer_id;
        if (run.images.contains(offer_id)) continue;
        // A failed lookup is stored as an empty entry, so the offer counts as known and is not
        // asked for again on this account's later lines and pages.
        run.images.emplace(offer_id, fetch_offer_image(run, offer_id));
      }
    }
    std::vector<orders::CanonicalOrder> mapped;
    for (const auto& order : orders_read) {
      auto canonical = inpost_merchant_order_to_canonical(order, run.owner, run.login, run.images, run.clock);
      // Validated one by one before the batch, so an order known to be invalid never reaches the
      // store step and does not cost it another pass.
      if (auto valid = orders::canonical_order_validate(canonical); !valid) {
        const AppError& error = valid.error();
        app_log("ERROR", kSyncTarget,
                "order_map_failed org_id=" + run.login + " order_id=" + order.id +
                    " event=" + std::string(error.event) + " key=" + std::string(app_error_code(error.key)) +
                    " detail=" + error.detail);
        set_aside(run, order.id, error.detail);
        continue;
      }
      mapped.push_back(std::move(canonical));
    }
    // The page is stored before the next is requested, so a failure on a later page does not lose
    // it. An empty page passes through without taking the lock.
    TRY_STATUS(store_page(run, std::move(mapped)));
    app_log("INFO", kSyncTarget,
            "page_saved org_id=" + run.login + " page=" + page_text + " saved_total=" +
                std::to_string(run.result.saved) + " fetched_total=" + std::to_string(run.result.fetched));

    // Moves by what the listing returned, set-aside orders included, because the platform's offset
    // counts those too.
    offset += items;
    // With a total of 65 the offset goes 30, 60, 65 and the third page, with 5 orders, is the
    // last. With a total of 60 the second page is full, but 60 is not below 60, so no third
    // request is made. Without a total only a short page ends the listing.
    const bool more = items >= kOrdersPageLimit && (total == 0 || offset < total);
    if (!more) return false;
    // Tested only when more orders are expected: a listing of exactly 3000 with a reported total
    // ends on page 100 as complete, not as capped.
    if (page_number >= kMaxOrderPages) {
      app_log("WARN", kSyncTarget,
              "page_limit_reached org_id=" + run.login + " pages=" + std::to_string(kMaxOrderPages) +
                  " detail=pagination stopped at the cap of 100 pages; later orders were not read");
      return true;
    }
  }
}

}  // namespace

HttpClient inpost_merchant_sync_client() {
  if (auto client = HttpClient::create(HttpClientOptions{.timeout = std::chrono::seconds(30)})) return *client;
  // Only libcurl refusing the option lands here.
  if (auto client = HttpClient::create(HttpClientOptions{})) return *client;
  std::abort();  // libcurl cannot be initialised at all
}

void write_inpost_merchant_sync_result_json(const InpostMerchantSyncResult& result, json::ReplyWriter& out) {
  out.begin_object();
  json::json_entry_u64(out, "fetched", result.fetched);
  json::json_entry_u64(out, "saved", result.saved);
  orders::write_set_aside_orders(out, "setAside", result.set_aside);
  json::json_entry_str_list(out, "pageLimitAccounts", result.page_limit_accounts);
  out.end_object();
}

Result<InpostMerchantSyncResult> inpost_merchant_sync_orders(Database& database, const MerchantSyncServices& services,
                                                             const HttpClient& client,
                                                             std::optional<std::string> account) {
  Clock& clock = clock_or_system(services.clock);
  app_log("INFO", kSyncTarget, "start hydrating_integrations");
  // A failed token refresh leaves the tokens stored before; the run goes on.
  const auto start =
      TRY(orders::order_sync_start(database, services.hydrate_tokens, account,
                                   {kSyncTarget, orders::TokenRefresh::BestEffort, orders::FilterTrim::Ascii}));
  // Both references point into `start`, which therefore has to live until the function returns;
  // the account runs refer to the same owner text.
  const std::string& owner = start.owner;
  const std::optional<std::string>& filter = start.filter;
  const std::vector<std::string> logins = account_platform_logins(database, kMerchantPlatform, filter);
  app_log("INFO", kSyncTarget,
          "accounts_found=" + std::to_string(logins.size()) + " owner=" + owner +
              " account_filter=" + filter.value_or("all"));

  // Shipments whose create got no clear answer: asked again, recorded
  // when they exist. Never a failure of the run.
  MerchantShipmentServices shipment_services;
  // The data folder stays unset because this step fetches no labels. The clock and token source
  // are those of the run, and the step covers the owner's attempts whatever the account filter
  // says.
  shipment_services.api_base = services.api_base;
  shipment_services.clock = &clock;
  shipment_services.token_source = services.token_source;
  inpost_merchant_resolve_open_attempts(database, shipment_services, client, owner);

  InpostMerchantSyncResult result;
  // With no matching account the loop body never runs, but the attempts above have been asked
  // about and the tracking below is still refreshed.
  for (const auto& login : logins) {
    app_log("INFO", kSyncTarget, "account_start org_id=" + login);
    // Checked before the token is requested, so an account with collection switched off cannot end
    // the run through a token failure.
    if (!integration_state::integration_collect_orders_enabled(database, owner, kMerchantPlatform, login)) {
      app_log("INFO", kSyncTarget, "account_skipped_collect_disabled org_id=" + login);
      continue;
    }
    // A missing token source is turned into the same kind of failure as a refused token, so one
    // branch below handles both.
    auto token = services.token_source
                     ? services.token_source(login)
                     : StepResult<std::string>(step_fail(StepError::telling(AppErrorKey::MarketplaceTokenUnavailable)));
    if (!token) {
      app_log("ERROR", kSyncTarget, "token_failed org_id=" + login + " detail=" + token.error().text);
      return fail(app_error_from_step(std::move(token).error()));
    }
    // The length alone is logged; the token itself must stay out of the log.
    app_log("INFO", kSyncTarget, "token_ok org_id=" + login + " token_len=" + std::to_string(token->size()));
    // The values follow the member order of AccountRun: the `{}` is the empty picture cache, and
    // `result` is bound by reference so that the counts add up across accounts.
    AccountRun run{services, client, database, clock, owner, login, std::move(*token), {}, result};
    const bool capped = TRY(sync_account(run));
    if (capped) result.page_limit_accounts.push_back(login);
    app_log("INFO", kSyncTarget,
            "account_done org_id=" + login + " fetched_total=" + std::to_string(result.fetched) +
                " saved_total=" + std::to_string(result.saved));
  }
  // The returned count is ignored: a failed refresh writes its own log line and the orders already
  // stored are still reported as a success.
  inpost_merchant_refresh_tracking(client, services.shipx_base, owner, database);
  app_log("INFO", kSyncTarget,
          "done accounts=" + std::to_string(logins.size()) + " fetched=" + std::to_string(result.fetched) +
              " saved=" + std::to_string(result.saved));
  return result;
}

}  // namespace kx::inpost_merchant
