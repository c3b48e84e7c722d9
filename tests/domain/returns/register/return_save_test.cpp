// The save rules of a return case: validation, create and replace, the
// audit event and the outbox entries, and what a failed save leaves.
#include "domain/returns/return_save.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "domain/integration_state/commerce_events.h"
#include "domain/returns/register/returns_fixture.h"

namespace kx::returns {

using integration_state::Aggregate;

namespace {

using testing::allegro_model;
using testing::item;
using testing::manual_model;

// Pins down what a save accepts and what it writes. The table rows drive the pure model check; the
// remaining tests run real saves through the fixture and then look at the case, its lines, the
// journal and the outbox together. A save without an id creates a case at revision 1, one with an
// id replaces the content and raises the revision. After a refused save the tests compare row
// counts or the revision, because an error must leave no partial write.
struct ValidationCase {
  const char* name;
  // Gets a valid manual model and spoils or stretches one thing in it, so a refusal can be traced
  // to that change.
  std::function<void(ReturnModel&)> change;
  const char* detail;  // nullptr: the model passes
};

TEST(ReturnModelValidate, Table) {
  std::string polish_name;
  for (int i = 0; i < 129; ++i) polish_name += "\u0105";  // 258 bytes, 129 letters
  // Rows sit on both sides of a limit where it matters: 200 items pass and 201 fail, 20000 bytes
  // of notes pass and 20001 fail. The model's request date is 2026-02-20, so a due date of that
  // day passes and 2026-02-19 does not. -0.0 passes because it is not below zero, while NaN needs
  // the finite check since comparing it with zero is false. A no-break space counts as blank, and
  // "PLN " fails as a field before the currency rule is reached.
  const ValidationCase cases[] = {
      {"valid", [](ReturnModel&) {}, nullptr},
      {"blank owner", [](ReturnModel& m) { m.owner = "  "; }, "invalid return field: owner"},
      {"long owner", [](ReturnModel& m) { m.owner = std::string(257, 'o'); }, "invalid return field: owner"},
      {"name of 258 bytes", [&](ReturnModel& m) { m.customer_name = polish_name; },
       "invalid return field: customer_name"},
      {"blank name", [](ReturnModel& m) { m.customer_name = "\u00a0 "; }, "invalid return field: customer_name"},
      {"long reason", [](ReturnModel& m) { m.reason_code = std::string(129, 'R'); },
       "invalid return field: reason_code"},
      {"currency with space", [](ReturnModel& m) { m.currency = "PLN "; }, "invalid return field: currency"},
      {"lower-case currency", [](ReturnModel& m) { m.currency = "pln"; },
       "currency must be an uppercase ISO 4217 code"},
      {"two-letter currency", [](ReturnModel& m) { m.currency = "PL"; }, "currency must be an uppercase ISO 4217 code"},
      {"EUR", [](ReturnModel& m) { m.currency = "EUR"; }, nullptr},
      {"request date with time", [](ReturnModel& m) { m.requested_at = "2024-05-01T10:00:00Z"; },
       "invalid return request date: trailing input"},
      {"impossible request date", [](ReturnModel& m) { m.requested_at = "2024-02-30"; },
       "invalid return request date: input is out of range"},
      {"due date on the request date", [](ReturnModel& m) { m.refund_due_at = m.requested_at; }, nullptr},
      {"due date a day early", [](ReturnModel& m) { m.refund_due_at = "2026-02-19"; },
       "refund due date cannot precede the request date"},
      {"bad due date", [](ReturnModel& m) { m.refund_due_at = "20.02.2026"; },
       "invalid refund due date: input contains invalid characters"},
      {"amount -0.0", [](ReturnModel& m) { m.refund_amount = -0.0; }, nullptr},
      {"amount -0.01", [](ReturnModel& m) { m.refund_amount = -0.01; },
       "refund amount must be finite and non-negative"},
      {"amount infinite", [](ReturnModel& m) { m.refund_amount = std::numeric_limits<double>::infinity(); },
       "refund amount must be finite and non-negative"},
      {"amount NaN", [](ReturnModel& m) { m.refund_amount = std::nan(""); },
       "refund amount must be finite and non-negative"},
      {"no items", [](ReturnModel& m) { m.items.clear(); }, "return must contain between 1 and 200 items"},
      {"200 items", [](ReturnModel& m) { m.items.assign(200, item("Kubek")); }, nullptr},
      {"201 items", [](ReturnModel& m) { m.items.assign(201, item("Kubek")); },
       "return must contain between 1 and 200 items"},
      {"quantity 0", [](ReturnModel& m) { m.items[0].quantity = 0; }, "return item name or quantity is invalid"},
      {"blank condition", [](ReturnModel& m) { m.items[0].item_condition = "   "; },
       "return item name or quantity is invalid"},
      {"blank item name", [](ReturnModel& m) { m.items[0].name = ""; }, "return item name or quantity is invalid"},
      {"notes of 20000 bytes", [](ReturnModel& m) { m.notes = std::string(20000, 'n'); }, nullptr},
      {"notes of 20001 bytes", [](ReturnModel& m) { m.notes = std::string(20001, 'n'); },
       "return field notes is too long"},
      {"long e-mail", [](ReturnModel& m) { m.customer_email = std::string(321, 'e'); },
       "return field customer_email is too long"},
      {"blank optional text", [](ReturnModel& m) { m.tracking_number = " "; }, nullptr},
  };
  for (const ValidationCase& c : cases) {
    // Built anew in each round, so one row's change cannot leak into the next.
    ReturnModel model = manual_model();
    c.change(model);
    Status status = return_model_validate(model);
    if (!c.detail) {
      EXPECT_TRUE(status) << c.name << ": " << status.error().debug();
      continue;
    }
    ASSERT_FALSE(status) << c.name;
    EXPECT_EQ(status.error().key, AppErrorKey::Return) << c.name;
    EXPECT_EQ(status.error().event, "return.model.invalid") << c.name;
    EXPECT_EQ(status.error().detail, c.detail) << c.name;
  }
}

using ReturnSave = testing::ReturnRegisterFixture;

TEST_F(ReturnSave, CreateWritesTheCaseItsLinesAndOneEvent) {
  ReturnModel model = manual_model();
  // The padding and the lower-case condition are on purpose: the name is stored trimmed, the
  // condition trimmed and in upper case, " damaged " becoming DAMAGED.
  model.items = {item("  Kubek  ", 2, "KUB-1"), item("Talerz", 1, std::nullopt, "offer-9")};
  model.items[0].item_condition = " damaged ";
  std::int64_t id = save(model);
  ReturnCase stored = must_get(id);
  EXPECT_EQ(stored.revision, 1);
  EXPECT_EQ(stored.status, ReturnStatus::Requested);
  EXPECT_EQ(stored.created_at, "2026-03-01T10:00:00+00:00");
  ASSERT_EQ(stored.items.size(), 2u);
  EXPECT_EQ(stored.items[0].name, "Kubek");
  EXPECT_EQ(stored.items[0].item_condition, "DAMAGED");
  EXPECT_EQ(stored.items[1].order_item_id, "offer-9");
  EXPECT_EQ(events(id), "RETURN_SAVED {}");
  // A manual case has no marketplace to inform, so nothing is queued.
  EXPECT_EQ(outbox(id), "");
}

TEST_F(ReturnSave, ReplaceKeepsStatusAccountAndExternalIdAndClearsOtherOptionals) {
  ReturnModel model = allegro_model();
  model.external_order_id = "order-1";
  std::int64_t id = save(model);
  // Set by SQL, so the revision stays at 1 and the replace below must bring it to 2.
  sql("UPDATE customer_returns SET status='RECEIVED' WHERE id=" + std::to_string(id));
  // The replacement drops three optional values and asks for another status. The stored status,
  // the account and the external return id survive this, while the external order id is cleared
  // like any optional the new model lacks.
  ReturnModel change = model;
  change.account_name.reset();
  change.external_return_id.reset();
  change.external_order_id.reset();
  change.status = ReturnStatus::Requested;
  change.customer_name = "Jan Nowak";
  change.items = {item("Nowy kubek")};
  ASSERT_TRUE(try_save(change, id));
  ReturnCase stored = must_get(id);
  EXPECT_EQ(stored.status, ReturnStatus::Received);
  EXPECT_EQ(stored.account_name, "ceramika");
  EXPECT_EQ(stored.external_return_id, "ret-1");
  EXPECT_EQ(stored.external_order_id, std::nullopt);
  EXPECT_EQ(stored.customer_name, "Jan Nowak");
  EXPECT_EQ(stored.revision, 2);
  // The lines are replaced as a set, not merged: the old ones are gone and just the new one
  // remains.
  ASSERT_EQ(stored.items.size(), 1u);
  EXPECT_EQ(stored.items[0].name, "Nowy kubek");
}

TEST_F(ReturnSave, MarketplaceCaseQueuesOneUpsertPerRevision) {
  std::int64_t id = save(allegro_model());
  // Moving the revision by hand shows that the keys follow the stored revision and not a count of
  // saves: the next two saves give 5 and 6.
  sql("UPDATE customer_returns SET revision=4 WHERE id=" + std::to_string(id));
  ASSERT_TRUE(try_save(allegro_model(), id));
  ASSERT_TRUE(try_save(allegro_model(), id));
  std::string key = "return:" + std::to_string(id);
  // An entry's key is built from the case id, the revision and the operation, so each successful
  // save of a marketplace case has an entry of its own.
  EXPECT_EQ(outbox(id), key + ":1:UPSERT PENDING {}; " + key + ":5:UPSERT PENDING {}; " + key + ":6:UPSERT PENDING {}");
}

TEST_F(ReturnSave, RefusalsChangeNothing) {
  std::int64_t id = save(allegro_model());
  // Revision and change time in one text; a refused save that still touched the row would alter
  // it.
  std::string before = text("SELECT revision || updated_at FROM customer_returns WHERE id=" + std::to_string(id));
  struct Case {
    const char* name;
    std::optional<std::int64_t> id;
    std::optional<std::int64_t> expected;
    const char* status;  // stored status set first
    const char* event;
  };
  // The case is at revision 1, so an expected 0 is stale. The closed row passes the right revision
  // and is still refused, which shows that a matching revision does not unlock a finished case. An
  // empty expected value skips the revision comparison.
  const Case cases[] = {
      {"stale revision", id, 0, "REQUESTED", "return.save.revision_conflict"},
      {"refunded", id, std::nullopt, "REFUNDED", "return.save.immutable"},
      {"closed with its revision", id, 1, "CLOSED", "return.save.immutable"},
      {"missing case", id + 100, std::nullopt, "REQUESTED", "return.not_found"},
  };
  for (const Case& c : cases) {
    // Writes the status alone, which keeps the text taken above valid for the comparison after the
    // loop.
    sql(std::string("UPDATE customer_returns SET status='") + c.status + "' WHERE id=" + std::to_string(id));
    auto saved = try_save(allegro_model(), c.id, c.expected);
    ASSERT_FALSE(saved) << c.name;
    EXPECT_EQ(saved.error().key, AppErrorKey::Return) << c.name;
    EXPECT_EQ(saved.error().event, c.event) << c.name;
  }
  EXPECT_EQ(text("SELECT revision || updated_at FROM customer_returns WHERE id=" + std::to_string(id)), before);
  // The one event and the one outbox entry belong to the first save; no refusal added to either.
  EXPECT_EQ(count("SELECT count(*) FROM commerce_events"), 1);
  EXPECT_EQ(count("SELECT count(*) FROM integration_outbox"), 1);
}

TEST_F(ReturnSave, AnotherOwnersCaseIsMissing) {
  std::int64_t id = save(manual_model());
  ReturnModel other = manual_model();
  other.owner = testing::kOtherOwner;
  auto saved = try_save(other, id);
  ASSERT_FALSE(saved);
  // Reported as not found, the same event as for an id that no case has.
  EXPECT_EQ(saved.error().event, "return.not_found");
}

TEST_F(ReturnSave, DatabaseRefusalsLeaveNothingBehind) {
  // Takes the marketplace identity that the second row below tries to use again.
  save(allegro_model("ret-1"));
  ReturnModel unknown_order = allegro_model("ret-2");
  unknown_order.order_db_id = 999;
  struct Case {
    const char* name;
    ReturnModel model;
  };
  // Both models pass validation and are refused by the database itself, so the error key is
  // Database instead of Return.
  const Case cases[] = {{"unknown order", unknown_order}, {"same marketplace identity", allegro_model("ret-1")}};
  for (const Case& c : cases) {
    auto saved = try_save(c.model);
    ASSERT_FALSE(saved) << c.name;
    EXPECT_EQ(saved.error().key, AppErrorKey::Database) << c.name;
    EXPECT_EQ(saved.error().event, "return.save.insert") << c.name;
  }
  // The counts still describe the first save alone: a failed insert leaves no case, line, event or
  // outbox entry.
  EXPECT_EQ(count("SELECT count(*) FROM customer_returns"), 1);
  EXPECT_EQ(count("SELECT count(*) FROM customer_return_items"), 1);
  EXPECT_EQ(count("SELECT count(*) FROM commerce_events"), 1);
  EXPECT_EQ(count("SELECT count(*) FROM integration_outbox"), 1);
  // Manual cases have neither account nor external id and never collide.
  EXPECT_TRUE(try_save(manual_model()));
  EXPECT_TRUE(try_save(manual_model()));
}

TEST_F(ReturnSave, UnknownOrderOnReplaceFailsAtTheUpdate) {
  std::int64_t id = save(manual_model());
  ReturnModel model = manual_model();
  // No order has this id. The same mistake as on create, but here it surfaces at the update, under
  // that step's own event.
  model.order_db_id = 999;
  auto saved = try_save(model, id);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().event, "return.save.update");
  // Still the first revision, so the failed replace was undone.
  EXPECT_EQ(must_get(id).revision, 1);
}

TEST_F(ReturnSave, OutboxEnqueueKeepsTheFirstEntryOfAKey) {
  std::int64_t id = save(manual_model());
  {
    // Held for the two calls and released before outbox() reads the table.
    auto locked = database->lock();
    ASSERT_TRUE(integration_state::outbox_enqueue(
        locked.connection, {Aggregate::Return, testing::kOwner, "erli", id, 3, kReturnOutboxChangeStatus,
                            "{\"status\":\"RECEIVED\"}", format_rfc3339_utc(now)}));
    // Same case, revision and operation, hence the same key, with another payload. The call
    // succeeds but adds nothing: the entry keeps RECEIVED. A repeated enqueue is therefore
    // harmless, but it cannot be used to correct a payload.
    ASSERT_TRUE(integration_state::outbox_enqueue(
        locked.connection, {Aggregate::Return, testing::kOwner, "erli", id, 3, kReturnOutboxChangeStatus,
                            "{\"status\":\"CLOSED\"}", format_rfc3339_utc(now)}));
  }
  EXPECT_EQ(outbox(id), "return:" + std::to_string(id) + ":3:CHANGE_STATUS PENDING {\"status\":\"RECEIVED\"}");
}

}  // namespace
}  // namespace kx::returns
