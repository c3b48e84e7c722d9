/*
 * Checks how stored text becomes a month count, how months become a cutoff time, and how a daily
 * purge uses both. The conversions are tested as plain functions on a fixed instant, while the
 * settings and purge tests share a database, a hand-driven clock and a signed-in owner. Settings
 * and the last run date are stored under keys ending in the owner, so owners don't affect one
 * another. A due run stores the current UTC date before it purges, and later runs on that date
 * return zeros.
 */
#include "domain/maintenance/retention.h"

#include <gtest/gtest.h>

#include "domain/maintenance/maintenance_fixture.h"

namespace kx::testing {
namespace {

using namespace std::chrono_literals;

// Text that isn't a whole u32 falls back to 12 instead of being cut or clamped: 4294967296 is one
// past the maximum and gives 12, not 4294967295. One leading plus is allowed, but spaces and
// trailing letters aren't.
TEST(RetentionMonths, StoredTextReadsAsDecimalOrTwelve) {
  struct Case {
    std::optional<std::string> stored;
    std::uint32_t months;
  } cases[] = {
      {"6", 6},
      {"+6", 6},  // a plus sign is accepted
      {"0", 0},   // stored zero reads as 0 (the purge then uses 1)
      {"0012", 12},
      {"4294967295", 4'294'967'295u},
      {"4294967296", 12},  // overflow
      {"99999999999999999999999", 12},
      {"-1", 12},
      {"+", 12},  // a lone sign
      {"++6", 12},
      {"", 12},
      {"6a", 12},
      {" 6", 12},
      {"six", 12},
      {std::nullopt, 12},
  };
  for (const auto& c : cases)
    EXPECT_EQ(parse_retention_months(c.stored), c.months) << (c.stored ? *c.stored : "<absent>");
}

// A month is a flat 30 days, not a calendar month: 12 months are 360 days, so June 15, 2024 leads
// to June 21, 2023. The last case goes back 24647 * 30 = 739410 days, more than 64-bit nanoseconds
// can span, so the subtraction needs a coarser unit.
TEST(RetentionCutoff, MonthsAreThirtyDaysBackFromNow) {
  struct Case {
    std::uint32_t months;
    const char* cutoff;
  } cases[] = {
      {1, "2024-05-16T12:00:00+00:00"},      {0, "2024-05-16T12:00:00+00:00"},  // zero counts as one
      {3, "2024-03-17T12:00:00+00:00"},      {12, "2023-06-21T12:00:00+00:00"},
      {24'647, "0000-01-08T12:00:00+00:00"},  // the last month count that stays in the year 0
  };
  for (const auto& c : cases) {
    auto cutoff = retention_cutoff_text(june_15_noon(), c.months);
    ASSERT_TRUE(cutoff) << c.months;
    EXPECT_EQ(*cutoff, c.cutoff) << c.months;
  }
}

// Fractions come in groups of three digits, using the shortest group that loses nothing: half a
// second is .500 rather than .5, and 7 ns needs nine digits. A whole second has no fraction at
// all.
TEST(RetentionCutoff, KeepsTheFractionWithTheFewestDigits) {
  EXPECT_EQ(retention_cutoff_text(june_15_noon() + 500ms, 1).value(), "2024-05-16T12:00:00.500+00:00");
  EXPECT_EQ(retention_cutoff_text(june_15_noon() + 1us, 1).value(), "2024-05-16T12:00:00.000001+00:00");
  EXPECT_EQ(retention_cutoff_text(june_15_noon() + 7ns, 1).value(), "2024-05-16T12:00:00.000000007+00:00");
}

TEST(RetentionCutoff, MonthsReachingBeforeTheYearZeroFail) {
  // One month more than the last valid count moves January 8 of year 0 back into the year before,
  // which must fail. The largest u32 times 30 no longer fits 32 bits, so it also catches a product
  // that wraps into a plausible date.
  for (std::uint32_t months : {24'648u, 4'294'967'295u}) {
    auto cutoff = retention_cutoff_text(june_15_noon(), months);
    ASSERT_FALSE(cutoff) << months;
    EXPECT_EQ(cutoff.error().key, AppErrorKey::Database);
    EXPECT_EQ(cutoff.error().event, "maintenance.cutoff");
  }
}

TEST(RetentionDate, IsTheUtcCalendarDate) {
  EXPECT_EQ(utc_date_text(june_15_noon()), "2024-06-15");
  EXPECT_EQ(utc_date_text(june_15_noon() + 11h + 59min + 59s + 999ms), "2024-06-15");
  EXPECT_EQ(utc_date_text(june_15_noon() + 12h), "2024-06-16");
  // One second before the epoch needs rounding down to the day. Rounding toward zero would give
  // 1970-01-01.
  EXPECT_EQ(utc_date_text(WallTime{} - 1s), "1969-12-31");
}

class RetentionTest : public MaintenanceFixture {
 protected:
  // Reads the raw text behind a setting. A failed read and an absent key both come back empty.
  std::optional<std::string> stored(const std::string& key) {
    auto locked = database->lock();
    auto value = app_settings_read(locked.connection, key);
    return value ? *value : std::nullopt;
  }
  // Writes past set_retention_settings, so tests can plant text the setter wouldn't produce. A
  // failed ASSERT in here leaves only this helper, not the calling test.
  void store(const std::string& key, const std::string& value) {
    auto locked = database->lock();
    ASSERT_TRUE(app_settings_upsert(locked.connection, key, value));
  }
};

TEST_F(RetentionTest, SettingsDefaultToOffAndTwelveMonths) {
  auto settings = get_retention_settings(*database);
  ASSERT_TRUE(settings);
  EXPECT_EQ(*settings, (RetentionSettingsDto{false, 12}));
}

TEST_F(RetentionTest, SettingsAreStoredPerOwnerAndZeroMonthsAsOne) {
  // Zero is raised to 1 when written, so the stored text is already "1". The text parser doesn't
  // do this: a stored "0" reads as 0.
  ASSERT_TRUE(set_retention_settings(*database, {true, 0}));
  EXPECT_EQ(stored("retention_enabled:owner-a"), "1");
  EXPECT_EQ(stored("retention_months:owner-a"), "1");
  EXPECT_EQ(get_retention_settings(*database).value(), (RetentionSettingsDto{true, 1}));

  ASSERT_TRUE(set_retention_settings(*database, {false, 6}));
  EXPECT_EQ(stored("retention_enabled:owner-a"), "0");
  EXPECT_EQ(get_retention_settings(*database).value(), (RetentionSettingsDto{false, 6}));

  // Owner B has stored nothing and must see the defaults, not the values of owner A.
  sign_in(kOwnerB);
  EXPECT_EQ(get_retention_settings(*database).value(), (RetentionSettingsDto{false, 12}));
}

TEST_F(RetentionTest, OnlyTheExactTextOneSwitchesRetentionOn) {
  // " 1" and "01" would pass as the number one, so these values show that the switch is compared
  // as text.
  for (const char* value : {"true", "yes", " 1", "01", ""}) {
    store("retention_enabled:owner-a", value);
    EXPECT_FALSE(get_retention_settings(*database).value().enabled) << value;
  }
  store("retention_months:owner-a", "+6");
  EXPECT_EQ(get_retention_settings(*database).value().months, 6u);
}

TEST_F(RetentionTest, SignedOutFailsWithNoSession) {
  sign_out();
  auto settings = get_retention_settings(*database);
  ASSERT_FALSE(settings);
  EXPECT_EQ(settings.error().key, AppErrorKey::ServerNoSession);
  EXPECT_EQ(set_retention_settings(*database, {true, 3}).error().key, AppErrorKey::ServerNoSession);
  EXPECT_EQ(run_retention_if_due(app, *database).error().key, AppErrorKey::ServerNoSession);
  EXPECT_EQ(purge_orders_older_than(app, *database, 1).error().key, AppErrorKey::ServerNoSession);
}

TEST_F(RetentionTest, OffRunReplyZerosAndWritesNothing) {
  // An order from 2020 is past even the default of 12 months, so only the switch protects it. With
  // no run date written, turning retention on later that day still allows a run.
  add_order(kOwnerA, {"2020-01-01T00:00:00Z"}, std::nullopt);
  auto result = run_retention_if_due(app, *database);
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, PurgeResult{});
  EXPECT_EQ(stored("retention_last_run:owner-a"), std::nullopt);
  EXPECT_EQ(count("SELECT COUNT(*) FROM orders"), 1);
}

TEST_F(RetentionTest, DueRunPurgesOncePerUtcDate) {
  ASSERT_TRUE(set_retention_settings(*database, {true, 1}));
  // The clock stands at June 15 noon, so one month puts the cutoff at May 16 noon.
  add_order(kOwnerA, {"2024-05-01T00:00:00Z"}, std::nullopt);  // older than 30 days

  auto first = run_retention_if_due(app, *database);
  ASSERT_TRUE(first) << first.error().debug();
  EXPECT_EQ(first->orders, 1u);
  EXPECT_EQ(stored("retention_last_run:owner-a"), "2024-06-15");

  // Later the same UTC day (23:59:59): nothing, though an old order waits.
  add_order(kOwnerA, {"2024-05-02T00:00:00Z"}, std::nullopt);
  clock.advance(11h + 59min + 59s);
  EXPECT_EQ(run_retention_if_due(app, *database).value(), PurgeResult{});
  EXPECT_EQ(count("SELECT COUNT(*) FROM orders"), 1);

  // One second later it is the next UTC date.
  clock.advance(1s);
  // The clock now reads June 16 00:00 and the cutoff is May 17 00:00, so the waiting order of May
  // 2 goes.
  EXPECT_EQ(run_retention_if_due(app, *database).value().orders, 1u);
  EXPECT_EQ(stored("retention_last_run:owner-a"), "2024-06-16");
}

TEST_F(RetentionTest, FailedRunIsNotRetriedTheSameDay) {
  ASSERT_TRUE(set_retention_settings(*database, {true, 1}));
  add_order(kOwnerA, {"2024-01-01T00:00:00Z"}, std::nullopt);
  AppContext broken = app;
  broken.data_dir.clear();  // the purge fails after the day is marked

  auto first = run_retention_if_due(broken, *database);
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error().event, "maintenance.data_dir");
  EXPECT_EQ(stored("retention_last_run:owner-a"), "2024-06-15");
  // This call gets the intact context, so the zeros come from the stored date and not from the
  // missing folder. The old order stays until the next UTC date.
  EXPECT_EQ(run_retention_if_due(app, *database).value(), PurgeResult{});
  EXPECT_EQ(count("SELECT COUNT(*) FROM orders"), 1);
}

TEST_F(RetentionTest, DueRunUsesStoredMonthsAndItsDefault) {
  store("retention_enabled:owner-a", "1");
  store("retention_months:owner-a", "abc");                    // reads as 12
  add_order(kOwnerA, {"2023-07-01T00:00:00Z"}, std::nullopt);  // 11.5 months old
  add_order(kOwnerA, {"2023-06-01T00:00:00Z"}, std::nullopt);  // 12.5 months old
  // Twelve months put the cutoff at June 21, 2023, between the two orders. A fallback of 1 month
  // would delete both.
  EXPECT_EQ(run_retention_if_due(app, *database).value().orders, 1u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM orders"), 1);
}

TEST_F(RetentionTest, TurningRetentionOffKeepsTheLastRunDate) {
  ASSERT_TRUE(set_retention_settings(*database, {true, 12}));
  // The run finds no orders but still marks the day. Keeping that mark means that switching off
  // and on again doesn't cause a second purge on the same date.
  ASSERT_TRUE(run_retention_if_due(app, *database));
  ASSERT_TRUE(set_retention_settings(*database, {false, 12}));
  EXPECT_EQ(stored("retention_last_run:owner-a"), "2024-06-15");
}

}  // namespace
}  // namespace kx::testing
