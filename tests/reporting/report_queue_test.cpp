// The queue file's creation: the reports name what failed and their
// breadcrumbs may name buyers, so a new file is the user's alone.
#include "reporting/report_queue.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "support/file_modes.h"
#include "support/temp_folder.h"

namespace kx {
namespace {

// A file that cannot be opened reads as empty text.
std::string queue_text(const std::filesystem::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool write_line(const std::filesystem::path& path, QueueFileWrite how, const std::string& line) {
  std::FILE* file = open_queue_file(path, how);
  if (!file) return false;
  bool written = std::fwrite(line.data(), 1, line.size(), file) == line.size();
  // Closing comes first in the condition, so the handle is released even after a short write, and
  // an error while flushing also counts as failure.
  return std::fclose(file) == 0 && written;
}

TEST(ReportQueueFile, ANewFileIsTheOwnersAloneAndOpensAsAsked) {
  testing::TempFolder temp;
  // With nothing masked off, the 0600 checked below has to come from how the file is created.
  testing::ScopedUmask umask(0);
  const std::filesystem::path queue = temp.path() / "error-reports.jsonl";
  const std::filesystem::path temporary = temp.path() / "error-reports.jsonl.tmp";
  // Each mode is used twice, once to create the file and once on an existing one: Append keeps
  // "1", Replace drops "old".
  ASSERT_TRUE(write_line(queue, QueueFileWrite::Append, "1\n"));
  ASSERT_TRUE(write_line(queue, QueueFileWrite::Append, "2\n"));
  ASSERT_TRUE(write_line(temporary, QueueFileWrite::Replace, "old\n"));
  ASSERT_TRUE(write_line(temporary, QueueFileWrite::Replace, "3\n"));
  EXPECT_EQ(queue_text(queue), "1\n2\n");
  EXPECT_EQ(queue_text(temporary), "3\n");
  EXPECT_EQ(testing::mode_of(queue), 0600);
  EXPECT_EQ(testing::mode_of(temporary), 0600);
  // A missing parent folder is not created; the caller gets null.
  EXPECT_EQ(open_queue_file(temp.path() / "missing" / "q.jsonl", QueueFileWrite::Append), nullptr);
}

}  // namespace
}  // namespace kx
