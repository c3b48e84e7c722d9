// save_offer, change_offer_status and delete_offer through the router.
#include "domain/offers/offer_commands.h"

#include <gtest/gtest.h>

#include "domain/offers/register/offers_fixture.h"
#include "fakes/manual_clock.h"
#include "lib/app_context.h"
#include "lib/router.h"
#include "shell/print_reply.h"
#include "support/paid_create.h"

namespace kx::offers {
namespace {

using Json = nlohmann::json;
using testing::erli_model;
using testing::exec;
using testing::manual_model;

// Builds a valid form and lays the changes over it key by key. A change to null stays in the form
// as null, and adding "id" with "expectedRevision" turns a new offer into an edit of a stored one.
Json form(Json changes = Json::object()) {
  Json input = {{"title", "Kubek"},       {"sku", "KUB-1"},  {"priceAmount", 12.5},   {"currency", "PLN"},
                {"availableQuantity", 3}, {"taxRate", "23"}, {"conditionCode", "NEW"}};
  input.update(changes);
  return input;
}

// The tests send commands by name with JSON payloads through a real router, so argument decoding,
// the rules and the reply text are checked together. Results are then read back from the register
// through the base fixture.
class OfferCommands : public testing::OfferRegisterFixture {
 protected:
  void SetUp() override {
    // The order counts: the base set-up runs before the database goes into the context, the
    // context is filled before the router is built on it, and the commands are registered before a
    // test dispatches one.
    OfferRegisterFixture::SetUp();
    app.database = database;
    app.clock_source = &clock;
    router = std::make_unique<Router>(app);
    register_offer_commands(*router);
  }
  // The channel writes into a local variable, so the reply has to come before dispatch returns. A
  // command that does not answer by then shows up as the failure "no reply".
  CommandReply call(const std::string& name, Json payload) {
    CommandReply reply = CommandReply::failure("no reply");
    router->dispatch(CommandMessage{name, std::move(payload)}, ReplyChannel([&](CommandReply r) { reply = r; }));
    return reply;
  }
  // A successful save replies with the new id as plain text. On failure the body is an error text
  // that std::stoll would throw on, so -1 is returned after the expectation has recorded the
  // failure.
  std::int64_t create(Json changes = Json::object()) {
    CommandReply reply = call("save_offer", {{"input", form(changes)}});
    EXPECT_TRUE(reply.ok) << reply.body;
    return reply.ok ? std::stoll(reply.body) : -1;
  }
  CommandReply status(std::int64_t id, const char* to) {
    return call("change_offer_status", {{"id", id}, {"status", to}});
  }

  fakes::ManualClock clock;  // at 2026-03-01T10:00:00Z
  AppContext app;
  // Declared after the clock and the context, so it is destroyed before both of them.
  std::unique_ptr<Router> router;
};

// A command with nothing to return answers with the JSON text null.
const CommandReply kOk = CommandReply::success("null");
// Rule refusals share this one text, so a test that compares with it must set up its data so that
// only one rule can be the cause.
const CommandReply kOfferFailure = CommandReply::failure("i18n:err_offer_operation");

TEST_F(OfferCommands, SaveNormalisesTheForm) {
  std::int64_t id = create({{"title", " Kubek duży "},
                            {"currency", " pln"},
                            {"taxRate", "23"},
                            {"conditionCode", "new"},
                            {"priceAmount", 19.999},
                            {"ean", "   "},
                            {"category", ""},
                            {"brand", " Marka "},
                            {"description", nullptr}});
  OfferRecord record = must_get(id);
  EXPECT_EQ(record.title, "Kubek duży");
  // " pln" is trimmed and put in upper case before it is stored; the condition code goes from
  // "new" to "NEW" in the same way.
  EXPECT_EQ(record.currency, "PLN");
  EXPECT_EQ(record.condition_code, "NEW");
  // 19.999 is stored as 20.0, so the price is rounded on the way in.
  EXPECT_DOUBLE_EQ(record.price_amount, 20.0);
  // Optional texts that are blank, empty or null all end as no value, so readers do not have to
  // tell an empty string from a missing one.
  EXPECT_EQ(record.ean, std::nullopt);
  EXPECT_EQ(record.category, std::nullopt);
  EXPECT_EQ(record.brand, "Marka");
  EXPECT_EQ(record.description, std::nullopt);
  EXPECT_EQ(record.status, OfferStatus::Draft);
  EXPECT_EQ(record.sync_status, OfferSyncStatus::LocalOnly);
  EXPECT_EQ(record.revision, 1);
}

TEST_F(OfferCommands, SaveFailures) {
  // Stored first so that the stale case has a real offer at revision 1 to miss with its expected
  // revision 7.
  std::int64_t id = create();
  struct Case {
    const char* name;
    Json input;
    CommandReply reply;
  };
  // The first three inputs decode and are then refused by a rule. The fractional quantity fails
  // earlier, while the arguments are decoded, so its reply names the argument, the command and the
  // type.
  const Case cases[] = {
      {"negative price", form({{"priceAmount", -1}}), kOfferFailure},
      {"four-letter currency", form({{"currency", "PLNX"}}), kOfferFailure},
      {"stale revision", form({{"id", id}, {"expectedRevision", 7}}), kOfferFailure},
      {"fractional quantity", form({{"availableQuantity", 1.5}}),
       CommandReply::failure("invalid args `input` for command `save_offer`: invalid type: floating point `1.5`, "
                             "expected i64")},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.name);
    EXPECT_EQ(call("save_offer", {{"input", entry.input}}), entry.reply);
  }
  // No refused save may leave a trace: the offer is still at its first revision, and the edit
  // below can give 1 as the right one.
  EXPECT_EQ(must_get(id).revision, 1);
  exec(*database, "UPDATE offers SET status = 'ENDED'");
  // The expected revision matches here, so the refusal comes from the ENDED status and not from a
  // stale form.
  EXPECT_EQ(call("save_offer", {{"input", form({{"id", id}, {"expectedRevision", 1}})}}), kOfferFailure);
  exec(*database, "DELETE FROM app_settings WHERE key = 'srv_user_id'");
  // The form itself is valid; only the missing user id setting stands in the way, and it has a
  // reply of its own.
  EXPECT_EQ(call("save_offer", {{"input", form()}}), CommandReply::failure("i18n:err_server_no_session"));
}

TEST_F(OfferCommands, StatusMovesByTheRule) {
  std::int64_t id = create();
  EXPECT_EQ(status(id, "ACTIVE"), kOfferFailure);  // DRAFT cannot go straight to ACTIVE
  EXPECT_EQ(status(id, "READY"), kOk);
  EXPECT_EQ(status(id, "ACTIVE"), kOk);
  // Asking for the status the offer already has is accepted and handled as a full change, with a
  // new revision and an event, as the totals below show.
  EXPECT_EQ(status(id, "ACTIVE"), kOk);
  EXPECT_EQ(status(id, "ERROR"), kOfferFailure);
  EXPECT_EQ(status(id, "ENDED"), kOk);
  EXPECT_EQ(status(id, "ENDED"), kOk);
  EXPECT_EQ(status(id, "PAUSED"), kOfferFailure);
  OfferRecord record = must_get(id);
  EXPECT_EQ(record.status, OfferStatus::Ended);
  // The create gives revision 1 and the five accepted moves (READY, ACTIVE twice, ENDED twice) add
  // one each, which makes 6. The three refused moves add nothing.
  EXPECT_EQ(record.revision, 6);
  EXPECT_EQ(record.sync_status, OfferSyncStatus::LocalOnly);
  // One event for each accepted move, in order, with equal "from" and "to" for the repeats. The
  // refused moves leave no event.
  EXPECT_EQ(events(id),
            "OFFER_SAVED {}; OFFER_STATUS_CHANGED {\"from\":\"DRAFT\",\"to\":\"READY\"}; "
            "OFFER_STATUS_CHANGED {\"from\":\"READY\",\"to\":\"ACTIVE\"}; "
            "OFFER_STATUS_CHANGED {\"from\":\"ACTIVE\",\"to\":\"ACTIVE\"}; "
            "OFFER_STATUS_CHANGED {\"from\":\"ACTIVE\",\"to\":\"ENDED\"}; "
            "OFFER_STATUS_CHANGED {\"from\":\"ENDED\",\"to\":\"ENDED\"}");
  // A manual offer has no marketplace to tell, so its status changes queue nothing.
  EXPECT_EQ(outbox(id), "");
  // An id with no offer gets the same reply as a forbidden move.
  EXPECT_EQ(status(id + 10, "READY"), kOfferFailure);
  // Status names are matched exactly, so lower case is refused. Just the failure is checked here,
  // not its text.
  EXPECT_EQ(call("change_offer_status", {{"id", id}, {"status", "ready"}}).ok, false);
}

TEST_F(OfferCommands, StatusNeedsPriceAndNoBlockingIssue) {
  // A price of zero can be saved and even made READY; the price is demanded only on the way to
  // ACTIVE.
  std::int64_t id = create({{"priceAmount", 0}});
  ASSERT_EQ(status(id, "READY"), kOk);
  EXPECT_EQ(status(id, "ACTIVE"), kOfferFailure);
  EXPECT_EQ(status(id, "DRAFT"), kOk);
  exec(*database,
       "UPDATE offers SET price_amount = 5, validation_issues = "
       "'[{\"code\":\"X\",\"severity\":\"error\",\"messageKey\":\"k\",\"path\":null}]'");
  // READY was reached with price 0 above, so the price cannot be the cause here: the stored issue
  // is. Its severity is written "error" in lower case and still blocks.
  EXPECT_EQ(status(id, "READY"), kOfferFailure);
  // The create, READY and DRAFT make three revisions; neither refusal added one.
  EXPECT_EQ(must_get(id).revision, 3);
  // A blocking issue does not stop an offer from being ended.
  EXPECT_EQ(status(id, "ENDED"), kOk);
}

TEST_F(OfferCommands, MarketplaceStatusChangeQueuesItsEntry) {
  std::int64_t id = save(erli_model());
  // Sets a known starting point: the status change must raise 7 to 8 and turn SYNCED into PENDING.
  exec(*database, "UPDATE offers SET revision = 7, sync_status = 'SYNCED'");
  // Clears what the save itself queued, so the outbox check below sees only the entry of the
  // status change.
  exec(*database, "DELETE FROM integration_outbox");
  EXPECT_EQ(status(id, "PAUSED"), kOk);
  EXPECT_EQ(must_get(id).sync_status, OfferSyncStatus::Pending);
  EXPECT_EQ(must_get(id).revision, 8);
  // The key is built from the offer id, the revision after the change and the operation, here
  // offer:<id>:8:CHANGE_STATUS. The payload carries only the new status.
  EXPECT_EQ(outbox(id), "offer:" + std::to_string(id) + ":8:CHANGE_STATUS PENDING 0 {\"status\":\"PAUSED\"}");
}

TEST_F(OfferCommands, DeleteOnlyUnsentDraftsAndTheirPendingEntries) {
  std::int64_t draft = create();
  std::int64_t ready = create();
  ASSERT_EQ(status(ready, "READY"), kOk);
  OfferModel sent = erli_model();
  // A draft by status that still carries a marketplace id, to show that the status alone does not
  // make it deletable.
  sent.status = OfferStatus::Draft;
  std::int64_t with_id = save(sent);
  // A platform draft not yet on the marketplace, edited once through the form.
  OfferModel platform_draft = erli_model("");
  platform_draft.external_offer_id = std::nullopt;
  platform_draft.status = OfferStatus::Draft;
  std::int64_t unsent = save(platform_draft);
  // The edit expects revision 1, the one given by the first save, and moves the offer past it.
  ASSERT_TRUE(try_save(manual_model(), unsent, 1));
  // Closes the entry of revision 1 only, as if it had been sent, so the delete meets an offer with
  // a finished entry.
  exec(*database, "UPDATE integration_outbox SET status = 'DONE' WHERE idempotency_key = 'offer:" +
                      std::to_string(unsent) + ":1:UPSERT'");
  // Three separate grounds for refusal: the offer is no longer a draft, it has a marketplace id,
  // or it does not exist.
  for (std::int64_t id : {ready, with_id, std::int64_t{9999}}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(call("delete_offer", {{"id", id}}), kOfferFailure);
  }
  EXPECT_EQ(call("delete_offer", {{"id", draft}}), kOk);
  EXPECT_EQ(call("delete_offer", {{"id", unsent}}), kOk);
  EXPECT_EQ(
      count("SELECT COUNT(*) FROM offers WHERE id IN (" + std::to_string(draft) + "," + std::to_string(unsent) + ")"),
      0);
  // The finished entry outlives its offer as a record of what was sent, while nothing still
  // waiting remains that could push a deleted offer.
  EXPECT_EQ(outbox(unsent), "offer:" + std::to_string(unsent) + ":1:UPSERT DONE 0 {}");
  // A refused delete must not drop the waiting entry either.
  EXPECT_EQ(outbox(with_id), "offer:" + std::to_string(with_id) + ":1:UPSERT PENDING 0 {}");
  // Events are kept after the offer is gone, and the delete adds none.
  EXPECT_EQ(events(draft), "OFFER_SAVED {}");
}

TEST_F(OfferCommands, OfferNoMarketplaceHoldsIsDeletedWhateverItsStatus) {
  // An Erli draft reads as PAUSED ("inactive"), a copy whose push failed as
  // ERROR: neither is on a marketplace, so either can go, with its queued
  // images and its create journal.
  auto platform_offer = [&](const char* platform, OfferStatus status, std::optional<std::string> external_id) {
    OfferModel model = erli_model("");
    model.source_platform = platform;
    model.external_offer_id = std::move(external_id);
    model.status = status;
    return save(model);
  };
  const std::int64_t erli_draft = platform_offer("erli", OfferStatus::Paused, std::nullopt);
  const std::int64_t failed_copy = platform_offer("allegro", OfferStatus::Error, std::nullopt);
  // Same platform and status as the first draft; only the marketplace id differs, so that id alone
  // decides the refusal.
  const std::int64_t held = platform_offer("erli", OfferStatus::Paused, std::string("erli-7"));
  for (std::int64_t id : {erli_draft, failed_copy}) {
    const std::string offer = std::to_string(id);
    // Rows that point at the offer from other tables; the counts at the end show that they go
    // together with it.
    exec(*database, "INSERT INTO offer_pending_images (owner, offer_id, source_url, position, created_at) VALUES ('" +
                        std::string(testing::kOwner) + "', " + offer + ", 'https://img.example/a.jpg', 0, 't')");
    exec(*database,
         "INSERT INTO offer_publish_attempts (owner, offer_id, platform, account, reference, state, "
         "started_at, updated_at) VALUES ('" +
             std::string(testing::kOwner) + "', " + offer + ", 'allegro', 'sklep-erli', 'KUB-1', 'SENDING', 't', 't')");
  }
  EXPECT_EQ(call("delete_offer", {{"id", held}}), kOfferFailure);
  {
    // A create of the offer under way: it is not deleted from under it.
    paid::SubjectRun run(paid::offer_subject(testing::kOwner, failed_copy));
    // The guard claims this offer for as long as it lives. It ends with the block, which is why
    // the same delete can succeed afterwards.
    ASSERT_TRUE(run);
    // A running create has its own reply, so the user can tell "wait" from "not allowed".
    EXPECT_EQ(call("delete_offer", {{"id", failed_copy}}), CommandReply::failure("i18n:err_offer_create_in_progress"));
  }
  EXPECT_EQ(call("delete_offer", {{"id", erli_draft}}), kOk);
  EXPECT_EQ(call("delete_offer", {{"id", failed_copy}}), kOk);
  // Only the offer that has a marketplace id is left.
  EXPECT_EQ(count("SELECT COUNT(*) FROM offers"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM offer_pending_images"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM offer_publish_attempts"), 0);
}

}  // namespace
}  // namespace kx::offers
