// support/paid_create.h
//
// The one rule for a call that makes an outside service create something the
// seller pays for: a shipment, an Erli parcel, a courier pickup, a return
// label, a marketplace offer (its listing fee). Every such road runs through
// `paid_create_run`, in this order:
//
//   1. One run per subject at a time in this process. The subject is what is
//      bought for: the order (whatever the provider), the set of shipments of
//      a pickup, the return case, the local offer; never a hash of the
//      request. A second run fails at once ("already in progress"); it never
//      waits, since after the first one ends it would buy a second thing.
//   2. An earlier attempt on the subject that is still unresolved is resolved
//      before anything new is sent, whatever the new choices, by asking the
//      service (a command's status, the order's parcels or shipments):
//        made         -> recorded locally and answered; nothing new is sent;
//        nothing made -> the attempt is closed and the new create may go;
//        unknown      -> the seller is told which platform to check; the
//                        attempt stays, and the next run asks again (an
//                        attempt never blocks the subject for good).
//      What the subject already has on record (a stored pickup of the same
//      shipments) may then answer the call without a send.
//   3. The intent is recorded, keyed by the subject, before the request is
//      sent.
//   4. What the send gave is recorded: made (stored), surely nothing made
//      (the attempt closed) or unknown (left for step 2 of a later run).
//
// Each road keeps its own table and its own calls; this file only fixes the
// order of the steps and the words the seller gets. A bulk or automatic
// creation adds one more guard of its own before step 3: an order that
// already has an active shipment of any provider gets nothing new.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/app_error.h"
#include "support/in_flight.h"

namespace kx::paid {

// The service asked and the thing bought, which choose the seller's words.
enum class Platform : std::uint8_t { Allegro, Erli, InpostMerchant, Shipx };
enum class Good : std::uint8_t { Shipment, Pickup, ReturnLabel, Claim, OfferCreate, Rejection, Refund };

std::string_view platform_name(
    Platform platform);  // "Allegro", "Erli", "InPost (platforma sprzedażowa)", "InPost ShipX"

// Subjects. The owner is part of each, so two signed-in sellers never meet.
std::string order_subject(std::string_view owner, std::int64_t order_db_id);
// The shipment ids in any order: the set is what counts.
std::string pickup_subject(std::string_view owner, std::vector<std::string> shipment_ids);
std::string return_case_subject(std::string_view owner, std::int64_t case_id);
// The commission claims of a return case: a subject of their own, so that a
// claim and the case's return label never stand in each other's way.
std::string return_claims_subject(std::string_view owner, std::int64_t case_id);
// The marketplace rejection of a return case: a subject of its own too, so
// that it never waits on the case's return label.
std::string return_rejection_subject(std::string_view owner, std::int64_t case_id);
// The payment refund of a return case.
std::string return_refund_subject(std::string_view owner, std::int64_t case_id);
// A marketplace offer's create: the local offer it is made for.
std::string offer_subject(std::string_view owner, std::int64_t offer_id);

// The seller's words, as interface codes the dictionary holds:
//   "err_{good}_in_progress"            another run for the subject is under way;
//   "err_{good}_unresolved_{platform}"  an earlier attempt may have made one:
//                                       check on the platform; the next run asks again.
// {good} is shipment, pickup, return_label, claim (a commission refund
// claim), offer_create, return_reject (the rejection of a return) or
// return_refund (its payment refund);
// {platform} allegro, erli, inpost_merchant or shipx.
std::string in_progress_code(Good good);
std::string unresolved_code(Good good, Platform platform);
AppError in_progress_error(Good good, std::string_view subject);
// `detail` says what asking gave (kept in the log only).
AppError unresolved_error(Good good, Platform platform, std::string detail);

// One run per subject: held for the whole run, released when it ends.
class SubjectRun {
 public:
  explicit SubjectRun(std::string subject) : subject_(subject), claim_(std::move(subject)) {}
  explicit operator bool() const { return static_cast<bool>(claim_); }
  const std::string& subject() const { return subject_; }

 private:
  std::string subject_;
  InFlightClaim claim_;
};

// What asking the service about an attempt, or sending one, gave.
enum class Found : std::uint8_t { Made, NothingMade, Unknown };

template <class Thing>
struct Outcome {
  using Kind = Found;
  Found kind = Found::Unknown;
  std::optional<Thing> made;  // with Made
  // NothingMade after a send: the failure the caller answers with (the
  // service's refusal). Unknown: what was seen, for the log; when `error` is
  // set it is answered instead of the unresolved words (a refusal that
  // surely made nothing but is worded by the road, say).
  std::string detail;
  std::optional<AppError> error;

  static Outcome of_made(Thing made) { return Outcome{Found::Made, std::move(made), {}, std::nullopt}; }
  static Outcome nothing_made(AppError error) {
    return Outcome{Found::NothingMade, std::nullopt, error.detail, std::move(error)};
  }
  static Outcome nothing_made_quietly(std::string detail) {
    return Outcome{Found::NothingMade, std::nullopt, std::move(detail), std::nullopt};
  }
  static Outcome unknown(std::string detail) {
    return Outcome{Found::Unknown, std::nullopt, std::move(detail), std::nullopt};
  }
};

// The steps of one road. `Attempt` is the road's journal row, `Made` what the
// service made (its id and what it said), `Reply` what the call answers.
template <class Attempt, class Made, class Reply>
struct Road {
  Good good = Good::Shipment;
  Platform platform = Platform::Allegro;
  std::string subject;
  // The subject's unresolved attempt, if any (journal read).
  std::function<Result<std::optional<Attempt>>()> unresolved;
  // Asks the service what became of the attempt. A failure of the asking
  // itself is Outcome::unknown, not an error.
  std::function<Result<Outcome<Made>>(const Attempt&)> resolve;
  // Records what the service made and finishes the call with it (for an
  // attempt found by `resolve` as well as one just sent).
  std::function<Result<Reply>(const Attempt&, Made)> record;
  // Closes an attempt that surely made nothing.
  std::function<Status(const Attempt&)> close;
  // Records the intent (the journal row) before anything is sent.
  std::function<Result<Attempt>()> begin;
  // Sends the create. Failures before the request went out are errors
  // (nothing was sent: `close` is called for the intent); once it went out
  // every outcome is an Outcome.
  std::function<Result<Outcome<Made>>(const Attempt&)> send;
  // The caller's own run of `subject`, when it took one before its first
  // step outside the road (a token or account lookup, say), so that a
  // second call fails at once from its start; the driver then takes none.
  // A run that holds nothing or names another subject counts as none.
  const SubjectRun* held = nullptr;
  // Optional, asked once no attempt is unresolved: what the subject already
  // has, recorded locally (a pickup of these shipments stored earlier, say).
  // A reply ends the call and nothing is sent; a failure refuses the call
  // (the new choices clash with what is recorded); none goes on to `begin`.
  std::function<Result<std::optional<Reply>>()> recorded;
};

template <class Attempt, class Made, class Reply>
Result<Reply> paid_create_run(const Road<Attempt, Made, Reply>& road) {
  std::optional<SubjectRun> own;
  if (!road.held || !*road.held || road.held->subject() != road.subject) {
    own.emplace(road.subject);
    if (!*own) return fail(in_progress_error(road.good, road.subject));
  }

  if (auto earlier = TRY(road.unresolved())) {
    auto found = TRY(road.resolve(*earlier));
    switch (found.kind) {
      case Found::Made: return road.record(*earlier, std::move(*found.made));
      case Found::NothingMade: TRY_STATUS(road.close(*earlier)); break;
      case Found::Unknown:
        if (found.error) return fail(std::move(*found.error));
        return fail(unresolved_error(road.good, road.platform, std::move(found.detail)));
    }
  }

  if (road.recorded) {
    if (auto reply = TRY(road.recorded())) return std::move(*reply);
  }

  auto attempt = TRY(road.begin());
  auto sent = road.send(attempt);
  if (!sent) {
    // Nothing went out: the intent goes too. A failure to close it leaves an
    // attempt that the next run resolves by asking.
    (void)road.close(attempt);
    return fail(std::move(sent).error());
  }
  switch (sent->kind) {
    case Found::Made: return road.record(attempt, std::move(*sent->made));
    case Found::NothingMade: {
      TRY_STATUS(road.close(attempt));
      if (sent->error) return fail(std::move(*sent->error));
      return fail(AppError::integration("paid.create.refused", std::move(sent->detail)));
    }
    case Found::Unknown: break;
  }
  if (sent->error) return fail(std::move(*sent->error));
  return fail(unresolved_error(road.good, road.platform, std::move(sent->detail)));
}

}  // namespace kx::paid
