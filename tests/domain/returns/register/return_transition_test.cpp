// Moving a return case between statuses: the table, the refund rules, the
// stamps, the restock (once, inside the transition's transaction), the
// journal and the outbox.
#include "domain/returns/return_transition.h"

#include <gtest/gtest.h>

#include <limits>
#include <set>
#include <utility>

#include "domain/returns/register/returns_fixture.h"
#include "domain/returns/return_restock.h"
#include "stockcore/catalog/ledger.h"

namespace kx::returns {
namespace {

using S = ReturnStatus;
using testing::allegro_model;
using testing::item;
using testing::manual_model;

// Follows a return case through its status changes, from the pure rules to their effects in the
// database. The first tests check the move table and the refund status without a database. The
// transition tests store a case, place it in a starting status by SQL, call transition() and then
// compare the row, stock, receipts, journal and outbox, which must change together or not at all.
// The last tests look at the restock plan alone: which product each returned line leads to, and
// when there is nothing left to add.
TEST(ReturnStatusTable, ExactlyTheListedMovesBesidesStaying) {
  // The complete list of moves between different statuses; a new move in the code has to be added
  // here as well, or the test fails.
  const std::set<std::pair<S, S>> allowed = {
      {S::Requested, S::Authorized}, {S::Requested, S::Rejected},  {S::Authorized, S::InTransit},
      {S::Authorized, S::Received},  {S::Authorized, S::Rejected}, {S::InTransit, S::Received},
      {S::Received, S::Inspecting},  {S::Received, S::Accepted},   {S::Received, S::Rejected},
      {S::Inspecting, S::Accepted},  {S::Inspecting, S::Rejected}, {S::Accepted, S::Refunded},
      {S::Accepted, S::Closed},      {S::Rejected, S::Closed},     {S::Refunded, S::Closed},
  };
  // Walks the numeric values from 0 to Closed, so it depends on the enum being contiguous with
  // Closed as its last value. A status placed after Closed would not be tested.
  for (int from = 0; from <= static_cast<int>(S::Closed); ++from) {
    for (int to = 0; to <= static_cast<int>(S::Closed); ++to) {
      S current = static_cast<S>(from), target = static_cast<S>(to);
      // Staying is allowed for all statuses, even Closed, which has no move out.
      bool expected = current == target || allowed.contains({current, target});
      EXPECT_EQ(return_status_can_transition(current, target), expected)
          << return_status_name(current) << " -> " << return_status_name(target);
    }
  }
}

TEST(ReturnStatusTable, RefundStatusOfATransition) {
  using R = ReturnResolution;
  struct Case {
    S current, target;
    R resolution;
    RefundStatus expected;
  };
  // The statuses decide before the resolution does. A case that is or becomes Refunded is
  // Completed even with a Replacement resolution, and one that is or becomes Rejected needs no
  // refund even if Refund was chosen. For the other moves the resolution counts: PartialRefund
  // gives Pending, Repair gives NotRequired.
  const Case cases[] = {
      {S::Accepted, S::Refunded, R::Refund, RefundStatus::Completed},
      {S::Refunded, S::Closed, R::Replacement, RefundStatus::Completed},
      {S::Received, S::Rejected, R::Refund, RefundStatus::NotRequired},
      {S::Rejected, S::Closed, R::Refund, RefundStatus::NotRequired},
      {S::Received, S::Accepted, R::PartialRefund, RefundStatus::Pending},
      {S::Accepted, S::Closed, R::Repair, RefundStatus::NotRequired},
  };
  for (const Case& c : cases)
    EXPECT_EQ(return_transition_refund_status(c.current, c.target, c.resolution), c.expected)
        << return_status_name(c.current) << " -> " << return_status_name(c.target);
}

class ReturnTransition : public testing::ReturnRegisterFixture {
 protected:
  // A manual case stored directly in `status` with `resolution` and `amount`.
  std::int64_t stored(const char* status, ReturnResolution resolution = ReturnResolution::Refund, double amount = 30,
                      ReturnModel model = manual_model()) {
    // These two arguments overwrite what the passed model holds; a test that needs another
    // resolution or amount must give it here.
    model.resolution = resolution;
    model.refund_amount = amount;
    std::int64_t id = save(model);
    // Set by SQL after the save, so no transition runs: the revision stays at 1 and the journal
    // holds the save's event alone.
    sql(std::string("UPDATE customer_returns SET status='") + status + "' WHERE id=" + std::to_string(id));
    return id;
  }
  // The name is pasted into the query, so it must be a column name. The value comes back as text,
  // which is why tests compare a revision with "1".
  std::string column(std::int64_t id, const char* name) {
    return text(std::string("SELECT ") + name + " FROM customer_returns WHERE id=" + std::to_string(id));
  }
};

TEST_F(ReturnTransition, Refusals) {
  using R = ReturnResolution;
  struct Case {
    const char* status;
    R resolution;
    double amount;
    S target;
    const char* event;
    const char* detail;
  };
  // The first three rows break the move table; the next four use a listed move but break a refund
  // rule. The last asks to stay in Received, which the table allows, and still fails because the
  // stored text is not a known status name.
  const Case cases[] = {
      {"CLOSED", R::Refund, 30, S::Requested, "return.transition.invalid",
       "cannot transition from Closed to Requested"},
      {"REQUESTED", R::Refund, 30, S::Received, "return.transition.invalid",
       "cannot transition from Requested to Received"},
      {"IN_TRANSIT", R::Refund, 30, S::Accepted, "return.transition.invalid",
       "cannot transition from InTransit to Accepted"},
      {"ACCEPTED", R::Refund, 0, S::Refunded, "return.transition.refund_invalid",
       "refund requires a refund resolution and positive amount"},
      {"ACCEPTED", R::Replacement, 30, S::Refunded, "return.transition.refund_invalid",
       "refund requires a refund resolution and positive amount"},
      {"ACCEPTED", R::Refund, 30, S::Closed, "return.transition.refund_required",
       "return requiring a refund cannot close before refund completion"},
      {"ACCEPTED", R::PartialRefund, 30, S::Closed, "return.transition.refund_required",
       "return requiring a refund cannot close before refund completion"},
      {"Received", R::Refund, 30, S::Received, "return.model.invalid", "unknown return status: Received"},
  };
  for (const Case& c : cases) {
    std::int64_t id = stored(c.status, c.resolution, c.amount);
    Status moved = transition(id, c.target);
    ASSERT_FALSE(moved) << c.detail;
    EXPECT_EQ(moved.error().key, AppErrorKey::Return) << c.detail;
    EXPECT_EQ(moved.error().event, c.event);
    EXPECT_EQ(moved.error().detail, c.detail);
    // A refusal must not move the revision, and the status must still be the text that was put in,
    // even the unreadable one.
    EXPECT_EQ(column(id, "revision"), "1") << c.detail;
    EXPECT_EQ(column(id, "status"), c.status);
  }
  Status missing = transition(999, S::Authorized);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().event, "return.not_found");
}

TEST_F(ReturnTransition, AcceptedClosesWithoutARefundForOtherResolutions) {
  // The resolutions that owe the customer no refund. With Refund or PartialRefund the same move is
  // refused until the case has been Refunded.
  for (ReturnResolution resolution : {ReturnResolution::Pending, ReturnResolution::Replacement,
                                      ReturnResolution::Repair, ReturnResolution::StoreCredit}) {
    std::int64_t id = stored("ACCEPTED", resolution);
    ASSERT_TRUE(transition(id, S::Closed)) << return_resolution_name(resolution);
    EXPECT_EQ(column(id, "status"), "CLOSED");
    EXPECT_EQ(column(id, "refund_status"), "NOT_REQUIRED");
  }
}

TEST_F(ReturnTransition, StampsReceiptAndRefundOnce) {
  std::int64_t id = stored("AUTHORIZED");
  ASSERT_TRUE(transition(id, S::Received));
  std::string received = column(id, "received_at");
  EXPECT_EQ(received, "2026-03-01T10:00:00+00:00");
  // The clock moves on so that a receipt stamp written again by a later step would show another
  // hour.
  now += std::chrono::hours(1);
  ASSERT_TRUE(transition(id, S::Inspecting));
  ASSERT_TRUE(transition(id, S::Accepted));
  EXPECT_EQ(column(id, "received_at"), received);
  // Accepted with a Refund resolution: the money is still owed, so the refund is pending until the
  // next move.
  EXPECT_EQ(column(id, "refund_status"), "PENDING");
  ASSERT_TRUE(transition(id, S::Refunded));
  std::string refunded = column(id, "refunded_at");
  // An hour after the receipt, which shows that the stamp comes from the moment of the refund.
  EXPECT_EQ(refunded, "2026-03-01T11:00:00+00:00");
  now += std::chrono::hours(1);
  ASSERT_TRUE(transition(id, S::Closed));
  EXPECT_EQ(column(id, "refunded_at"), refunded);
  EXPECT_EQ(column(id, "refund_status"), "COMPLETED");
  ASSERT_TRUE(transition(id, S::Closed));  // staying is a transition too
  // The save gives 1 and the six transitions, the repeated Closed included, bring it to 7.
  EXPECT_EQ(column(id, "revision"), "7");
  EXPECT_EQ(events(id),
            "RETURN_SAVED {}; RETURN_STATUS_CHANGED {\"from\":\"AUTHORIZED\",\"to\":\"RECEIVED\"}; "
            "RETURN_STATUS_CHANGED {\"from\":\"RECEIVED\",\"to\":\"INSPECTING\"}; "
            "RETURN_STATUS_CHANGED {\"from\":\"INSPECTING\",\"to\":\"ACCEPTED\"}; "
            "RETURN_STATUS_CHANGED {\"from\":\"ACCEPTED\",\"to\":\"REFUNDED\"}; "
            "RETURN_STATUS_CHANGED {\"from\":\"REFUNDED\",\"to\":\"CLOSED\"}; "
            "RETURN_STATUS_CHANGED {\"from\":\"CLOSED\",\"to\":\"CLOSED\"}");
  EXPECT_EQ(outbox(id), "");  // a manual case queues nothing
}

TEST_F(ReturnTransition, MarketplaceCaseQueuesAChangeAtTheNewRevision) {
  std::int64_t id = stored("REQUESTED", ReturnResolution::Refund, 30, allegro_model());
  ASSERT_TRUE(transition(id, S::Authorized));
  // Staying in Authorized raises the revision to 3, which gives a new outbox key, so the same
  // status is queued a second time.
  ASSERT_TRUE(transition(id, S::Authorized));
  std::string key = "return:" + std::to_string(id);
  // The first entry comes from the save at revision 1. Each change carries the revision after the
  // move, not the one it started from.
  EXPECT_EQ(outbox(id), key + ":1:UPSERT PENDING {}; " + key +
                            ":2:CHANGE_STATUS PENDING {\"status\":\"AUTHORIZED\"}; " + key +
                            ":3:CHANGE_STATUS PENDING {\"status\":\"AUTHORIZED\"}");
}

TEST_F(ReturnTransition, RestockAddsSummedQuantitiesOnce) {
  std::int64_t mug = product("KUB-1", 4);
  ReturnModel model = manual_model();
  model.restock_policy = RestockPolicy::Restock;
  // Two lines with the same SKU are added up per product: 2 + 3 = 5, taking the stock from 4 to 9
  // with a single history row and a single receipt.
  model.items = {item("Kubek", 2, "KUB-1"), item("Kubek drugi", 3, "KUB-1")};
  std::int64_t id = stored("RECEIVED", ReturnResolution::Refund, 30, model);
  ASSERT_TRUE(transition(id, S::Accepted));
  EXPECT_EQ(count("SELECT qty FROM stock_products WHERE id=" + std::to_string(mug)), 9);
  // The case id in the note is padded with zeros to five digits, so id 1 reads RMA-00001, while
  // the reference uses the plain id.
  EXPECT_EQ(
      text("SELECT delta || ' ' || reason || ' ' || note || ' ' || ref_id || ' ' || created_at FROM stock_history"),
      "5 return Przyjęcie zwrotu RMA-" + std::string(5 - std::to_string(id).size(), '0') + std::to_string(id) +
          " return:" + std::to_string(id) + " 2026-03-01T10:00:00+00:00");
  EXPECT_EQ(
      text("SELECT product_id || ' ' || quantity FROM return_stock_receipts WHERE return_id=" + std::to_string(id)),
      std::to_string(mug) + " 5");
  // The payload counts products, not lines: two lines of one product make 1.
  EXPECT_EQ(count("SELECT count(*) FROM commerce_events WHERE event_type='RETURN_RESTOCKED' AND "
                  "payload_json='{\"products\":1}'"),
            1);
  // Accepting again finds the receipt: nothing more is added or journalled.
  ASSERT_TRUE(transition(id, S::Accepted));
  EXPECT_EQ(count("SELECT qty FROM stock_products WHERE id=" + std::to_string(mug)), 9);
  EXPECT_EQ(count("SELECT count(*) FROM stock_history"), 1);
  EXPECT_EQ(count("SELECT count(*) FROM commerce_events WHERE event_type='RETURN_RESTOCKED'"), 1);
}

TEST_F(ReturnTransition, OtherPoliciesNeverTouchStock) {
  // The only product in this test, so the stock can be read below without naming an id.
  product("KUB-1", 4);
  for (RestockPolicy policy :
       {RestockPolicy::Inspect, RestockPolicy::Quarantine, RestockPolicy::Dispose, RestockPolicy::ReturnToSupplier}) {
    ReturnModel model = manual_model();
    model.restock_policy = policy;
    std::int64_t id = stored("RECEIVED", ReturnResolution::Refund, 30, model);
    ASSERT_TRUE(transition(id, S::Accepted));
  }
  // Four cases were accepted, one per policy, and neither stock nor receipts moved.
  EXPECT_EQ(count("SELECT qty FROM stock_products"), 4);
  EXPECT_EQ(count("SELECT count(*) FROM return_stock_receipts"), 0);
}

TEST_F(ReturnTransition, AnUnmappedLineLeavesEverythingAsItWas) {
  std::int64_t mug = product("KUB-1", 4);
  ReturnModel model = allegro_model();
  model.restock_policy = RestockPolicy::Restock;
  // The first line has a product and the second has none. The order matters to the test: the line
  // that could be restocked comes first and must still not be applied.
  model.items = {item("Kubek", 1, "KUB-1"), item("Talerz bez karty", 1, "TAL-9")};
  std::int64_t id = stored("RECEIVED", ReturnResolution::Refund, 30, model);
  // The journal's text length stands in for its content; an event left by the failed move would
  // make it longer.
  std::size_t events_before = events(id).size();
  Status moved = transition(id, S::Accepted);
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error().event, "return.restock.product_not_mapped");
  EXPECT_EQ(moved.error().detail, "returned product is not mapped in warehouse: Talerz bez karty");
  EXPECT_EQ(column(id, "status"), "RECEIVED");
  EXPECT_EQ(column(id, "revision"), "1");
  EXPECT_EQ(count("SELECT qty FROM stock_products WHERE id=" + std::to_string(mug)), 4);
  EXPECT_EQ(count("SELECT count(*) FROM stock_history"), 0);
  EXPECT_EQ(events(id).size(), events_before);
  // The save of this marketplace case queued an UPSERT, so the count looks for status changes
  // alone.
  EXPECT_EQ(count("SELECT count(*) FROM integration_outbox WHERE operation='CHANGE_STATUS'"), 0);
}

// A returned quantity the stock register does not take (a line beyond its
// bound, lines summing beyond it, or a product it would take beyond it)
// stops the acceptance with the notice; nothing is restocked and the
// product stays readable as it was.
TEST_F(ReturnTransition, ARestockBeyondTheStockBoundIsRefused) {
  constexpr std::int64_t kBound = stockcore::kStockQtyLimit;
  struct Case {
    std::int64_t stock;
    std::vector<std::int64_t> lines;
    bool taken;
  };
  // The bound itself is allowed: lines of kBound - 1 and 1 fill an empty product exactly, and one
  // more piece on a stock of kBound - 1 also fits. Two pieces on that stock would end at kBound +
  // 1 and are refused. The first row uses the largest 64-bit value, which must be turned down
  // before any sum could overflow.
  const std::vector<Case> cases = {
      {0, {std::numeric_limits<std::int64_t>::max()}, false},
      {0, {kBound + 1}, false},
      {0, {kBound, kBound}, false},
      {0, {kBound - 1, 1}, true},
      {kBound - 1, {1}, true},
      {kBound - 1, {2}, false},
  };
  for (std::size_t index = 0; index < cases.size(); ++index) {
    const Case& entry = cases[index];
    SCOPED_TRACE(index);
    // A product of its own for each round, so the stock left by one row does not count in the
    // next.
    const std::string sku = "KUB-" + std::to_string(index);
    std::int64_t mug = product(sku, entry.stock);
    ReturnModel model = manual_model();
    model.restock_policy = RestockPolicy::Restock;
    model.items.clear();
    for (std::int64_t quantity : entry.lines) model.items.push_back(item("Kubek", quantity, sku));
    std::int64_t id = stored("RECEIVED", ReturnResolution::Refund, 30, model);
    Status moved = transition(id, S::Accepted);
    const std::string qty = "SELECT qty FROM stock_products WHERE id=" + std::to_string(mug);
    if (entry.taken) {
      ASSERT_TRUE(moved) << moved.error().debug();
      // Of the accepted rows, the one with two lines adds up to kBound; the other adds its single
      // line.
      EXPECT_EQ(count(qty), entry.stock + (entry.lines.size() == 2 ? kBound : entry.lines[0]));
      continue;
    }
    ASSERT_FALSE(moved);
    EXPECT_EQ(moved.error().event, "return.restock.quantity_out_of_range");
    // This refusal is shown to the user, hence a translation key in place of a plain message.
    EXPECT_EQ(moved.error().display(), "i18n:err_return_restock_quantity_out_of_range");
    EXPECT_EQ(count(qty), entry.stock);
    EXPECT_EQ(column(id, "status"), "RECEIVED");
    // No receipt may stay behind, since a receipt makes later acceptances skip the restock.
    EXPECT_EQ(count("SELECT count(*) FROM return_stock_receipts WHERE return_id=" + std::to_string(id)), 0);
  }
}

TEST_F(ReturnTransition, AFailureAfterTheRestockRollsTheRestockBack) {
  std::int64_t mug = product("KUB-1", 4);
  // It has to be a marketplace case: a manual one queues nothing, and the failure set up below
  // would never occur.
  ReturnModel model = allegro_model();
  model.restock_policy = RestockPolicy::Restock;
  std::int64_t id = stored("RECEIVED", ReturnResolution::Refund, 30, model);
  // The outbox write is the last step; make it fail.
  sql("CREATE TRIGGER refuse_outbox BEFORE INSERT ON integration_outbox BEGIN SELECT RAISE(ABORT, 'refused'); END");
  Status moved = transition(id, S::Accepted);
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error().event, "return.outbox.insert");
  EXPECT_EQ(count("SELECT qty FROM stock_products WHERE id=" + std::to_string(mug)), 4);
  // Stock, receipt and history were written earlier in the same transaction and must vanish with
  // it.
  EXPECT_EQ(count("SELECT count(*) FROM return_stock_receipts"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM stock_history"), 0);
  EXPECT_EQ(column(id, "status"), "RECEIVED");
  sql("DROP TRIGGER refuse_outbox");
  // The retry restocks the one piece, 4 + 1 = 5. A receipt surviving the failed attempt would have
  // left the stock at 4.
  ASSERT_TRUE(transition(id, S::Accepted));
  EXPECT_EQ(count("SELECT qty FROM stock_products WHERE id=" + std::to_string(mug)), 5);
}

class ReturnRestockPlan : public testing::ReturnRegisterFixture {
 protected:
  // Asks for the plan without running a transition, so nothing is written. The platform is passed
  // by the caller and decides which marketplace's offer links apply.
  Result<std::vector<RestockEntry>> plan(std::int64_t id, const char* platform) {
    auto locked = database->lock();
    return return_restock_plan(locked.connection, testing::kOwner, id, platform);
  }
};

TEST_F(ReturnRestockPlan, MatchingAndOrder) {
  std::int64_t later = product("B-12");
  std::int64_t earlier = product("A-7");
  std::int64_t archived = product("ARCH-1", 0, true);
  // Links the offer to the archived product; a line can reach an archived product this way, though
  // not through its SKU.
  sql("INSERT INTO stock_product_offers (owner, product_id, marketplace, offer_id) VALUES ('owner-a'," +
      std::to_string(archived) + ",'allegro','offer-77')");
  ReturnModel model = allegro_model();
  // Two lines match by SKU; the third has no SKU and matches through its offer id.
  model.items = {item("Później", 1, "B-12"), item("Wcześniej", 2, "A-7"),
                 item("Przez ofertę", 3, std::nullopt, "offer-77")};
  std::int64_t id = save(model);
  auto entries = plan(id, "allegro");
  ASSERT_TRUE(entries) << entries.error().debug();
  std::vector<RestockEntry> expected = {{earlier, 2}, {later, 1}, {archived, 3}};
  // The plan is ordered by product id, not by line, so the expected list is sorted the same way
  // instead of relying on the order in which ids were handed out.
  std::sort(expected.begin(), expected.end(), [](auto& a, auto& b) { return a.product_id < b.product_id; });
  EXPECT_EQ(*entries, expected);
  // The same link serves only its marketplace; an archived product is not found by its SKU.
  ReturnModel manual = manual_model();
  manual.items = {item("Przez ofertę", 1, std::nullopt, "offer-77")};
  // The link from above exists, but for allegro; under "manual" the line finds no product and the
  // plan fails.
  auto unmatched = plan(save(manual), "manual");
  ASSERT_FALSE(unmatched);
  EXPECT_EQ(unmatched.error().event, "return.restock.product_not_mapped");
  manual.items = {item("Zarchiwizowany", 1, "ARCH-1")};
  EXPECT_FALSE(plan(save(manual), "manual"));
}

TEST_F(ReturnRestockPlan, AReceiptMakesThePlanEmpty) {
  std::int64_t mug = product("KUB-1");
  std::int64_t id = save(manual_model());
  sql("INSERT INTO return_stock_receipts (return_id, product_id, quantity, received_at) VALUES (" + std::to_string(id) +
      "," + std::to_string(mug) + ",1,'2026-02-01')");
  // No product has this SKU, so matching the line would fail. The empty plan shows that the
  // receipt is looked at first and ends the work before any line is matched.
  sql("UPDATE customer_return_items SET sku='NIEZNANY' WHERE return_id=" + std::to_string(id));
  auto entries = plan(id, "manual");
  ASSERT_TRUE(entries);
  EXPECT_TRUE(entries->empty());
}

}  // namespace
}  // namespace kx::returns
