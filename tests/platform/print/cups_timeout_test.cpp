// Every wait on the print system is bounded: a scheduler that takes the
// connection and never answers ends each call with a failure in about the
// configured time, instead of holding the window.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cups/cups.h>
#include <chrono>
#include <filesystem>

#include "platform/print/cups_printing.h"
#include "support/temp_folder.h"

namespace kx {
namespace {

class SilentScheduler : public ::testing::Test {
 protected:
  void SetUp() override {
    socket_path = dir / "cups.sock";
    listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket_path.c_str());
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Connections complete in the backlog; nobody ever reads or answers.
    ASSERT_EQ(::listen(listener, 16), 0);
    cupsSetServer(socket_path.c_str());
  }
  void TearDown() override {
    cupsSetServer(nullptr);
    ::close(listener);
  }
  template <class Call>
  std::chrono::milliseconds timed(Call&& call) {
    auto started = std::chrono::steady_clock::now();
    call();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  }

  kx::testing::TempFolder folder{"kx-silent"};
  const std::filesystem::path dir = folder.path();
  std::filesystem::path socket_path;
  int listener = -1;
  CupsPrinterSystem system{CupsLimits{std::chrono::milliseconds(500), std::chrono::milliseconds(300)}};
};

TEST_F(SilentScheduler, ListingGivesUp) {
  std::expected<std::vector<PrinterRecord>, PrinterSystemError> listed;
  auto took = timed([&] { listed = system.list_printers(); });
  ASSERT_FALSE(listed);
  EXPECT_NE(listed.error().message.find("did not answer in time"), std::string::npos) << listed.error().message;
  EXPECT_LT(took, std::chrono::seconds(5));
}

TEST_F(SilentScheduler, OpeningAPrinterAndSubmittingGiveUp) {
  std::expected<std::unique_ptr<PrinterJob>, std::string> opened;
  auto took = timed([&] { opened = system.open_printer("kx-label"); });
  ASSERT_FALSE(opened);
  EXPECT_LT(took, std::chrono::seconds(5));

  std::expected<void, SubmitError> submitted;
  took = timed([&] { submitted = system.submit_pdf(std::string("kx-label"), "/dev/null", "x.pdf"); });
  ASSERT_FALSE(submitted);
  EXPECT_FALSE(submitted.error().refused);  // not a refusal: the print system never answered
  EXPECT_LT(took, std::chrono::seconds(5));
  EXPECT_EQ(system.default_printer(), std::nullopt);
}

}  // namespace
}  // namespace kx
