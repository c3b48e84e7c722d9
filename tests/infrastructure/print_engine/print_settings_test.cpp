/*
 * The tests follow the print settings of two targets, label and invoice, from JSON text to typed
 * values, into the settings table and back. Two parameterized tables cover the pure steps,
 * normalizing one target and reading text, without a database. The SettingsStore tests then join
 * these steps through load and save on the fixture's database, and the last one takes the same
 * path through the router. Reading keeps the numbers it finds, while load and save apply the
 * limits, so 0 copies stay 0 in the reading table but become 1 after a save.
 */
#include "infrastructure/print_engine/print_settings.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "db/settings.h"
#include "infrastructure/print_engine/print_fixture.h"
#include "infrastructure/print_engine/printing_commands.h"

namespace kx {
namespace {

PrintTarget target(std::optional<std::string> printer, std::uint16_t copies) { return {std::move(printer), copies}; }

// Counts pieces, not bytes: "ł" takes two bytes in UTF-8, so 256 pieces make a string of 512
// bytes. Zero or fewer times give an empty string.
std::string repeated(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

struct NormalizeCase {
  const char* name;
  PrintTarget given;
  PrintTarget expected;
};

class NormalizeTable : public ::testing::TestWithParam<NormalizeCase> {};

TEST_P(NormalizeTable, Normalizes) { EXPECT_EQ(print_target_normalize(GetParam().given), GetParam().expected); }

// Copies are held to 1 through 20, so 0 rises to 1 and 25 falls to 20. A name that is blank after
// trimming, or longer than 512 bytes, is dropped rather than cut, and the copies survive without
// it. The case names become test names, so they must be unique and use only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Targets, NormalizeTable,
    ::testing::Values(NormalizeCase{"zero_copies", target("HP", 0), target("HP", 1)},
                      NormalizeCase{"copies_25", target("HP", 25), target("HP", 20)},
                      NormalizeCase{"copies_20", target("HP", 20), target("HP", 20)},
                      NormalizeCase{"trimmed", target("  Zebra  ", 1), target("Zebra", 1)},
                      // No-break spaces and an ideographic space are white space too.
                      NormalizeCase{"unicode_blanks", target("\u00a0Zebra\u3000", 1), target("Zebra", 1)},
                      NormalizeCase{"spaces_only", target("    ", 1), target(std::nullopt, 1)},
                      NormalizeCase{"name_512", target(std::string(512, 'p'), 1), target(std::string(512, 'p'), 1)},
                      NormalizeCase{"name_513", target(std::string(513, 'p'), 1), target(std::nullopt, 1)},
                      // Bytes count, not characters: 256 two-byte letters are 512 bytes, 257 too many.
                      NormalizeCase{"polish_512_bytes", target(repeated("ł", 256), 1), target(repeated("ł", 256), 1)},
                      NormalizeCase{"polish_514_bytes", target(repeated("ł", 257), 1), target(std::nullopt, 1)}),
    [](const ::testing::TestParamInfo<NormalizeCase>& info) { return std::string(info.param.name); });

struct ReadCase {
  const char* name;
  const char* text;
  std::optional<PrintSettings> expected;  // none: a failure
  // The start of the expected error; left empty, the case only demands that reading fails.
  const char* failure = "";
};

class ReadTable : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadTable, ReadsText) {
  const auto& read_case = GetParam();
  auto settings = read_print_settings_text(read_case.text);
  if (read_case.expected) {
    // ASSERT and not EXPECT, because the next line dereferences the result.
    ASSERT_TRUE(settings) << settings.error();
    EXPECT_EQ(*settings, *read_case.expected);
  } else {
    ASSERT_FALSE(settings);
    // The shared reader adds the position of the failure.
    if (*read_case.failure) {
      EXPECT_TRUE(settings.error().starts_with(read_case.failure)) << settings.error();
    }
  }
}

// What an absent target, or a target without members, reads as: no printer named, one copy.
const PrintTarget kDefault{std::nullopt, 1};

// Both levels may be written as an object by name or as an array by position, label before invoice
// and printer before copies: [["Zebra",3],{"copies":2}] gives three label copies on Zebra and two
// invoice copies on no named printer. Short arrays are filled with defaults, but a third element
// is refused. A repeated member is an error, not a case of the last one winning. Copies must fit
// 16 bits, so 65536 is the first value too large.
INSTANTIATE_TEST_SUITE_P(
    Settings, ReadTable,
    ::testing::Values(
        ReadCase{"full", R"({"label":{"printer":"Zebra","copies":2},"invoice":{"printer":null,"copies":1}})",
                 PrintSettings{target("Zebra", 2), kDefault}},
        ReadCase{"missing_members_default", R"({"label":{"printer":"Zebra"}})",
                 PrintSettings{target("Zebra", 1), kDefault}},
        ReadCase{"unknown_members_ignored", R"({"label":{"tray":3},"paper":"A4"})", PrintSettings{kDefault, kDefault}},
        ReadCase{"array_forms", R"([["Zebra",3],{"copies":2}])",
                 PrintSettings{target("Zebra", 3), target(std::nullopt, 2)}},
        ReadCase{"short_array", R"([])", PrintSettings{kDefault, kDefault}},
        ReadCase{"copies_not_normalized_yet", R"({"invoice":{"copies":0}})",
                 PrintSettings{kDefault, target(std::nullopt, 0)}},
        ReadCase{"duplicate_label", R"({"label":{},"label":{}})", std::nullopt, "duplicate field `label`"},
        ReadCase{"duplicate_copies", R"({"invoice":{"copies":1,"copies":2}})", std::nullopt,
                 "duplicate field `copies`"},
        ReadCase{"three_elements", R"([{},{},{}])", std::nullopt},
        ReadCase{"copies_too_large", R"({"label":{"copies":65536}})", std::nullopt,
                 "invalid value: integer `65536`, expected u16"},
        ReadCase{"copies_negative", R"({"label":{"copies":-1}})", std::nullopt,
                 "invalid value: integer `-1`, expected u16"},
        ReadCase{"printer_number", R"({"label":{"printer":5}})", std::nullopt,
                 "invalid type: integer `5`, expected a string"},
        ReadCase{"trailing_text", R"({} x)", std::nullopt}, ReadCase{"not_json", "Zebra", std::nullopt}),
    [](const ::testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

class SettingsStore : public testing::PrintFixture {
 protected:
  // Reads the raw text of the row, past print_settings_load, so a test sees what was really
  // written and not a normalized view of it. A failed read and an absent row both come back as
  // nullopt.
  std::optional<std::string> stored() {
    auto locked = database->lock();
    auto value = app_settings_read(locked.connection, "print_settings");
    return value ? *value : std::nullopt;
  }
};

TEST_F(SettingsStore, EmptyTableGivesDefaults) {
  auto settings = print_settings_load(*database);
  ASSERT_TRUE(settings);
  EXPECT_EQ(*settings, (PrintSettings{kDefault, kDefault}));
}

TEST_F(SettingsStore, SaveNormalizesStoresCompactAndReadsBack) {
  // One input exercises trimming, the lower limit of copies and the escaping of quotes in the
  // stored JSON.
  auto saved = print_settings_save(*database, PrintSettings{target("  Zebra \"GK\"  ", 0), kDefault});
  ASSERT_TRUE(saved);
  EXPECT_EQ(*saved, (PrintSettings{target("Zebra \"GK\"", 1), kDefault}));
  // The text is compared exactly, so the member order and the missing blanks are part of the
  // stored format, and an unset printer is written as null rather than left out.
  EXPECT_EQ(stored(), R"({"label":{"printer":"Zebra \"GK\"","copies":1},"invoice":{"printer":null,"copies":1}})");
  EXPECT_EQ(print_settings_load(*database).value(), *saved);
}

TEST_F(SettingsStore, UnreadableValueFallsBackToTheLegacyPrinterAndStays) {
  app_settings_set(*database, "print_settings", "not json");
  app_settings_set(*database, "printer", "  Biuro HP  ");
  auto settings = print_settings_load(*database);
  ASSERT_TRUE(settings);
  // The old single printer name serves both targets, trimmed and with one copy each.
  EXPECT_EQ(*settings, (PrintSettings{target("Biuro HP", 1), target("Biuro HP", 1)}));
  // Loading does not repair the row: the unreadable text stays until something saves over it.
  EXPECT_EQ(stored(), "not json");
}

TEST_F(SettingsStore, StoredValueIsNormalizedWhenRead) {
  // Written past print_settings_save, so only the load can bring the 99 copies down to 20 and turn
  // the blank name into no printer.
  app_settings_set(*database, "print_settings", R"({"label":{"printer":"  ","copies":99}})");
  EXPECT_EQ(print_settings_load(*database).value(), (PrintSettings{target(std::nullopt, 20), kDefault}));
}

TEST_F(SettingsStore, BrokenLockFailsUnderThePrintingKey) {
  // Makes the lock fail when the load takes it. Unlike unreadable text, this is reported as an
  // error and not covered up with defaults.
  database->mutex().mark_poisoned();
  auto settings = print_settings_load(*database);
  ASSERT_FALSE(settings);
  EXPECT_EQ(settings.error().event, "desktop.printer.database_lock");
  EXPECT_EQ(settings.error().key, AppErrorKey::Database);
}

TEST_F(SettingsStore, CommandsReplyInTheStoredShape) {
  Router router(app);
  register_printing_commands(router, services);
  // The callback writes into a local by reference, so a command must answer before dispatch
  // returns.
  auto call = [&](std::string name, nlohmann::json payload) {
    CommandReply reply;
    router.dispatch({std::move(name), std::move(payload)}, ReplyChannel([&](CommandReply r) { reply = std::move(r); }));
    return reply;
  };
  EXPECT_EQ(call("get_print_settings", nlohmann::json::object()),
            CommandReply::success(R"({"label":{"printer":null,"copies":1},"invoice":{"printer":null,"copies":1}})"));
  // Only a label target, with spaces around the name and 0 copies; an unknown member is dropped.
  auto saved = call("save_print_settings",
                    {{"settings", {{"label", {{"printer", "  Zebra  "}, {"copies", 0}}}, {"paper", "A4"}}}});
  EXPECT_EQ(saved,
            CommandReply::success(R"({"label":{"printer":"Zebra","copies":1},"invoice":{"printer":null,"copies":1}})"));
  EXPECT_EQ(call("get_print_settings", nlohmann::json::object()), saved);
  // A wrong type is refused while the arguments are read, so the reply is a plain text naming the
  // argument and the command, not a translation key.
  auto refused = call("save_print_settings", {{"settings", {{"label", {{"copies", "two"}}}}}});
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.body,
            "invalid args `settings` for command `save_print_settings`: invalid type: string \"two\", expected u16");
}

}  // namespace
}  // namespace kx
