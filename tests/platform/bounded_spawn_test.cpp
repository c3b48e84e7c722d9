// Desktop helpers are waited for a bounded time: a quick exit is the
// outcome, a helper still running at the limit counts as started. Stand-in
// helpers are small shell scripts in a temporary folder.
#include "platform/bounded_spawn.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "platform/desktop_opener.h"
#include "support/temp_folder.h"

namespace kx {
namespace {

using namespace std::chrono_literals;

class BoundedSpawnTest : public ::testing::Test {
 protected:
  // A helper that writes its arguments, one a line, and then runs `body`.
  std::string helper(const std::string& name, const std::string& body) {
    auto path = dir / name;
    std::ofstream(path) << "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > '" << (dir / "arguments").string()
                        << "'\n"
                        << body << "\n";
    chmod(path.c_str(), 0755);
    return path.string();
  }
  std::string arguments() {
    std::ifstream in(dir / "arguments");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  kx::testing::TempFolder folder{"kx-spawn"};
  const std::filesystem::path dir = folder.path();
};

TEST_F(BoundedSpawnTest, OutcomesOfTheHelper) {
  struct Case {
    const char* body;
    bool ok;
    const char* failure_end;  // the end of the failure text
  } cases[] = {
      {"exit 0", true, ""},
      {"exit 3", false, " exited with status 3"},
      {"kill -9 $$", false, " ended by signal 9"},
  };
  for (const Case& entry : cases) {
    auto spawned = spawn_bounded({helper("h", entry.body), {"x"}, 2000ms});
    EXPECT_EQ(spawned.has_value(), entry.ok) << entry.body;
    if (!entry.ok && !spawned) EXPECT_TRUE(spawned.error().ends_with(entry.failure_end)) << spawned.error();
  }
}

TEST_F(BoundedSpawnTest, ArgumentsPassUnchangedAsAVector) {
  ASSERT_TRUE(spawn_bounded({helper("h", "exit 0"), {"a b;$(x)", "--flag", "'q'"}, 2000ms}));
  EXPECT_EQ(arguments(), "a b;$(x)\n--flag\n'q'\n");
}

TEST_F(BoundedSpawnTest, AHelperStillRunningAtTheLimitCountsAsStarted) {
  const auto started = std::chrono::steady_clock::now();
  EXPECT_TRUE(spawn_bounded({helper("h", "sleep 3"), {}, 200ms}));
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
}

TEST_F(BoundedSpawnTest, AMissingProgramIsAFailure) {
  auto spawned = spawn_bounded({(dir / "none").string(), {}, 200ms});
  ASSERT_FALSE(spawned);
  EXPECT_EQ(spawned.error(), "No such file or directory (os error 2)");
}

// xdg_open goes through the same bounded wait: an xdg-open that runs the
// browser itself (no desktop) no longer holds the caller until it ends.
TEST_F(BoundedSpawnTest, XdgOpenIsBounded) {
  helper("xdg-open", "sleep 3");
  const std::string saved_path = getenv("PATH") ? getenv("PATH") : "";
  setenv("PATH", (dir.string() + ":" + saved_path).c_str(), 1);
  const auto started = std::chrono::steady_clock::now();
  auto opened = xdg_open("https://example.com/a?b=1", 200ms);
  const auto took = std::chrono::steady_clock::now() - started;
  auto refused = xdg_open("--help", 200ms);
  setenv("PATH", saved_path.c_str(), 1);
  EXPECT_TRUE(opened) << opened.error();
  EXPECT_LT(took, 2s);
  EXPECT_EQ(arguments(), "https://example.com/a?b=1\n");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "invalid address");
}

}  // namespace
}  // namespace kx
