// The Allegro publisher against the stand-in: creates (201, 202 polled, 422,
// an accepted create without an id), changes (nothing to send, 202 without
// an operation address), the operation's waits, the read-back with
// Allegro's own change time, the look-up that binds an offer an earlier
// create made, the token kept to the API host, ids percent-encoded, and the
// dispatch (a manual offer, an unknown platform, a second push meanwhile).
#include "integrations/allegro/offer_publish.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <future>
#include <memory>
#include <thread>

#include "domain/offers/offer_editor_repository.h"
#include "domain/offers/offer_publish_attempts.h"
#include "fakes/allegro_fake.h"
#include "fakes/allegro_publish_fake.h"
#include "fakes/loopback_server.h"
#include "integrations/allegro/offer_document.h"
#include "integrations/offers/offer_publish_commands.h"
#include "integrations/offers/publish_fixture.h"

namespace kx::allegro {
namespace {

using nlohmann::json;
using offers::OfferStatus;
using offers::OfferSyncStatus;

// Tests drive a whole push through push() against one loopback Allegro server, then read what it
// left: the offer's columns, its outbox entries as state and number, and the journal of create
// attempts. A "-" from column() or journal() means nothing is stored there. The database, the
// clock and these readers come from the base fixture.
class AllegroPublish : public offers::testing::PublishFixture {
 protected:
  // Built anew for each push, with the API base taken from the running fake. The clock is passed
  // by address, so waits and time limits follow the fixture's clock and a test can move it by
  // hand. The token source ignores its argument: "token-a" is the value the Authorization check
  // further down expects.
  AllegroOfferServices services() {
    AllegroOfferServices out;
    out.api_base = allegro.base_url();
    out.client_identification = "kartonix/1.0.0 (+http://maker.test/allegro-api-info/)";
    out.clock = &clock;
    out.token_source = [](std::string_view) -> StepResult<std::string> { return std::string("token-a"); };
    return out;
  }
  // The reference ends up in /external/id. Tests that want a change copy this document and alter a
  // field, so the title or price they set is the difference the push has to find.
  json draft(std::string reference = "KUB-1") {
    json document = allegro_new_offer_body(reference);
    document["name"] = "Kubek ceramiczny 300 ml";
    return document;
  }
  // No external id and LOCAL_ONLY: this combination makes the push a create. With a pending
  // document given, that one is what gets sent, while draft() remains the stored source document.
  std::int64_t new_draft(std::optional<json> pending = std::nullopt) {
    return put({"allegro", "sklep-a", std::nullopt, OfferStatus::Draft, "LOCAL_ONLY", draft(), pending});
  }
  // Each call is a complete push that starts from the stored row. Calling it twice therefore tests
  // what the first push stored: a bound id turns the second into a change, an open journal entry
  // turns it into a look-up.
  Status push(std::int64_t id) { return allegro_offer_publish(*database, services(), id); }

  fakes::AllegroFake allegro;
  // Built from the fake above, so the order of these two members matters: members are constructed
  // in the order of their declaration.
  fakes::AllegroPublishFake publish{allegro};
};

TEST_F(AllegroPublish, CreatedOfferIsBoundReadBackAndSyncedWithAllegrosTime) {
  const std::int64_t id = new_draft();
  ASSERT_TRUE(push(id)) << push(id).error().debug();
  EXPECT_EQ(column(id, "external_offer_id"), "pub-1");
  EXPECT_EQ(column(id, "sync_status"), "SYNCED");
  // Allegro's own change time, not the time of our write: a later sync
  // sees no remote change.
  EXPECT_EQ(column(id, "external_updated_at"), "2026-03-01T11:00:00.000Z");
  EXPECT_EQ(source_of(id)["id"], "pub-1");
  // The state is followed by a number that is still 0 after this clean push; a push Allegro
  // rejects leaves "PENDING 1" instead.
  EXPECT_EQ(outbox_states(id), "DONE 0");
  // The journal entry guards the time between sending a create and learning its id. Once the id is
  // bound, the entry is gone.
  EXPECT_EQ(journal(id), "-");
  ASSERT_EQ(publish.create_bodies().size(), 1u);
  const json sent = publish.create_bodies()[0];
  EXPECT_EQ(sent["/external/id"_json_pointer], "KUB-1");
  EXPECT_FALSE(sent.contains("id"));
  // The next push is a change, not a second create.
  ASSERT_TRUE(push(id));
  EXPECT_EQ(publish.offers_created(), 1u);
}

TEST_F(AllegroPublish, DraftWithoutItsOwnReferenceCarriesTheSku) {
  // Three ways to have no usable reference: no external member at all, one that is a text instead
  // of an object, and one whose id is empty. Each must fall back to the same value.
  for (const json& external : {json(), json("text"), json{{"id", ""}}}) {
    SCOPED_TRACE(external.dump());
    json pending = draft();
    // A null here stands for an absent member, so it is erased rather than stored as an explicit
    // null.
    if (external.is_null())
      pending.erase("external");
    else
      pending["external"] = external;
    const std::int64_t id = new_draft(pending);
    ASSERT_TRUE(push(id)) << push(id).error().debug();
    EXPECT_EQ(publish.create_bodies().back()["/external/id"_json_pointer], "KUB-1");
  }
}

// A 422 is a definite answer: no offer was made. So the journal entry is cleared and no look-up is
// needed later, while the outbox entry stays open with its number raised to 1 and the offer shows
// the error.
TEST_F(AllegroPublish, RefusedCreateIsRecordedAndNothingIsPending) {
  publish.script_create({fakes::PublishStep::of(fakes::PublishStep::Kind::Rejected)});
  const std::int64_t id = new_draft();
  auto pushed = push(id);
  ASSERT_FALSE(pushed);
  EXPECT_EQ(pushed.error().event, "allegro.offer.patch.rejected");
  EXPECT_EQ(pushed.error().key, AppErrorKey::MarketplaceValidation);
  EXPECT_EQ(pushed.error().detail, "Uzupełnij parametr Stan");
  EXPECT_EQ(column(id, "sync_status"), "ERROR");
  EXPECT_EQ(
      column(id, "validation_issues"),
      R"([{"code":"PLATFORM_REJECTED","severity":"ERROR","messageKey":"offer.sync.platform_rejected","path":null}])");
  EXPECT_EQ(outbox_states(id), "PENDING 1");
  EXPECT_EQ(journal(id), "-");
  EXPECT_EQ(column(id, "external_offer_id"), "-");
}

// Scripted with 2, the operation takes three polls to finish. The id is bound and the offer synced
// within the same push.
TEST_F(AllegroPublish, AcceptedCreateIsPolledUntilDone) {
  publish.script_create({fakes::PublishStep::of(fakes::PublishStep::Kind::Accepted, 2)});
  const std::int64_t id = new_draft();
  ASSERT_TRUE(push(id));
  EXPECT_EQ(publish.operation_polls(), 3u);
  EXPECT_EQ(column(id, "external_offer_id"), "pub-1");
  EXPECT_EQ(column(id, "sync_status"), "SYNCED");
  // Retry-After "0": polled at once.
  EXPECT_TRUE(clock.sleeps().empty());
}

// A script of 100 outlasts the poll limit. The id must be stored even though the operation's end
// was never seen: the second push then sends one change, and the count of created offers stays at
// 1.
TEST_F(AllegroPublish, OperationThatRunsOutLeavesTheOfferBound) {
  publish.script_create({fakes::PublishStep::of(fakes::PublishStep::Kind::Accepted, 100)});
  const std::int64_t id = new_draft();
  auto pushed = push(id);
  ASSERT_FALSE(pushed);
  EXPECT_EQ(pushed.error().event, "allegro.offer.patch.timeout");
  // The answer and seven polls examined, an eighth poll sent.
  EXPECT_EQ(publish.operation_polls(), 8u);
  EXPECT_EQ(column(id, "external_offer_id"), "pub-1");
  EXPECT_EQ(column(id, "sync_status"), "ERROR");
  ASSERT_TRUE(push(id));
  EXPECT_EQ(publish.offers_created(), 1u);
  EXPECT_EQ(publish.change_bodies().size(), 1u);
}

// Two listed offers carry KUB-1 by the time of the second push: other-1, already bound to another
// local offer, and pub-1, made by the first push. Leaving out the bound one gives a single
// candidate, so pub-1 can be taken without asking the seller.
TEST_F(AllegroPublish, CreateAcceptedWithoutAnIdIsFoundByItsReferenceAtTheNextPush) {
  publish.serve_listing();
  publish.put_offer("other-1", json{{"name", "Cudza"}, {"external", {{"id", "KUB-1"}}}});
  // An offer of another local offer with the same reference is not ours.
  put({"allegro", "sklep-a", std::string("other-1"), OfferStatus::Active, "SYNCED", draft(), std::nullopt});
  publish.script_create({fakes::PublishStep::of(fakes::PublishStep::Kind::WithoutId)});
  const std::int64_t id = new_draft();
  auto pushed = push(id);
  ASSERT_FALSE(pushed);
  // Made, its id unknown: the seller is told the outcome is being checked.
  EXPECT_EQ(pushed.error().notice, "err_offer_create_unresolved_allegro");
  // The journal shows the state and the reference sent. ACCEPTED means Allegro confirmed the
  // create; SENDING, used in later tests, means no answer was ever recorded.
  EXPECT_EQ(journal(id), "ACCEPTED KUB-1");
  EXPECT_EQ(column(id, "external_offer_id"), "-");

  ASSERT_TRUE(push(id)) << push(id).error().debug();
  EXPECT_EQ(column(id, "external_offer_id"), "pub-1");
  EXPECT_EQ(column(id, "sync_status"), "SYNCED");
  EXPECT_EQ(journal(id), "-");
  EXPECT_EQ(publish.offers_created(), 1u);
}

// The answer lacks the address header, so the id is read from the body. The offer is bound in the
// same push, and this test serves no listing because no look-up is needed.
TEST_F(AllegroPublish, CreateAcceptedWithTheIdOnlyInTheBodyIsBound) {
  publish.script_create({fakes::PublishStep::of(fakes::PublishStep::Kind::WithoutLocation)});
  const std::int64_t id = new_draft();
  ASSERT_TRUE(push(id));
  EXPECT_EQ(column(id, "external_offer_id"), "pub-1");
}

// The queued empty listing takes the place of the fake's own, which would show the offer. The one
// create body counted at the end is that of the first push: an empty look-up after an accepted
// create is no proof that the offer does not exist.
TEST_F(AllegroPublish, AcceptedCreateNotListedYetIsNotSentAgain) {
  publish.serve_listing();
  publish.script_create({fakes::PublishStep::of(fakes::PublishStep::Kind::WithoutId)});
  const std::int64_t id = new_draft();
  ASSERT_FALSE(push(id));
  // Allegro does not list it (yet): the push fails without a second create.
  allegro.server().enqueue("GET", "/sale/offers", fakes::FakeReply::json(200, R"({"offers":[]})"));
  auto again = push(id);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().notice, "err_offer_create_unresolved_allegro");
  EXPECT_EQ(publish.create_bodies().size(), 1u);
}

// The limit is tested on both sides: 59 minutes after the attempt the push still refuses and
// creates nothing, and at exactly 60 minutes it sends the create. Sending sooner could make a
// duplicate of an offer Allegro has not listed yet.
TEST_F(AllegroPublish, CreateTheListingNeverShowsIsSentAgainOnlyAfterAnHour) {
  publish.serve_listing();
  const std::int64_t id = new_draft();
  // A push killed before its create went out: the journal says SENDING.
  {
    // The attempt is written straight to the journal, which leaves the state a killed process
    // would. The block ends the lock before push() needs the database.
    auto locked = database->lock();
    ASSERT_TRUE(offers::publish_attempt_begin(locked.connection, offers::testing::kOwner, id, "allegro", "sklep-a",
                                              "KUB-1", 1, clock.now_utc()));
  }
  clock.advance(std::chrono::minutes(59));
  auto checked = push(id);
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error().notice, "err_offer_create_unresolved_allegro");
  EXPECT_EQ(publish.offers_created(), 0u);
  clock.advance(std::chrono::minutes(1));
  ASSERT_TRUE(push(id)) << push(id).error().debug();
  EXPECT_EQ(publish.offers_created(), 1u);
  EXPECT_EQ(column(id, "external_offer_id"), "pub-1");
}

TEST_F(AllegroPublish, SeveralListedOffersOfOneCreateAreNamedForTheSellerToCheck) {
  publish.serve_listing();
  // Both offers carry the create's reference and neither is bound to a local offer, so nothing in
  // the data tells them apart.
  publish.put_offer("al-7", json{{"name", "Kubek"}, {"external", {{"id", "KUB-1"}}}});
  publish.put_offer("al-8", json{{"name", "Kubek"}, {"external", {{"id", "KUB-1"}}}});
  const std::int64_t id = new_draft();
  {
    auto locked = database->lock();
    ASSERT_TRUE(offers::publish_attempt_begin(locked.connection, offers::testing::kOwner, id, "allegro", "sklep-a",
                                              "KUB-1", 1, clock.now_utc()));
  }
  // However long it waits: which one is the create's is the seller's call.
  clock.advance(std::chrono::hours(2));
  // Two hours is past the one-hour limit, yet no create is sent: finding several matches rules out
  // a resend, which only follows an empty look-up. The journal entry stays as it was, so a later
  // push will check again.
  auto pushed = push(id);
  ASSERT_FALSE(pushed);
  EXPECT_EQ(pushed.error().notice, "err_offer_create_ambiguous_allegro");
  EXPECT_NE(pushed.error().detail.find("al-7, al-8"), std::string::npos) << pushed.error().detail;
  EXPECT_EQ(publish.offers_created(), 0u);
  EXPECT_EQ(journal(id), "SENDING KUB-1");
}

TEST_F(AllegroPublish, FailedReadBackStoresTheSentDocumentWithItsId) {
  const std::int64_t id = new_draft();
  // Only the read-back of pub-1 is turned into a 404; the create itself passes unchanged. The
  // offer exists by then, so the push must still succeed and stores the document it sent,
  // completed with the new id.
  allegro.server().set_reply_filter([](const fakes::RecordedRequest& request, fakes::FakeReply reply) {
    if (request.method == "GET" && request.path == "/sale/product-offers/pub-1")
      return fakes::FakeReply::json(404, "{}");
    return reply;
  });
  ASSERT_TRUE(push(id));
  EXPECT_EQ(source_of(id)["id"], "pub-1");
  EXPECT_EQ(source_of(id)["name"], "Kubek ceramiczny 300 ml");
  EXPECT_EQ(column(id, "sync_status"), "SYNCED");
  // No change time from Allegro: the stored one stays.
  EXPECT_EQ(column(id, "external_updated_at"), "2026-02-01T00:00:00+00:00");
}

TEST_F(AllegroPublish, PauseIsRefusedUnlessAllegroHoldsTheOfferInactive) {
  // Allegro has no pause: a PAUSED offer it sells is refused, never synced
  // without a request; one it holds INACTIVE (not on sale) has nothing to
  // send, and neither has an ACTIVE one that matches.
  struct Case {
    OfferStatus status;
    std::string held;
    bool refused;
  };
  // The held status is what the stored document says, not something asked of Allegro. A paused
  // offer that is ACTIVATING is refused like an ACTIVE one, since it is on its way to being sold.
  const Case cases[] = {{OfferStatus::Paused, "ACTIVE", true},
                        {OfferStatus::Paused, "ACTIVATING", true},
                        {OfferStatus::Paused, "INACTIVE", false},
                        {OfferStatus::Active, "ACTIVE", false}};
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.held + (c.refused ? " refused" : " synced"));
    allegro.server().clear_requests();
    // Gives 551 to 554, so the four rows do not share one Allegro id.
    const std::string allegro_id = "55" + std::to_string(++n);
    const json document = json{{"id", allegro_id},
                               {"name", "Kubek ceramiczny"},
                               {"sellingMode", {{"price", {{"amount", "19.99"}, {"currency", "PLN"}}}}},
                               {"stock", {{"available", 5}, {"unit", "UNIT"}}},
                               {"publication", {{"status", c.held}}}};
    const std::int64_t id = put({"allegro", "sklep-a", allegro_id, c.status, "PENDING", document, std::nullopt});
    // The row's quantity must equal the document's stock of 5. Otherwise the ACTIVE case would
    // have a difference to send and the check for no requests would fail.
    offers::testing::exec(*database, "UPDATE offers SET available_quantity = 5 WHERE id = " + std::to_string(id));
    auto pushed = push(id);
    // Holds for the refused cases as well: the decision is made before anything is sent.
    EXPECT_TRUE(allegro.server().requests().empty());
    if (c.refused) {
      ASSERT_FALSE(pushed);
      EXPECT_EQ(pushed.error().event, "allegro.offer.unsupported_state");
      EXPECT_EQ(pushed.error().notice, "err_offer_pause_unsupported_allegro");
      // Unlike a rejection by Allegro, this refusal leaves the sync status and the outbox number
      // untouched, because no attempt was made.
      EXPECT_EQ(column(id, "sync_status"), "PENDING");
      EXPECT_EQ(outbox_states(id), "PENDING 0");
    } else {
      ASSERT_TRUE(pushed) << pushed.error().debug();
      EXPECT_EQ(column(id, "sync_status"), "SYNCED");
      EXPECT_EQ(outbox_states(id), "DONE 0");
      EXPECT_EQ(column(id, "external_updated_at"), "2026-02-01T00:00:00+00:00");
    }
  }
}

// Three prices tell the versions apart: 20.00 is what Allegro holds, 30.00 is what the push sends,
// and 40.00 is saved while the answer is awaited. The push may close only what it sent; marking
// the offer SYNCED would lose the 40.00.
TEST_F(AllegroPublish, ChangeSavedWhilePushingStaysPendingWithItsEntryOpen) {
  json held = draft();
  held["sellingMode"] = {{"price", {{"amount", "20.00"}, {"currency", "PLN"}}}};
  publish.put_offer("555", held);
  json sent = held;
  sent["sellingMode"]["price"]["amount"] = "30.00";
  const std::int64_t id = put({"allegro", "sklep-a", std::string("555"), OfferStatus::Draft, "PENDING", held, sent});
  offers::testing::exec(*database, "UPDATE offers SET price_amount = 30 WHERE id = " + std::to_string(id));
  // Read before the push starts. The save below hands in this revision and must be accepted, as an
  // editor opened before the push would.
  const std::int64_t loaded = std::stoll(column(id, "revision"));

  // Allegro's answer to the change is held while the seller saves price 40
  // and a new title.
  std::promise<void> entered, leave;
  std::shared_future<void> left = leave.get_future().share();
  // Only the first PATCH is held. The second push also sends one, and setting the same promise
  // twice would throw.
  auto held_once = std::make_shared<std::atomic<bool>>(false);
  allegro.server().set_reply_filter(
      [&entered, left, held_once](const fakes::RecordedRequest& request, fakes::FakeReply reply) {
        if (request.method == "PATCH" && !held_once->exchange(true)) {
          entered.set_value();
          left.wait();
        }
        return reply;
      });
  Status pushed;
  std::thread pushing([&] { pushed = push(id); });
  // Wait until the PATCH has reached the server. From here on the push has already chosen 30.00,
  // so the save below is certain to come after it.
  entered.get_future().wait();
  json saved = sent;
  saved["name"] = "Kubek ceramiczny 400 ml";
  saved["sellingMode"]["price"]["amount"] = "40.00";
  {
    auto model = allegro_offer_document_to_local(offers::testing::kOwner, "sklep-a", saved, std::string("555"));
    ASSERT_TRUE(model);
    // The lock can be taken here only because the push does not hold it while waiting for Allegro.
    auto locked = database->lock();
    ASSERT_TRUE(offers::offer_repo_save_edited_details(locked.connection, offers::testing::kOwner, id, loaded, *model,
                                                       saved, clock.now_utc()));
  }
  leave.set_value();
  pushing.join();
  ASSERT_TRUE(pushed) << pushed.error().debug();
  ASSERT_EQ(publish.change_bodies().size(), 1u);
  EXPECT_EQ(publish.change_bodies()[0]["/sellingMode/price/amount"_json_pointer], "30.00");

  // The push closed what it sent; the newer save waits for the next push.
  EXPECT_EQ(column(id, "sync_status"), "PENDING");
  EXPECT_EQ(column(id, "title"), "Kubek ceramiczny 400 ml");
  EXPECT_EQ(column(id, "price_amount"), "40.0");
  EXPECT_EQ(json::parse(column(id, "pending_payload_json"))["/sellingMode/price/amount"_json_pointer], "40.00");
  EXPECT_EQ(source_of(id)["/sellingMode/price/amount"_json_pointer], "30.00");
  // The save made during the push opened a second outbox entry. The first is closed with what was
  // sent, the second waits for the next push.
  EXPECT_EQ(outbox_states(id), "DONE 0; PENDING 0");

  ASSERT_TRUE(push(id)) << push(id).error().debug();
  ASSERT_EQ(publish.change_bodies().size(), 2u);
  // The source document now says 30.00 with the old title, so both the title and the price differ
  // and both are in the second change.
  EXPECT_EQ(publish.change_bodies()[1]["name"], "Kubek ceramiczny 400 ml");
  EXPECT_EQ(publish.change_bodies()[1]["/sellingMode/price/amount"_json_pointer], "40.00");
  EXPECT_EQ(column(id, "sync_status"), "SYNCED");
  EXPECT_EQ(outbox_states(id), "DONE 0; DONE 0");
}

TEST_F(AllegroPublish, ChangeAcceptedWithoutAnOperationAddressIsRecorded) {
  publish.put_offer("555", draft());
  json pending = draft();
  pending["name"] = "Kubek ceramiczny 400 ml";
  const std::int64_t id =
      put({"allegro", "sklep-a", std::string("555"), OfferStatus::Draft, "PENDING", draft(), pending});
  // A 202 promises only that the change will be worked on. With no address to poll, its outcome
  // cannot be learned, so the push records an error and keeps the outbox entry open instead of
  // reporting SYNCED.
  allegro.server().enqueue("PATCH", "/sale/product-offers/555", fakes::FakeReply::json(202, "{}"));
  auto pushed = push(id);
  ASSERT_FALSE(pushed);
  EXPECT_EQ(pushed.error().event, "allegro.offer.patch.operation_url");
  EXPECT_EQ(pushed.error().detail, "Allegro accepted the change without an operation URL");
  EXPECT_EQ(column(id, "sync_status"), "ERROR");
  EXPECT_EQ(outbox_states(id), "PENDING 1");
}

TEST_F(AllegroPublish, ChangeSendsTheDifferencesToThePercentEncodedId) {
  const std::string odd = "a/b c";
  json pending = draft();
  pending["name"] = "Kubek ceramiczny 400 ml";
  const std::int64_t id = put({"allegro", "sklep-a", odd, OfferStatus::Draft, "PENDING", draft(), pending});
  (void)push(id);
  // The push's result is ignored, as the fake was given no offer with this id; only the first
  // request matters. Left as it is, the slash in "a/b c" would split the id into two path
  // segments.
  auto sent = allegro.server().requests();
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent[0].method, "PATCH");
  EXPECT_EQ(sent[0].target, "/sale/product-offers/a%2Fb%20c");
  EXPECT_EQ(json::parse(sent[0].body)["name"], "Kubek ceramiczny 400 ml");
}

TEST_F(AllegroPublish, OperationOnAnotherHostIsPolledWithoutTheToken) {
  // A second server on its own port stands for a foreign host. The Location header sends the poll
  // there, and Retry-After 0 spares the wait.
  fakes::LoopbackServer elsewhere;
  elsewhere.reply("GET", "/operations/1", fakes::FakeReply::json(200, "{}"));
  publish.put_offer("555", draft());
  json pending = draft();
  pending["name"] = "Kubek ceramiczny 400 ml";
  const std::int64_t id =
      put({"allegro", "sklep-a", std::string("555"), OfferStatus::Draft, "PENDING", draft(), pending});
  fakes::FakeReply accepted = fakes::FakeReply::json(202, "{}");
  accepted.headers = {{"Location", elsewhere.base_url() + "/operations/1"}, {"Retry-After", "0"}};
  allegro.server().enqueue("PATCH", "/sale/product-offers/555", accepted);
  ASSERT_TRUE(push(id));
  auto polled = elsewhere.requests_to("GET", "/operations/1");
  ASSERT_EQ(polled.size(), 1u);
  // The poll must reach the other host, but without the Authorization header: the address comes
  // from a reply, and the seller's token belongs to the API host alone.
  EXPECT_EQ(polled[0].header("Authorization"), std::nullopt);
  // The API host itself gets it.
  EXPECT_EQ(allegro.server().requests_to("PATCH", "/sale/product-offers/555")[0].header("Authorization"),
            "Bearer token-a");
}

TEST(AllegroOperationWait, RetryAfterDecidesTheWait) {
  struct Case {
    std::optional<std::string> header;
    int seconds;
  };
  // Whole seconds are taken up to a cap of 5, so 30 becomes 5 while +3 stays 3 and 0 means no
  // wait. Whatever does not parse completely falls back to 2: a negative number, a lone sign, a
  // blank before or after the digits, a number too large to hold, an empty or a missing header.
  const Case cases[] = {{"30", 5}, {"-1", 2}, {"abc", 2}, {"+", 2},  {std::nullopt, 2},
                        {"+3", 3}, {"0", 0},  {"", 2},    {"4 ", 2}, {"99999999999999999999999", 2},
                        {"5", 5},  {"\t1", 2}};
  for (const auto& c : cases) {
    HttpResponse answer;
    answer.status = 202;
    if (c.header) answer.headers.push_back({"Retry-After", *c.header});
    EXPECT_EQ(allegro_operation_poll_wait(answer).count(), c.seconds) << c.header.value_or("(none)");
  }
}

// A manual offer has no marketplace, so its push succeeds without calling a publisher. A platform
// the dispatch does not know is an error instead, so that an offer is never taken for published
// when nothing was sent.
TEST_F(AllegroPublish, ManualOfferPublishesNothing) {
  const std::int64_t id = save(offers::testing::manual_model());
  int called = 0;
  OfferPublishers publishers;
  publishers.allegro = [&](std::int64_t) -> Status {
    ++called;
    return {};
  };
  ASSERT_TRUE(offer_push_dispatch(*database, publishers, id));
  EXPECT_EQ(called, 0);
  const std::int64_t unknown = save(offers::testing::manual_model());
  // The platform is changed in the row itself, which shows that the dispatch goes by the stored
  // value.
  offers::testing::exec(*database,
                        "UPDATE offers SET source_platform = 'shopify' WHERE id = " + std::to_string(unknown));
  auto refused = offer_push_dispatch(*database, publishers, unknown);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().event, "commerce.adapter.missing");
  EXPECT_EQ(refused.error().detail, "no offer adapter for platform shopify");
}

TEST_F(AllegroPublish, SecondPushWhileOneRunsFailsAtOnce) {
  const std::int64_t id = new_draft();
  std::promise<void> entered, leave;
  OfferPublishers publishers;
  // This publisher can run only once: a second call would set the promise again and throw. That is
  // why it is replaced before the last dispatch.
  publishers.allegro = [&](std::int64_t) -> Status {
    entered.set_value();
    leave.get_future().wait();
    return {};
  };
  std::thread first([&] { EXPECT_TRUE(offer_push_dispatch(*database, publishers, id)); });
  entered.get_future().wait();
  // The first push is released only after this call returns. If the second waited for its turn
  // instead of failing, the test would hang.
  auto second = offer_push_dispatch(*database, publishers, id);
  leave.set_value();
  // Joined before the first ASSERT, which returns from the test on failure; destroying a thread
  // that is still joinable ends the process.
  first.join();
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().event, "offer.push.in_progress");
  EXPECT_EQ(second.error().notice, "err_offer_create_in_progress");
  // Once the first has ended the offer can be pushed again.
  publishers.allegro = [](std::int64_t) -> Status { return {}; };
  EXPECT_TRUE(offer_push_dispatch(*database, publishers, id));
}

}  // namespace
}  // namespace kx::allegro
