/*
 * The tests cover the three parts of spooling: turning a title into a file name, choosing which
 * old files to drop, and writing a document under a unique name. The first two are pure functions
 * fed with literals and made-up entries. The SpoolFolder tests use real files in the fixture's
 * folder, where one print_spool_write makes the name, creates the folder, writes the bytes and
 * prunes. A failing step is told apart by the event in its error.
 */
#include "infrastructure/print_engine/print_spool.h"

#include <gtest/gtest.h>

#include "infrastructure/print_engine/print_fixture.h"

namespace kx {
namespace {

struct NameCase {
  const char* given;
  const char* expected;
};

class SpoolNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(SpoolNames, MakesSafeNames) { EXPECT_EQ(print_spool_file_name(GetParam().given), GetParam().expected); }

// Letters outside ASCII, blanks and slashes each become "-", then dashes at both ends go, and
// ".pdf" is added unless the name already ends so in either case. "Źródło.pdf" turns into
// "-r-d-o.pdf" and then "r-d-o.pdf"; "żółć" turns into four dashes, which leaves nothing, so the
// fallback name is used. Dots stay, but without slashes the result is a single path component.
INSTANTIATE_TEST_SUITE_P(Names, SpoolNames,
                         ::testing::Values(NameCase{"Faktura FV 12/2024", "Faktura-FV-12-2024.pdf"},
                                           // One "-" per character, not per byte; the ends are stripped.
                                           NameCase{"Źródło.pdf", "r-d-o.pdf"}, NameCase{"skan.PDF", "skan.PDF"},
                                           NameCase{"żółć", "dokument.pdf"}, NameCase{"", "dokument.pdf"},
                                           NameCase{"../../etc/passwd", "..-..-etc-passwd.pdf"},
                                           NameCase{"a_b-c.d", "a_b-c.d.pdf"}, NameCase{"--x--.pdf--", "x--.pdf"}));

using namespace std::chrono_literals;

// Each entry is one second newer than the one before. Numbering from 100 keeps the names equally
// long, so name order and age agree.
std::vector<SpoolEntry> entries(int count, std::filesystem::file_time_type base) {
  std::vector<SpoolEntry> made;
  for (int index = 0; index < count; ++index)
    made.push_back({"file-" + std::to_string(100 + index), base + index * 1s});
  return made;
}

TEST(SpoolPrune, KeepsTheNewestSixty) {
  auto base = std::filesystem::file_time_type::clock::now();
  EXPECT_TRUE(spool_prune_victims(entries(60, base)).empty());
  // Listed in any order, the oldest go: file-100 is the oldest of 62.
  auto listed = entries(62, base);
  std::reverse(listed.begin(), listed.begin() + 30);
  // The victims come newest first: 60 of the 62 are kept, which leaves file-101 and then file-100.
  EXPECT_EQ(spool_prune_victims(listed), (std::vector<std::filesystem::path>{"file-101", "file-100"}));
  // Equal times: the name decides, so the result does not depend on the listing.
  std::vector<SpoolEntry> tied{{"b", base}, {"a", base}, {"c", base}};
  // The second argument is the number to keep. With equal times the later name counts as newer, so
  // "a" goes.
  EXPECT_EQ(spool_prune_victims(tied, 2), (std::vector<std::filesystem::path>{"a"}));
}

class SpoolFolder : public testing::PrintFixture {};

TEST_F(SpoolFolder, WritesTheBytesUnderAUuidName) {
  auto path = print_spool_write(services, testing::bytes_of("%PDF-1.4 x"), "Faktura 1/2025");
  ASSERT_TRUE(path) << path.error().debug();
  EXPECT_EQ(path->parent_path(), spool());
  std::string name = path->filename().string();
  // 32 hex digits without dashes, one joining dash and the 18 characters of the cleaned title make
  // 51. It is an ASSERT because name[12] is read below.
  ASSERT_EQ(name.size(), 32 + 1 + std::string("Faktura-1-2025.pdf").size());
  EXPECT_TRUE(name.ends_with("-Faktura-1-2025.pdf"));
  EXPECT_EQ(name.find_first_not_of("0123456789abcdef"), 32u);
  EXPECT_EQ(name[12], '4');  // the UUID's version digit
  std::ifstream in(*path, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "%PDF-1.4 x");
}

TEST_F(SpoolFolder, TheSixtyFirstWritePushesTheOldestOut) {
  std::filesystem::create_directories(spool());
  // Explicit times, an hour back and a second apart, make old-0 clearly the oldest and the file
  // written below the newest.
  auto old = std::filesystem::file_time_type::clock::now() - 1h;
  for (int index = 0; index < 60; ++index) {
    auto file = spool() / ("old-" + std::to_string(index) + ".pdf");
    testing::write_text(file, "x");
    std::filesystem::last_write_time(file, old + index * 1s);
  }
  // Folders and links are never counted nor deleted.
  std::filesystem::create_directory(spool() / "folder");
  std::filesystem::create_symlink(spool() / "old-0.pdf", spool() / "link.pdf");
  auto path = print_spool_write(services, testing::bytes_of("new"), "etykieta.pdf");
  ASSERT_TRUE(path);
  EXPECT_FALSE(std::filesystem::exists(spool() / "old-0.pdf"));
  // Had the folder and the link been counted, there would be 63 entries and old-1 would go as
  // well.
  EXPECT_TRUE(std::filesystem::exists(spool() / "old-1.pdf"));
  EXPECT_TRUE(std::filesystem::exists(*path));
  EXPECT_TRUE(std::filesystem::is_directory(spool() / "folder"));
  // The link's target has just been deleted, so exists() would follow it and say false; is_symlink
  // looks at the link itself.
  EXPECT_TRUE(std::filesystem::is_symlink(spool() / "link.pdf"));
}

TEST_F(SpoolFolder, FailuresNameTheirStep) {
  services.cache_dir = []() -> StepResult<std::filesystem::path> {
    return step_fail("no XDG base directory and no home folder");
  };
  auto no_cache = print_spool_write(services, testing::bytes_of("x"), "a.pdf");
  ASSERT_FALSE(no_cache);
  EXPECT_EQ(no_cache.error().event, "desktop.print.cache_dir");
  EXPECT_EQ(no_cache.error().detail, "no XDG base directory and no home folder");

  // A file where the spool folder should be.
  testing::write_text(folder.path() / "blocked", "x");
  // The hook itself succeeds this time, so the failure comes one step later, when the folder is to
  // be created.
  services.cache_dir = [this]() -> StepResult<std::filesystem::path> { return folder.path() / "blocked"; };
  auto blocked = print_spool_write(services, testing::bytes_of("x"), "a.pdf");
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().event, "desktop.print.create_dir");
}

}  // namespace
}  // namespace kx
