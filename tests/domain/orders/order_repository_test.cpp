// The order repository's one-transaction upsert: stale snapshots, replaced
// detail rows, the merge of imported shipments, the reconciliation of
// complete shipment lists, and the rollback of a failing save.
#include "domain/orders/order_repository.h"

#include <gtest/gtest.h>

#include "domain/orders/orders_fixture.h"

namespace kx::orders {
namespace {

using shipments::ShipmentStatus;
using testing::exec;
using testing::sample_order;
using testing::source_shipment;

class OrderRepository : public testing::RegisterFixture {};

// An owner of blanks only counts as missing. Validation must refuse the order before the first
// write, so neither the order nor its buyer may have left a row.
TEST_F(OrderRepository, InvalidOrderTouchesNothing) {
  CanonicalOrder order = sample_order("A-1");
  order.owner = " ";
  auto saved = try_save(order);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().key, AppErrorKey::InvalidOrderData);
  // Counts cannot be negative, so a sum of zero means that both tables are empty.
  EXPECT_EQ(count("SELECT COUNT(*) FROM orders") + count("SELECT COUNT(*) FROM buyers"), 0);
}

TEST_F(OrderRepository, SecondSaveKeepsTheIdAndReplacesDetailRows) {
  CanonicalOrder order = sample_order("A-1");
  order.invoice = CanonicalInvoice{.company = "Firma", .required = true};
  order.pickup = CanonicalPickupPoint{.id = "KRA01", .name = "Paczkomat"};
  order.payment = CanonicalPayment{.id = "pay-1", .paid_amount = MoneyData{"120.50", "PLN"}};
  order.platform_params = {{"marketplace_id", "allegro-pl"}};
  // The first save fills all five detail tables, so the second one has old rows to clean up in
  // each of them.
  std::int64_t id = save(order);
  std::string first_details =
      rows("SELECT buyer_id, delivery_id, invoice_id, pickup_id, payment_detail_id FROM orders");

  // The same update time writes again: new detail rows, the old ones gone.
  order.buyer.reset();
  // The new line is added and the original one erased, so the stored order must end with offer-2
  // alone. Lines are replaced as a set and not merged by offer id.
  order.items.push_back(CanonicalOrderItem{.external_offer_id = "offer-2",
                                           .product_name = "Talerz",
                                           .price = MoneyData{"9.99", "PLN"},
                                           .bought_at = "2026-02-27T08:00:00Z"});
  order.items.erase(order.items.begin());
  EXPECT_EQ(save(order), id);
  EXPECT_NE(rows("SELECT buyer_id, delivery_id, invoice_id, pickup_id, payment_detail_id FROM orders"), first_details);
  EXPECT_EQ(rows("SELECT buyer_id IS NULL FROM orders"), "1");
  EXPECT_EQ(count("SELECT COUNT(*) FROM buyers"), 0);
  // One row in each table shows that the earlier detail rows were deleted and not merely unlinked
  // from the order; orphans would make a count 2.
  EXPECT_EQ(rows("SELECT (SELECT COUNT(*) FROM delivery), (SELECT COUNT(*) FROM invoices), (SELECT COUNT(*) FROM "
                 "pickup_details), (SELECT COUNT(*) FROM payment_details)"),
            "1|1|1|1");
  EXPECT_EQ(rows("SELECT required, company FROM invoices"), "1|Firma");
  EXPECT_EQ(rows("SELECT payment_amount, payment_currency FROM payment_details"), "120.50|PLN");
  // The quantity was not given above, so the stored 1 is the default of an order line.
  EXPECT_EQ(rows("SELECT external_offer_id, quantity, price FROM order_items"), "offer-2|1|9.99");
  EXPECT_EQ(rows("SELECT platform, key, value FROM order_platform_params"), "allegro|marketplace_id|allegro-pl");
}

// Each case saves an order, then saves it again with another update time and a changed message.
// Whether the message arrived tells if the second snapshot was written.
TEST_F(OrderRepository, StaleSnapshotIsNotWritten) {
  struct Case {
    std::optional<std::string> stored, incoming;
    bool written;
  };
  // Times are compared as instants and not as texts: 12:00 at +02:00 is 10:00Z and therefore older
  // than the stored 11:00Z, although its text sorts later. Only a snapshot known to be older, or
  // one without a time against a stored time, is dropped.
  const Case cases[] = {
      {"2026-02-28T12:00:00Z", "2026-02-28T11:59:59Z", false},       // one second older
      {"2026-02-28T12:00:00Z", std::nullopt, false},                 // none now, one stored
      {"2026-02-28T12:00:00Z", "2026-02-28T12:00:00Z", true},        // equal
      {"2024-05-01T11:00:00Z", "2024-05-01T12:00:00+02:00", false},  // instants: 10:00Z is earlier
      {std::nullopt, "2020-01-01T00:00:00Z", true},                  // nothing stored
      {"garbage", "2020-01-01T00:00:00Z", true},                     // stored text that does not read
  };
  int n = 0;
  for (const auto& entry : cases) {
    SCOPED_TRACE(n);
    std::string external = "S-" + std::to_string(n++);
    CanonicalOrder order = sample_order(external);
    // "garbage" is only a marker in the table. Such an order is first saved with a time in 2030,
    // and its stored text is then spoilt by SQL. The 2020 snapshot can be written only because the
    // unreadable text no longer blocks it.
    order.external_updated_at = entry.stored == "garbage" ? "2030-01-01T00:00:00Z" : entry.stored;
    std::int64_t id = save(order);
    if (entry.stored == "garbage")
      exec(*database, "UPDATE orders SET external_updated_at = 'garbage' WHERE id = " + std::to_string(id));
    order.external_updated_at = entry.incoming;
    order.message_to_seller = "new";
    // A skipped snapshot is not an error: the save still returns the id of the stored order.
    EXPECT_EQ(save(order), id);
    EXPECT_EQ(count("SELECT COUNT(*) FROM orders WHERE id = " + std::to_string(id) + " AND message_to_seller = 'new'"),
              entry.written ? 1 : 0);
  }
}

// The stored fulfilment is the stronger of what the order says and what its active shipments show,
// but a cancelled order is left as it is.
TEST_F(OrderRepository, FulfilmentIsRaisedByImportedShipments) {
  struct Case {
    CanonicalOrderStatus canonical;
    CanonicalFulfillmentStatus fulfillment;
    std::vector<ShipmentStatus> shipments;
    const char* stored;
  };
  // In turn: one delivered shipment is enough for DELIVERED; a merely created one gives SHIPPED,
  // and the cancelled one beside it does not count; a failed one alone changes nothing; an order
  // already delivered is not lowered by a shipment in transit; a cancelled order is not raised
  // even by a delivered one.
  const Case cases[] = {
      {CanonicalOrderStatus::Confirmed,
       CanonicalFulfillmentStatus::Unfulfilled,
       {ShipmentStatus::Created, ShipmentStatus::Delivered},
       "DELIVERED"},
      {CanonicalOrderStatus::Confirmed,
       CanonicalFulfillmentStatus::Unfulfilled,
       {ShipmentStatus::Created, ShipmentStatus::Canceled},
       "SHIPPED"},
      {CanonicalOrderStatus::Confirmed, CanonicalFulfillmentStatus::Processing, {ShipmentStatus::Failed}, "PROCESSING"},
      {CanonicalOrderStatus::Confirmed,
       CanonicalFulfillmentStatus::Delivered,
       {ShipmentStatus::InTransit},
       "DELIVERED"},
      {CanonicalOrderStatus::Canceled,
       CanonicalFulfillmentStatus::Unfulfilled,
       {ShipmentStatus::Delivered},
       "UNFULFILLED"},
  };
  int n = 0;
  for (const auto& entry : cases) {
    CanonicalOrder order = sample_order("F-" + std::to_string(n));
    order.canonical_status = entry.canonical;
    order.canonical_fulfillment_status = entry.fulfillment;
    int s = 0;
    // The case number is part of each shipment id, so no case takes over a shipment that an
    // earlier one saved.
    for (auto status : entry.shipments)
      order.imported_shipments.push_back(source_shipment("F" + std::to_string(n) + "-" + std::to_string(s++), status));
    std::int64_t id = save(order);
    EXPECT_EQ(rows("SELECT canonical_fulfillment_status FROM orders WHERE id = " + std::to_string(id)), entry.stored)
        << n;
    ++n;
  }
}

// The merge of a reported shipment over the stored one: stored status,
// reported status, the status kept.
TEST_F(OrderRepository, ImportedShipmentMergeMatrix) {
  struct Case {
    const char* stored;
    ShipmentStatus reported;
    const char* kept;
  };
  // Progress is kept against a weaker report: DELIVERED, CANCELED, IN_TRANSIT and READY_FOR_PICKUP
  // survive the older news in their rows. FAILED is not final, so a new Created report revives it,
  // and a failure reported later replaces CREATED.
  const Case cases[] = {
      {"DELIVERED", ShipmentStatus::InTransit, "DELIVERED"},
      {"CANCELED", ShipmentStatus::Created, "CANCELED"},
      {"IN_TRANSIT", ShipmentStatus::Created, "IN_TRANSIT"},
      {"READY_FOR_PICKUP", ShipmentStatus::Created, "READY_FOR_PICKUP"},
      {"READY_FOR_PICKUP", ShipmentStatus::Delivered, "DELIVERED"},
      {"FAILED", ShipmentStatus::Created, "CREATED"},
      {"CREATED", ShipmentStatus::Failed, "FAILED"},
      {"IN_TRANSIT", ShipmentStatus::ReadyForPickup, "READY_FOR_PICKUP"},
  };
  CanonicalOrder order = sample_order("M-1");
  // All cases share one order, with one shipment each, so a single second save runs the whole
  // table. The index in the shipment id ties every row back to its case.
  for (size_t index = 0; index < std::size(cases); ++index)
    order.imported_shipments.push_back(
        source_shipment("M" + std::to_string(index), ShipmentStatus::Created, "TRK" + std::to_string(index)));
  std::int64_t id = save(order);
  for (size_t index = 0; index < std::size(cases); ++index) {
    // The stored status is set by SQL, since saving it through the repository would already run
    // the merge under test. The label path is something the reported shipment does not carry, and
    // the merge must not wipe it.
    exec(*database, "UPDATE shipments SET status = '" + std::string(cases[index].stored) +
                        "', label_path = '/l.pdf' WHERE external_shipment_id = 'M" + std::to_string(index) + "'");
    order.imported_shipments[index].status = cases[index].reported;
    order.imported_shipments[index].tracking_number.reset();  // an absent text keeps the stored one
    order.imported_shipments[index].carrier = "DPD";
  }
  // Moves the clock so that the second import is later than the first. The check created_at <
  // source_seen_at below then holds only if the merge renews the time last seen and leaves the
  // creation time alone.
  now += std::chrono::hours(1);
  save(order);
  for (size_t index = 0; index < std::size(cases); ++index) {
    SCOPED_TRACE(index);
    std::string i = std::to_string(index);
    // For the case with index 5 the row must read CREATED|TRK5|DPD|/l.pdf|SOURCE|1: merged status,
    // kept tracking number, new carrier, kept label.
    EXPECT_EQ(rows("SELECT status, tracking_number, carrier, label_path, origin, created_at < source_seen_at FROM "
                   "shipments WHERE external_shipment_id = 'M" +
                   i + "'"),
              std::string(cases[index].kept) + "|TRK" + i + "|DPD|/l.pdf|SOURCE|1");
  }
  // Still one row per case: the second import updated the stored shipments and added none.
  EXPECT_EQ(count("SELECT COUNT(*) FROM shipments WHERE order_db_id = " + std::to_string(id)),
            static_cast<std::int64_t>(std::size(cases)));
}

// A source shipment is dated by the platform's time for it (in UTC, never
// later than now), else by the import; a later import with the platform's
// earlier time mends a stored one, and a shipment made here keeps its time.
TEST_F(OrderRepository, ImportedShipmentsCarryThePlatformsTime) {
  CanonicalOrder order = sample_order("T-1");
  auto with_time = [](const std::string& id, std::optional<std::string> at) {
    ImportedShipment shipment = source_shipment(id, ShipmentStatus::InTransit);
    shipment.created_at = std::move(at);
    return shipment;
  };
  // P1 has a time with an offset, P2 none, P3 one after the current time, P4 one that does not
  // read, and P5 none either, to be turned into a local shipment below.
  order.imported_shipments = {with_time("P1", "2026-02-25T10:00:00+01:00"), with_time("P2", std::nullopt),
                              with_time("P3", "2026-03-05T10:00:00Z"), with_time("P4", "not a time"),
                              with_time("P5", std::nullopt)};
  save(order);
  // Makes P5 look like a shipment created here. It then gets the same late time as P2, so the
  // origin alone explains why the two end differently.
  exec(*database, "UPDATE shipments SET origin = 'LOCAL' WHERE external_shipment_id = 'P5'");
  now += std::chrono::hours(1);
  order.imported_shipments[1].created_at = "2026-02-26T08:00:00Z";
  order.imported_shipments[4].created_at = "2026-02-26T08:00:00Z";
  save(order);
  // P1 is 10:00 at +01:00, stored as 09:00 UTC. P2 takes the earlier time that arrived with the
  // second import. P3 is cut back to the first import's 10:00, and P4 falls back to it; the second
  // import an hour later does not move either of them. P5 ignores the new time because it is
  // local.
  EXPECT_EQ(rows("SELECT group_concat(external_shipment_id || ' ' || created_at, '; ') FROM "
                 "(SELECT * FROM shipments ORDER BY external_shipment_id)"),
            "P1 2026-02-25T09:00:00+00:00; P2 2026-02-26T08:00:00+00:00; P3 2026-03-01T10:00:00+00:00; "
            "P4 2026-03-01T10:00:00+00:00; P5 2026-03-01T10:00:00+00:00");
}

TEST_F(OrderRepository, ReportedShipmentMovesToTheOrderBeingSaved) {
  CanonicalOrder first = sample_order("A-1");
  first.imported_shipments = {source_shipment("S1", ShipmentStatus::InTransit)};
  std::int64_t first_id = save(first);
  CanonicalOrder second = sample_order("A-2");
  // The second order reports the very same shipment. It must not be stored twice: the one existing
  // row changes its order.
  second.imported_shipments = first.imported_shipments;
  std::int64_t second_id = save(second);
  // The query has no WHERE clause, so a single id in the result also proves that there is only one
  // row.
  EXPECT_EQ(rows("SELECT order_db_id FROM shipments"), std::to_string(second_id));
  EXPECT_NE(first_id, second_id);
}

TEST_F(OrderRepository, CompleteListCancelsMissingSourceShipmentsAndTheOrderFollows) {
  CanonicalOrder order = sample_order("R-1");
  // Names the providers whose list in this snapshot is complete. Only for these does a shipment
  // missing from the list mean that it is gone.
  order.shipment_snapshot_providers = {"allegro_order_tracking"};
  order.imported_shipments = {source_shipment("S1", ShipmentStatus::InTransit)};
  std::int64_t id = save(order);
  std::string order_id = std::to_string(id);
  // Recorded as sent by a carrier flow earlier; a LOCAL record and a shipment
  // of another provider are never reconciled.
  exec(*database, "UPDATE orders SET local_status = 'SHIPPED' WHERE id = " + order_id);
  // Adds three shipments the snapshot does not mention, each to be spared for its own reason: L1
  // is local, O1 belongs to a provider not declared complete, and F1 has already failed.
  exec(*database,
       "INSERT INTO shipments (owner, order_db_id, marketplace, provider, external_shipment_id, status, origin) "
       "VALUES ('owner-a', " +
           order_id +
           ", 'allegro', 'allegro_order_tracking', 'L1', 'CREATED', 'LOCAL'), "
           "('owner-a', " +
           order_id +
           ", 'allegro', 'other_source', 'O1', 'CREATED', 'SOURCE'), "
           "('owner-a', " +
           order_id + ", 'allegro', 'allegro_order_tracking', 'F1', 'FAILED', 'SOURCE')");

  // Together with the provider named above, the empty list now says that the platform has no
  // shipments left, which is different from saying nothing about them.
  order.imported_shipments.clear();
  now += std::chrono::minutes(5);
  save(order);
  // Only S1 is cancelled, with the external status MISSING_FROM_SOURCE and a cancellation time. F1
  // keeps FAILED and gets no such time.
  EXPECT_EQ(rows("SELECT external_shipment_id, status, COALESCE(external_status, ''), canceled_at IS NOT NULL FROM "
                 "shipments ORDER BY external_shipment_id"),
            "F1|FAILED||0;L1|CREATED||0;O1|CREATED||0;S1|CANCELED|MISSING_FROM_SOURCE|1");
  // Active shipments remain: still sent.
  EXPECT_EQ(rows("SELECT local_status FROM orders"), "SHIPPED");

  // Without any active shipment left the order no longer shows as sent.
  exec(*database, "UPDATE shipments SET status = 'CANCELED' WHERE external_shipment_id IN ('L1', 'O1')");
  // With L1 and O1 cancelled by SQL, S2 becomes the only active shipment. Saving it and then an
  // empty list makes the reconciliation cancel the last one, which is what clears the local
  // status.
  order.imported_shipments = {source_shipment("S2", ShipmentStatus::Created)};
  save(order);
  order.imported_shipments.clear();
  save(order);
  EXPECT_EQ(rows("SELECT status FROM shipments WHERE external_shipment_id = 'S2'"), "CANCELED");
  EXPECT_EQ(rows("SELECT local_status IS NULL FROM orders"), "1");
  // Once the local status is gone, the read side puts the order back among those to ship.
  EXPECT_EQ(load_one(id).derived_status, DerivedOrderStatus::ToShip);

  // An empty provider list cancels nothing.
  order.shipment_snapshot_providers.clear();
  order.imported_shipments = {source_shipment("S3", ShipmentStatus::Created)};
  save(order);
  order.imported_shipments.clear();
  save(order);
  EXPECT_EQ(rows("SELECT status FROM shipments WHERE external_shipment_id = 'S3'"), "CREATED");
}

TEST_F(OrderRepository, FailingThirdLineLeavesTheStoredOrderAsItWas) {
  CanonicalOrder order = sample_order("T-1");
  order.imported_shipments = {source_shipment("S1", ShipmentStatus::InTransit, "TRK1")};
  std::int64_t id = save(order);
  // Gathers everything the failing save would touch into one text: the order's own columns, the
  // ids of its detail rows, the lines, the shipments, the number of buyers and the list of orders
  // marked dirty. The query after the failure must select the same things for the comparison to
  // mean anything.
  std::string before = rows(
      "SELECT o.message_to_seller, o.buyer_id, o.delivery_id, (SELECT group_concat(external_offer_id) FROM "
      "order_items), (SELECT group_concat(status || tracking_number) FROM shipments), (SELECT COUNT(*) FROM buyers), "
      "(SELECT group_concat(order_id) FROM order_list_dirty) FROM orders o");
  // Makes SQLite itself refuse one particular line, so the failure comes in the middle of the
  // writes and not from validation.
  exec(*database,
       "CREATE TRIGGER refuse_third BEFORE INSERT ON order_items WHEN NEW.external_offer_id = 'third' "
       "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
  order.message_to_seller = "changed";
  order.imported_shipments = {source_shipment("S1", ShipmentStatus::Delivered, "TRK2")};
  // Two good lines go before the refused one, so the transaction has work of its own to undo. The
  // changed message and shipment above must vanish with it.
  for (const char* offer : {"first", "second", "third"})
    order.items.push_back(CanonicalOrderItem{.external_offer_id = offer,
                                             .product_name = "X",
                                             .price = MoneyData{"1", "PLN"},
                                             .bought_at = "2020-01-01T00:00:00Z"});
  auto saved = try_save(order);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().key, AppErrorKey::Database);
  // The event names the step that failed, and the detail carries SQLite's own message, here the
  // text raised by the trigger.
  EXPECT_EQ(saved.error().event, "order.repository.insert_item");
  EXPECT_NE(saved.error().detail.find("refused"), std::string::npos);
  EXPECT_EQ(rows("SELECT o.message_to_seller, o.buyer_id, o.delivery_id, (SELECT group_concat(external_offer_id) "
                 "FROM order_items), (SELECT group_concat(status || tracking_number) FROM shipments), (SELECT "
                 "COUNT(*) FROM buyers), (SELECT group_concat(order_id) FROM order_list_dirty) FROM orders o"),
            before);
  // The read side agrees: the original line is there, and neither of the two good new ones.
  EXPECT_EQ(load_one(id).items.size(), 1u);
}

// A run of saves under one commit: each order stays all or nothing, the
// first failure ends the run, the orders before it are kept.
TEST_F(OrderRepository, BatchKeepsTheOrdersBeforeTheFirstFailure) {
  // The trigger stays for the whole test but only reacts to the offer id 'refused', so the other
  // cases are not affected by it.
  exec(*database,
       "CREATE TRIGGER refuse_b3 BEFORE INSERT ON order_items WHEN NEW.external_offer_id = 'refused' "
       "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
  // The number saved always equals the index of the failing order, or the length of the run when
  // nothing fails. Callers can use it to find the order that was refused.
  struct Case {
    const char* name;
    int failing;   // the 0-based order that fails, -1 for none
    bool invalid;  // fails validation instead of a line insert
    std::size_t saved;
  } cases[] = {
      {"no failure", -1, false, 4},
      {"a line insert fails in the third", 2, false, 2},
      {"the first is invalid", 0, true, 0},
      {"the last is invalid", 3, true, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case reuses the ids B-0 to B-3, so the rows of the previous case must go first or they
    // would be counted as saved.
    exec(*database, "DELETE FROM order_items; DELETE FROM orders; DELETE FROM buyers;");
    std::vector<CanonicalOrder> run;
    for (int i = 0; i < 4; ++i) {
      CanonicalOrder order = sample_order("B-" + std::to_string(i));
      if (i == c.failing && c.invalid) order.owner = " ";
      // The refused line follows the valid one from the sample, so the failing order has already
      // written rows that must be undone without touching the orders before it.
      if (i == c.failing && !c.invalid)
        order.items.push_back(CanonicalOrderItem{.external_offer_id = "refused",
                                                 .product_name = "X",
                                                 .price = MoneyData{"1", "PLN"},
                                                 .bought_at = "2020-01-01T00:00:00Z"});
      run.push_back(std::move(order));
    }
    OrderBatchOutcome outcome;
    {
      // The lock is held for this block only and is released before the queries below read the
      // result.
      auto locked = database->lock();
      outcome = order_repository_upsert_batch(locked.connection, std::move(run), now);
      // SQLite returns a nonzero value here when no transaction is open. It must hold after a
      // failure too, or the orders already saved would hang on a commit that never comes.
      EXPECT_EQ(sqlite3_get_autocommit(locked.connection), 1);  // nothing left open
    }
    EXPECT_EQ(outcome.saved, c.saved);
    EXPECT_EQ(outcome.failure.has_value(), c.failing >= 0);
    if (outcome.failure)
      EXPECT_EQ(outcome.failure->key, c.invalid ? AppErrorKey::InvalidOrderData : AppErrorKey::Database);
    // Exactly the orders before the failing one, each whole.
    std::string expected;
    // Builds the text the query should return, with one line per order: two saved orders give
    // B-0|1;B-1|1, and none gives an empty text.
    for (std::size_t i = 0; i < c.saved; ++i) expected += (i ? ";B-" : "B-") + std::to_string(i) + "|1";
    EXPECT_EQ(rows("SELECT o.external_order_id, (SELECT COUNT(*) FROM order_items i WHERE i.order_db_id = o.id) "
                   "FROM orders o ORDER BY o.external_order_id"),
              expected);
    // The failing order's buyer may not stay behind, so there are exactly as many buyers as saved
    // orders.
    EXPECT_EQ(count("SELECT COUNT(*) FROM buyers"), static_cast<std::int64_t>(c.saved));
  }
}

// Over orders the caller keeps: the refused one is skipped by the caller
// and the tail, untouched by the first call, is saved whole by the second.
TEST_F(OrderRepository, BatchOverKeptOrdersLeavesTheTailForTheNextCall) {
  std::vector<CanonicalOrder> page;
  for (int i = 0; i < 4; ++i) page.push_back(sample_order("T-" + std::to_string(i)));
  page[1].owner = " ";  // refused by validation
  // The span only refers to the orders in page, which therefore has to outlive both calls. The
  // batch test above hands its orders over instead.
  std::span<CanonicalOrder> all(page);
  OrderBatchOutcome first;
  {
    auto locked = database->lock();
    first = order_repository_upsert_batch(locked.connection, all, now);
  }
  ASSERT_TRUE(first.failure.has_value());
  EXPECT_EQ(first.failure->key, AppErrorKey::InvalidOrderData);
  EXPECT_EQ(first.saved, 1u);
  // The orders after the refused one must not have been moved from or emptied, since the caller
  // passes them again. An id and a line that are still there show this.
  EXPECT_EQ(page[2].external_order_id, "T-2");
  EXPECT_EQ(page[3].items.size(), 1u);
  OrderBatchOutcome second;
  {
    auto locked = database->lock();
    // Starts at index 2, which is the one order saved plus the refused one. Starting at index 1
    // would meet the same invalid order again and save nothing.
    second = order_repository_upsert_batch(locked.connection, all.subspan(2), now);
  }
  EXPECT_FALSE(second.failure.has_value());
  EXPECT_EQ(second.saved, 2u);
  // T-1 is the only one missing, and the three others each have their line, so both calls together
  // saved everything that was valid.
  EXPECT_EQ(rows("SELECT o.external_order_id, (SELECT COUNT(*) FROM order_items i WHERE i.order_db_id = o.id) "
                 "FROM orders o ORDER BY o.external_order_id"),
            "T-0|1;T-2|1;T-3|1");
}

}  // namespace
}  // namespace kx::orders
