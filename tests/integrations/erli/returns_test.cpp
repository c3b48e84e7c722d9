// The Erli branch of the return synchronisation: returned Erli orders, after
// the order refresh against the stand-in, become return cases once each.

#include "integrations/erli/returns.h"

#include <gtest/gtest.h>

#include "erli_fixture.h"
#include "integrations/erli/return_items.h"
#include "support/money.h"

namespace kx::erli {
namespace {

using returns::ErliReturnOrderRow;

class ErliReturnsTest : public kx::testing::ErliFixture {
 protected:
  // Without an account name the run covers the accounts present, which is why adding a second one
  // later changes the outcome of the same call.
  Result<returns::ReturnSyncSummary> sync(std::optional<std::string> account = std::nullopt) {
    return sync_erli_returns(*database, services, client, account);
  }
  // Status and change time move together, as in a real edit of the order. A failed ASSERT in here
  // leaves only this helper, and the calling test carries on.
  void mark_returned(const std::string& id, int minutes_later = 1) {
    ASSERT_TRUE(fake.update_order(id, [&](nlohmann::json& order) {
      order["status"] = "returned";
      order["updated"] = at(std::chrono::minutes(minutes_later));
    }));
  }
  std::string text(const std::string& sql) { return kx::testing::query_text(*database, sql); }
  // Later runs leave the stored orders as the test changes them.
  void stop_collecting() { exec(*database, "UPDATE integrations SET collect_orders = 0 WHERE platform = 'erli'"); }
};

TEST_F(ErliReturnsTest, ReturnedOrdersBecomeCasesOnce) {
  add_account("sklep");
  seed(6);
  mark_returned("e-1");  // index 0: the buyer left a message
  mark_returned("e-4", 2);

  auto summary = sync();
  ASSERT_TRUE(summary) << summary.error().debug();
  EXPECT_EQ(summary->accounts_synced, 1u);
  // All six seeded orders count as fetched, though only the two marked as returned become cases.
  EXPECT_EQ(summary->fetched, 6u);
  EXPECT_EQ(summary->saved, 2u);
  EXPECT_EQ(summary->pending_refunds, 2u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM customer_returns WHERE source_platform = 'erli' AND status = 'RECEIVED' "
                  "AND reason_code = 'ORDER_RETURNED' AND account_name = 'sklep'"),
            2);
  EXPECT_EQ(text("SELECT notes FROM customer_returns WHERE external_return_id = 'order:e-1'"),
            "ERLI: zamówienie oznaczone jako RETURNED. Zweryfikuj powód i refundację w panelu ERLI. "
            "Wiadomość kupującego: Proszę o szybką wysyłkę");
  EXPECT_EQ(text("SELECT customer_name FROM customer_returns WHERE external_return_id = 'order:e-1'"),
            "Jan Kowalski 0");

  // The case takes the order's lines and their value.
  const std::int64_t order_id = count("SELECT id FROM orders WHERE external_order_id = 'e-4'");
  // The expected lines and total come from the loader, not from literals, so the test holds
  // whatever prices the fixture seeds.
  auto lines = erli_return_order_items_load(*database, order_id);
  ASSERT_TRUE(lines);
  double total = 0;
  for (const auto& item : *lines) total += static_cast<double>(item.quantity) * item.price;
  EXPECT_EQ(count("SELECT COUNT(*) FROM customer_return_items i JOIN customer_returns r ON r.id = i.return_id "
                  "WHERE r.external_return_id = 'order:e-4'"),
            static_cast<std::int64_t>(lines->size()));
  // Both sides are rendered with two decimals, which keeps floating-point noise in the sum out of
  // the comparison.
  EXPECT_EQ(text("SELECT printf('%.2f', refund_amount) FROM customer_returns WHERE external_return_id = 'order:e-4'"),
            format_fixed(total, 2));

  // A second run finds both cases again, unchanged: neither is saved anew.
  summary = sync();
  ASSERT_TRUE(summary);
  // The saved figure counts cases the run handled, including unchanged ones. Only the row count
  // and the revision below show that nothing was duplicated or rewritten.
  EXPECT_EQ(summary->saved, 2u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM customer_returns"), 2);
  EXPECT_EQ(count("SELECT MAX(revision) FROM customer_returns"), 1);
}

TEST_F(ErliReturnsTest, OrderWithoutLinesIsSkippedAndAFailedRefreshImportsNothing) {
  add_account("sklep");
  seed(3);
  mark_returned("e-1");
  mark_returned("e-2");
  // The first run has to happen while collecting is still on, because it brings the orders into
  // the database that the later steps edit.
  ASSERT_TRUE(sync());
  stop_collecting();
  // Clearing the cases makes the next count show only what the second run creates.
  exec(*database, "DELETE FROM customer_returns");
  exec(*database,
       "DELETE FROM order_items WHERE order_db_id = (SELECT id FROM orders WHERE external_order_id = 'e-2')");
  auto summary = sync();
  ASSERT_TRUE(summary);
  // Only e-1 is saved. The order e-2 is still stored as returned but has no lines left, and
  // skipping it does not fail the run.
  EXPECT_EQ(summary->saved, 1u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM customer_returns"), 1);

  exec(*database, "DELETE FROM customer_returns");
  // This account is added after stop_collecting, so that update did not touch its row.
  add_account("no-key");
  auto failed = sync();
  ASSERT_FALSE(failed);
  // The order e-1 could be imported, as the run before showed, so zero cases means the failure
  // stopped the import for the other account too.
  EXPECT_EQ(count("SELECT COUNT(*) FROM customer_returns"), 0);
}

TEST_F(ErliReturnsTest, BadOrderIsSetAside) {
  add_account("sklep");
  seed(2);
  mark_returned("e-1");
  mark_returned("e-2");
  ASSERT_TRUE(sync());
  stop_collecting();
  exec(*database, "DELETE FROM customer_returns");
  exec(*database, "UPDATE orders SET currency = 'zl' WHERE external_order_id = 'e-1'");
  auto summary = sync();
  ASSERT_TRUE(summary) << summary.error().debug();
  EXPECT_EQ(summary->saved, 1u);
  // One bad order leaves the run successful and e-2 saved. The size is asserted first because the
  // next check indexes the list.
  ASSERT_EQ(summary->set_aside.size(), 1u);
  EXPECT_EQ(summary->set_aside[0],
            (returns::SetAsideReturn{"sklep", "order:e-1", "currency must be an uppercase ISO 4217 code"}));
}

TEST(ErliOrderToReturnModel, DatesAmountsAndNote) {
  ErliReturnOrderRow row;
  row.order_id = 5;
  row.account_name = "sklep";
  row.external_order_id = "e-9";
  row.buyer_name = "Jan";
  row.total_to_pay = 129.99;
  row.message_to_seller = "  ";
  // At 23:00 UTC it is already 11 March in Poland (UTC+1), so a date taken from local time there
  // would show up as a wrong day.
  const WallTime now = std::chrono::sys_days(std::chrono::year{2026} / 3 / 10) + std::chrono::hours(23);
  // The line sums to 2 * 0 = 0, which triggers the fallback to total_to_pay. The empty id must not
  // cost the case its item.
  const orders::ReturnOrderItemRef unpriced[] = {{"", "Kubek", 2, 0}};

  auto model = erli_order_to_return_model(row, unpriced, "owner-a", now);
  EXPECT_EQ(model.external_return_id, "order:e-9");
  EXPECT_EQ(model.requested_at, "2026-03-10");    // no change time: today (UTC)
  EXPECT_DOUBLE_EQ(model.refund_amount, 129.99);  // the lines sum to 0: the order's total
  EXPECT_EQ(model.currency, "PLN");
  EXPECT_EQ(model.notes, "ERLI: zamówienie oznaczone jako RETURNED. Zweryfikuj powód i refundację w panelu ERLI.");
  ASSERT_EQ(model.items.size(), 1u);
  EXPECT_EQ(model.items[0].order_item_id, "");
  EXPECT_EQ(model.items[0].quantity, 2);

  row.external_updated_at = "2026-02-01T08:00:00Z";
  row.message_to_seller = "  Proszę o zwrot";
  // The sum is 2 * 10.005 + 5 = 25.01, and it takes precedence over the 129.99 still set on the
  // row. Rounding the unit price first would give 25.00 or 25.02 instead.
  const orders::ReturnOrderItemRef priced[] = {{"p-1", "Kubek", 2, 10.005}, {"p-2", "Misa", 1, 5}};
  model = erli_order_to_return_model(row, priced, "owner-a", now);
  EXPECT_EQ(model.requested_at, "2026-02-01");
  EXPECT_DOUBLE_EQ(model.refund_amount, 25.01);
  // The message is added untrimmed, hence three spaces after the colon: one from the separator and
  // two from the buyer. The earlier message of spaces alone added nothing to the note.
  EXPECT_EQ(model.notes,
            "ERLI: zamówienie oznaczone jako RETURNED. Zweryfikuj powód i refundację w panelu ERLI. "
            "Wiadomość kupującego:   Proszę o zwrot");
}

}  // namespace
}  // namespace kx::erli
