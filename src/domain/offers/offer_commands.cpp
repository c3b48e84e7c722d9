// domain/offers/offer_commands.cpp
#include "domain/offers/offer_commands.h"

#include <cmath>

#include "db/statement.h"
#include "domain/integration_state/commerce_events.h"
#include "domain/offers/offer_audit.h"
#include "domain/offers/offer_changes.h"
#include "domain/offers/offer_readers.h"
#include "domain/offers/offer_repository.h"
#include "domain/offers/offer_rules.h"
#include "lib/app_context.h"
#include "lib/command_frame.h"
#include "lib/router.h"
#include "support/money.h"
#include "support/paid_create.h"
#include "support/unicode.h"

namespace kx::offers {

using integration_state::Aggregate;
namespace {

// Turns the three single-offer commands into writes on the offers table. Each handler reads its
// arguments, borrows the owner's connection and passes the work to one function: the form save
// goes through offer_model_from_form to offer_repo_save, the other two to offer_status_change and
// offer_delete_draft. Those two open a transaction of their own, and their early returns leave it
// before commit() is reached. The literal "manual" as source platform ties the parts together: the
// form sets it, and the status change and the deletion branch on it.
std::string trimmed(std::string_view text) { return std::string(utf8_trim(text)); }

// Shifts only the bytes a to z, so " pln " becomes "PLN", while digits and the bytes of multi-byte
// UTF-8 characters pass through as they are. The result does not depend on the locale.
std::string trimmed_upper_ascii(std::string_view text) {
  std::string out = trimmed(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// One matching issue is enough; an empty list blocks nothing.
bool has_blocking_issue(const std::vector<OfferIssue>& issues) {
  for (const auto& issue : issues) {
    const std::string& s = issue.severity;
    // The length test comes first because it guards the five index reads. Setting bit 0x20 folds
    // an ASCII capital onto its small letter ('E' 0x45 becomes 0x65), so "ERROR" and "Error"
    // match, and "ERRORS" fails on its length.
    if (s.size() == 5 && (s[0] | 0x20) == 'e' && (s[1] | 0x20) == 'r' && (s[2] | 0x20) == 'r' && (s[3] | 0x20) == 'o' &&
        (s[4] | 0x20) == 'r')
      return true;
  }
  return false;
}

}  // namespace

// Works on the input alone and touches no database. The id and expected revision of the input are
// not part of the model; the save handler hands them to offer_repo_save separately.
OfferModel offer_model_from_form(std::string owner, const SaveOfferInput& input) {
  OfferModel model;
  model.owner = std::move(owner);
  model.source_platform = "manual";
  model.title = trimmed(input.title);
  model.sku = trimmed(input.sku);
  model.ean = optional_text_normalize(input.ean);
  model.category = optional_text_normalize(input.category);
  model.brand = optional_text_normalize(input.brand);
  model.description = optional_text_normalize(input.description);
  // Goes through whole minor units so that the stored price has at most two decimals: 19.999
  // becomes 2000 and then 20.0. Dividing by 100.0 rather than 100 keeps the hundredths.
  model.price_amount = static_cast<double>(money_to_minor_units(input.price_amount)) / 100.0;
  model.currency = trimmed_upper_ascii(input.currency);
  model.tax_rate = trimmed_upper_ascii(input.tax_rate);
  model.condition_code = trimmed_upper_ascii(input.condition_code);
  model.available_quantity = input.available_quantity;
  model.status = OfferStatus::Draft;
  model.sync_status = OfferSyncStatus::LocalOnly;
  return model;
}

// Reads the row, tests it and writes it within one transaction, so the checks apply to the row
// that is updated. The tests run in a fixed order (existence, transition, issues, price), and the
// first to fail decides the error.
Status offer_status_change(sqlite3* connection, std::string_view owner, std::int64_t id, OfferStatus requested,
                           WallTime now) {
  auto transaction = TRY(db_result(Transaction::begin(connection), "offer.status.transaction"));
  std::string stored_status, platform, issues_text;
  std::int64_t revision = 0;
  double price = 0;
  {
    // The inner block ends the read statement's life before the UPDATE runs, which is why the
    // columns are copied into locals declared outside it.
    auto statement = TRY(
        db_result(Statement::prepare_cached(connection,
                                            "SELECT status, source_platform, revision, price_amount, validation_issues "
                                            "FROM offers WHERE id=?1 AND owner=?2"),
                  "offer.status.read"));
    TRY_STATUS(db_result(statement.bind_all(id, owner), "offer.status.read"));
    // An unknown id and an offer of another owner both give no row, and so the same error.
    if (!TRY(db_result(statement.step(), "offer.status.read")))
      return fail(AppError::offer("offer.status.not_found", "offer not found"));
    const Row row = statement.row();
    stored_status = TRY(db_result(row_get_string(row, 0), "offer.status.read"));
    platform = TRY(db_result(row_get_string(row, 1), "offer.status.read"));
    revision = TRY(db_result(row_get_i64(row, 2), "offer.status.read"));
    price = TRY(db_result(row_get_f64(row, 3), "offer.status.read"));
    issues_text = TRY(db_result(row_get_string(row, 4), "offer.status.read"));
  }
  OfferStatus current = TRY(offer_status_parse(stored_status));
  const std::string_view to = offer_status_text(requested);
  if (!offer_status_transition_allowed(current, requested))
    return fail(AppError::offer("offer.status.invalid_transition",
                                "cannot transition from " + stored_status + " to " + std::string(to)));
  // Parsed for every requested status, so an issue text that cannot be read also stops a change
  // that has no need of the issues, such as one to PAUSED.
  auto issues = read_offer_issue_list_text(issues_text);
  if (!issues) return fail(AppError::database("offer.status.issues", std::move(issues).error()));
  if ((requested == OfferStatus::Ready || requested == OfferStatus::Active) && has_blocking_issue(*issues))
    return fail(AppError::offer("offer.status.validation_issues", "offer has unresolved validation errors"));
  // Written as a negated comparison so that a NaN is refused along with zero and negative prices;
  // price <= 0 would let it through.
  if (requested == OfferStatus::Active && !(price > 0))
    return fail(AppError::offer("offer.status.price_required", "active offer must have a positive price"));
  const bool manual = platform == "manual";
  const std::string at = format_rfc3339_utc(now);
  // The revision is raised in SQL, while the local variable keeps the value from before the
  // update.
  TRY_STATUS(db_result(
      db_execute_cached(connection,
                        "UPDATE offers SET status=?3, sync_status=?4, revision=revision+1, "
                        "updated_at=?5 WHERE id=?1 AND owner=?2",
                        id, owner, to,
                        offer_sync_status_text(manual ? OfferSyncStatus::LocalOnly : OfferSyncStatus::Pending), at),
      "offer.status.update"));
  const std::string event = "{\"from\":\"" + stored_status + "\",\"to\":\"" + std::string(to) + "\"}";
  // Uses the same `now` as the row's updated_at, so the row, its event and its outbox entry carry
  // one time.
  TRY_STATUS(integration_state::commerce_event_insert(
      connection, {Aggregate::Offer, owner, id, kOfferStatusChanged, event, format_rfc3339_utc(now)}));
  if (!manual) {
    const std::string payload = "{\"status\":\"" + std::string(to) + "\"}";
    // The local revision is still the old one, so 1 is added to match the row: read as 7, the row
    // now holds 8 and the entry names 8.
    TRY_STATUS(integration_state::outbox_enqueue(connection, {Aggregate::Offer, owner, platform, id, revision + 1,
                                                              kOutboxChangeStatus, payload, format_rfc3339_utc(now)}));
  }
  TRY_STATUS(db_result(transaction.commit(), "offer.status.commit"));
  return {};
}

// Eligibility is decided by the WHERE clause of the DELETE itself, not by a read beforehand; the
// number of deleted rows tells the outcome. Of the outbox, only entries still PENDING are removed.
Status offer_delete_draft(sqlite3* connection, std::string_view owner, std::int64_t id) {
  // A create of the offer under way would bind an offer that is gone.
  const std::string subject = paid::offer_subject(owner, id);
  // A named local declared before the transaction, so it outlives it and is held past the commit
  // until the function returns.
  paid::SubjectRun run(subject);
  if (!run) return fail(paid::in_progress_error(paid::Good::OfferCreate, subject));
  auto transaction = TRY(db_result(Transaction::begin(connection), "offer.delete.transaction"));
  // A local draft, or a marketplace offer that no marketplace holds (no
  // marketplace id): whatever status its platform's document maps to (an
  // Erli draft is "inactive", PAUSED). Should an unresolved create have
  // made it after all, the next offer synchronisation brings it in.
  int deleted = TRY(db_result(db_execute_cached(connection,
                                                "DELETE FROM offers WHERE id=?1 AND owner=?2 AND "
                                                "external_offer_id IS NULL AND (status='DRAFT' OR "
                                                "source_platform<>'manual')",
                                                id, owner),
                              "offer.delete"));
  // Zero rows covers a missing id, another owner's offer, one with a marketplace id and a manual
  // offer past DRAFT. Returning here keeps the deletions below from touching the rows of an offer
  // that stays.
  if (deleted == 0) return fail(AppError::offer("offer.delete.not_draft", "only unsent draft offers can be deleted"));
  // Nothing is left to publish for an offer that is gone.
  TRY_STATUS(db_result(db_execute_cached(connection,
                                         "DELETE FROM integration_outbox WHERE owner=?1 AND aggregate_type='OFFER' "
                                         "AND aggregate_id=?2 AND status='PENDING'",
                                         owner, id),
                       "offer.delete.outbox"));
  // Shares the transaction with the offer's own deletion, so the offer and its dependent rows go
  // together or not at all.
  TRY_STATUS(db_result(
      db_execute_cached(connection, "DELETE FROM offer_pending_images WHERE owner=?1 AND offer_id=?2", owner, id),
      "offer.delete.pending_images"));
  TRY_STATUS(db_result(
      db_execute_cached(connection, "DELETE FROM offer_publish_attempts WHERE owner=?1 AND offer_id=?2", owner, id),
      "offer.delete.publish_attempt"));
  TRY_STATUS(db_result(transaction.commit(), "offer.delete.commit"));
  return {};
}

}  // namespace kx::offers

namespace kx {

void register_offer_commands(Router& router) {
  using namespace offers;

  router.quick("save_offer", [](AppContext& context, const CommandArgs& args) {
    auto input = ARG(args.record<SaveOfferInput>("input", arg_reader<SaveOfferInput>()));
    auto id =
        with_owner_connection(context, "offer.save.database_lock",
                              [&](sqlite3* connection, const std::string& owner) -> Result<std::int64_t> {
                                // The model is built inside the callback because the owner is only
                                // known there.
                                return offer_repo_save(connection, input.id, input.expected_revision,
                                                       offer_model_from_form(owner, input), context.clock().now_utc());
                              });
    if (!id) return CommandReply::from_error(id.error());
    // The id goes out as bare decimal digits, 42 and not "42" in quotes.
    return CommandReply::success(std::to_string(*id));
  });

  router.quick("change_offer_status", [](AppContext& context, const CommandArgs& args) {
    std::int64_t id = ARG(args.integer("id"));
    auto status = ARG(args.record<OfferStatus>("status", read_offer_status_arg));
    auto changed = with_owner_connection(
        context, "offer.status.database_lock", [&](sqlite3* connection, const std::string& owner) -> Status {
          return offer_status_change(connection, owner, id, status, context.clock().now_utc());
        });
    return null_reply(changed);
  });

  router.quick("delete_offer", [](AppContext& context, const CommandArgs& args) {
    std::int64_t id = ARG(args.integer("id"));
    auto deleted = with_owner_connection(context, "offer.delete.database_lock",
                                         [&](sqlite3* connection, const std::string& owner) -> Status {
                                           return offer_delete_draft(connection, owner, id);
                                         });
    return null_reply(deleted);
  });
}

}  // namespace kx
