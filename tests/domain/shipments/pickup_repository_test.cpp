// Booked pickups: the record's rules, the store's scope check and upsert,
// the links that keep shipments out of the next candidates, the list, and
// the ledger of booking commands not yet settled.
#include "domain/shipments/pickup_repository.h"

#include <gtest/gtest.h>

#include <functional>

#include "db/temp_database.h"

namespace kx::shipments {
namespace {

using kx::testing::exec;
using kx::testing::query_i64;

// These tests cover a pickup from its validation to its storage and its ledger. Validation runs on
// plain records; the other tests use a database seeded with two accounts and shipments in
// different states. Storing a pickup checks its shipments against owner, account and provider,
// writes the pickup with its links, and can settle a booking command in the same call. The links
// then decide which shipments count as already picked, while commands stay open until they are
// settled.
constexpr const char* kPickupOwner = "owner-a";

// Owner and account match order 1 of the fixture, so S1, S2 and S3 pass the scope check. No
// max_time is set, so a test that needs one adds it.
PickupRecord pickup(std::string id, std::vector<std::string> shipments) {
  PickupRecord record;
  record.owner = kPickupOwner;
  record.account_name = "sklep";
  record.external_pickup_id = std::move(id);
  record.pickup_date = "2026-03-02";
  record.min_time = "10:00";
  record.shipment_ids = std::move(shipments);
  return record;
}

// Counts from the epoch: moment(1000) is 00:16:40 UTC on 1 January 1970.
WallTime moment(std::int64_t seconds) { return WallTime(std::chrono::seconds(seconds)); }

// Each failing case breaks one rule of an otherwise valid record. A no-break space counts as
// blank, lengths are counted in bytes, and a date must exist in the calendar, so 2026-02-30 is
// refused although its digits are well formed.
TEST(PickupRecordValidate, RulesInTheirOrder) {
  struct Case {
    const char* name;
    std::function<void(PickupRecord&)> change;
    const char* detail;  // nullptr: valid
  };
  const Case cases[] = {
      {"valid", [](PickupRecord&) {}, nullptr},
      {"owner of white space only", [](PickupRecord& r) { r.owner = " \u00a0"; }, "invalid pickup field: owner"},
      {"login of 257 bytes", [](PickupRecord& r) { r.account_name = std::string(257, 'l'); },
       "invalid pickup field: account_name"},
      {"empty pickup id (a SUCCESS without one)", [](PickupRecord& r) { r.external_pickup_id.clear(); },
       "invalid pickup field: external_pickup_id"},
      {"month 13", [](PickupRecord& r) { r.pickup_date = "2026-13-01"; },
       "invalid pickup date 2026-13-01: input is out of range"},
      {"no such day in the month", [](PickupRecord& r) { r.pickup_date = "2026-02-30"; },
       "invalid pickup date 2026-02-30: input is out of range"},
      {"a letter in the minutes", [](PickupRecord& r) { r.min_time = "10:a0"; },
       "invalid min_time=10:a0: input contains invalid characters"},
      {"max time past the day", [](PickupRecord& r) { r.max_time = "24:00"; },
       "invalid max_time=24:00: input is out of range"},
      {"absent max time is not checked", [](PickupRecord& r) { r.max_time.reset(); }, nullptr},
      {"no shipments", [](PickupRecord& r) { r.shipment_ids.clear(); },
       "shipment ids are empty, invalid, or duplicated"},
      {"the same id twice",
       [](PickupRecord& r) {
         r.shipment_ids = {"S1", "S1"};
       },
       "shipment ids are empty, invalid, or duplicated"},
      {"an id of spaces",
       [](PickupRecord& r) {
         // The first id is good, so one blank id is enough to refuse the list.
         r.shipment_ids = {"S1", "  "};
       },
       "shipment ids are empty, invalid, or duplicated"},
      // Compared untrimmed: these two are distinct.
      {"ids differing in spaces",
       [](PickupRecord& r) {
         r.shipment_ids = {"S1", " S1"};
       },
       nullptr},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.name);
    // A new record for each case keeps one change from reaching the next.
    PickupRecord record = pickup("P1", {"S1"});
    entry.change(record);
    auto status = pickup_record_validate(record);
    if (!entry.detail) {
      EXPECT_TRUE(status);
      continue;
    }
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().key, AppErrorKey::Pickup);
    EXPECT_EQ(status.error().event, "pickup.model.invalid");
    EXPECT_EQ(status.error().detail, entry.detail);
  }
}

// Seeds one owner with two accounts. On order 1, S1 to S3 are active, GONE and LOST are not, and
// SHIPX has another provider; OTHER belongs to the second account.
class PickupStore : public ::testing::Test {
 protected:
  void SetUp() override {
    database = kx::testing::open_migrated(folder.path() / "dorvantel.db");
    ASSERT_NE(database, nullptr);
    exec(*database,
         "INSERT INTO orders (id, account_name, external_order_id, marketplace, owner) VALUES "
         "(1, 'sklep', 'F1', 'allegro', 'owner-a'), (2, 'drugi', 'F2', 'allegro', 'owner-a');"
         "INSERT INTO shipments (owner, order_db_id, marketplace, provider, external_shipment_id, status) VALUES "
         "('owner-a', 1, 'allegro', 'allegro_wza', 'S1', 'CREATED'),"
         "('owner-a', 1, 'allegro', 'allegro_wza', 'S2', 'IN_TRANSIT'),"
         "('owner-a', 1, 'allegro', 'allegro_wza', 'S3', 'CREATED'),"
         "('owner-a', 1, 'allegro', 'allegro_wza', 'GONE', 'CANCELED'),"
         "('owner-a', 1, 'allegro', 'allegro_wza', 'LOST', 'FAILED'),"
         "('owner-a', 2, 'allegro', 'allegro_wza', 'OTHER', 'CREATED'),"
         "('owner-a', 1, 'allegro', 'inpost_shipx', 'SHIPX', 'CREATED')");
  }
  // Locks for this one call. Tests that hold the lock themselves call pickup_store directly.
  Status store(const PickupRecord& record, WallTime now = moment(1000),
               std::optional<std::string_view> settles = std::nullopt) {
    auto locked = database->lock();
    return pickup_store(locked.connection, record, now, settles);
  }
  std::vector<PickupRow> list(const char* owner = kPickupOwner) {
    auto locked = database->lock();
    return pickups_list(locked.connection, owner).value();
  }

  kx::testing::TempFolder folder;
  std::shared_ptr<Database> database;
};

TEST_F(PickupStore, OnlyActiveShipmentsOfTheAccountAndProvider) {
  // Each bad id travels with the valid S1, so a single one must refuse the whole pickup. NOPE has
  // no row at all.
  for (const char* id : {"GONE", "LOST", "OTHER", "SHIPX", "NOPE"}) {
    SCOPED_TRACE(id);
    auto stored = store(pickup("P1", {"S1", id}));
    ASSERT_FALSE(stored);
    EXPECT_EQ(stored.error().key, AppErrorKey::Pickup);
    EXPECT_EQ(stored.error().event, "pickup.repository.shipment_outside_scope");
    EXPECT_EQ(stored.error().detail,
              std::string("shipment provider=allegro_wza id=") + id + " does not belong to owner/account");
  }
  // A refused store leaves nothing behind, neither the pickup nor a link for the valid S1.
  EXPECT_EQ(query_i64(*database, "SELECT COUNT(*) FROM pickups"), 0);
  EXPECT_EQ(query_i64(*database, "SELECT COUNT(*) FROM pickup_shipments"), 0);
  auto locked = database->lock();
  // The answer keeps the order of the question and drops S1 and S2; S2 is IN_TRANSIT, which counts
  // as active.
  EXPECT_EQ(pickup_shipments_outside_scope(locked.connection, kPickupOwner, "sklep",
                                           {"GONE", "S1", "LOST", "OTHER", "SHIPX", "S2", "NOPE"})
                .value(),
            (std::vector<std::string>{"GONE", "LOST", "OTHER", "SHIPX", "NOPE"}));
}

// A pickup Allegro booked keeps a shipment cancelled or failed since; one of
// another account, provider or owner is still refused.
TEST_F(PickupStore, BookedPickupsNeedOnlyTheOwnersShipments) {
  auto locked = database->lock();
  // GONE and LOST are left out of this loop because the Owned scope accepts them, as the store
  // after it shows.
  for (const char* id : {"OTHER", "SHIPX", "NOPE"}) {
    SCOPED_TRACE(id);
    auto stored =
        pickup_store(locked.connection, pickup("P1", {"S1", id}), moment(1), std::nullopt, PickupScope::Owned);
    ASSERT_FALSE(stored);
    EXPECT_EQ(stored.error().event, "pickup.repository.shipment_outside_scope");
  }
  ASSERT_TRUE(pickup_store(locked.connection, pickup("P1", {"S1", "GONE", "LOST"}), moment(1), std::nullopt,
                           PickupScope::Owned));
  // Links are made for the cancelled and the failed shipment too, not just for the active one.
  EXPECT_EQ(pickup_picked_shipment_ids(locked.connection, kPickupOwner, "sklep").value(),
            (std::set<std::string>{"S1", "GONE", "LOST"}));
}

TEST_F(PickupStore, StoringAgainFollowsTheNewListAndKeepsTheFirstRow) {
  ASSERT_TRUE(store(pickup("P1", {"S1", "S2"}), moment(1000)));
  // The same pickup id with another list: the store must replace the links of S1 and S2, not add
  // S3 to them.
  PickupRecord again = pickup("P1", {"S3"});
  // An absent time must clear the stored 10:00 instead of leaving it in place.
  again.min_time.reset();
  again.max_time = "16:00";
  ASSERT_TRUE(store(again, moment(2000)));
  EXPECT_EQ(query_i64(*database, "SELECT COUNT(*) FROM pickups"), 1);
  auto rows = list();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].shipment_count, 1);
  EXPECT_EQ(rows[0].shipment_ids, std::vector<std::string>{"S3"});
  EXPECT_EQ(rows[0].min_time, std::nullopt);
  EXPECT_EQ(rows[0].max_time, "16:00");
  // This is 1000 seconds after the epoch, the time of the first store. The second, at 2000, would
  // read 00:33:20.
  EXPECT_EQ(rows[0].created_at, "1970-01-01T00:16:40+00:00");
  auto locked = database->lock();
  auto links = pickup_links_load(locked.connection, kPickupOwner, "sklep").value();
  // The map is keyed by shipment id. S1 and S2 are gone from it, so they are free for another
  // pickup.
  EXPECT_EQ(links, (std::map<std::string, PickupLink>{{"S3", {"P1", "2026-03-02", std::nullopt, "16:00"}}}));
  EXPECT_EQ(pickup_picked_shipment_ids(locked.connection, kPickupOwner, "sklep").value(), std::set<std::string>{"S3"});
  EXPECT_TRUE(pickup_picked_shipment_ids(locked.connection, kPickupOwner, "drugi").value().empty());
}

// (A NULL provider, read as "legacy", exists only in files upgraded from
// the oldest shape; a new file's column is NOT NULL.)
TEST_F(PickupStore, ListIsNewestFirstWithUnreadableIdsEmpty) {
  ASSERT_TRUE(store(pickup("P1", {"S1"})));
  // Plain SQL makes what the store would not write: ids that are not JSON, and no ids at all. The
  // third row belongs to another owner and must stay out of the list.
  exec(*database,
       "INSERT INTO pickups (login, owner, pickup_id, shipment_ids) VALUES ('stary', 'owner-a', 'OLD', 'not json'),"
       " ('stary', 'owner-a', 'NUL', NULL), ('stary', 'owner-b', 'B', '[\"X\"]')");
  auto rows = list();
  ASSERT_EQ(rows.size(), 3u);
  // NUL was inserted last and so comes first, ahead of OLD and P1.
  EXPECT_EQ(rows[0].pickup_id, "NUL");
  EXPECT_EQ(rows[1].pickup_id, "OLD");
  // The insert names no provider, yet the row reads back with this one.
  EXPECT_EQ(rows[1].provider, "allegro_wza");
  // Unreadable ids cost a row its ids, not its place; one bad row must not fail the whole list.
  EXPECT_TRUE(rows[0].shipment_ids.empty());
  EXPECT_TRUE(rows[1].shipment_ids.empty());
  EXPECT_EQ(rows[2].pickup_id, "P1");
  EXPECT_EQ(rows[2].shipment_ids, std::vector<std::string>{"S1"});
}

TEST_F(PickupStore, LedgerRowsStandUntilSettledOrStored) {
  auto locked = database->lock();
  // The last field is the pickup id, unknown while the command is still waiting for its answer.
  PickupCommandRow row{"cmd-1", "sklep", {"S1", "S2"}, "2026-03-02", "10:00", std::nullopt, std::nullopt};
  ASSERT_TRUE(pickup_command_record(locked.connection, kPickupOwner, row, moment(1)));
  ASSERT_TRUE(pickup_command_record(locked.connection, kPickupOwner,
                                    PickupCommandRow{"cmd-2", "sklep", {"S3"}, "2026-03-02", {}, {}, {}}, moment(2)));
  // Confirming attaches the pickup id but does not settle the command: both rows are still open
  // below.
  ASSERT_TRUE(pickup_command_confirm(locked.connection, kPickupOwner, "cmd-1", "P9"));
  row.pickup_id = "P9";
  auto open = pickup_commands_open(locked.connection, kPickupOwner, "sklep").value();
  ASSERT_EQ(open.size(), 2u);
  // The command recorded at moment 1 comes before the one from moment 2, and its other fields are
  // unchanged by the confirmation.
  EXPECT_EQ(open[0], row);
  EXPECT_TRUE(pickup_commands_open(locked.connection, "owner-b", "sklep").value().empty());

  // A store that fails keeps the row; the one that succeeds settles it.
  EXPECT_FALSE(pickup_store(locked.connection, pickup("P9", {"S1", "GONE"}), moment(3), "cmd-1"));
  // GONE is cancelled and the default scope refuses it, so cmd-1 must survive; otherwise a booked
  // pickup would be stored nowhere and its command forgotten.
  EXPECT_EQ(pickup_commands_open(locked.connection, kPickupOwner, "sklep").value().size(), 2u);
  // Passing cmd-1 lets the store settle the command together with the pickup it writes.
  ASSERT_TRUE(pickup_store(locked.connection, pickup("P9", {"S1", "S2"}), moment(3), "cmd-1"));
  // A command can also be settled directly, with no pickup stored for it.
  ASSERT_TRUE(pickup_command_settle(locked.connection, kPickupOwner, "cmd-2"));
  EXPECT_TRUE(pickup_commands_open(locked.connection, kPickupOwner, "sklep").value().empty());
}

}  // namespace
}  // namespace kx::shipments
