// Label names are cleaned and bounded; the writer leaves a whole 0600 file
// or nothing, and never writes through a link planted under the name.

#include "integrations/inpost_common/label_file.h"

#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "db/temp_database.h"
#include "support/temp_folder.h"

namespace kx::inpost {
namespace {

// Reads back, byte for byte, what the label writer put on disk; the write tests compare it with
// the content they passed in. The name tests work on strings alone, while each write test has a
// temporary folder of its own.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(LabelName, SeparatorsAndControlCharactersBecomeUnderscores) {
  // Dots are kept, so `../..` loses its slash and can no longer climb out of the folder. The
  // explicit length of 3 is needed because a plain literal would end at its NUL.
  struct Case {
    std::string_view part, cleaned;
  } cases[] = {
      {"a/b\\c:d", "a_b_c_d"},        {std::string_view("x\0y", 3), "x_y"}, {"../..", ".._.."},
      {"tab\there\x7f", "tab_here_"}, {"zamówienie-1", "zamówienie-1"},
  };
  for (const auto& c : cases) EXPECT_EQ(label_name_part(c.part), c.cleaned);
}

TEST(LabelName, LongPartsAreCutAtACharacterWithinTheLimit) {
  std::string part;
  // 400 bytes in all, so the part has to be cut, while the prefix and the suffix stay whole.
  for (int i = 0; i < 200; ++i) part += "ż";  // two bytes each
  std::string name = label_file_name("inpost_", part, "_123.pdf");
  EXPECT_LE(name.size(), kLabelNameLimit);
  EXPECT_TRUE(name.ends_with("_123.pdf"));
  // What remains of the part must be an even number of bytes, since an odd one would end inside a
  // letter.
  EXPECT_EQ((name.size() - std::string_view("inpost__123.pdf").size()) % 2, 0u);  // no half character
}

TEST(LabelWrite, WritesAPrivateFileAndReplacesAnEarlierOne) {
  testing::TempFolder folder;
  auto first = label_file_write(folder.path(), "a.pdf", "old");
  ASSERT_TRUE(first) << first.error().text;
  auto second = label_file_write(folder.path(), "a.pdf", "%PDF-new");
  ASSERT_TRUE(second) << second.error().text;
  EXPECT_EQ(*second, folder.path() / "a.pdf");
  EXPECT_EQ(read_file(*second), "%PDF-new");
  struct stat info {};
  ASSERT_EQ(::stat(second->c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // No temporary file is left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);
}

TEST(LabelWrite, ALinkUnderTheNameIsReplacedNotFollowed) {
  testing::TempFolder folder;
  const auto outside = folder.path() / "outside.txt";
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // link is made.
  std::ofstream(outside) << "keep";
  std::filesystem::create_directory(folder.path() / "labels");
  std::filesystem::create_symlink(outside, folder.path() / "labels" / "a.pdf");
  auto written = label_file_write(folder.path() / "labels", "a.pdf", "%PDF");
  ASSERT_TRUE(written) << written.error().text;
  EXPECT_EQ(read_file(outside), "keep");
  EXPECT_FALSE(std::filesystem::is_symlink(*written));
  EXPECT_EQ(read_file(*written), "%PDF");
}

TEST(LabelWrite, AFolderThatCannotBeWrittenFailsWithTheSystemsText) {
  testing::TempFolder folder;
  // The writer does not create a missing folder. The error text begins with the name of the call
  // that failed.
  auto written = label_file_write(folder.path() / "missing", "a.pdf", "%PDF");
  ASSERT_FALSE(written);
  EXPECT_TRUE(written.error().text.starts_with("open: ")) << written.error().text;
}

}  // namespace
}  // namespace kx::inpost
