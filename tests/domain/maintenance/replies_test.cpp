// Reply texts and the retention-settings argument reader.
#include <gtest/gtest.h>

#include "domain/maintenance/maintenance_commands.h"

namespace kx::testing {
namespace {

// The comparison is on the whole text, so key order and the absence of spaces are part of the
// contract. Fields left unset here must start at zero: offers, returns, invoices and stockProducts
// appear as 0, and an empty oldest_order becomes null rather than being left out.
TEST(MaintenanceReplies, KeysComeInTheirFixedOrder) {
  StorageStats stats;
  stats.db_bytes = 4096;
  stats.wal_bytes = 0;
  stats.labels_bytes = 350;
  stats.labels_files = 2;
  stats.orders = 3;
  stats.order_items = 4;
  stats.shipments = 1;
  stats.tables = {{"orders", 8192}, {"order_items", 4096}};
  EXPECT_EQ(storage_stats_json(stats),
            R"({"dbBytes":4096,"walBytes":0,"labelsBytes":350,"labelsFiles":2,"orders":3,"orderItems":4,)"
            R"("shipments":1,"offers":0,"returns":0,"invoices":0,"stockProducts":0,"oldestOrder":null,)"
            R"("tables":[{"name":"orders","bytes":8192},{"name":"order_items","bytes":4096}]})");
  // Only the tail is compared this time. The closing brace in the pattern pins tables as the last
  // key, and a cleared list must give [] instead of dropping the key.
  stats.oldest_order = "2024-01-15T00:00:00Z";
  stats.tables.clear();
  EXPECT_NE(storage_stats_json(stats).find(R"("oldestOrder":"2024-01-15T00:00:00Z","tables":[]})"), std::string::npos);

  EXPECT_EQ(retention_settings_json({true, 6}), R"({"enabled":true,"months":6})");
  // The freed size is signed: files can grow during a purge, and -4096 must not wrap into a huge
  // positive number.
  EXPECT_EQ(purge_result_json({2, 1, -4096, 3}), R"({"orders":2,"labelsDeleted":1,"freedBytes":-4096,"keptToShip":3})");
}

TEST(MaintenanceReplies, BrokenTextFromTheDatabaseDoesNotFailTheReply) {
  StorageStats stats;
  // The byte ff can't occur in UTF-8, and nlohmann's dump throws on it by default. The reply has
  // to carry U+FFFD (ef bf bd) in its place and keep the readable 2024.
  stats.oldest_order = std::string("2024\xff");
  EXPECT_NE(storage_stats_json(stats).find("\"oldestOrder\":\"2024\xef\xbf\xbd\""), std::string::npos);
}

TEST(MaintenanceReplies, FailuresBecomeTheInterfaceCode) {
  // Only the key selects the reply text. The event "maintenance.count" and the detail "x" must not
  // show up in it.
  Result<PurgeResult> failed = fail(AppError{AppErrorKey::Database, "maintenance.count", "x"});
  EXPECT_EQ(write_purge_result(failed), CommandReply::failure("i18n:err_backend_database"));
  EXPECT_EQ(write_purge_result(PurgeResult{}),
            CommandReply::success(R"({"orders":0,"labelsDeleted":0,"freedBytes":0,"keptToShip":0})"));
  // A count travels as a bare JSON number, not wrapped in an object.
  EXPECT_EQ(write_count_reply(std::uint64_t{7}), CommandReply::success("7"));
  Result<std::uint64_t> no_session = fail(AppError{AppErrorKey::ServerNoSession, "x", ""});
  EXPECT_EQ(write_count_reply(no_session), CommandReply::failure("i18n:err_server_no_session"));
}

TEST(RetentionSettingsArgument, ReadsObjectsAndTwoElementArrays) {
  // A filled settings means the read must succeed and failure stays null; an empty one means
  // failure holds the exact message. The u32 limit is tried on both sides: 4294967295 passes,
  // 4294967296 doesn't. A wrong type at position 0 is reported before a wrong length, as [1]
  // shows.
  struct Case {
    const char* json;
    std::optional<RetentionSettingsDto> settings;
    const char* failure;
  } cases[] = {
      {R"({"enabled":true,"months":6})", RetentionSettingsDto{true, 6}, nullptr},
      {R"({"months":0,"enabled":false,"extra":{"a":[1]}})", RetentionSettingsDto{false, 0}, nullptr},
      {R"([true, 4294967295])", RetentionSettingsDto{true, 4'294'967'295u}, nullptr},
      {R"({"enabled":true})", std::nullopt, "missing field `months`"},
      {R"({"months":3})", std::nullopt, "missing field `enabled`"},
      {R"({})", std::nullopt, "missing field `enabled`"},
      {R"({"enabled":1,"months":3})", std::nullopt, "invalid type: integer `1`, expected a boolean"},
      {R"({"enabled":null,"months":3})", std::nullopt, "invalid type: null, expected a boolean"},
      {R"({"enabled":true,"months":-1})", std::nullopt, "invalid value: integer `-1`, expected u32"},
      {R"({"enabled":true,"months":4294967296})", std::nullopt, "invalid value: integer `4294967296`, expected u32"},
      {R"({"enabled":true,"months":2.0})", std::nullopt, "invalid type: floating point `2.0`, expected u32"},
      {R"({"enabled":true,"months":"6"})", std::nullopt, R"(invalid type: string "6", expected u32)"},
      // Keys are visited in order, so the bad "enabled" is reported before a bad "months".
      {R"({"months":"x","enabled":"y"})", std::nullopt, R"(invalid type: string "y", expected a boolean)"},
      {R"([true])", std::nullopt, "invalid length 1, expected struct RetentionSettingsDto with 2 elements"},
      {R"([])", std::nullopt, "invalid length 0, expected struct RetentionSettingsDto with 2 elements"},
      {R"([true, 1, 2])", std::nullopt, "invalid length 3, expected fewer elements in array"},
      {R"([1])", std::nullopt, "invalid type: integer `1`, expected a boolean"},
      {R"("on")", std::nullopt, R"(invalid type: string "on", expected struct RetentionSettingsDto)"},
      {R"(true)", std::nullopt, "invalid type: boolean `true`, expected struct RetentionSettingsDto"},
  };
  for (const auto& c : cases) {
    // parse throws on malformed text, so a new case has to be valid JSON; what is tested is the
    // reader's own refusals.
    auto read = read_retention_settings_dto(nlohmann::json::parse(c.json));
    if (c.settings) {
      ASSERT_TRUE(read) << c.json << ": " << read.error();
      EXPECT_EQ(*read, *c.settings) << c.json;
    } else {
      ASSERT_FALSE(read) << c.json;
      EXPECT_EQ(read.error(), c.failure) << c.json;
    }
  }
}

}  // namespace
}  // namespace kx::testing
