// integrations/allegro/returns_money.cpp
//
// See returns_money.h for the steps shared by the three flows and the money
// rules.

#include "integrations/allegro/returns_money.h"

#include <cinttypes>
#include <cstdio>
#include <utility>

#include "db/database.h"
#include "db/settings.h"
#include "domain/returns/return_case.h"
#include "domain/returns/return_money.h"
#include "support/clock.h"
#include "support/integration_http.h"
#include "support/log.h"
#include "support/money.h"
#include "support/paid_create.h"
#include "support/text_helpers.h"
#include "support/unicode.h"

namespace kx::allegro {
namespace {

using returns::ReturnCase;

constexpr std::string_view kReturnMoneyTarget = "allegro.returns.money";

AppError rm_return_invalid(std::string detail) {
  return app_error_new(AppErrorKey::Return, "allegro.return.invalid", std::move(detail));
}

bool rm_blank(const std::optional<std::string>& text) { return !text || utf8_trim(*text).empty(); }

// The signed-in owner, its failure as the code it names.
Result<std::string> rm_money_owner(Database& database) {
  auto owner = account_current_user_id(database);
  if (!owner) return fail(app_error_from_step(std::move(owner).error()));
  return std::move(*owner);
}

Result<ReturnCase> rm_load_case(Database& database, std::string_view owner, std::int64_t id, std::string_view lock) {
  auto locked = TRY(db_lock_connection(database, lock));
  return returns::return_case_get(locked.connection, owner, id);
}

// One short step on the held connection.
template <class Work>
auto rm_under_lock(Database& database, std::string_view lock, Work work) -> decltype(work(std::declval<sqlite3*>())) {
  auto locked = TRY(db_lock_connection(database, lock));
  return work(locked.connection);
}

Result<std::string> rm_money_token(const AllegroReturnServices& services, std::string_view login) {
  auto token = allegro_account_token(services.token_source, login);
  if (!token) return fail(app_error_from_step(std::move(token).error()));
  return std::move(*token);
}

// A reply that arrived: its status and its body as JSON (discarded when it
// is not JSON).
struct rm_ReturnReply {
  long status = 0;
  nlohmann::json body;
  bool in_2xx() const { return status >= 200 && status <= 299; }
  // The body, an empty object when it is not JSON.
  nlohmann::json object_or_empty() const { return body.is_discarded() ? nlohmann::json::object() : body; }
};

// Sends the request on `client` through the retries; "{area}.send" when
// nothing arrives.
Result<rm_ReturnReply> rm_exchange(const HttpClient& client, const AllegroReturnServices& services, std::string method,
                                   std::string path, std::string_view token, std::string_view media_type,
                                   std::optional<std::string> body, std::string_view send_event) {
  std::optional<std::string_view> content_type;
  if (body) content_type = media_type;
  auto headers = TRY(integration_http_headers(token, media_type, content_type, services.client_identification));
  HttpRequest request{std::move(method), services.api_base + path, std::move(headers), body.value_or("")};
  auto sent = allegro_send_with_retry(client, request, clock_or_system(services.clock));
  if (!sent) return fail(app_error_new(AppErrorKey::MarketplaceUnavailable, send_event, std::move(sent).error().text));
  return rm_ReturnReply{sent->status, nlohmann::json::parse(sent->body, nullptr, false)};
}

AppError rm_reply_error(std::string_view event, const rm_ReturnReply& reply) {
  return allegro_returns_api_error(event, static_cast<std::uint16_t>(reply.status), reply.object_or_empty());
}

std::string rm_encoded(std::string_view id) { return percent_encode_url_component(id); }

// Two decimals of whole minor units; a negative amount keeps its sign.
std::string rm_two_decimals(double amount) {
  const std::int64_t minor = money_to_minor_units(amount);
  const std::int64_t whole = (minor < 0 ? -minor : minor);
  char text[48];
  std::snprintf(text, sizeof text, "%s%" PRId64 ".%02" PRId64, minor < 0 ? "-" : "", whole / 100, whole % 100);
  return text;
}

// The order line of a returned item: the first "lineItems" element whose
// "/offer/id" is a text equal to the item's key (order item id, else SKU,
// else "").
const nlohmann::json* rm_order_line_of(const nlohmann::json& line_items, const returns::ReturnItem& item) {
  const std::string key = item.order_item_id ? *item.order_item_id : item.sku.value_or("");
  static const nlohmann::json::json_pointer offer_id("/offer/id");
  for (const auto& line : line_items) {
    if (!line.is_object() || !line.contains(offer_id)) continue;
    const auto& value = line.at(offer_id);
    if (value.is_string() && value.get<std::string>() == key) return &line;
  }
  return nullptr;
}

std::string rm_joined(const std::vector<std::string>& ids) {
  std::string text;
  for (const auto& id : ids) text += (text.empty() ? "" : ",") + id;
  return text;
}

}  // namespace

// ---- rejection ----------------------------------------------------------------

Result<std::string> allegro_rejection_code(std::string_view code, const std::optional<std::string>& reason) {
  const std::string normal = ascii_upper(utf8_trim(code));
  for (const auto& known : kAllegroRejectionCodes) {
    if (known.code != normal) continue;
    if (known.reason_required && rm_blank(reason)) return fail(rm_return_invalid("a rejection reason is required"));
    return normal;
  }
  return fail(rm_return_invalid("unsupported Allegro rejection code"));
}

namespace {

// What asking Allegro about a rejection, or sending one, gave: the return's
// status when it is rejected.
using RejectionOutcome = paid::Outcome<std::string>;

std::string rm_return_path(std::string_view external_return_id) {
  return "/order/customer-returns/" + rm_encoded(external_return_id);
}

// GET /order/customer-returns/{id}: rejected when its "status" is REJECTED
// or it holds a "rejection"; nothing rejected for any other status; unknown
// when it cannot be read (no reply, a status outside 2xx, a body without a
// status).
RejectionOutcome rm_rejection_at_allegro(const HttpClient& client, const AllegroReturnServices& services,
                                         std::string_view token, std::string_view external_return_id) {
  auto reply = rm_exchange(client, services, "GET", rm_return_path(external_return_id), token,
                           kAllegroReturnsBetaMediaType, std::nullopt, "allegro.return.reject.check.send");
  const std::string about = "return " + std::string(external_return_id);
  if (!reply) return RejectionOutcome::unknown(about + ": " + reply.error().detail);
  if (!reply->in_2xx()) return RejectionOutcome::unknown(about + ": status " + std::to_string(reply->status));
  const auto& body = reply->body;
  if (!body.is_object() || !body.contains("status") || !body["status"].is_string())
    return RejectionOutcome::unknown(about + ": the return does not read");
  const std::string status = body["status"].get<std::string>();
  if (status == "REJECTED" || (body.contains("rejection") && body["rejection"].is_object()))
    return RejectionOutcome::of_made(status);
  return RejectionOutcome::nothing_made_quietly(about + " is " + status + " at Allegro");
}

// POST .../rejection once: only a 429 (Allegro did nothing with it) is
// repeated. Rejected: a 2xx. Nothing rejected: a connection refused before
// any request reached Allegro, a refusal (4xx). Unknown: no reply after a
// request went out, a 5xx (Allegro may have taken it). A request that
// cannot be built is an error (nothing went out).
Result<RejectionOutcome> rm_post_rejection(const HttpClient& client, const AllegroReturnServices& services,
                                           std::string_view token, std::string_view external_return_id,
                                           const nlohmann::json& body) {
  auto headers = TRY(integration_http_headers(token, kAllegroReturnsBetaMediaType, kAllegroReturnsBetaMediaType,
                                              services.client_identification));
  const HttpRequest request{"POST", services.api_base + rm_return_path(external_return_id) + "/rejection",
                            std::move(headers), body.dump()};
  const std::string about = "rejection of return " + std::string(external_return_id);
  Clock& clock = clock_or_system(services.clock);
  bool reached = false;
  for (int retries = 0;; ++retries) {
    auto response = client.send(request);
    if (!response) {
      if (!reached && response.error().kind == HttpErrorKind::Connect)
        return RejectionOutcome::nothing_made(app_error_new(AppErrorKey::MarketplaceUnavailable,
                                                            "allegro.return.reject.send", response.error().display()));
      return RejectionOutcome::unknown(about + ": " + response.error().display());
    }
    reached = true;
    if (response->status == 429 && retries < kAllegroMaxRetries) {
      if (const auto wait = allegro_retry_wait(*response, retries); wait.count() > 0) clock.sleep_for(wait);
      continue;
    }
    const rm_ReturnReply reply{response->status, nlohmann::json::parse(response->body, nullptr, false)};
    if (reply.in_2xx()) return RejectionOutcome::of_made("REJECTED");
    if (reply.status >= 500) return RejectionOutcome::unknown(about + ": status " + std::to_string(reply.status));
    return RejectionOutcome::nothing_made(rm_reply_error("allegro.return.reject.response", reply));
  }
}

}  // namespace

Status allegro_return_reject(Database& database, const AllegroReturnServices& services, std::int64_t id,
                             std::string_view code, const std::optional<std::string>& reason) {
  auto normal = TRY(allegro_rejection_code(code, reason));
  auto owner = TRY(rm_money_owner(database));
  // One rejection of the case at a time, from before its first step.
  const paid::SubjectRun subject(paid::return_rejection_subject(owner, id));
  if (!subject) return fail(paid::in_progress_error(paid::Good::Rejection, subject.subject()));
  auto value = TRY(rm_load_case(database, owner, id, "allegro.return.reject.load"));
  // The money went out (or may have): the case keeps the record of it and
  // Allegro is not asked.
  if (returns::return_refund_submitted(value)) return fail(returns::return_reject_refunded_error(id));
  if (rm_blank(value.account_name)) return fail(rm_return_invalid("return has no Allegro account"));
  if (rm_blank(value.external_return_id)) return fail(rm_return_invalid("return has no Allegro id"));
  auto token = TRY(rm_money_token(services, *value.account_name));
  const std::string& external_id = *value.external_return_id;

  const nlohmann::json body = {{"rejection", {{"code", normal}, {"reason", json_opt_text_value(reason)}}}};
  const HttpClient client = allegro_http_client();
  Clock& clock = clock_or_system(services.clock);

  // The attempt is the code journalled for it.
  paid::Road<std::string, std::string, bool> road;
  road.good = paid::Good::Rejection;
  road.platform = paid::Platform::Allegro;
  road.subject = subject.subject();
  road.held = &subject;
  road.unresolved = [&]() -> Result<std::optional<std::string>> {
    return rm_under_lock(database, "allegro.return.reject.journal", [&](sqlite3* connection) {
      return returns::return_rejection_unresolved(connection, owner, id);
    });
  };
  road.resolve = [&](const std::string&) -> Result<RejectionOutcome> {
    return rm_rejection_at_allegro(client, services, token, external_id);
  };
  road.record = [&](const std::string&, std::string) -> Result<bool> {
    auto stored = rm_under_lock(database, "allegro.return.reject.save", [&](sqlite3* connection) {
      return returns::return_rejected_store(connection, owner, id, clock.now_utc());
    });
    if (!stored) {
      // The attempt stays sending: the next call finds the rejection at
      // Allegro (a case with a refund recorded is refused before that).
      app_log("ERROR", kReturnMoneyTarget,
              "return " + std::to_string(id) + ": Allegro rejected it, but that was not recorded: " +
                  (stored.error().event == "return.reject.refunded" ? std::string("a refund was recorded meanwhile")
                                                                    : stored.error().detail));
      return fail(std::move(stored).error());
    }
    return true;
  };
  road.close = [&](const std::string&) -> Status {
    return rm_under_lock(database, "allegro.return.reject.journal", [&](sqlite3* connection) {
      return returns::return_rejection_closed(connection, owner, id, clock.now_utc());
    });
  };
  road.begin = [&]() -> Result<std::string> {
    TRY_STATUS(rm_under_lock(database, "allegro.return.reject.journal", [&](sqlite3* connection) {
      return returns::return_rejection_sending(connection, owner, id, normal, clock.now_utc());
    }));
    return normal;
  };
  road.send = [&](const std::string&) -> Result<RejectionOutcome> {
    return rm_post_rejection(client, services, token, external_id, body);
  };
  auto rejected = paid::paid_create_run(road);
  if (!rejected) return fail(std::move(rejected).error());
  return {};
}

// ---- refund -------------------------------------------------------------------

Result<nlohmann::json> allegro_checkout_form_fetch(const HttpClient& client, const AllegroReturnServices& services,
                                                   std::string_view token, std::string_view order_id) {
  auto reply = TRY(rm_exchange(client, services, "GET", "/order/checkout-forms/" + rm_encoded(order_id), token,
                               kAllegroMediaType, std::nullopt, "allegro.refund.order.send"));
  if (reply.body.is_discarded())
    return fail(app_error_new(AppErrorKey::MarketplaceUnavailable, "allegro.refund.order.body",
                              "the checkout form is not JSON"));
  if (!reply.in_2xx()) return fail(rm_reply_error("allegro.refund.order.response", reply));
  return std::move(reply.body);
}

nlohmann::json allegro_refund_line_items_json(std::span<const RefundLine> lines, std::string_view currency) {
  nlohmann::json items = nlohmann::json::array();
  for (const auto& line : lines) {
    items.push_back({{"id", line.line_id},
                     {"type", "AMOUNT"},
                     {"value", {{"amount", rm_two_decimals(line.amount)}, {"currency", std::string(currency)}}}});
  }
  return items;
}

Result<std::string> allegro_return_refund(Database& database, const AllegroReturnServices& services, std::int64_t id) {
  auto owner = TRY(rm_money_owner(database));
  // One refund run of a case at a time: Allegro answers a repeated command
  // id with its refund, yet a second run would still store it twice.
  const paid::SubjectRun subject(paid::return_refund_subject(owner, id));
  if (!subject) return fail(paid::in_progress_error(paid::Good::Refund, subject.subject()));
  auto value = TRY(rm_load_case(database, owner, id, "allegro.refund.load.lock"));
  if (value.source_platform != "allegro" || value.status != returns::ReturnStatus::Accepted)
    return fail(app_error_new(AppErrorKey::Return, "allegro.refund.invalid_return",
                              "only accepted Allegro returns can be refunded"));
  if (value.refund_status == returns::RefundStatus::Pending && value.refund_id && !value.refund_id->empty())
    return std::move(*value.refund_id);
  if (rm_blank(value.account_name)) return fail(rm_return_invalid("return has no Allegro account"));
  if (rm_blank(value.external_order_id)) return fail(rm_return_invalid("return has no order id"));
  if (!(value.refund_amount > 0)) return fail(rm_return_invalid("refund amount must be positive"));
  auto token = TRY(rm_money_token(services, *value.account_name));

  const HttpClient client = allegro_http_client();
  auto form = TRY(allegro_checkout_form_fetch(client, services, token, *value.external_order_id));
  Clock& clock = clock_or_system(services.clock);
  std::string payment_id;
  if (value.payment_id && !value.payment_id->empty()) {
    payment_id = *value.payment_id;
  } else {
    static const nlohmann::json::json_pointer pointer("/payment/id");
    if (!form.is_object() || !form.contains(pointer) || !form.at(pointer).is_string())
      return fail(rm_return_invalid("order has no refundable payment"));
    payment_id = form.at(pointer).get<std::string>();
    TRY_STATUS(rm_under_lock(database, "allegro.refund.payment_id.lock", [&](sqlite3* connection) {
      return returns::return_payment_id_store(connection, owner, id, payment_id, clock.now_utc());
    }));
  }
  auto lines = TRY(allegro_refund_line_items(value, form));
  // Stored before the first request and reused by every repeat.
  auto command_id = TRY(rm_under_lock(database, "allegro.refund.command.lock", [&](sqlite3* connection) {
    return returns::return_refund_command_id(connection, owner, id);
  }));

  nlohmann::json body = {
      {"payment", {{"id", payment_id}}},
      {"reason", value.return_type == returns::ReturnType::Complaint ? "COMPLAINT" : "REFUND"},
      {"lineItems", allegro_refund_line_items_json(lines, value.currency)},
      {"sellerComment", json_opt_text_value(value.reason_details)},
      {"order", {{"id", *value.external_order_id}}},
      {"commandId", command_id},
  };
  auto reply = TRY(rm_exchange(client, services, "POST", "/payments/refunds", token, kAllegroMediaType, body.dump(),
                               "allegro.refund.submit.send"));
  if (reply.body.is_discarded())
    return fail(app_error_new(AppErrorKey::MarketplaceUnavailable, "allegro.refund.submit.body",
                              "the refund reply is not JSON"));
  if (!reply.in_2xx()) return fail(rm_reply_error("allegro.refund.submit.response", reply));
  if (!reply.body.is_object() || !reply.body.contains("id") || !reply.body["id"].is_string())
    return fail(rm_return_invalid("Allegro returned no refund id"));
  const std::string refund_id = reply.body["id"].get<std::string>();
  const std::string allegro_status = reply.body.contains("status") && reply.body["status"].is_string()
                                         ? reply.body["status"].get<std::string>()
                                         : "NEW";

  // Allegro has taken the money order: from here a failure to store it must
  // not look like an unpaid (or a paid) case.
  auto locked = db_lock_connection(database, "allegro.refund.save.lock");
  if (!locked) {
    app_log("ERROR", kReturnMoneyTarget,
            "refund " + refund_id + " of return " + std::to_string(id) + " accepted but not recorded (lock)");
    return fail(std::move(locked).error());
  }
  auto stored =
      returns::return_refund_submitted_store(locked->connection, owner, id, refund_id, allegro_status, clock.now_utc());
  if (!stored) {
    const std::string reason = returns::refund_needs_checking_text(refund_id, allegro_status, stored.error().detail);
    auto marked =
        returns::return_refund_unrecorded_store(locked->connection, owner, id, refund_id, reason, clock.now_utc());
    app_log("ERROR", kReturnMoneyTarget,
            "return " + std::to_string(id) + ": " + reason + (marked ? "" : " (the mark failed too)"));
    return fail(std::move(stored).error());
  }
  return refund_id;
}

// ---- commission claims --------------------------------------------------------

std::string aggregate_claim_status(std::span<const std::string> statuses) {
  bool all_granted = true, all_cancelled = true, any_rejected = false;
  for (const auto& status : statuses) {
    if (status == "IN_PROGRESS" || status == "APPEALED" || status == "WAITING_FOR_PAYMENT_REFUND") return "IN_PROGRESS";
    all_granted = all_granted && status == "GRANTED";
    all_cancelled = all_cancelled && status == "CANCELLED";
    any_rejected = any_rejected || status == "REJECTED" || status == "REJECTED_AFTER_APPEAL";
  }
  if (all_granted) return "GRANTED";
  if (any_rejected) return "REJECTED";
  if (all_cancelled) return "CANCELLED";
  return "IN_PROGRESS";
}

namespace {

constexpr std::string_view kClaimsPath = "/order/refund-claims";
constexpr std::size_t kClaimsPageSize = 100;
constexpr std::size_t kClaimsMostPages = 20;

// What a claim's send or a look at Allegro gave: the claim id when made.
using ClaimOutcome = paid::Outcome<std::string>;

// One line's claim as journalled before it goes out.
struct ClaimAttempt {
  std::string line_item_id;
  std::int64_t quantity = 1;
};

// What the lines of one claim run share.
struct ClaimRun {
  Database& database;
  const AllegroReturnServices& services;
  const HttpClient& client;
  const paid::SubjectRun& subject;
  std::string owner;
  std::int64_t id = 0;
  std::string token;
};

// The claim of the line in Allegro's list of claims (GET
// /order/refund-claims filtered by the line, 100 a page): its id, nothing
// made when the whole list holds none, unknown when it could not be read to
// its end.
ClaimOutcome rm_listed_claim(const ClaimRun& run, std::string_view line_id) {
  for (std::size_t page = 0; page < kClaimsMostPages; ++page) {
    const std::string path = std::string(kClaimsPath) + "?lineItem.id=" + rm_encoded(line_id) +
                             "&limit=" + std::to_string(kClaimsPageSize) +
                             "&offset=" + std::to_string(page * kClaimsPageSize);
    auto reply = rm_exchange(run.client, run.services, "GET", path, run.token, kAllegroMediaType, std::nullopt,
                             "allegro.commission.list.send");
    if (!reply) return ClaimOutcome::unknown("claims of line " + std::string(line_id) + ": " + reply.error().detail);
    if (!reply->in_2xx())
      return ClaimOutcome::unknown("claims of line " + std::string(line_id) + ": status " +
                                   std::to_string(reply->status));
    const auto& body = reply->body;
    if (!body.is_object() || !body.contains("refundClaims") || !body["refundClaims"].is_array())
      return ClaimOutcome::unknown("claims of line " + std::string(line_id) + ": the list does not read");
    static const nlohmann::json::json_pointer line_pointer("/lineItem/id");
    for (const auto& claim : body["refundClaims"]) {
      if (!claim.is_object() || !claim.contains(line_pointer) || claim.at(line_pointer) != line_id) continue;
      if (claim.contains("id") && claim["id"].is_string() && !claim["id"].get_ref<const std::string&>().empty())
        return ClaimOutcome::of_made(claim["id"].get<std::string>());
      return ClaimOutcome::unknown("a claim of line " + std::string(line_id) + " has no id");
    }
    if (body["refundClaims"].size() < kClaimsPageSize)
      return ClaimOutcome::nothing_made_quietly("Allegro holds no claim of line " + std::string(line_id));
  }
  return ClaimOutcome::unknown("claims of line " + std::string(line_id) + ": more than the pages read");
}

// POST /order/refund-claims for one line, 429 and 5xx repeated with the same
// body as every Allegro call. Made: a 2xx with the claim's id. A 409 says
// the line is claimed already (an answer lost, a repeat after a 5xx): the
// claim is looked up in Allegro's list. Nothing made: a connection refused
// before any request reached Allegro, a refusal (4xx). Unknown: no reply
// after a request went out, a 5xx to the end, a 2xx without an id. A
// request that cannot be built is an error (nothing went out).
Result<ClaimOutcome> rm_post_claim(const ClaimRun& run, const ClaimAttempt& attempt) {
  const nlohmann::json body = {{"lineItem", {{"id", attempt.line_item_id}}}, {"quantity", attempt.quantity}};
  auto headers = TRY(
      integration_http_headers(run.token, kAllegroMediaType, kAllegroMediaType, run.services.client_identification));
  const HttpRequest request{"POST", run.services.api_base + std::string(kClaimsPath), std::move(headers), body.dump()};
  Clock& clock = clock_or_system(run.services.clock);
  bool reached = false;
  for (int retries = 0;; ++retries) {
    auto response = run.client.send(request);
    if (!response) {
      if (!reached && response.error().kind == HttpErrorKind::Connect)
        return ClaimOutcome::nothing_made(app_error_new(AppErrorKey::MarketplaceUnavailable,
                                                        "allegro.commission.submit.send", response.error().display()));
      return ClaimOutcome::unknown("claim of line " + attempt.line_item_id + ": " + response.error().display());
    }
    reached = true;
    const long status = response->status;
    const bool again = status == 429 || (status >= 500 && status <= 599);
    if (again && retries < kAllegroMaxRetries) {
      if (const auto wait = allegro_retry_wait(*response, retries); wait.count() > 0) clock.sleep_for(wait);
      continue;
    }
    const rm_ReturnReply reply{status, nlohmann::json::parse(response->body, nullptr, false)};
    if (reply.in_2xx()) {
      if (reply.body.is_object() && reply.body.contains("id") && reply.body["id"].is_string() &&
          !reply.body["id"].get_ref<const std::string&>().empty())
        return ClaimOutcome::of_made(reply.body["id"].get<std::string>());
      return ClaimOutcome::unknown("claim of line " + attempt.line_item_id + ": the answer has no claim id");
    }
    if (status == 409) {
      auto listed = rm_listed_claim(run, attempt.line_item_id);
      if (listed.kind != paid::Found::NothingMade) return listed;
      // Claimed, says Allegro, yet its list holds no claim of the line: this
      // request made nothing; the next attempt asks again.
      return ClaimOutcome::nothing_made(rm_reply_error("allegro.commission.submit.response", reply));
    }
    if (status >= 500)
      return ClaimOutcome::unknown("claim of line " + attempt.line_item_id + ": status " + std::to_string(status));
    return ClaimOutcome::nothing_made(rm_reply_error("allegro.commission.submit.response", reply));
  }
}

// The claim of one order line through the paid-create rule, under the run
// of the case's claims: the line's claim from the journal, else its earlier
// attempt resolved at Allegro, else the intent journalled and the claim
// sent. Replies the claim id.
Result<std::string> rm_claim_line(const ClaimRun& run, const ClaimAttempt& wanted) {
  Clock& clock = clock_or_system(run.services.clock);
  auto journal = [&] {
    return rm_under_lock(run.database, "allegro.commission.line.lock", [&](sqlite3* connection) {
      return returns::return_commission_line_claims(connection, run.owner, run.id);
    });
  };
  auto entry_of = [&](returns::CommissionLineState state) -> Result<std::optional<returns::CommissionLineClaim>> {
    for (auto& line : TRY(journal()))
      if (line.line_item_id == wanted.line_item_id && line.state == state) return std::optional(std::move(line));
    return std::optional<returns::CommissionLineClaim>();
  };

  paid::Road<ClaimAttempt, std::string, std::string> road;
  road.good = paid::Good::Claim;
  road.platform = paid::Platform::Allegro;
  road.subject = run.subject.subject();
  road.held = &run.subject;
  road.unresolved = [&]() -> Result<std::optional<ClaimAttempt>> {
    if (!TRY(entry_of(returns::CommissionLineState::Sending))) return std::optional<ClaimAttempt>();
    return std::optional(wanted);
  };
  road.resolve = [&](const ClaimAttempt& attempt) -> Result<ClaimOutcome> {
    return rm_listed_claim(run, attempt.line_item_id);
  };
  road.record = [&](const ClaimAttempt& attempt, std::string claim_id) -> Result<std::string> {
    auto journalled = rm_under_lock(run.database, "allegro.commission.line.lock", [&](sqlite3* connection) {
      return returns::return_commission_line_store(connection, run.owner, run.id, attempt.line_item_id, claim_id,
                                                   clock.now_utc());
    });
    if (!journalled) {
      // The line stays sending: the next attempt finds the claim at Allegro.
      app_log("ERROR", kReturnMoneyTarget,
              "return " + std::to_string(run.id) + ": commission claim " + claim_id + " of line " +
                  attempt.line_item_id + " made but not recorded");
      return fail(std::move(journalled).error());
    }
    return claim_id;
  };
  road.close = [&](const ClaimAttempt& attempt) -> Status {
    return rm_under_lock(run.database, "allegro.commission.line.lock", [&](sqlite3* connection) {
      return returns::return_commission_line_closed(connection, run.owner, run.id, attempt.line_item_id,
                                                    clock.now_utc());
    });
  };
  road.recorded = [&]() -> Result<std::optional<std::string>> {
    auto claimed = TRY(entry_of(returns::CommissionLineState::Claimed));
    if (!claimed) return std::optional<std::string>();
    return std::optional(*claimed->claim_id);
  };
  road.begin = [&]() -> Result<ClaimAttempt> {
    TRY_STATUS(rm_under_lock(run.database, "allegro.commission.line.lock", [&](sqlite3* connection) {
      return returns::return_commission_line_sending(connection, run.owner, run.id, wanted.line_item_id,
                                                     wanted.quantity, clock.now_utc());
    }));
    return wanted;
  };
  road.send = [&](const ClaimAttempt& attempt) -> Result<ClaimOutcome> { return rm_post_claim(run, attempt); };
  return paid::paid_create_run(road);
}

}  // namespace

Result<std::string> allegro_return_claim_commission(Database& database, const AllegroReturnServices& services,
                                                    std::int64_t id) {
  auto owner = TRY(rm_money_owner(database));
  // One run of the case's claims at a time: two would both find a line
  // unclaimed.
  const paid::SubjectRun subject(paid::return_claims_subject(owner, id));
  if (!subject) return fail(paid::in_progress_error(paid::Good::Claim, subject.subject()));
  auto value = TRY(rm_load_case(database, owner, id, "allegro.commission.load.lock"));
  if (value.source_platform != "allegro") return fail(rm_return_invalid("commission refunds are Allegro-only"));
  if (!rm_blank(value.commission_claim_ids)) return std::move(*value.commission_claim_ids);
  if (rm_blank(value.account_name)) return fail(rm_return_invalid("return has no Allegro account"));
  if (rm_blank(value.external_order_id)) return fail(rm_return_invalid("return has no order id"));
  auto token = TRY(rm_money_token(services, *value.account_name));

  const HttpClient client = allegro_http_client();
  auto fetched = allegro_checkout_form_fetch(client, services, token, *value.external_order_id);
  if (!fetched) {
    // Allegro cannot be asked about a line whose claim went out unanswered:
    // the seller hears that the claim may have been made, not that the
    // order could not be read.
    auto lines = TRY(rm_under_lock(database, "allegro.commission.line.lock", [&](sqlite3* connection) {
      return returns::return_commission_line_claims(connection, owner, id);
    }));
    for (const auto& line : lines)
      if (line.state == returns::CommissionLineState::Sending)
        return fail(paid::unresolved_error(
            paid::Good::Claim, paid::Platform::Allegro,
            "claim of line " + line.line_item_id + ": the order could not be read: " + fetched.error().detail));
    return fail(std::move(fetched).error());
  }
  auto form = std::move(*fetched);
  if (!form.is_object() || !form.contains("lineItems") || !form["lineItems"].is_array())
    return fail(rm_return_invalid("order has no line items"));
  const auto& line_items = form["lineItems"];

  const ClaimRun run{database, services, client, subject, owner, id, std::move(token)};
  std::vector<std::string> ids;
  for (const auto& item : value.items) {
    const nlohmann::json* line = rm_order_line_of(line_items, item);
    if (!line) continue;
    if (!line->contains("id") || !(*line)["id"].is_string()) return fail(rm_return_invalid("order line has no id"));
    // A line's claim is journalled and resolved before the next line is sent.
    ids.push_back(TRY(rm_claim_line(run, {(*line)["id"].get<std::string>(), item.quantity < 1 ? 1 : item.quantity})));
  }
  if (ids.empty())
    return fail(rm_return_invalid("no order line matched the returned items — commission claim was not created"));
  const std::string text = rm_joined(ids);
  Clock& clock = clock_or_system(services.clock);
  TRY_STATUS(rm_under_lock(database, "allegro.commission.save.lock", [&](sqlite3* connection) {
    return returns::return_commission_store(connection, owner, id, text, "IN_PROGRESS", clock.now_utc());
  }));
  return text;
}

Result<std::string> allegro_return_refresh_commission(Database& database, const AllegroReturnServices& services,
                                                      std::int64_t id) {
  auto owner = TRY(rm_money_owner(database));
  auto value = TRY(rm_load_case(database, owner, id, "allegro.commission.refresh.load"));
  if (rm_blank(value.commission_claim_ids))
    return fail(rm_return_invalid("return has no commission refund application"));
  if (rm_blank(value.account_name)) return fail(rm_return_invalid("return has no Allegro account"));
  auto token = TRY(rm_money_token(services, *value.account_name));

  const HttpClient client = allegro_http_client();
  std::vector<std::string> statuses;
  const std::string& stored = *value.commission_claim_ids;
  std::size_t start = 0;
  while (start <= stored.size()) {
    std::size_t end = stored.find(',', start);
    if (end == std::string::npos) end = stored.size();
    const std::string piece = stored.substr(start, end - start);
    start = end + 1;
    if (piece.empty()) continue;
    auto reply = TRY(rm_exchange(client, services, "GET", "/order/refund-claims/" + rm_encoded(piece), token,
                                 kAllegroMediaType, std::nullopt, "allegro.commission.status.send"));
    if (!reply.in_2xx()) return fail(rm_reply_error("allegro.commission.status.response", reply));
    const auto body = reply.object_or_empty();
    statuses.push_back(body.is_object() && body.contains("status") && body["status"].is_string()
                           ? body["status"].get<std::string>()
                           : "IN_PROGRESS");
  }
  std::string overall = aggregate_claim_status(statuses);
  Clock& clock = clock_or_system(services.clock);
  TRY_STATUS(rm_under_lock(database, "allegro.commission.refresh.save", [&](sqlite3* connection) {
    return returns::return_commission_store(connection, owner, id, stored, overall, clock.now_utc());
  }));
  return overall;
}

}  // namespace kx::allegro
