/*
 * Runs paid_create_run over scripted roads and checks the steps taken, the reply and what the
 * journal still holds. A Script fixes what the service answers, road_for turns it into callbacks,
 * and these write their calls into a Journal that the test reads afterwards. An earlier attempt
 * must be recorded or closed before a new one begins, and an outcome in doubt leaves its attempt
 * in place. Another test holds one run inside its send on a second thread to show that a subject
 * admits one run at a time.
 */
#include "support/paid_create.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace kx::paid {
namespace {

// A road over an in-memory journal: the steps it was asked to take are
// written down in order, so a case reads as the sequence the rule must give.
struct Script {
  std::optional<std::string> earlier;  // the journal's unresolved attempt
  Found resolved = Found::Unknown;     // what asking the service about it gives
  std::optional<Found> sent;           // what the send gives; absent: fails before the request
};

// Shared by the callbacks of one road. The attempt is set while its outcome is open and empty once
// it was recorded or closed.
struct Journal {
  std::optional<std::string> attempt;
  std::vector<std::string> steps;
};

// The callbacks hold the journal by reference, so it must outlive the road. The script is copied
// into them because callers pass temporaries.
Road<std::string, std::string, std::string> road_for(const Script& script, Journal& journal) {
  Road<std::string, std::string, std::string> road;
  road.good = Good::Shipment;
  road.platform = Platform::Erli;
  road.subject = order_subject("owner-a", 7);
  journal.attempt = script.earlier;
  // Reading the journal adds no step, so the expected lists name just the calls that act.
  road.unresolved = [&journal]() -> Result<std::optional<std::string>> { return journal.attempt; };
  road.resolve = [&journal, script](const std::string& attempt) -> Result<Outcome<std::string>> {
    journal.steps.push_back("ask " + attempt);
    switch (script.resolved) {
      case Found::Made: return Outcome<std::string>::of_made("parcel of " + attempt);
      // Carries no error for the caller: an earlier attempt that made nothing merely clears the
      // way for a new one.
      case Found::NothingMade: return Outcome<std::string>::nothing_made_quietly("none listed");
      case Found::Unknown: break;
    }
    return Outcome<std::string>::unknown("search failed");
  };
  road.record = [&journal](const std::string& attempt, std::string made) -> Result<std::string> {
    journal.steps.push_back("record " + attempt);
    // Recording settles the attempt, as closing does below; without this the next run would ask
    // about it again.
    journal.attempt.reset();
    return made;
  };
  road.close = [&journal](const std::string& attempt) -> Status {
    journal.steps.push_back("close " + attempt);
    journal.attempt.reset();
    return {};
  };
  road.begin = [&journal]() -> Result<std::string> {
    journal.steps.push_back("begin new");
    // Stored before anything is sent, so a send that ends in doubt leaves "new" behind to be asked
    // about later.
    journal.attempt = "new";
    return std::string("new");
  };
  road.send = [&journal, script](const std::string& attempt) -> Result<Outcome<std::string>> {
    // Fails before the step is written, so "send" is missing from the list. A failed Result means
    // no request went out and the attempt can be closed, while an unknown Outcome means one may
    // have arrived.
    if (!script.sent) return fail(AppError::shipment("test.before_send", "token refused"));
    journal.steps.push_back("send " + attempt);
    switch (*script.sent) {
      case Found::Made: return Outcome<std::string>::of_made("parcel of " + attempt);
      // This error becomes the caller's reply, unlike the quiet form in resolve.
      case Found::NothingMade: return Outcome<std::string>::nothing_made(AppError::shipment("test.refused", "400"));
      case Found::Unknown: break;
    }
    return Outcome<std::string>::unknown("connection reset after the request");
  };
  return road;
}

// Take "earlier made nothing": asking about "old" finds nothing, so it is closed, "new" begins,
// its send succeeds and recording it empties the journal. If "old" can't be asked about, the run
// stops there and keeps it, since a new send might pay twice.
TEST(PaidCreate, StepsFollowTheRuleInEveryCase) {
  const std::string unresolved_erli = "i18n:err_shipment_unresolved_erli";
  struct Case {
    const char* name;
    Script script;
    std::vector<std::string> steps;
    std::string reply;                        // "parcel of ..." on success, else the error's display
    std::optional<std::string> attempt_left;  // what the journal keeps unresolved afterwards
  } cases[] = {
      {"fresh create made",
       {std::nullopt, Found::Unknown, Found::Made},
       {"begin new", "send new", "record new"},
       "parcel of new",
       std::nullopt},
      {"fresh create refused",
       {std::nullopt, Found::Unknown, Found::NothingMade},
       {"begin new", "send new", "close new"},
       "i18n:err_shipment_operation",
       std::nullopt},
      {"fresh create in doubt stays",
       {std::nullopt, Found::Unknown, Found::Unknown},
       {"begin new", "send new"},
       unresolved_erli,
       "new"},
      {"failure before the request closes the intent",
       {std::nullopt, Found::Unknown, std::nullopt},
       {"begin new", "close new"},
       "i18n:err_shipment_operation",
       std::nullopt},
      // The earlier attempt made one: it is recorded, and nothing new is sent
      // whatever the new call would have sent.
      {"earlier made", {"old", Found::Made, Found::Made}, {"ask old", "record old"}, "parcel of old", std::nullopt},
      {"earlier made nothing",
       {"old", Found::NothingMade, Found::Made},
       {"ask old", "close old", "begin new", "send new", "record new"},
       "parcel of new",
       std::nullopt},
      {"earlier cannot be asked", {"old", Found::Unknown, Found::Made}, {"ask old"}, unresolved_erli, "old"},
  };
  for (const auto& c : cases) {
    // A fresh journal for each row, so no attempt or step carries over.
    Journal journal;
    auto reply = paid_create_run(road_for(c.script, journal));
    EXPECT_EQ(journal.steps, c.steps) << c.name;
    // Success and failure share one column: the parcel's text or the error's display code.
    EXPECT_EQ(reply ? *reply : reply.error().display(), c.reply) << c.name;
    EXPECT_EQ(journal.attempt, c.attempt_left) << c.name;
  }
}

TEST(PaidCreate, ASecondRunForTheSubjectFailsAtOnceAndSendsNothing) {
  std::mutex mutex;
  std::condition_variable changed;
  // Both flags are guarded by the mutex: the first says the run is inside its send, the second
  // lets it finish.
  bool first_sending = false, release = false;
  std::atomic<int> sends{0};
  auto blocking_road = [&](Journal& journal) {
    auto road = road_for({std::nullopt, Found::Unknown, Found::Made}, journal);
    // Replaces the scripted send with one that counts itself and then blocks. It writes no step.
    road.send = [&](const std::string& attempt) -> Result<Outcome<std::string>> {
      ++sends;
      std::unique_lock lock(mutex);
      first_sending = true;
      changed.notify_all();
      // Waiting gives up the mutex, so the main thread can see the first flag and later set the
      // second.
      changed.wait(lock, [&] { return release; });
      return Outcome<std::string>::of_made("parcel of " + attempt);
    };
    return road;
  };
  Journal first_journal, second_journal, other_journal;
  // Starts as a failure, so the check after the join passes only if the thread stored a success.
  Result<std::string> first = fail(AppError::shipment("test.unset", ""));
  std::thread runner([&] { first = paid_create_run(blocking_road(first_journal)); });
  {
    std::unique_lock lock(mutex);
    // Without this wait the second run could start first and take the subject itself.
    changed.wait(lock, [&] { return first_sending; });
  }
  // Has the same owner and order number as the blocked run, since road_for sets the same subject
  // for both.
  auto second = paid_create_run(road_for({std::nullopt, Found::Unknown, Found::Made}, second_journal));
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().display(), "i18n:err_shipment_in_progress");
  EXPECT_TRUE(second_journal.steps.empty());  // not even the journal was read
  // Another order is another subject and goes on.
  auto other_road = road_for({std::nullopt, Found::Unknown, Found::Made}, other_journal);
  other_road.subject = order_subject("owner-a", 8);
  // Succeeds while the first run is still blocked, so the hold is per subject and not one lock for
  // all.
  EXPECT_TRUE(paid_create_run(other_road));
  {
    std::lock_guard lock(mutex);
    // Set under the mutex, so the waiting thread can't miss the change between its check and its
    // sleep.
    release = true;
  }
  changed.notify_all();
  // The result and the first journal may be read only after the join, which ends the thread's use
  // of them.
  runner.join();
  EXPECT_TRUE(first);
  // Counts sends of the blocking road alone; the other order used the scripted send.
  EXPECT_EQ(sends.load(), 1);
  // Once the first ended the subject is free again.
  Journal later_journal;
  EXPECT_TRUE(paid_create_run(road_for({std::nullopt, Found::Unknown, Found::Made}, later_journal)));
}

TEST(PaidCreate, SubjectsAndCodes) {
  // Order and repeats don't matter: "b, a, b" and "a, b" are the same pickup.
  EXPECT_EQ(pickup_subject("o", {"b", "a", "b"}), pickup_subject("o", {"a", "b"}));
  EXPECT_NE(pickup_subject("o", {"a"}), pickup_subject("o", {"a", "b"}));
  // The owner is part of the subject, so equal order numbers of two owners don't block each other.
  EXPECT_NE(order_subject("o", 1), order_subject("p", 1));
  // The kind is part of it too: order 1 and return case 1 stay apart.
  EXPECT_NE(order_subject("o", 1), return_case_subject("o", 1));
  EXPECT_EQ(in_progress_code(Good::Pickup), "err_pickup_in_progress");
  // The code joins the good and the platform, so each pair can have a text of its own.
  EXPECT_EQ(unresolved_code(Good::ReturnLabel, Platform::Shipx), "err_return_label_unresolved_shipx");
  EXPECT_EQ(unresolved_code(Good::Shipment, Platform::InpostMerchant), "err_shipment_unresolved_inpost_merchant");
  auto error = unresolved_error(Good::Pickup, Platform::Allegro, "status 503");
  EXPECT_EQ(error.key, AppErrorKey::Pickup);
  // The detail, "status 503", doesn't appear in the display.
  EXPECT_EQ(error.display(), "i18n:err_pickup_unresolved_allegro");
  // A return's claims and its label stand in each other's way nowhere.
  EXPECT_NE(return_claims_subject("o", 1), return_case_subject("o", 1));
  EXPECT_EQ(in_progress_code(Good::Claim), "err_claim_in_progress");
  auto claim = unresolved_error(Good::Claim, Platform::Allegro, "the answer has no claim id");
  // Claims share the key of returns, though their codes are their own; rejections below do the
  // same.
  EXPECT_EQ(claim.key, AppErrorKey::Return);
  EXPECT_EQ(claim.display(), "i18n:err_claim_unresolved_allegro");
  // Nor does its rejection stand in the way of either.
  EXPECT_NE(return_rejection_subject("o", 1), return_case_subject("o", 1));
  EXPECT_NE(return_rejection_subject("o", 1), return_claims_subject("o", 1));
  EXPECT_EQ(in_progress_code(Good::Rejection), "err_return_reject_in_progress");
  auto rejection = unresolved_error(Good::Rejection, Platform::Allegro, "status 503");
  EXPECT_EQ(rejection.key, AppErrorKey::Return);
  EXPECT_EQ(rejection.display(), "i18n:err_return_reject_unresolved_allegro");
}

}  // namespace
}  // namespace kx::paid
