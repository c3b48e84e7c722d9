/*
 * Runs launch_viewer against small shell scripts to check how arguments, exit status, the time
 * limit and a missing program turn into success or an error text. Each script records its
 * arguments before its body runs, so argument can read them once the launch has returned.
 */
#include "platform/print/viewer_launch.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>

#include "support/temp_folder.h"

namespace kx {
namespace {

// A stand-in for xdg-open: a script that records its argument and then
// behaves as told.
class ViewerLaunchTest : public ::testing::Test {
 protected:
  ViewerLaunch program(const std::string& body) {
    auto path = dir / "opener";
    std::ofstream(path) << "#!/bin/sh\necho \"$@\" > '" << (dir / "argument").string() << "'\n" << body << "\n";
    // A new file has no execute permission, so the script could not be started without this. The
    // temporary stream above is closed by now, so the script is complete on disk.
    chmod(path.c_str(), 0755);
    return ViewerLaunch{path.string(), std::chrono::milliseconds(300)};
  }
  std::string argument() {
    std::ifstream in(dir / "argument");
    std::string line;
    std::getline(in, line);
    return line;
  }
  kx::testing::TempFolder folder{"kx-viewer"};
  const std::filesystem::path dir = folder.path();
};

TEST_F(ViewerLaunchTest, PassesThePathAsOneArgument) {
  // A shell would split this path at the space and semicolon and run $(x), so an unchanged record
  // shows that none took part.
  auto launched = launch_viewer("/tmp/a b;$(x).pdf", program("exit 0"));
  ASSERT_TRUE(launched) << launched.error();
  EXPECT_EQ(argument(), "/tmp/a b;$(x).pdf");
}

TEST_F(ViewerLaunchTest, AFailingHelperIsAFailure) {
  auto launched = launch_viewer("/tmp/x.pdf", program("exit 3"));
  ASSERT_FALSE(launched);
  EXPECT_TRUE(launched.error().ends_with(" exited with status 3")) << launched.error();
}

TEST_F(ViewerLaunchTest, AHelperStillRunningAtTheLimitOpenedTheViewer) {
  auto started = std::chrono::steady_clock::now();
  // The script sleeps ten times longer than the 300 ms limit. Returning within two seconds shows
  // that the launch did not wait for it to end.
  auto launched = launch_viewer("/tmp/x.pdf", program("sleep 3"));
  EXPECT_TRUE(launched);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
}

TEST_F(ViewerLaunchTest, AMissingHelperIsAFailure) {
  auto launched = launch_viewer("/tmp/x.pdf", ViewerLaunch{(dir / "none").string(), std::chrono::milliseconds(100)});
  ASSERT_FALSE(launched);
  EXPECT_EQ(launched.error(), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace kx
