// Reading, listing and deleting return cases, and the stored bank account.
#include "domain/returns/return_case.h"

#include <gtest/gtest.h>

#include "domain/returns/register/returns_fixture.h"
#include "support/json/record_writer.h"

namespace kx::returns {
namespace {

using testing::allegro_model;
using testing::item;
using testing::manual_model;

// Exercises the read side of the return register: parsing a stored bank account, loading one case
// or an owner's list, writing a case as JSON and deleting it. The database tests store cases
// through the fixture's save, then use raw SQL to put rows into states the test needs, and read
// them back through the functions under test. Owner and case id are passed together in lookups and
// deletes, so the tests also pin what a different owner gets to see.
TEST(RefundBankAccountRead, StoredTexts) {
  RefundBankAccount full{"Anna", "123", "PL61109010140000071219812874", "WBKPPLPP", "Łódź"};
  struct Case {
    const char* stored;
    std::optional<RefundBankAccount> expected;
  };
  // Two outcomes must stay apart: an account whose fields are all unset ("{}", or a null owner)
  // and no account at all. Wrong types, a repeated key, text after the value and an array shorter
  // than the five fields give no account rather than a partly filled one.
  const Case cases[] = {
      {R"({"owner":"Anna","accountNumber":"123","iban":"PL61109010140000071219812874","swift":"WBKPPLPP","address":"Łódź"})",
       full},
      {R"(["Anna","123","PL61109010140000071219812874","WBKPPLPP","Łódź"])", full},
      {"{}", RefundBankAccount{}},
      {R"({"owner":"Anna","bank":"other keys are ignored"})", RefundBankAccount{"Anna", {}, {}, {}, {}}},
      {R"({"owner":null})", RefundBankAccount{}},
      {"42", std::nullopt},
      {"not json", std::nullopt},
      {R"({"owner":7})", std::nullopt},
      {R"({"owner":"A","owner":"B"})", std::nullopt},
      {R"({"owner":"A"} x)", std::nullopt},
      {R"(["Anna","123"])", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(refund_bank_account_read(c.stored), c.expected) << c.stored;
  // The writer's text must read back to the same account, non-ASCII address included.
  EXPECT_EQ(refund_bank_account_read(refund_bank_account_text(full)), full);
}

using ReturnCaseRead = testing::ReturnRegisterFixture;

TEST_F(ReturnCaseRead, LinesFindTheirPictureInTheOrder) {
  sql("INSERT INTO orders (account_name, external_order_id, marketplace, owner) VALUES "
      "('ceramika','o-1','allegro','owner-a')");
  std::int64_t order = count("SELECT max(id) FROM orders");
  std::string insert =
      "INSERT INTO order_items (order_db_id, external_offer_id, product_name, quantity, price, currency, "
      "bought_at, image_url) VALUES (" +
      std::to_string(order) + ",";
  sql(insert + "'offer-1','Kubek',1,'10.00','PLN','2026-01-01','https://img/first.jpg')");
  // A second row for the same offer with another picture: the row inserted first has to win, so
  // the result doesn't change when an offer appears twice in an order.
  sql(insert + "'offer-1','Kubek',1,'10.00','PLN','2026-01-01','https://img/second.jpg')");
  sql(insert + "'SKU-2','Talerz',1,'10.00','PLN','2026-01-01','https://img/plate.jpg')");
  ReturnModel model = allegro_model();
  model.order_db_id = order;
  // The first line matches through its order item id, its SKU being unknown to the order. The
  // second has no such id and matches because its SKU equals the row's external_offer_id. The
  // third matches neither and gets no picture, which is not an error.
  model.items = {item("Kubek", 1, "SKU-X", "offer-1"), item("Talerz", 1, "SKU-2"), item("Inny", 1, "SKU-9")};
  std::int64_t id = save(model);
  ReturnCase stored = must_get(id);
  ASSERT_EQ(stored.items.size(), 3u);
  EXPECT_EQ(stored.items[0].image_url, "https://img/first.jpg");
  EXPECT_EQ(stored.items[1].image_url, "https://img/plate.jpg");
  EXPECT_EQ(stored.items[2].image_url, std::nullopt);
  // Without an order no picture is looked for.
  ReturnModel without = model;
  without.order_db_id.reset();
  // The copy needs its own external id: a second case with the same marketplace identity would be
  // refused by the database.
  without.external_return_id = "ret-2";
  EXPECT_EQ(must_get(save(without)).items[0].image_url, std::nullopt);
}

TEST_F(ReturnCaseRead, OneCaseAsTheReplyWritesIt) {
  ReturnModel model = manual_model();
  // A zero amount must appear as 0.0, not as null or a bare 0.
  model.refund_amount = 0;
  model.items = {item("Kubek", 2, "KUB-1")};
  std::int64_t id = save(model);
  // An empty stored object comes out as an object with five null members, not as a null
  // refundBankAccount. The direct update leaves the revision at 1, as the text below expects.
  sql("UPDATE customer_returns SET refund_bank_account='{}' WHERE id=" + std::to_string(id));
  ReturnCase stored = must_get(id);
  // The line's id is assigned on insert, so the expected text takes it from the case that was
  // read.
  std::string line_id = std::to_string(stored.items[0].id);
  EXPECT_EQ(json::record_json_text(stored),
            "{\"id\":" + std::to_string(id) +
                ",\"sourcePlatform\":\"manual\",\"accountName\":null,\"externalReturnId\":null,\"externalStatus\":null,"
                "\"paymentId\":null,\"refundId\":null,\"refundError\":null,\"refundBankAccount\":{\"owner\":null,"
                "\"accountNumber\":null,\"iban\":null,\"swift\":null,\"address\":null},\"rejectionCode\":null,"
                "\"rejectionReason\":null,\"commissionClaimIds\":null,\"commissionClaimStatus\":null,"
                "\"returnLabelPath\":null,\"returnLabelTracking\":null,\"returnLabelCarrier\":null,\"orderDbId\":null,"
                "\"externalOrderId\":null,\"customerName\":\"Anna Kowalska\",\"customerEmail\":null,"
                "\"returnType\":\"WITHDRAWAL\",\"status\":\"REQUESTED\",\"resolution\":\"REFUND\",\"reasonCode\":"
                "\"DAMAGED\",\"reasonDetails\":null,\"requestedAt\":\"2026-02-20\",\"refundDueAt\":null,"
                "\"receivedAt\":null,\"refundedAt\":null,\"refundStatus\":\"PENDING\",\"refundAmount\":0.0,"
                "\"currency\":\"PLN\",\"returnCarrier\":null,\"trackingNumber\":null,\"restockPolicy\":\"INSPECT\","
                "\"notes\":null,\"revision\":1,\"createdAt\":\"2026-03-01T10:00:00+00:00\",\"updatedAt\":"
                "\"2026-03-01T10:00:00+00:00\",\"items\":[{\"id\":" +
                line_id +
                ",\"orderItemId\":null,\"sku\":\"KUB-1\",\"name\":\"Kubek\",\"imageUrl\":null,\"quantity\":2,"
                "\"itemCondition\":\"NEW\",\"resolution\":\"REFUND\"}]}");
}

TEST_F(ReturnCaseRead, ListNewestRequestFirstThenHigherId) {
  ReturnModel older = manual_model();
  older.requested_at = "2026-01-05";
  std::int64_t a = save(older);
  std::int64_t b = save(manual_model());
  std::int64_t c = save(manual_model());
  ReturnModel foreign = manual_model();
  foreign.owner = testing::kOtherOwner;
  save(foreign);
  auto locked = database->lock();
  auto cases = return_cases_list(locked.connection, testing::kOwner);
  ASSERT_TRUE(cases) << cases.error().debug();
  std::vector<std::int64_t> ids;
  for (const ReturnCase& value : *cases) ids.push_back(value.id);
  // The manual model's request date is 2026-02-20, so b and c tie and the higher id c comes first;
  // a, requested on 2026-01-05, is last. The other owner's case is absent although it was stored
  // after all three.
  EXPECT_EQ(ids, (std::vector<std::int64_t>{c, b, a}));
  // An owner without cases gets an empty list, not an error.
  auto nobody = return_cases_list(locked.connection, "owner-without-cases");
  ASSERT_TRUE(nobody);
  EXPECT_TRUE(nobody->empty());
}

TEST_F(ReturnCaseRead, OneUnreadableCaseFailsTheList) {
  save(manual_model());
  std::int64_t bad = save(manual_model());
  struct Case {
    const char* column;
    const char* value;
    const char* detail;
  };
  // Names match exactly, including case: "Received" is not RECEIVED. An empty value is unknown
  // too, which leaves nothing after the colon in its message.
  const Case cases[] = {
      {"status", "Received", "unknown return status: Received"},
      {"return_type", "withdrawal", "unknown return type: withdrawal"},
      {"refund_status", "DONE", "unknown refund status: DONE"},
      {"restock_policy", "", "unknown restock policy: "},
  };
  for (const Case& c : cases) {
    // The good value is kept and written back at the end of the round; otherwise the next round
    // would meet two bad columns and its message could name the wrong one.
    std::string saved =
        text(std::string("SELECT ") + c.column + " FROM customer_returns WHERE id=" + std::to_string(bad));
    sql(std::string("UPDATE customer_returns SET ") + c.column + "='" + c.value + "' WHERE id=" + std::to_string(bad));
    // Declared outside the block so that the result outlives the lock, which is released before
    // the sql call that restores the column.
    Result<std::vector<ReturnCase>> cases_read;
    {
      auto locked = database->lock();
      cases_read = return_cases_list(locked.connection, testing::kOwner);
    }
    ASSERT_FALSE(cases_read) << c.column;
    EXPECT_EQ(cases_read.error().event, "return.model.invalid");
    EXPECT_EQ(cases_read.error().detail, c.detail);
    sql(std::string("UPDATE customer_returns SET ") + c.column + "='" + saved + "' WHERE id=" + std::to_string(bad));
  }
  sql("UPDATE customer_return_items SET resolution='REFUNDED' WHERE return_id=" + std::to_string(bad));
  // The lines are checked as well as the case row: one unknown line resolution fails the whole
  // read.
  auto line = get(bad);
  ASSERT_FALSE(line);
  EXPECT_EQ(line.error().detail, "unknown return resolution: REFUNDED");
}

TEST_F(ReturnCaseRead, MissingCaseAndOtherOwner) {
  std::int64_t id = save(manual_model());
  // A case of another owner and an id that does not exist give the same error, so a caller cannot
  // learn from it that the case exists.
  for (auto [owner, lookup] : {std::pair{testing::kOtherOwner, id}, std::pair{testing::kOwner, id + 1}}) {
    auto found = get(lookup, owner);
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error().key, AppErrorKey::Return);
    EXPECT_EQ(found.error().event, "return.not_found");
    EXPECT_EQ(found.error().detail, "return case not found");
  }
}

TEST_F(ReturnCaseRead, DeleteOnlyManualRequestedCases) {
  std::int64_t manual = save(manual_model());
  std::int64_t authorized = save(manual_model());
  sql("UPDATE customer_returns SET status='AUTHORIZED' WHERE id=" + std::to_string(authorized));
  std::int64_t allegro = save(allegro_model());
  auto locked = database->lock();
  // One id per failed condition: a marketplace case, a manual case past REQUESTED, and an id no
  // case has. All three give the same event and text.
  for (std::int64_t id : {allegro, authorized, manual + 100}) {
    Status removed = return_case_delete(locked.connection, testing::kOwner, id);
    ASSERT_FALSE(removed) << id;
    EXPECT_EQ(removed.error().event, "return.delete.invalid");
    EXPECT_EQ(removed.error().detail, "only manual requested returns can be deleted");
  }
  // The case meets the other conditions here, so the owner alone causes the refusal; the next line
  // then deletes it for its real owner.
  EXPECT_FALSE(return_case_delete(locked.connection, testing::kOtherOwner, manual));
  ASSERT_TRUE(return_case_delete(locked.connection, testing::kOwner, manual));
  auto lines = db_query_i64(locked.connection, "SELECT count(*) FROM customer_return_items WHERE return_id=?1", manual);
  // The case's lines go with it. A failed query would show as -1, which neither expected count can
  // be mistaken for.
  EXPECT_EQ(lines.value_or(-1), 0);
  auto audit = db_query_i64(locked.connection, "SELECT count(*) FROM commerce_events WHERE aggregate_id=?1", manual);
  EXPECT_EQ(audit.value_or(-1), 1);  // the save's event stays
}

}  // namespace
}  // namespace kx::returns
