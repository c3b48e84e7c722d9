// The synchronised upsert against a migrated register: how a known case
// merges with what the marketplace reports (status rank, seller decisions,
// notes, item matching), what a REFUNDED case keeps, and the moves to
// ACCEPTED and REFUNDED through the transition rules.

#include "domain/returns/return_upsert.h"

#include <gtest/gtest.h>

#include <chrono>

#include "db/temp_database.h"

namespace kx::returns {
namespace {

using kx::testing::exec;
using kx::testing::query_i64;
using kx::testing::query_text;

// Runs the synchronised upsert against a migrated register and checks what a stored case keeps and
// what it takes from a new report. The usual path is that stored() saves a first report from
// incoming(), set() changes the row directly as a seller's edit would leave it, upsert() brings
// the next report, and read(), column() or row counts show the result. Reports with the same
// external return id meet in one case, so a test that needs several cases gives each its own id.
// The tests of the rank and of the path call plain functions and need no database.
const WallTime kNow = std::chrono::sys_days(std::chrono::year{2026} / 3 / 10) + std::chrono::hours(9);

// `offer` is stored as the order item id. UNKNOWN and REFUND are the values a fresh line brings,
// so a condition or resolution carried over from a stored line can be told apart from them.
ReturnItemInput line(std::optional<std::string> offer, std::optional<std::string> sku, std::string name,
                     std::int64_t quantity = 1) {
  ReturnItemInput item;
  item.order_item_id = std::move(offer);
  item.sku = std::move(sku);
  item.name = std::move(name);
  item.quantity = quantity;
  item.item_condition = "UNKNOWN";
  item.resolution = ReturnResolution::Refund;
  return item;
}

// A return as the Allegro import builds it, of status `status`.
ReturnModel incoming(ReturnStatus status, RefundStatus refund = RefundStatus::Pending) {
  // The external return id is fixed, so a second call describes the same return and its upsert
  // updates the case the first one made.
  ReturnModel model;
  model.owner = "owner-a";
  model.source_platform = "allegro";
  model.account_name = "sklep";
  model.external_return_id = "ret-1";
  model.external_order_id = "order-1";
  model.customer_name = "kupujacy";
  model.reason_code = "DAMAGED";
  model.requested_at = "2026-03-02";
  model.refund_due_at = "2026-03-16";
  model.currency = "PLN";
  model.refund_amount = 69.49;
  model.return_type = ReturnType::MarketplaceReturn;
  model.resolution = ReturnResolution::Refund;
  model.restock_policy = RestockPolicy::Inspect;
  model.status = status;
  model.refund_status = refund;
  model.notes = "Allegro: RET-1000";
  // One piece of offer-1 and two of offer-2; the stock test counts on these quantities.
  model.items = {line("offer-1", std::nullopt, "Kubek"), line("offer-2", std::nullopt, "Talerz", 2)};
  return model;
}

class ReturnUpsertTest : public ::testing::Test {
 protected:
  void SetUp() override {
    database = kx::testing::open_migrated(folder.path() / "dorvantel.db");
    ASSERT_NE(database, nullptr);
  }

  // Returns the result unchecked, for tests that expect a refusal; stored() is the variant that
  // must succeed.
  Result<std::int64_t> upsert(ReturnModel model, std::string_view external = "DELIVERED",
                              std::optional<std::string> payment = std::nullopt) {
    // Held until the upsert has returned, then released, so read() and the query helpers can take
    // the database next.
    auto locked = database->lock();
    return upsert_marketplace_return(locked.connection, std::move(model), external, payment, kNow);
  }
  std::int64_t stored(ReturnModel model, std::string_view external = "DELIVERED") {
    auto id = upsert(std::move(model), external);
    EXPECT_TRUE(id) << id.error().debug();
    // On a failure the test is already marked as failed and goes on with 0 as the id.
    return id.value_or(0);
  }
  ReturnCase read(std::int64_t id) {
    auto locked = database->lock();
    auto value = return_case_get(locked.connection, "owner-a", id);
    EXPECT_TRUE(value) << value.error().debug();
    return value.value_or(ReturnCase{});
  }
  // `name` goes into the SELECT as it is, so it has to be a column of customer_returns.
  std::string column(std::int64_t id, const std::string& name) {
    return query_text(*database, "SELECT " + name + " FROM customer_returns WHERE id = " + std::to_string(id));
  }
  // Writes past the save, so the revision does not move and no audit event or outbox entry is
  // added. The tests that count those rely on it.
  void set(std::int64_t id, const std::string& assignments) {
    exec(*database, "UPDATE customer_returns SET " + assignments + " WHERE id = " + std::to_string(id));
  }

  // Declared before `database`, so on destruction the fixture gives up the database first and the
  // folder after it.
  kx::testing::TempFolder folder;
  std::shared_ptr<Database> database;
};

TEST(ReturnStatusRank, FollowsTheTable) {
  // REJECTED and REFUNDED share rank 6, so neither counts as further along than the other; only
  // CLOSED stands above them.
  const std::pair<ReturnStatus, int> table[] = {
      {ReturnStatus::Requested, 0}, {ReturnStatus::Authorized, 1}, {ReturnStatus::InTransit, 2},
      {ReturnStatus::Received, 3},  {ReturnStatus::Inspecting, 4}, {ReturnStatus::Accepted, 5},
      {ReturnStatus::Rejected, 6},  {ReturnStatus::Refunded, 6},   {ReturnStatus::Closed, 7}};
  for (auto [status, rank] : table) EXPECT_EQ(return_status_rank(status), rank) << return_status_name(status);
}

TEST(ReturnSynchronisedPath, PassesAcceptanceStepByStep) {
  using S = ReturnStatus;
  // The path leaves out the current status and ends with the target. ACCEPTED is put in between
  // because a refunded case has to go through acceptance.
  EXPECT_EQ(return_synchronised_path(S::Received, S::Refunded), (std::vector{S::Accepted, S::Refunded}));
  // The steps are the moves the transition rules need, not every rank in between: IN_TRANSIT and
  // INSPECTING are passed over.
  EXPECT_EQ(return_synchronised_path(S::Requested, S::Accepted),
            (std::vector{S::Authorized, S::Received, S::Accepted}));
  EXPECT_EQ(return_synchronised_path(S::Accepted, S::Refunded), (std::vector{S::Refunded}));
  // Moves that pass no acceptance are written as they come.
  EXPECT_TRUE(return_synchronised_path(S::InTransit, S::Received).empty());
  // No acceptance lies ahead in these: the case leaves ACCEPTED for a rejection, was rejected
  // before, or does not move at all.
  EXPECT_TRUE(return_synchronised_path(S::Accepted, S::Rejected).empty());
  EXPECT_TRUE(return_synchronised_path(S::Rejected, S::Refunded).empty());
  EXPECT_TRUE(return_synchronised_path(S::Accepted, S::Accepted).empty());
}

// Stored status, then what the marketplace reports, then the case's status
// and refund status after the synchronisation.
struct MergeCase {
  ReturnStatus stored;
  ReturnStatus arriving;
  // The refund status the report carries, which can differ from the one the case ends with.
  RefundStatus arriving_refund;
  // The marketplace's own status text; it is stored unchanged and also names the row in the trace.
  std::string external;
  ReturnStatus expected;
  std::string expected_refund;
};

TEST_F(ReturnUpsertTest, KnownCaseMovesForwardOnly) {
  using S = ReturnStatus;
  using R = RefundStatus;
  // The higher rank wins: a stored ACCEPTED (5) ignores IN_TRANSIT (2), while a stored IN_TRANSIT
  // (2) moves on to RECEIVED (3). REJECTED (6) replaces even ACCEPTED.
  const MergeCase table[] = {
      {S::Accepted, S::InTransit, R::Pending, "IN_TRANSIT", S::Accepted, "PENDING"},
      {S::InTransit, S::Received, R::Pending, "DELIVERED", S::Received, "PENDING"},
      {S::Inspecting, S::Requested, R::Pending, "CREATED", S::Inspecting, "PENDING"},
      {S::Requested, S::Rejected, R::NotRequired, "REJECTED", S::Rejected, "NOT_REQUIRED"},
      {S::Accepted, S::Rejected, R::NotRequired, "REJECTED", S::Rejected, "NOT_REQUIRED"},
      {S::Received, S::Refunded, R::Completed, "FINISHED", S::Refunded, "COMPLETED"},
      {S::Accepted, S::Refunded, R::Completed, "COMMISSION_REFUNDED", S::Refunded, "COMPLETED"},
      // A stored REJECTED stays against a non-final status; the incoming
      // PENDING is written by the save and kept by the marketplace view.
      {S::Rejected, S::Received, R::Pending, "DELIVERED", S::Rejected, "PENDING"},
  };
  int n = 0;
  for (const auto& row : table) {
    SCOPED_TRACE(std::string(return_status_name(row.stored)) + " <- " + row.external);
    // A rejected case starts with NOT_REQUIRED, so the PENDING expected in the last row can only
    // come from the second report.
    ReturnModel first = incoming(row.stored, row.stored == S::Rejected ? R::NotRequired : R::Pending);
    // A separate external id for each row; otherwise every row would merge into the case of the
    // first.
    first.external_return_id = "ret-" + std::to_string(++n);
    const std::int64_t id = stored(first);
    ReturnModel next = incoming(row.arriving, row.arriving_refund);
    next.external_return_id = first.external_return_id;
    // The same id shows that the known case was updated and no second one created; an error
    // becomes -1 and fails the comparison.
    ASSERT_EQ(upsert(next, row.external).value_or(-1), id);
    EXPECT_EQ(column(id, "status"), return_status_name(row.expected));
    EXPECT_EQ(column(id, "refund_status"), row.expected_refund);
    // The marketplace's text is written even when the status does not follow it: the first row
    // stays ACCEPTED and still stores IN_TRANSIT.
    EXPECT_EQ(column(id, "external_status"), row.external);
  }
}

TEST_F(ReturnUpsertTest, KnownCaseKeepsTheSellersDecisions) {
  const std::int64_t id = stored(incoming(ReturnStatus::Received));
  set(id,
      "resolution = 'PARTIAL_REFUND', refund_amount = 20.0, refund_due_at = NULL, restock_policy = 'QUARANTINE', "
      "notes = 'Sprawdzić ucho', customer_name = 'stary'");
  // This report still carries a REFUND resolution, a due date, the INSPECT policy and its own
  // notes, and now another amount. None of them may replace what the seller set.
  ReturnModel next = incoming(ReturnStatus::Received);
  next.customer_name = "nowy";
  next.refund_amount = 99.0;
  ASSERT_TRUE(upsert(next));
  const ReturnCase after = read(id);
  EXPECT_EQ(after.resolution, ReturnResolution::PartialRefund);
  EXPECT_DOUBLE_EQ(after.refund_amount, 20.0);
  EXPECT_EQ(after.refund_due_at, std::nullopt);  // the stored absence stays too
  EXPECT_EQ(after.restock_policy, RestockPolicy::Quarantine);
  EXPECT_EQ(after.notes, "Sprawdzić ucho");
  EXPECT_EQ(after.customer_name, "nowy");  // the marketplace's fields replace the stored ones
  // The first save gave revision 1 and set() left it there, so 2 stands for exactly one save by
  // the upsert.
  EXPECT_EQ(after.revision, 2);

  // A case without notes takes the synchronisation's.
  set(id, "notes = NULL");
  ASSERT_TRUE(upsert(incoming(ReturnStatus::Received)));
  EXPECT_EQ(read(id).notes, "Allegro: RET-1000");
}

TEST_F(ReturnUpsertTest, IncomingItemsTakeConditionAndResolutionOfTheirStoredLine) {
  ReturnModel first = incoming(ReturnStatus::Received);
  // Each stored line can be found by a single key: the first by name, the second by SKU and the
  // third by offer id.
  first.items = {line(std::nullopt, std::nullopt, "Kubek"), line(std::nullopt, "SKU-9", "Misa"),
                 line("offer-3", std::nullopt, "Dzbanek")};
  const std::int64_t id = stored(first);
  exec(*database,
       "UPDATE customer_return_items SET item_condition = 'DAMAGED', resolution = 'REPAIR' WHERE return_id = " +
           std::to_string(id));

  ReturnModel next = incoming(ReturnStatus::Received);
  // The first line has the same name as a stored one and still must not match it: once a line
  // brings an offer id, its name is no fallback.
  next.items = {
      line("offer-1", std::nullopt, "Kubek"),     // an offer id never matches a line without one
      line(std::nullopt, "SKU-9", "Misa nowa"),   // by SKU, whatever the name
      line(std::nullopt, std::nullopt, "Kubek"),  // by name
      line("offer-3", std::nullopt, "Inna"),      // by offer id
      line("offer-3", std::nullopt, "Drugi"),     // one stored line serves several
  };
  ASSERT_TRUE(upsert(next));
  const ReturnCase after = read(id);
  ASSERT_EQ(after.items.size(), 5u);
  // By position in `next`: only the line that matched nothing keeps the UNKNOWN and REFUND it came
  // with, the others take DAMAGED and REPAIR.
  const std::string expected[] = {"UNKNOWN", "DAMAGED", "DAMAGED", "DAMAGED", "DAMAGED"};
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(after.items[i].item_condition, expected[i]) << i;
    EXPECT_EQ(after.items[i].resolution, i == 0 ? ReturnResolution::Refund : ReturnResolution::Repair) << i;
  }
}

TEST_F(ReturnUpsertTest, RefundedCaseIsNotSavedAgain) {
  const std::int64_t id = stored(incoming(ReturnStatus::Refunded, RefundStatus::Completed), "FINISHED");
  // The case is already refunded here, and the payment id is still taken up; the later report
  // without one must not clear it.
  ASSERT_TRUE(upsert(incoming(ReturnStatus::Refunded, RefundStatus::Completed), "FINISHED", "pay-1"));
  set(id, "notes = 'Zwrot zakończony', updated_at = 'then', external_status = 'old'");
  // Read after set(), so any difference found later comes from the upsert alone.
  const ReturnCase before = read(id);

  // The report differs in status, notes, amount and items, so each would show if the refunded case
  // were saved again.
  ReturnModel next = incoming(ReturnStatus::InTransit);
  next.notes = "Allegro: RET-2";
  next.refund_amount = 1.0;
  next.items = {line("offer-9", std::nullopt, "Inny")};
  // Ignoring most of the report is not an error: the upsert succeeds and returns the id of the
  // case.
  ASSERT_EQ(upsert(next, "IN_TRANSIT").value_or(-1), id);
  const ReturnCase after = read(id);
  EXPECT_EQ(after.status, ReturnStatus::Refunded);
  EXPECT_EQ(after.revision, before.revision);
  EXPECT_EQ(after.items, before.items);
  EXPECT_EQ(after.notes, "Zwrot zakończony");
  EXPECT_DOUBLE_EQ(after.refund_amount, before.refund_amount);
  EXPECT_EQ(after.refund_status, RefundStatus::Completed);  // a final refund status stays
  EXPECT_EQ(after.external_status, "IN_TRANSIT");
  EXPECT_EQ(after.payment_id, "pay-1");  // no payment id given: the stored one stays
  // The external status was still written, and that write renews the time although the revision
  // stays.
  EXPECT_NE(after.updated_at, "then");
}

// The seller's queued changes stay queued unless the marketplace's state
// now answers them; what the synchronisation queued itself is done at once.
TEST_F(ReturnUpsertTest, OnlyTheQueuedChangesTheMarketplaceAnswersAreMarkedDone) {
  const std::int64_t id = stored(incoming(ReturnStatus::Received));
  // The first synchronisation has already marked its own entry done, so the entries added below
  // are the only open ones.
  EXPECT_EQ(query_i64(*database, "SELECT COUNT(*) FROM integration_outbox WHERE status <> 'DONE'"), 0);
  struct Queued {
    const char* key;  // return:{id}:{key}
    const char* operation;
    const char* payload;
    const char* after;  // the entry's status after the synchronisation (FAILED: left as it was)
  } queued[] = {
      {"5:UPSERT", "UPSERT", "{}", "FAILED"},  // the seller's edit
      {"6:CHANGE_STATUS", "CHANGE_STATUS", R"({"status":"ACCEPTED"})", "DONE"},
      {"7:CHANGE_STATUS", "CHANGE_STATUS", R"({"status":"INSPECTING"})", "DONE"},
      {"8:CHANGE_STATUS", "CHANGE_STATUS", R"({"status":"REFUNDED"})", "DONE"},
      {"9:CHANGE_STATUS", "CHANGE_STATUS", R"({"status":"REJECTED"})", "FAILED"},
      {"10:CHANGE_STATUS", "CHANGE_STATUS", R"({"status":"CLOSED"})", "FAILED"},
      {"11:CHANGE_STATUS", "CHANGE_STATUS", "{}", "FAILED"},
      {"12:CHANGE_STATUS", "CHANGE_STATUS", "not json", "FAILED"},
  };
  for (const auto& entry : queued) {
    // The entries start as FAILED with an error text, so both a change and its absence can be
    // seen. The created_at of 'x' tells them apart from the entries the synchronisation writes.
    exec(*database,
         "INSERT INTO integration_outbox (owner, platform, aggregate_type, operation, idempotency_key, "
         "payload_json, aggregate_id, status, last_error, created_at, updated_at) VALUES ('owner-a', "
         "'allegro', 'RETURN', '" +
             std::string(entry.operation) + "', 'return:" + std::to_string(id) + ":" + entry.key + "', '" +
             entry.payload + "', " + std::to_string(id) + ", 'FAILED', 'HTTP 503', 'x', 'x')");
  }

  // Allegro reports the return refunded: the case passes ACCEPTED on its way.
  ASSERT_TRUE(upsert(incoming(ReturnStatus::Refunded, RefundStatus::Completed), "FINISHED"));
  for (const auto& entry : queued) {
    SCOPED_TRACE(entry.key);
    const std::string where =
        " FROM integration_outbox WHERE idempotency_key = 'return:" + std::to_string(id) + ":" + entry.key + "'";
    EXPECT_EQ(query_text(*database, "SELECT status" + where), entry.after);
    // Marking an entry done also clears its error; an entry left alone keeps it. COALESCE gives an
    // absent error a text that can be compared.
    EXPECT_EQ(query_text(*database, "SELECT COALESCE(last_error, 'NULL')" + where),
              std::string_view(entry.after) == "DONE" ? "NULL" : "HTTP 503");
  }
  // The synchronisation's own entries (the save's UPSERT, the two steps'
  // CHANGE_STATUS) are done.
  EXPECT_EQ(
      query_i64(*database, "SELECT COUNT(*) FROM integration_outbox WHERE status = 'PENDING' AND created_at <> 'x'"),
      0);
  // One entry from the first save, one from the save of this report, and two for the steps to
  // ACCEPTED and REFUNDED.
  EXPECT_EQ(query_i64(*database, "SELECT COUNT(*) FROM integration_outbox WHERE created_at <> 'x'"), 4);
}

TEST_F(ReturnUpsertTest, AnUnchangedSynchronisationLeavesTheCaseAsItIs) {
  const std::int64_t id = stored(incoming(ReturnStatus::Received));
  set(id, "updated_at = 'then'");
  auto rows = [&](const char* table) { return query_i64(*database, std::string("SELECT COUNT(*) FROM ") + table); };
  // Counted after the first save, so the checks below look only at what later reports add.
  const auto audit = rows("commerce_events");
  const auto outbox = rows("integration_outbox");
  const ReturnCase before = read(id);

  // The marketplace reports the same, its item name with blanks the save trims.
  ReturnModel same = incoming(ReturnStatus::Received);
  // The comparison has to use the trimmed name. With the raw one, each repeated report would count
  // as a change and raise the revision.
  same.items[0].name = " Kubek ";
  ASSERT_EQ(upsert(same).value_or(-1), id);
  // `before` was read with updated_at set to 'then', so an untouched case still has that time.
  EXPECT_EQ(read(id), before);
  EXPECT_EQ(rows("commerce_events"), audit);
  EXPECT_EQ(rows("integration_outbox"), outbox);

  // One change is saved, with its revision, audit row and outbox entry.
  ReturnModel changed = incoming(ReturnStatus::Received);
  // The only member that differs from the stored case, so the one new revision is due to it.
  changed.tracking_number = "WB-2";
  ASSERT_TRUE(upsert(changed));
  EXPECT_EQ(read(id).revision, 2);
  EXPECT_EQ(rows("commerce_events"), audit + 1);
  EXPECT_EQ(rows("integration_outbox"), outbox + 1);
  EXPECT_NE(column(id, "updated_at"), "then");

  // Only the marketplace's status text differs: no save, the view is written.
  set(id, "updated_at = 'then'");
  // Sends `changed` again because the stored case now has its tracking number; the earlier model
  // would differ in that too and cause a save.
  ASSERT_TRUE(upsert(changed, "WAREHOUSE_DELIVERED"));
  EXPECT_EQ(read(id).revision, 2);
  EXPECT_EQ(column(id, "external_status"), "WAREHOUSE_DELIVERED");
  EXPECT_NE(column(id, "updated_at"), "then");
}

TEST_F(ReturnUpsertTest, RefundedBySynchronisationRestocksOnce) {
  // The items have no SKU, so the products are found through the offer ids, which are used here as
  // stock SKUs.
  exec(*database,
       "INSERT INTO stock_products (owner, sku, name, qty, created_at) VALUES "
       "('owner-a', 'offer-1', 'Kubek', 10, 'x'), ('owner-a', 'offer-2', 'Talerz', 4, 'x')");
  const std::int64_t id = stored(incoming(ReturnStatus::Received));
  set(id, "restock_policy = 'RESTOCK'");

  // The case goes from RECEIVED through ACCEPTED to REFUNDED in one upsert, and the RESTOCK policy
  // set above puts the items back into stock on the way.
  ASSERT_TRUE(upsert(incoming(ReturnStatus::Refunded, RefundStatus::Completed), "FINISHED"));
  EXPECT_EQ(column(id, "status"), "REFUNDED");
  EXPECT_NE(column(id, "received_at"), "NULL");
  EXPECT_NE(column(id, "refunded_at"), "NULL");
  // Each line adds its own quantity: 10 + 1 = 11 for offer-1 and 4 + 2 = 6 for offer-2.
  EXPECT_EQ(query_i64(*database, "SELECT qty FROM stock_products WHERE sku = 'offer-1'"), 11);
  EXPECT_EQ(query_i64(*database, "SELECT qty FROM stock_products WHERE sku = 'offer-2'"), 6);
  // One event for the whole case, not one for each line.
  EXPECT_EQ(query_i64(*database, "SELECT COUNT(*) FROM commerce_events WHERE event_type = 'RETURN_RESTOCKED'"), 1);

  // Every later synchronisation of the refunded case leaves the stock alone.
  ASSERT_TRUE(upsert(incoming(ReturnStatus::Refunded, RefundStatus::Completed), "FINISHED"));
  EXPECT_EQ(query_i64(*database, "SELECT qty FROM stock_products WHERE sku = 'offer-1'"), 11);
  // One receipt for each of the two lines; the repeated report has added none.
  EXPECT_EQ(query_i64(*database, "SELECT COUNT(*) FROM return_stock_receipts"), 2);
}

TEST_F(ReturnUpsertTest, RefusedMoveLeavesTheCaseAsItWas) {
  // A RESTOCK case whose second line maps to no stock product cannot be
  // accepted: the whole synchronised change of it is undone.
  exec(
      *database,
      "INSERT INTO stock_products (owner, sku, name, qty, created_at) VALUES ('owner-a', 'offer-1', 'Kubek', 10, 'x')");
  // Only offer-1 is in stock, so the case can be stored as RECEIVED but its second line has no
  // product to go back to.
  const std::int64_t id = stored(incoming(ReturnStatus::Received));
  set(id, "restock_policy = 'RESTOCK'");
  const ReturnCase before = read(id);
  const auto events = query_i64(*database, "SELECT COUNT(*) FROM commerce_events");

  ReturnModel next = incoming(ReturnStatus::Refunded, RefundStatus::Completed);
  // A plain field changes along with the status, so the comparison below shows that the save is
  // undone as well and not only the move.
  next.customer_name = "inny";
  auto result = upsert(next, "FINISHED");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().key, AppErrorKey::Return);
  // The detail names the item without a product, here the second line, not the one that could be
  // restocked.
  EXPECT_EQ(result.error().detail, "returned product is not mapped in warehouse: Talerz");
  EXPECT_EQ(read(id), before);
  // No piece of the first line may remain in stock after the refusal, although that line does have
  // a product.
  EXPECT_EQ(query_i64(*database, "SELECT qty FROM stock_products WHERE sku = 'offer-1'"), 10);
  EXPECT_EQ(query_i64(*database, "SELECT COUNT(*) FROM commerce_events"), events);
}

TEST_F(ReturnUpsertTest, NewReturnBreakingTheSaveRulesStoresNothing) {
  ReturnModel model = incoming(ReturnStatus::Received);
  // The first item stays valid, so one bad line is enough to refuse the whole return.
  model.items[1].quantity = 0;
  auto result = upsert(model);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().detail, "return item name or quantity is invalid");
  // Not even the case row remains, so a corrected report would be stored as a new case.
  EXPECT_EQ(query_i64(*database, "SELECT COUNT(*) FROM customer_returns"), 0);
}

}  // namespace
}  // namespace kx::returns
