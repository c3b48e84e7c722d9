// A return label run killed (SIGKILL to a child process that runs the
// command) after the ShipX stand-in accepted the create: the next run for
// the case follows that shipment, stores its label on the case, and ShipX
// counts one shipment.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "db/settings.h"
#include "db/temp_database.h"
#include "fakes/manual_clock.h"
#include "fakes/shipx_fake.h"
#include "integrations/inpost_shipx/return_label.h"
#include "platform/secret_protect.h"
#include "return_label_fixture.h"
#include "server/account/account_request.h"
#include "support/test_child.h"

namespace kx::shipx {
namespace {

constexpr const char* kLabelDatabaseVariable = "KX_KILLED_LABEL_DATABASE";
constexpr const char* kLabelApiVariable = "KX_KILLED_LABEL_API";

Result<ReturnLabelResult> label_once(Database& database, const std::string& api, const std::filesystem::path& data) {
  fakes::ManualClock clock;
  // The ShipX token is the stored one: the account server is never asked.
  AccountServer server{"http://127.0.0.1:9", database};
  const ReturnLabelServices services{server, api, data, clock};
  return shipx_create_return_label(services, database, testing::return_label_request());
}

// The child's body: started only by the test below (skipped in a normal run).
TEST(KilledReturnLabelChild, DISABLED_Run) {
  const char* path = std::getenv(kLabelDatabaseVariable);
  const char* api = std::getenv(kLabelApiVariable);
  if (!path || !api) GTEST_SKIP();
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  set_default_secret_key_dir(folder / "keys");
  auto database = testing::open_migrated(path);
  ASSERT_NE(database, nullptr);
  auto label = label_once(*database, api, folder);
  ADD_FAILURE() << "the run was not killed: " << (label ? label->label_path : label.error().debug());
}

TEST(KilledReturnLabel, TheNextRunFollowsTheAcceptedShipmentWithoutASecond) {
  struct Case {
    const char* name;
    bool at_create;       // killed while the create's reply is on its way, else at the first poll
    const char* pending;  // what the killed run left
  } cases[] = {{"killed after the create was accepted", true, "sending"},
               {"killed at the first poll", false, "created"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempFolder folder;
    set_default_secret_key_dir(folder.path() / "keys");
    const auto path = folder.path() / "dorvantel.db";
    {
      auto database = testing::open_migrated(path);
      ASSERT_NE(database, nullptr);
      app_settings_set(*database, "srv_user_id", "u-1");
      testing::exec(*database, testing::kReturnLabelCase);
    }
    fakes::ShipxFake shipx;
    std::atomic<pid_t> child{0};
    std::atomic<bool> killed{false};
    auto kill_child = [&] {
      for (int spin = 0; child.load() == 0 && spin < 100000000; ++spin) std::this_thread::yield();
      if (!killed.exchange(true)) kill(child.load(), SIGKILL);
    };
    if (c.at_create) {
      shipx.on_create([&](const fakes::ShipxFake::Shipment&) { kill_child(); });
    } else {
      shipx.server().set_reply_filter([&](const fakes::RecordedRequest& request, fakes::FakeReply reply) {
        if (request.path == "/v1/shipments/700001") kill_child();
        return reply;
      });
    }
    const pid_t pid = testing::spawn_test_child(
        "KilledReturnLabelChild.DISABLED_Run",
        {{kLabelDatabaseVariable, path.string()}, {kLabelApiVariable, shipx.base_url()}}, child);
    ASSERT_GT(pid, 0);
    const int status = testing::wait_test_child(pid);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the child ended by itself: " << status;
    shipx.server().set_reply_filter(nullptr);
    shipx.on_create(nullptr);

    auto database = testing::open_migrated(path);
    ASSERT_NE(database, nullptr);
    EXPECT_EQ(testing::query_text(*database, "PRAGMA integrity_check"), "ok");
    EXPECT_EQ(testing::query_text(*database, "SELECT state || '|' || request_key FROM carrier_pending_shipments"),
              std::string(c.pending) + "|return:42");
    ASSERT_EQ(shipx.shipments().size(), 1u);

    auto label = label_once(*database, shipx.base_url(), folder.path());
    ASSERT_TRUE(label) << label.error().debug();
    EXPECT_EQ(shipx.shipments().size(), 1u);
    EXPECT_EQ(shipx.server().requests_to("POST", shipx.create_path()).size(), 1u);
    EXPECT_EQ(std::filesystem::path(label->label_path).filename(), "zwrot_RMA-42_700001.pdf");
    EXPECT_EQ(testing::query_text(*database, "SELECT return_label_path FROM customer_returns WHERE id = 42"),
              label->label_path);
    EXPECT_EQ(testing::query_i64(*database, "SELECT COUNT(*) FROM carrier_pending_shipments"), 0);
  }
}

}  // namespace
}  // namespace kx::shipx
