// list_returns, save_return, transition_return and delete_return through the router.
#include "domain/returns/returns_commands.h"

#include <gtest/gtest.h>

#include "domain/returns/register/returns_fixture.h"
#include "fakes/manual_clock.h"
#include "lib/app_context.h"
#include "lib/router.h"

namespace kx::returns {
namespace {

using Json = nlohmann::json;

// Drives the return commands through a Router over a migrated temporary database and checks both
// the reply and the rows it leaves. form() builds a complete save_return input with a test's
// changes laid over it, call() dispatches one command and hands back its reply, and create() saves
// a form and yields the id that must_get() of the base fixture reads back. SetUp fills app with
// the database and the clock before the router is built from it and the commands are registered.
Json form(Json changes = Json::object()) {
  Json input = {{"customerName", "Anna Kowalska"},
                {"returnType", "WITHDRAWAL"},
                {"resolution", "REFUND"},
                {"reasonCode", "DAMAGED"},
                {"requestedAt", "2024-02-20"},
                {"refundAmount", 30},
                {"currency", "PLN"},
                {"restockPolicy", "INSPECT"},
                {"items", Json::array({{{"name", "Kubek"},
                                        {"quantity", 1},
                                        {"itemCondition", "NEW"},
                                        {"resolution", "REFUND"},
                                        {"sku", "KUB-1"}}})}};
  // update() replaces whole top-level members, so a changed `items` takes the place of the default
  // array instead of merging into it. It can add or replace a member but not remove one.
  input.update(changes);
  return input;
}

class ReturnCommands : public testing::ReturnRegisterFixture {
 protected:
  void SetUp() override {
    // The base SetUp opens the database and signs the owner in; until it has run, `database` is
    // empty and app would be given nothing.
    ReturnRegisterFixture::SetUp();
    app.database = database;
    app.clock_source = &clock;
    router = std::make_unique<Router>(app);
    register_returns_commands(*router);
  }
  CommandReply call(const std::string& name, Json payload) {
    CommandReply reply = CommandReply::failure("no reply");
    // The handler writes into the local `reply` by reference, so the answer has to come before
    // dispatch returns. A command that never answers leaves the "no reply" failure in place.
    router->dispatch(CommandMessage{name, std::move(payload)}, ReplyChannel([&](CommandReply r) { reply = r; }));
    return reply;
  }
  std::int64_t create(Json changes = Json::object()) {
    CommandReply reply = call("save_return", {{"input", form(std::move(changes))}});
    EXPECT_TRUE(reply.ok) << reply.body;
    // save_return answers with the id as plain decimal text. A refused save yields -1, so a later
    // must_get() fails as well.
    return reply.ok ? std::stoll(reply.body) : -1;
  }

  fakes::ManualClock clock;  // at 2026-03-01T10:00:00Z
  AppContext app;
  std::unique_ptr<Router> router;
};

const CommandReply kOk = CommandReply::success("null");
const CommandReply kReturnFailure = CommandReply::failure("i18n:err_return_operation");

TEST_F(ReturnCommands, SaveNormalisesTheForm) {
  struct Case {
    const char* name;
    Json changes;
    std::optional<std::string> due;
    RefundStatus refund_status;
  };
  // The 14 days count from the request date, not from the clock, which stands in 2026: 2024-02-20
  // gives 2024-03-05 across the leap day, and 2025-12-25 gives 2026-01-08 across the year end. A
  // REPAIR has no refund to wait for, so even a given due date is dropped.
  const Case cases[] = {
      {"repair drops the due date",
       {{"resolution", "REPAIR"}, {"refundDueAt", "2025-01-10"}},
       std::nullopt,
       RefundStatus::NotRequired},
      {"refund defaults to 14 days", Json::object(), "2024-03-05", RefundStatus::Pending},
      {"blank due date defaults too",
       {{"resolution", "PARTIAL_REFUND"}, {"refundDueAt", "   "}, {"requestedAt", "2025-12-25"}},
       "2026-01-08",
       RefundStatus::Pending},
      {"given due date kept", {{"refundDueAt", " 2024-04-01 "}}, "2024-04-01", RefundStatus::Pending},
  };
  for (const Case& c : cases) {
    ReturnCase stored = must_get(create(c.changes));
    EXPECT_EQ(stored.refund_due_at, c.due) << c.name;
    EXPECT_EQ(stored.refund_status, c.refund_status) << c.name;
    EXPECT_EQ(stored.status, ReturnStatus::Requested);
    EXPECT_EQ(stored.source_platform, "manual");
  }
  // Texts are trimmed, the currency and the reason code also upper-cased, and a member the form
  // does not know is ignored.
  ReturnCase texts = must_get(create({{"currency", " pln "},
                                      {"reasonCode", " damaged "},
                                      {"customerEmail", "   "},
                                      {"customerName", " Anna "},
                                      {"refundAmount", 12.345},
                                      {"notes", " uwaga "},
                                      {"somethingElse", true}}));
  EXPECT_EQ(texts.currency, "PLN");
  EXPECT_EQ(texts.reason_code, "DAMAGED");
  // A text of blanks only is stored as absent, not as an empty string.
  EXPECT_EQ(texts.customer_email, std::nullopt);
  EXPECT_EQ(texts.customer_name, "Anna");
  EXPECT_DOUBLE_EQ(texts.refund_amount, 12.35);
  EXPECT_EQ(texts.notes, "uwaga");
  // Amounts are rounded to two decimals, so 12.345 becomes 12.35, while 0.004 becomes 0 and is
  // still accepted.
  EXPECT_DOUBLE_EQ(must_get(create({{"refundAmount", 0.004}})).refund_amount, 0.0);
}

TEST_F(ReturnCommands, SaveRefusals) {
  // The only case that may exist at the end; the stale revision below is tried against it.
  std::int64_t id = create();
  struct Case {
    const char* name;
    Json input;
    std::string reply_start;
  };
  Json without_items = form();
  without_items.erase("items");
  // A broken save rule gives the return error, an unknown order the database error, and an input
  // that cannot be read at all the "invalid args" text naming the argument and the command.
  const Case cases[] = {
      {"request date with a time", form({{"requestedAt", "2024-02-20T10:00:00Z"}}), "i18n:err_return_operation"},
      {"negative amount", form({{"refundAmount", -1}}), "i18n:err_return_operation"},
      {"empty items", form({{"items", Json::array()}}), "i18n:err_return_operation"},
      {"unknown order", form({{"orderDbId", 999}}), "i18n:err_backend_database"},
      {"stale revision", form({{"id", id}, {"expectedRevision", 7}}), "i18n:err_return_operation"},
      {"items missing", without_items, "invalid args `input` for command `save_return`"},
      {"unknown resolution", form({{"resolution", "MONEY"}}), "invalid args `input` for command `save_return`"},
  };
  for (const Case& c : cases) {
    CommandReply reply = call("save_return", {{"input", c.input}});
    EXPECT_FALSE(reply.ok) << c.name;
    // rfind with position 0 can match only at the start, so this is a prefix check and the details
    // after it stay open.
    EXPECT_EQ(reply.body.rfind(c.reply_start, 0), 0u) << c.name << ": " << reply.body;
  }
  EXPECT_EQ(count("SELECT count(*) FROM customer_returns"), 1);
  EXPECT_EQ(must_get(id).revision, 1);
}

TEST_F(ReturnCommands, SaveUpdatesWithOrWithoutExpectedRevision) {
  std::int64_t id = create();
  // Written past the commands, so the revision stays 1 and the save below has a FAILED refund
  // status to set back to PENDING.
  sql("UPDATE customer_returns SET refund_status='FAILED' WHERE id=" + std::to_string(id));
  EXPECT_EQ(call("save_return", {{"input", form({{"id", id}, {"customerName", "Jan"}})}}).body, std::to_string(id));
  ReturnCase stored = must_get(id);
  EXPECT_EQ(stored.customer_name, "Jan");
  EXPECT_EQ(stored.refund_status, RefundStatus::Pending);
  EXPECT_EQ(stored.revision, 2);
  // The expected revision must equal the stored one, which is 2 after the first update; the save
  // then raises it to 3.
  EXPECT_TRUE(call("save_return", {{"input", form({{"id", id}, {"expectedRevision", 2}})}}).ok);
  EXPECT_EQ(must_get(id).revision, 3);
}

TEST_F(ReturnCommands, TransitionListAndDelete) {
  std::int64_t first = create();
  std::int64_t second = create({{"requestedAt", "2024-03-01"}});
  EXPECT_EQ(call("transition_return", {{"id", first}, {"status", "AUTHORIZED"}}), kOk);
  EXPECT_EQ(call("transition_return", {{"id", first}, {"status", "RECEIVED"}}), kOk);
  EXPECT_EQ(call("transition_return", {{"id", first}, {"status", "CLOSED"}}), kReturnFailure);
  // Status names are case-sensitive, and a wrong one is refused while the argument is read, before
  // the transition rules apply.
  CommandReply bad = call("transition_return", {{"id", first}, {"status", "received"}});
  EXPECT_FALSE(bad.ok);
  EXPECT_EQ(bad.body.rfind("invalid args `status` for command `transition_return`", 0), 0u) << bad.body;

  CommandReply list = call("list_returns", Json::object());
  ASSERT_TRUE(list.ok) << list.body;
  Json cases = Json::parse(list.body);
  ASSERT_EQ(cases.size(), 2u);
  // The second case has the later request date and comes first in the list.
  EXPECT_EQ(cases[0]["id"], second);
  EXPECT_EQ(cases[1]["status"], "RECEIVED");
  // Taken from the manual clock at the move to RECEIVED; the refused move to CLOSED left the
  // status as it was.
  EXPECT_EQ(cases[1]["receivedAt"], "2026-03-01T10:00:00+00:00");
  EXPECT_EQ(cases[1]["items"][0]["name"], "Kubek");

  // A case already received cannot be deleted, one still REQUESTED can.
  EXPECT_EQ(call("delete_return", {{"id", first}}), kReturnFailure);
  EXPECT_EQ(call("delete_return", {{"id", second}}), kOk);
  EXPECT_EQ(call("list_returns", Json::object()).body.front(), '[');
  EXPECT_EQ(Json::parse(call("list_returns", Json::object()).body).size(), 1u);
}

TEST_F(ReturnCommands, NobodySignedIn) {
  sql("DELETE FROM app_settings WHERE key='srv_user_id'");
  for (const char* name : {"list_returns", "delete_return"}) {
    // No case has id 1, so the session error also shows that the owner is looked up before the
    // case.
    CommandReply reply = call(name, {{"id", 1}});
    EXPECT_EQ(reply, CommandReply::failure("i18n:err_server_no_session")) << name;
  }
}

}  // namespace
}  // namespace kx::returns
