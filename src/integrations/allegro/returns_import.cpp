// integrations/allegro/returns_import.cpp
//
// See returns_import.h.

#include "integrations/allegro/returns_import.h"

#include <span>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/database.h"
#include "db/settings.h"
#include "domain/returns/return_case.h"
#include "domain/returns/return_sync_rows.h"
#include "domain/returns/return_upsert.h"
#include "integrations/allegro/returns_helpers.h"
#include "support/clock.h"
#include "support/integration_http.h"
#include "support/log.h"
#include "support/money.h"

namespace kx::allegro {
namespace {

using returns::RefundStatus;
using returns::ReturnStatus;

// Fetches Allegro customer returns page by page and stores them as local return cases.
// sync_allegro_returns lists the owner's logins, gets a token for each and passes each page
// element to import_customer_return, which maps it with allegro_return_to_model, links it to an
// order and saves it. An element ends up saved, set aside or skipped, but a token, transport,
// reply or other database error ends the whole run. Nothing here undoes elements stored before
// such an error. The database lock is taken for each element and not held during requests.
constexpr std::string_view kReturnsTarget = "allegro.returns";

// The path is tested first because at() throws when it does not exist. A null or a number at the
// path gives none, the same as a missing one.
std::optional<std::string> return_text_at(const nlohmann::json& value, const nlohmann::json::json_pointer& pointer) {
  if (!value.is_object() || !value.contains(pointer)) return std::nullopt;
  const auto& found = value.at(pointer);
  if (!found.is_string()) return std::nullopt;
  return found.get<std::string>();
}

std::optional<std::string> return_member_text(const nlohmann::json& object, const char* name) {
  auto found = object.find(name);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

// The first parcel's value under `primary`, else under `fallback` when the
// first key is missing; a value that is not text is none.
std::optional<std::string> return_parcel_text(const nlohmann::json& parcel, const char* primary, const char* fallback) {
  if (parcel.contains(primary)) return return_member_text(parcel, primary);
  return return_member_text(parcel, fallback);
}

std::string return_join_texts(const std::vector<std::string>& parts, std::string_view separator) {
  std::string joined;
  for (const auto& part : parts) {
    // The separator depends on the joined text, not on the position, so an empty first part would
    // get none after it. Both callers pass only non-empty parts.
    if (!joined.empty()) joined += separator;
    joined += part;
  }
  return joined;
}

// The detail of a reply body that is not JSON: its status and size.
std::string returns_body_detail(const HttpResponse& response) {
  // Only the status and size go into the error; the body's own text does not.
  return "response body is not JSON (status " + std::to_string(response.status) + ", " +
         std::to_string(response.body.size()) + " bytes)";
}

// One element of a page: stored with its facts, or set aside; false when it
// does not read as a customer return (skipped).
Result<bool> import_customer_return(Database& database, const nlohmann::json& element, std::string_view owner,
                                    const std::string& login, Clock& clock, returns::ReturnSyncSummary& summary) {
  // Mapping needs no database, so an unreadable element is turned away before the lock is taken.
  auto import = allegro_return_to_model(element, owner, login);
  if (!import) return false;
  // Held to the end of the function, so the order lookup, the save and the platform facts happen
  // under one lock.
  auto locked = TRY(db_lock_connection(database, "allegro.returns.save.lock"));
  const auto link = TRY(returns::return_sync_allegro_order(locked.connection, owner, login, import->order_id));
  import->model.order_db_id = link.order_db_id;
  // Copied now because the model is moved into the save below, and the set-aside branch still
  // needs the id.
  const std::string return_id = import->model.external_return_id.value_or("");
  auto stored = returns::upsert_marketplace_return(locked.connection, std::move(import->model), import->external_status,
                                                   link.payment_id, clock.now_utc());
  if (!stored) {
    // Refused by the save or transition rules: nothing of it was written.
    if (stored.error().key != AppErrorKey::Return) return fail(std::move(stored).error());
    app_log("WARN", kReturnsTarget,
            "set_aside login=" + login + " return_id=" + return_id + " detail=" + stored.error().detail);
    summary.set_aside.push_back({login, return_id, stored.error().detail});
    // Set aside still counts as read: returning false would add the element to the page's skipped
    // count as well.
    return true;
  }
  // Needs the stored case, so it can only follow a successful save. If it fails, the run ends and
  // the case is not counted as saved.
  TRY_STATUS(returns::store_return_platform_facts(locked.connection, owner, *stored, import->bank_account_json,
                                                  import->rejection_code, import->rejection_reason));
  ++summary.saved;
  return true;
}

}  // namespace

// Matching is exact and case-sensitive, and an unknown status does not fail the import:
// "FINISHED_APT" gives Refunded with Completed, while "finished" falls through to Requested with
// Pending.
std::pair<ReturnStatus, RefundStatus> allegro_return_status(std::string_view status) {
  if (status == "IN_TRANSIT") return {ReturnStatus::InTransit, RefundStatus::Pending};
  if (status == "DELIVERED" || status == "WAREHOUSE_DELIVERED") return {ReturnStatus::Received, RefundStatus::Pending};
  if (status == "WAREHOUSE_VERIFICATION") return {ReturnStatus::Inspecting, RefundStatus::Pending};
  if (status == "COMMISSION_REFUND_CLAIMED") return {ReturnStatus::Accepted, RefundStatus::Pending};
  if (status == "FINISHED" || status == "FINISHED_APT" || status == "COMMISSION_REFUNDED") {
    return {ReturnStatus::Refunded, RefundStatus::Completed};
  }
  if (status == "REJECTED") return {ReturnStatus::Rejected, RefundStatus::NotRequired};
  return {ReturnStatus::Requested, RefundStatus::Pending};  // CREATED, DISPATCHED and any other
}

std::string allegro_refund_bank_account_text(const nlohmann::json& bank_account) {
  returns::RefundBankAccount account;
  // Anything but an object leaves all fields none, and the empty account is still turned into
  // text.
  if (bank_account.is_object()) {
    account.owner = return_member_text(bank_account, "owner");
    account.account_number = return_member_text(bank_account, "accountNumber");
    account.iban = return_member_text(bank_account, "iban");
    account.swift = return_member_text(bank_account, "swift");
    if (auto address = bank_account.find("address"); address != bank_account.end() && address->is_object()) {
      std::vector<std::string> parts;
      // This order is the order in the text, and missing or empty parts leave no stray comma:
      // "Long 1" and "Lublin" without a post code give "Long 1, Lublin".
      for (const char* name : {"street", "postCode", "city", "countryCode"}) {
        if (auto part = return_member_text(*address, name); part && !part->empty()) parts.push_back(std::move(*part));
      }
      if (!parts.empty()) account.address = return_join_texts(parts, ", ");
    }
  }
  return returns::refund_bank_account_text(account);
}

// None makes the importer count the element as skipped. A text id, a createdAt with a readable
// date and at least one accepted item are required; the other members have a fallback or stay
// none.
std::optional<AllegroReturnImport> allegro_return_to_model(const nlohmann::json& element, std::string_view owner,
                                                           std::string_view login) {
  if (!element.is_object()) return std::nullopt;
  auto id = return_member_text(element, "id");
  if (!id) return std::nullopt;
  auto created_at = return_member_text(element, "createdAt");
  if (!created_at) return std::nullopt;
  auto requested_at = returns::return_date_prefix(*created_at);
  if (!requested_at) return std::nullopt;
  auto items = element.find("items");
  if (items == element.end() || !items->is_array()) return std::nullopt;
  // A reference to the array's own storage, so the span copies nothing and is valid only while
  // `element` lives.
  const auto& item_list = items->get_ref<const nlohmann::json::array_t&>();
  const std::span<const nlohmann::json> item_span(item_list);

  AllegroReturnImport out;
  returns::ReturnModel& model = out.model;
  model.items = allegro_return_items_to_inputs(item_span);
  if (model.items.empty()) return std::nullopt;

  // A missing status is treated as "CREATED", which maps to Requested with Pending. The raw text
  // is kept because the save takes it next to the mapped status.
  out.external_status = return_member_text(element, "status").value_or("CREATED");
  const auto [status, refund_status] = allegro_return_status(out.external_status);
  // The order lookup takes plain text, so a missing id becomes "" here, while
  // model.external_order_id below keeps it as none.
  out.order_id = return_member_text(element, "orderId").value_or("");

  model.owner = std::string(owner);
  model.source_platform = "allegro";
  model.account_name = std::string(login);
  model.external_return_id = std::move(*id);
  model.external_order_id = return_member_text(element, "orderId");
  model.status = status;
  model.refund_status = refund_status;
  // Must stay above the next line, which moves the date text out of requested_at.
  model.refund_due_at = returns::return_date_plus_days(*requested_at, 14);
  model.requested_at = std::move(*requested_at);
  model.customer_name = return_text_at(element, "/buyer/login"_json_pointer).value_or("Allegro customer");
  model.customer_email = return_text_at(element, "/buyer/email"_json_pointer);
  // Only the first parcel is used, so carrier and tracking number describe the same one. With no
  // parcel, both stay unset.
  if (auto parcels = element.find("parcels");
      parcels != element.end() && parcels->is_array() && !parcels->empty() && parcels->front().is_object()) {
    const auto& parcel = parcels->front();
    model.return_carrier = return_parcel_text(parcel, "transportingCarrierId", "carrierId");
    model.tracking_number = return_parcel_text(parcel, "transportingWaybill", "waybill");
  }
  if (auto reference = return_member_text(element, "referenceNumber")) model.notes = "Allegro: " + *reference;

  // The total is taken over the raw items, including those not accepted above. Going through minor
  // units removes floating-point residue: 0.1 + 0.2 becomes 30 and then 0.3.
  model.refund_amount = static_cast<double>(money_to_minor_units(json_line_items_total(item_span))) / 100.0;
  // The first raw item, not the first accepted one: reason and currency come from it even if it
  // was dropped for having no name.
  const nlohmann::json* first = item_list.empty() ? nullptr : &item_list.front();
  model.reason_code = first ? return_text_at(*first, "/reason/type"_json_pointer).value_or("OTHER") : "OTHER";
  if (auto comments = allegro_return_user_comments(item_span); !comments.empty()) {
    model.reason_details = return_join_texts(comments, "; ");
  }
  model.currency = first ? return_text_at(*first, "/price/currency"_json_pointer).value_or("PLN") : "PLN";
  model.return_type = returns::ReturnType::MarketplaceReturn;
  model.resolution = ReturnResolution::Refund;
  model.restock_policy = returns::RestockPolicy::Inspect;

  // Tests presence only, so a null bank account still produces a text, while a missing one leaves
  // bank_account_json untouched.
  if (element.contains("/refund/bankAccount"_json_pointer)) {
    out.bank_account_json = allegro_refund_bank_account_text(element.at("/refund/bankAccount"_json_pointer));
  }
  out.rejection_code = return_text_at(element, "/rejection/code"_json_pointer);
  out.rejection_reason = return_text_at(element, "/rejection/reason"_json_pointer);
  return out;
}

Result<returns::ReturnSyncSummary> sync_allegro_returns(Database& database, const AllegroSyncServices& services,
                                                        const std::optional<std::string>& account) {
  Clock& clock = clock_or_system(services.clock);
  // Runs before any token is looked up; a failure stops the sync before it reads the database.
  if (services.hydrate_tokens) {
    if (auto hydrated = services.hydrate_tokens(); !hydrated) return fail(app_error_from_step(hydrated.error()));
  }
  const std::string owner = TRY(account_current_owner(database));
  std::vector<std::string> logins;
  {
    // The inner block releases this lock before the first request; the import then locks again for
    // each element.
    auto locked = TRY(db_lock_connection(database, "allegro.returns.accounts.lock"));
    logins = TRY(returns::return_sync_allegro_logins(locked.connection, owner));
  }
  // An account that is not among the owner's logins leaves the list empty, so the sync sends no
  // return requests and still succeeds.
  if (account) std::erase_if(logins, [&](const std::string& login) { return login != *account; });
  app_log("INFO", kReturnsTarget, "start logins=" + std::to_string(logins.size()));

  const HttpClient client = allegro_http_client();
  returns::ReturnSyncSummary summary;
  for (const auto& login : logins) {
    // One token and one set of headers serve all pages of the login. A failure here also stops the
    // logins after it.
    auto token = allegro_account_token(services.token_source, login);
    if (!token) return fail(app_error_from_step(std::move(token).error()));
    const auto headers = TRY(integration_http_headers(*token, kAllegroReturnsMediaType, std::nullopt,
                                                      services.endpoints.client_identification));
    for (std::size_t offset = 0;;) {
      HttpRequest request{
          "GET",
          allegro_url(services.endpoints.api_base, "/order/customer-returns",
                      {{"limit", std::to_string(kReturnsPageSize)}, {"offset", std::to_string(offset)}}),
          headers,
          {}};
      auto response = allegro_send_with_retry(client, request, clock);
      if (!response) return fail(AppError::marketplace_unavailable("allegro.returns.list.send", response.error().text));
      // With exceptions off, bad JSON gives a discarded value. It is checked before the status, so
      // an HTML page sent with status 502 is reported as a body error, with the status only in its
      // detail.
      const auto body = nlohmann::json::parse(response->body, nullptr, false);
      if (body.is_discarded()) {
        return fail(AppError::marketplace_unavailable("allegro.returns.list.body", returns_body_detail(*response)));
      }
      if (response->status < 200 || response->status > 299) {
        return fail(allegro_returns_api_error("allegro.returns.list.response",
                                              static_cast<std::uint16_t>(response->status), body));
      }
      // A reply without a "customerReturns" array reads as an empty page, which ends this login
      // without an error. Otherwise `list` points into `body`, which lives for this pass of the
      // loop.
      static const nlohmann::json kNone = nlohmann::json::array();
      const nlohmann::json* list = &kNone;
      if (body.is_object()) {
        if (auto found = body.find("customerReturns"); found != body.end() && found->is_array()) list = &*found;
      }
      // Counts each element received, whatever becomes of it: of 5 fetched, 3 may be saved, 1 set
      // aside and 1 skipped.
      summary.fetched += static_cast<std::uint32_t>(list->size());
      std::size_t skipped = 0;
      for (const auto& element : *list) {
        // TRY leaves the whole sync on an error; only an unreadable element gives false and lets
        // the page go on.
        if (!TRY(import_customer_return(database, element, owner, login, clock, summary))) ++skipped;
      }
      // Skipped elements appear only in this log line, once per page; the summary has no entry for
      // them.
      if (skipped > 0) {
        app_log("WARN", kReturnsTarget,
                "skipped login=" + login + " offset=" + std::to_string(offset) + " count=" + std::to_string(skipped) +
                    " reason=unreadable customer return");
      }
      // A short page is the last one. When the returns fill their pages exactly, one more request
      // brings an empty list and ends the loop here.
      if (list->size() < kReturnsPageSize) break;
      offset += list->size();
      // Tested after the step, so an offset equal to the limit is still requested. Past it, the
      // login ends normally with what was read.
      if (offset > kReturnsMaxOffset) break;
    }
    ++summary.accounts_synced;
    // The fetched number runs across logins: 3 returns for the first and 4 for the second are
    // logged as 3 and then 7.
    app_log("INFO", kReturnsTarget, "login_done login=" + login + " fetched=" + std::to_string(summary.fetched));
  }
  {
    // Counted after the last login so that it includes the cases just stored. It gets the owner
    // and platform but not `account`, so a sync of one login still counts for all of them.
    auto locked = TRY(db_lock_connection(database, "allegro.returns.pending.lock"));
    summary.pending_refunds =
        TRY(returns::count_pending_refunds(locked.connection, owner, "allegro", "allegro.returns.pending.count"));
  }
  app_log("INFO", kReturnsTarget,
          "done saved=" + std::to_string(summary.saved) + " set_aside=" + std::to_string(summary.set_aside.size()));
  return summary;
}

}  // namespace kx::allegro
