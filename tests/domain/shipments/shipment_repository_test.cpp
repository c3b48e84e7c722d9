// Shipment records: their limits, the merge of a record over a stored
// shipment, tracking updates, the order's local_status and the label folder.
#include "domain/shipments/shipment_repository.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>

#include "db/settings.h"
#include "db/temp_database.h"

namespace kx::shipments {
namespace {

using kx::testing::exec;
using kx::testing::query_i64;

// These tests follow a shipment record from validation through storage to tracking. Recording
// merges a new record over the stored row, while tracking changes the status and the carrier's
// word of a row that already exists; both also keep the order's local_status in step. The two
// paths treat a step back to CREATED differently, and the tests pin that down. Rows are often
// altered by SQL between calls, to reach states that the functions would not produce on their own.
constexpr const char* kOwner = "owner-a";

// A valid record on its own; tests override the order, the status and, where several shipments are
// needed, the id.
ShipmentRecord record(std::int64_t order_id, ShipmentStatus status, std::string id = "WZA-1") {
  return ShipmentRecord{.marketplace = "allegro",
                        .provider = "allegro_wza",
                        .external_shipment_id = std::move(id),
                        .tracking_number = "TRK1",
                        .order_db_id = order_id,
                        .status = status};
}

// Pairs such as 64 and 65 bytes pin a limit from both sides. An optional field may be absent, but
// when present it must not be blank.
TEST(ShipmentRecordValidate, Limits) {
  struct Case {
    const char* name;
    std::function<void(ShipmentRecord&)> change;
    // The owner is not part of the record, so it is passed to the validation separately.
    const char* owner;
    const char* event;  // nullptr: valid
    const char* detail;
  };
  const Case cases[] = {
      {"valid", [](ShipmentRecord&) {}, kOwner, nullptr, nullptr},
      {"order 0 with a valid owner", [](ShipmentRecord& r) { r.order_db_id = 0; }, kOwner,
       "shipment.model.invalid_identity", "invalid owner or order id"},
      {"blank owner", [](ShipmentRecord&) {}, " \u00a0", "shipment.model.invalid_identity",
       "invalid owner or order id"},
      {"external id of 257 bytes", [](ShipmentRecord& r) { r.external_shipment_id = std::string(257, 'x'); }, kOwner,
       "shipment.model.invalid_external_id", "external shipment id is empty or too long"},
      {"carrier of 64 bytes", [](ShipmentRecord& r) { r.carrier = std::string(64, 'c'); }, kOwner, nullptr, nullptr},
      {"carrier of 65 bytes", [](ShipmentRecord& r) { r.carrier = std::string(65, 'c'); }, kOwner,
       "shipment.model.invalid_field", "invalid shipment field: carrier"},
      {"label path of 4096 bytes", [](ShipmentRecord& r) { r.label_path = std::string(4096, 'p'); }, kOwner, nullptr,
       nullptr},
      {"present but empty tracking", [](ShipmentRecord& r) { r.tracking_number = ""; }, kOwner,
       "shipment.model.invalid_field", "invalid shipment field: tracking_number"},
      {"blank external status", [](ShipmentRecord& r) { r.external_status = "\t"; }, kOwner,
       "shipment.model.invalid_field", "invalid shipment field: external_status"},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.name);
    ShipmentRecord value = record(7, ShipmentStatus::Created);
    entry.change(value);
    auto status = shipment_record_validate(value, entry.owner);
    if (!entry.event) {
      EXPECT_TRUE(status);
      continue;
    }
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().key, AppErrorKey::Shipment);
    EXPECT_EQ(status.error().event, entry.event);
    EXPECT_EQ(status.error().detail, entry.detail);
  }
}

TEST(ShipmentFromAdapter, TakesTheScopeFromTheContext) {
  // The draft knows just the carrier's side. Marketplace, owner and order come from the context,
  // the provider from the first argument.
  auto made = shipment_from_adapter("inpost_shipx", ShipmentDraft{.external_shipment_id = "X1", .carrier = "InPost"},
                                    ShipmentMappingContext{.marketplace = "erli", .owner = kOwner, .order_db_id = 9});
  ASSERT_TRUE(made);
  EXPECT_EQ(made->provider, "inpost_shipx");
  EXPECT_EQ(made->marketplace, "erli");
  EXPECT_EQ(made->order_db_id, 9);
  EXPECT_EQ(made->carrier, "InPost");
  // An empty owner is refused already here, before anything reaches the database.
  EXPECT_FALSE(shipment_from_adapter("p", ShipmentDraft{.external_shipment_id = "X1"},
                                     ShipmentMappingContext{.marketplace = "erli", .owner = "", .order_db_id = 9}));
}

// Order 7 belongs to owner-a and order 8 to owner-b, both on allegro, so order 8 serves to test
// the owner check.
class ShipmentRepository : public ::testing::Test {
 protected:
  void SetUp() override {
    database = kx::testing::open_migrated(folder.path() / "dorvantel.db");
    ASSERT_NE(database, nullptr);
    exec(*database,
         "INSERT INTO orders (id, account_name, external_order_id, marketplace, owner) VALUES "
         "(7, 'sklep', 'A-7', 'allegro', 'owner-a'), (8, 'sklep', 'A-8', 'allegro', 'owner-b')");
  }
  // Locks for one call and passes the fixed time, so expected timestamps can be written out in
  // full.
  Status put(ShipmentRecord value, std::string owner = kOwner) {
    auto locked = database->lock();
    return shipment_repository_record(locked.connection, owner, std::move(value), now);
  }
  // Whether the update changed a row; a failure fails the test.
  bool track(std::string_view id, std::string_view word, ShipmentStatus status) {
    auto locked = database->lock();
    auto changed = shipment_tracking_apply(locked.connection, kOwner, "allegro_wza", id, word, status);
    // An ASSERT cannot be used in a function that returns a value, so the failure is noted here
    // and the call then returns false.
    EXPECT_TRUE(changed) << changed.error().debug();
    return changed.value_or(false);
  }
  // Joins the columns of the first row with "|" and writes NULL for a null, as in "CREATED|SENT".
  // No row gives an empty string.
  std::string row(const std::string& sql) {
    auto locked = database->lock();
    auto statement = Statement::prepare(locked.connection, sql).value();
    std::string out;
    if (statement.step().value_or(false)) {
      for (int column = 0; column < sqlite3_column_count(statement.raw()); ++column) {
        // SQLite returns a null pointer for an SQL NULL, and a std::string must not be built from
        // one.
        const unsigned char* text = sqlite3_column_text(statement.raw(), column);
        out += (column ? "|" : "") + std::string(text ? reinterpret_cast<const char*>(text) : "NULL");
      }
    }
    return out;
  }

  kx::testing::TempFolder folder;
  std::shared_ptr<Database> database;
  // This is 2026-03-01T10:00:00 UTC, the canceled_at expected in the merge test.
  WallTime now = WallTime{} + std::chrono::seconds{1'772'359'200};
};

// A stored CANCELED or DELIVERED outlasts what is recorded later, and a late CREATED does not pull
// a moving shipment back. FAILED is not an end: it gives way to IN_TRANSIT.
TEST_F(ShipmentRepository, RecordMergesOverTheStoredStatus) {
  struct Case {
    const char* stored;
    ShipmentStatus recorded;
    const char* written;
    // Whether canceled_at must hold the time of the second record; if not, it must be NULL. It
    // goes with the status written, not with the one recorded.
    bool canceled_at;
  };
  const Case cases[] = {
      {"IN_TRANSIT", ShipmentStatus::Created, "IN_TRANSIT", false},
      {"READY_FOR_PICKUP", ShipmentStatus::Created, "READY_FOR_PICKUP", false},
      {"CANCELED", ShipmentStatus::Canceled, "CANCELED", true},  // a fresh canceled_at
      {"CANCELED", ShipmentStatus::InTransit, "CANCELED", true},
      {"DELIVERED", ShipmentStatus::Failed, "DELIVERED", false},
      {"FAILED", ShipmentStatus::InTransit, "IN_TRANSIT", false},
      {"CREATED", ShipmentStatus::Canceled, "CANCELED", true},
  };
  int n = 0;
  for (const auto& entry : cases) {
    SCOPED_TRACE(n);
    // A row of its own for each case, so an earlier merge cannot affect a later one.
    std::string id = "S" + std::to_string(n++);
    ASSERT_TRUE(put(record(7, ShipmentStatus::Created, id)));
    // The words 'old', 'first' and 'kept' are markers that show which columns the second record
    // overwrites.
    exec(*database,
         "UPDATE shipments SET status = '" + std::string(entry.stored) +
             "', canceled_at = 'old', created_at = 'first', service = 'kept' WHERE external_shipment_id = '" + id +
             "'");
    ShipmentRecord again = record(7, entry.recorded, id);
    // The second record carries no tracking number and no service, so TRK1 and 'kept' must come
    // from the stored row.
    again.tracking_number.reset();
    ASSERT_TRUE(put(again));
    // Comparing NULL with a text gives NULL in SQL. A canceled_at equal to the fixed time
    // therefore reads "1|0", a cleared one "NULL|1", and a leftover 'old' would read "0|0".
    EXPECT_EQ(row("SELECT status, canceled_at = '2026-03-01T10:00:00+00:00', canceled_at IS NULL, tracking_number, "
                  "service, created_at FROM shipments WHERE external_shipment_id = '" +
                  id + "'"),
              std::string(entry.written) + (entry.canceled_at ? "|1|0" : "|NULL|1") + "|TRK1|kept|first");
  }
}

TEST_F(ShipmentRepository, ScopeAndStoredStatusFailures) {
  // Order 8 exists but belongs to owner-b, while put() records as owner-a.
  auto other_owner = put(record(8, ShipmentStatus::Created));
  ASSERT_FALSE(other_owner);
  EXPECT_EQ(other_owner.error().key, AppErrorKey::Shipment);
  EXPECT_EQ(other_owner.error().event, "shipment.repository.order_scope");

  ShipmentRecord erli = record(7, ShipmentStatus::Created);
  erli.marketplace = "erli";
  auto mismatch = put(erli);
  ASSERT_FALSE(mismatch);
  EXPECT_EQ(mismatch.error().event, "shipment.repository.platform_mismatch");
  EXPECT_EQ(mismatch.error().detail, "order platform=allegro, shipment platform=erli");

  ASSERT_TRUE(put(record(7, ShipmentStatus::Created)));
  // Status texts are upper case, so this lower-case word cannot be read back.
  exec(*database, "UPDATE shipments SET status = 'delivered'");
  auto unknown = put(record(7, ShipmentStatus::InTransit));
  ASSERT_FALSE(unknown);
  // The fault lies in the stored row, not in the new record, so the key is Database where the
  // scope errors use Shipment.
  EXPECT_EQ(unknown.error().key, AppErrorKey::Database);
  EXPECT_EQ(unknown.error().event, "shipment.repository.invalid_previous_status");
  EXPECT_EQ(unknown.error().detail, "unknown shipment status: delivered");
  // One row remains: the refused records for the other owner and the other marketplace added
  // nothing.
  EXPECT_EQ(query_i64(*database, "SELECT COUNT(*) FROM shipments"), 1);
}

TEST_F(ShipmentRepository, LocalStatusFollowsTheActiveShipments) {
  ASSERT_TRUE(put(record(7, ShipmentStatus::Created)));
  EXPECT_EQ(row("SELECT local_status FROM orders WHERE id = 7"), "SHIPPED");
  EXPECT_TRUE(track("WZA-1", "CANCELLED", ShipmentStatus::Canceled));
  // The order's one shipment is cancelled and no active one is left, so SHIPPED is taken back.
  EXPECT_EQ(row("SELECT local_status FROM orders WHERE id = 7"), "NULL");

  exec(*database, "UPDATE orders SET local_status = 'ARCHIVED' WHERE id = 7");
  // A new active shipment must not replace a local_status that says something else, here ARCHIVED.
  ASSERT_TRUE(put(record(7, ShipmentStatus::Created, "WZA-2")));
  EXPECT_EQ(row("SELECT local_status FROM orders WHERE id = 7"), "ARCHIVED");
}

TEST_F(ShipmentRepository, TrackingUpdates) {
  // An unknown shipment is no error: the call succeeds and reports that nothing changed.
  EXPECT_FALSE(track("NONE", "x", ShipmentStatus::InTransit));  // nothing stored, nothing made
  EXPECT_EQ(query_i64(*database, "SELECT COUNT(*) FROM shipments"), 0);
  ASSERT_TRUE(put(record(7, ShipmentStatus::InTransit)));
  // Recording CREATED over IN_TRANSIT would keep IN_TRANSIT; a tracking update takes the status it
  // is given.
  EXPECT_TRUE(track("WZA-1", "SENT", ShipmentStatus::Created));   // back to CREATED is applied
  EXPECT_FALSE(track("WZA-1", "SENT", ShipmentStatus::Created));  // the same again: no change
  EXPECT_EQ(row("SELECT status, external_status FROM shipments"), "CREATED|SENT");
  EXPECT_TRUE(track("WZA-1", "DELIVERED", ShipmentStatus::Delivered));
  // A final status takes the new word but keeps its status, and counts as a change each time.
  EXPECT_TRUE(track("WZA-1", "RETURNED", ShipmentStatus::Failed));
  // Nothing differs from the update before, yet it still reports a change, unlike the repeated
  // SENT above.
  EXPECT_TRUE(track("WZA-1", "RETURNED", ShipmentStatus::Failed));
  EXPECT_EQ(row("SELECT status, external_status FROM shipments"), "DELIVERED|RETURNED");
}

TEST(ShipmentLabels, FolderIsMadeOnceForTheUserAlone) {
  kx::testing::TempFolder folder;
  // Nothing here makes "data" beforehand, so the missing parent has to be created along with
  // "labels".
  auto made = shipment_labels_dir(folder.path() / "data");
  ASSERT_TRUE(made);
  EXPECT_EQ(*made, folder.path() / "data" / "labels");
  struct stat info {};
  ASSERT_EQ(::stat(made->c_str(), &info), 0);
  // The mask drops the file-type bits and leaves the permissions: full access for the owner, none
  // for group or others.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_TRUE(shipment_labels_dir(folder.path() / "data"));  // an existing folder is fine
  EXPECT_EQ(label_file_path(*made, "a.pdf"), folder.path() / "data" / "labels" / "a.pdf");

  // An empty path stands for an unknown data folder and has its own error event.
  auto unknown = shipment_labels_dir({});
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().event, "shipment.labels.app_data_dir");
  // The unnamed stream closes at the end of the statement, so the file is on disk before the next
  // call.
  std::ofstream(folder.path() / "file") << "x";
  // A regular file cannot hold a "labels" folder, so this reaches the error for a folder that
  // cannot be made.
  auto blocked = shipment_labels_dir(folder.path() / "file");
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().key, AppErrorKey::Shipment);
  EXPECT_EQ(blocked.error().event, "shipment.labels.create_dir");
}

}  // namespace
}  // namespace kx::shipments
