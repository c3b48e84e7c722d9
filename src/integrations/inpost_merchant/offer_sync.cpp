// integrations/inpost_merchant/offer_sync.cpp
//
// See offer_sync.h.

#include "integrations/inpost_merchant/offer_sync.h"

#include <chrono>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/database.h"
#include "db/settings.h"
#include "integrations/allegro/orders.h"
#include "integrations/inpost_merchant/offers.h"
#include "server/account/token_lookup.h"
#include "support/base64.h"
#include "support/clock.h"
#include "support/http_status.h"
#include "support/integration_http.h"
#include "support/log.h"
#include "support/text_helpers.h"
#include "support/utf8.h"

namespace kx::inpost_merchant {

namespace {

// Walks the offer list of each selected organisation page by page and hands every row to the offer
// register, logging as it goes. The public sync call prepares tokens, picks the accounts and runs
// them one after another. For an account, the paging loop passes rows to a row step that fetches
// images, builds the model and stores it. All accounts add to one shared summary, passed down by
// reference. Failures of a token, a page request or a page reply travel up and end the run, while
// a failure to store one offer stops at the row step.
void offer_log_line(std::string_view level, std::string message) {
  app_log(level, kOfferSyncTarget, std::move(message));
}

// Measured on the monotonic clock, so a change of the wall clock cannot distort it. The cast cuts
// off fractions: 1.9 ms is logged as "1".
std::string offer_elapsed_ms(Clock& clock, MonoTime since) {
  return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(clock.now_monotonic() - since).count());
}

// Two logins a and b give ["a", "b"]; an empty list gives "[]", so the log still shows that
// nothing was selected.
std::string quoted_logins(const std::vector<std::string>& logins) {
  std::string out = "[";
  for (std::size_t i = 0; i < logins.size(); ++i) {
    if (i) out += ", ";
    out += "\"" + logins[i] + "\"";
  }
  return out + "]";
}

// Holds references only, so everything it names must outlive the account's run; the sync call
// builds it as a temporary around its own locals. The helpers take it as const, yet they can still
// change the summary, because const does not reach through a reference member.
struct MerchantOfferAccountRun {
  Database& database;
  const MerchantSyncServices& services;
  const HttpClient& client;
  const OfferAttachmentsFetch& attachments;
  Clock& clock;
  const std::string& owner;
  const std::string& login;
  const std::string& token;
  offers::OfferSyncSummary& summary;
};

// Failing to get the lock and failing to store both come back as the status, which the row step
// treats alike: that one offer is skipped.
Status store_merchant_offer(const MerchantOfferAccountRun& run, const offers::OfferModel& model,
                            const nlohmann::json& offer) {
  // Stays empty when "updatedAt" is missing or is not a string; the text is passed on as received,
  // without being parsed here.
  std::optional<std::string> changed_at;
  if (auto at = offer.find("updatedAt"); offer.is_object() && at != offer.end() && at->is_string())
    changed_at = at->get<std::string>();
  // The seller's reference a create carried: an offer an unresolved create
  // made is bound to its local offer rather than stored as a new one.
  std::optional<std::string> reference;
  if (auto own = offer.find("externalId"); offer.is_object() && own != offer.end() && own->is_string())
    reference = own->get<std::string>();
  // The lock lives until this function returns. The attachment request has already been made by
  // the caller, so no network wait happens while the connection is held; keep it that way when
  // adding steps.
  auto locked = TRY(db_lock_connection(run.database, "inpost_merchant.offers.store.lock"));
  const auto stored =
      TRY(offers::offer_sync_store(locked.connection, model, &offer, changed_at, run.clock.now_utc(), reference));
  // Reached only after a successful store, so a skipped offer leaves no trace in the counts made
  // here.
  offers::offer_sync_summary_count(run.summary, stored);
  return {};
}

// Returns nothing on purpose of the loop above it: whatever goes wrong with one row ends here, and
// the next row is still processed.
void sync_merchant_row(const MerchantOfferAccountRun& run, const nlohmann::json& row) {
  // A row may wrap the offer as {"offer": {...}, "metadata": {...}} or be the offer itself. The
  // contains check has to come first, since reading a missing key of a const object with [] is
  // undefined.
  nlohmann::json offer = row.is_object() && row.contains("offer") ? row["offer"] : row;
  std::optional<std::string> id;
  if (auto found = offer.find("id"); offer.is_object() && found != offer.end() && found->is_string())
    id = found->get<std::string>();
  // Must run before the model is built, because the model takes its primary image from the
  // "images" list this call may add. Without a text id there is no attachment address to ask, and
  // an empty function switches the step off.
  if (id && run.attachments) offer = run.attachments(run.login, *id, run.token, std::move(offer));
  // The whole row goes in as the metadata document, as the validation messages sit beside a
  // wrapped offer and not inside it. No external id is forced, so the offer's own "id" is used.
  auto model = inpost_merchant_offer_to_model(run.owner, run.login, offer, row, std::nullopt);
  if (!model) return;  // not an offer: skipped without a word
  if (auto stored = store_merchant_offer(run, *model, offer); !stored) {
    const std::string shown = id ? "Some(\"" + *id + "\")" : "None";
    offer_log_line("WARN",
                   "offer_skipped organization=" + run.login + " id=" + shown + " detail=" + stored.error().detail);
  }
}

// The page's "data" array; none (an empty array) for any other reply.
const nlohmann::json& page_rows(const nlohmann::json& reply) {
  // Static, so that the reference handed back stays valid after the return.
  static const nlohmann::json kNoRows = nlohmann::json::array();
  if (!reply.is_object()) return kNoRows;
  auto data = reply.find("data");
  // The result may point into the reply, so the caller has to keep the reply alive and unchanged
  // while it reads the rows.
  return data != reply.end() && data->is_array() ? *data : kNoRows;
}

// "/page/total" when it is a non-negative integer.
std::optional<std::uint64_t> page_total(const nlohmann::json& reply) {
  if (!reply.is_object()) return std::nullopt;
  auto page = reply.find("page");
  if (page == reply.end() || !page->is_object()) return std::nullopt;
  auto total = page->find("total");
  if (total == page->end()) return std::nullopt;
  // Unsigned is tested first because the library counts unsigned values as integers too, and its
  // parser stores non-negative numbers that way. A total sent as text or as a fraction gives none,
  // and paging then relies on a short or empty page to stop.
  if (total->is_number_unsigned()) return total->get<std::uint64_t>();
  if (total->is_number_integer() && total->get<std::int64_t>() >= 0) return total->get<std::uint64_t>();
  return std::nullopt;
}

// Reads one organisation's pages in sequence and stores the rows of a page before asking for the
// next. Rows already handled stay handled when a later page fails, since nothing here undoes them.
Status sync_offer_account(const MerchantOfferAccountRun& run) {
  const auto headers = TRY(integration_http_headers(run.token, "application/json", std::nullopt, std::nullopt));
  // The login becomes one path segment, so it is encoded; a "/" in it would otherwise change the
  // address. The query is added per page, which keeps this text reusable for the error log.
  const std::string page_url =
      run.services.api_base + "/v1/organizations/" + percent_encode_url_component(run.login) + "/offers";
  std::size_t offset = 0;
  // The page number serves the cap and the log; the platform is only told the offset.
  for (std::uint32_t page = 1; page <= kOfferPageCap; ++page) {
    const std::string page_text = std::to_string(page);
    offer_log_line("INFO", "page_request organization=" + run.login + " page=" + page_text +
                               " limit=" + std::to_string(kOfferPageSize) + " offset=" + std::to_string(offset));
    const MonoTime started = run.clock.now_monotonic();
    HttpRequest request;
    request.url = page_url + "?limit=" + std::to_string(kOfferPageSize) + "&offset=" + std::to_string(offset);
    request.headers = headers;
    auto response = run.client.send(request);
    if (!response) {
      offer_log_line("ERROR", "page_network_error organization=" + run.login + " page=" + page_text + " elapsed_ms=" +
                                  offer_elapsed_ms(run.clock, started) + " detail=" + response.error().text);
      return fail(app_error_from_http(AppErrorKey::MarketplaceUnavailable, "inpost_merchant.offers.list.send",
                                      std::move(response).error()));
    }
    const std::string allow = http_header_text_or_dash(response->headers, "Allow");
    const std::string content_type = http_header_text_or_dash(response->headers, "Content-Type");
    offer_log_line("INFO", "page_response organization=" + run.login + " page=" + page_text +
                               " status=" + http_status_text(response->status) + " allow=" + allow +
                               " content_type=" + content_type + " elapsed_ms=" + offer_elapsed_ms(run.clock, started));
    // The body arrives whole with the reply: reading it as text cannot fail here.
    const std::string& body = response->body;
    // Checked before the body is parsed as a page, because an error reply need not be JSON. Here
    // an unreadable body becomes an empty object and the error falls back to its fixed message,
    // whereas an unreadable body under a 2xx status ends the run as an integration error.
    if (response->status < 200 || response->status > 299) {
      offer_log_line("ERROR", "page_http_error organization=" + run.login + " page=" + page_text +
                                  " status=" + http_status_text(response->status) + " allow=" + allow +
                                  " content_type=" + content_type + " url=" + page_url +
                                  " body=" + std::string(utf8_first_chars(body, 800)));
      auto parsed = nlohmann::json::parse(body, nullptr, false);
      if (parsed.is_discarded()) parsed = nlohmann::json::object();
      return fail(inpost_merchant_http_error("inpost_merchant.offers.list.response",
                                             static_cast<std::uint16_t>(response->status), parsed));
    }
    nlohmann::json reply;
    try {
      reply = nlohmann::json::parse(body);
    } catch (const nlohmann::json::exception& error) {
      offer_log_line("ERROR", "page_parse_error organization=" + run.login + " page=" + page_text +
                                  " detail=" + error.what() + " body=" + std::string(utf8_first_chars(body, 400)));
      return fail(AppError::integration("inpost_merchant.offers.list.body", error.what()));
    }
    // Points into the reply, or at the shared empty array, and avoids copying up to a page of
    // offers.
    const nlohmann::json* rows = &page_rows(reply);
    const std::optional<std::uint64_t> total = page_total(reply);
    offer_log_line("INFO", "page_data organization=" + run.login + " page=" + page_text +
                               " rows=" + std::to_string(rows->size()) + " offset=" + std::to_string(offset) +
                               " total=" + (total ? "Some(" + std::to_string(*total) + ")" : std::string("None")));
    if (rows->empty()) {
      offer_log_line("INFO", "account_end_empty organization=" + run.login + " page=" + page_text);
      break;
    }
    // Counts rows as received, before any is judged, so "fetched" includes rows that turn out not
    // to be offers or fail to store.
    run.summary.fetched += static_cast<std::uint32_t>(rows->size());
    for (const auto& row : *rows) sync_merchant_row(run, row);
    // Moves by the rows actually received rather than by the page size, so a page of another
    // length does not shift the next offset.
    offset += rows->size();
    // With a total of 65 the offsets are 0, 30 and 60, and the third page's 5 rows end the loop.
    // With a total of 60 the second page brings the offset to 60 and no third request is made;
    // without a total, the third request returns no rows and ends it above.
    if (rows->size() < kOfferPageSize || (total && *total <= offset)) break;
  }
  // The limit is 30 * 400 = 12000 rows. Reaching it is only a warning: the account still counts as
  // synced with what was read.
  if (offset >= kOfferPageSize * kOfferPageCap)
    offer_log_line(
        "WARN", "account_page_limit organization=" + run.login + " limit_pages=400 offset=" + std::to_string(offset));
  return {};
}

}  // namespace

nlohmann::json inpost_merchant_offer_sync_attachments(const std::string& api_base, const HttpClient& client,
                                                      std::string_view login, std::string_view offer_id,
                                                      std::string_view token, nlohmann::json offer) {
  // Images are optional for a sync, so bad headers, a failed request, a non-2xx status or an
  // unexpected body all return the offer as it came in.
  auto headers = integration_http_headers(token, "application/json", std::nullopt, std::nullopt);
  if (!headers || !offer.is_object()) return offer;
  HttpRequest request;
  request.url = inpost_merchant_offer_url(api_base, login, offer_id) + "/attachments";
  request.headers = std::move(*headers);
  auto response = client.send(request);
  if (!response || response->status < 200 || response->status > 299) return offer;
  auto body = nlohmann::json::parse(response->body, nullptr, false);
  if (!body.is_object() || !body.contains("data") || !body["data"].is_array()) return offer;
  // Made an array explicitly, so that a list without usable entries is written as [] and not as
  // null.
  nlohmann::json images = nlohmann::json::array();
  for (const auto& entry : body["data"]) {
    if (auto parsed = inpost_merchant_attachment_parse(entry))
      images.push_back({{"fileName", parsed->first}, {"fileUrl", parsed->second}});
  }
  // Replaces any "images" the offer already carried, even with an empty list, once the attachment
  // list has been read successfully.
  offer["images"] = std::move(images);
  return offer;
}

TokenClaimsLine inpost_merchant_token_claims_line(std::string_view login, std::string_view token) {
  const std::size_t dot = token.find('.');
  if (dot == std::string_view::npos) return {"WARN", "token_claims token_not_jwt (brak segmentu payload)"};
  // The payload is what lies between the first and the second dot: "a.b.c" gives "b". Without a
  // second dot, the rest of the token is taken.
  std::string_view payload = token.substr(dot + 1);
  if (auto end = payload.find('.'); end != std::string_view::npos) payload = payload.substr(0, end);
  const auto bytes = base64_decode(payload, Base64::url_unpadded);
  // A failed decode is turned into the same discarded value a failed parse gives, so one test
  // below covers both, along with payloads that are valid JSON but no object.
  nlohmann::json claims = bytes ? nlohmann::json::parse(bytes->begin(), bytes->end(), nullptr, false)
                                : nlohmann::json(nlohmann::json::value_t::discarded);
  if (!claims.is_object()) return {"WARN", "token_claims payload_undecodable"};
  std::string keys, org_like;
  // nlohmann's object keeps its members in byte order of their names.
  for (auto it = claims.begin(); it != claims.end(); ++it) {
    if (!keys.empty()) keys += ",";
    keys += it.key();
    const std::string lower = ascii_lower(it.key());
    // Compared in lower case and by substring, so "organizationId" matches through "org"; "sub"
    // has to match whole, or names such as "subject" would be listed too.
    if (lower.find("org") != std::string::npos || lower.find("tenant") != std::string::npos ||
        lower.find("account") != std::string::npos || lower == "sub") {
      if (!org_like.empty()) org_like += " ";
      // The value is dumped as JSON, so text keeps its quotes and a nested object stays on one
      // line; the cut at 80 keeps long claims from filling the log.
      org_like += it.key() + "=" + std::string(utf8_first_chars(it.value().dump(), 80));
    }
  }
  return {"INFO",
          "token_claims stored_login=" + std::string(login) + " keys=[" + keys + "] org_like=[" + org_like + "]"};
}

Result<offers::OfferSyncSummary> inpost_merchant_offer_sync(Database& database, const MerchantSyncServices& services,
                                                            const HttpClient& client,
                                                            const OfferAttachmentsFetch& attachments,
                                                            const std::optional<std::string>& account_filter) {
  Clock& clock = clock_or_system(services.clock);
  const MonoTime run_started = clock.now_monotonic();
  offer_log_line("INFO", "begin account_filter=" + account_filter.value_or("all"));
  offer_log_line("INFO", "hydrating integrations");
  // Comes before the account list and the tokens are read, and a failure stops the run before any
  // account is touched. Leaving the callback empty skips the step.
  if (services.hydrate_tokens) {
    if (auto hydrated = services.hydrate_tokens(); !hydrated) {
      offer_log_line("ERROR", "hydrate_failed detail=" + hydrated.error().text);
      return fail(app_error_from_step(hydrated.error()));
    }
  }
  const std::string owner = TRY(account_current_owner(database));
  const std::vector<std::string> logins =
      offers::offer_sync_filter_logins(account_platform_logins(database, "inpost_merchant"), account_filter);
  offer_log_line("INFO", "accounts_selected count=" + std::to_string(logins.size()) + " ids=" + quoted_logins(logins));
  offers::OfferSyncSummary summary;
  for (const std::string& login : logins) {
    const MonoTime account_started = clock.now_monotonic();
    offer_log_line("INFO", "account_start organization=" + login);
    offer_log_line("INFO", "token_start organization=" + login);
    auto token = services.token_source(login);
    if (!token) {
      offer_log_line("ERROR", "token_failed organization=" + login + " detail=" + token.error().text);
      // Ends the whole run, not just this account: logins later in the list are not tried.
      return fail(app_error_from_step(std::move(token).error()));
    }
    offer_log_line("INFO", "token_ready organization=" + login);
    const TokenClaimsLine claims = inpost_merchant_token_claims_line(login, *token);
    offer_log_line(claims.level, claims.message);
    // The run data refers to this loop's login and token, which live until the call returns; it
    // must not be kept beyond that.
    TRY_STATUS(sync_offer_account(
        MerchantOfferAccountRun{database, services, client, attachments, clock, owner, login, *token, summary}));
    // Only reached when every page of the account went through, so an account that fails midway is
    // not counted.
    ++summary.accounts_synced;
    // The counts are running totals over the accounts so far: after accounts of 40 and 10 rows the
    // second line shows fetched=50. Only the elapsed time is the account's own.
    offer_log_line("INFO",
                   "account_done organization=" + login + " elapsed_ms=" + offer_elapsed_ms(clock, account_started) +
                       " fetched=" + std::to_string(summary.fetched) + " saved=" + std::to_string(summary.saved) +
                       " conflicts=" + std::to_string(summary.conflicts));
  }
  offer_log_line("INFO", "complete elapsed_ms=" + offer_elapsed_ms(clock, run_started) +
                             " accounts=" + std::to_string(summary.accounts_synced) +
                             " fetched=" + std::to_string(summary.fetched) + " saved=" + std::to_string(summary.saved) +
                             " conflicts=" + std::to_string(summary.conflicts));
  return summary;
}

}  // namespace kx::inpost_merchant
