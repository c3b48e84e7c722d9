// A ShipX shipment whose process is killed (SIGKILL to a child that runs the
// flow) after the stand-in accepted the create leaves its trace in the
// pending table, and the next run finishes that shipment instead of making
// a second one.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "db/temp_database.h"
#include "fakes/manual_clock.h"
#include "shipx_fixture.h"
#include "support/temp_folder.h"

extern char** environ;

namespace kx::shipx {
namespace {

constexpr const char* kKilledDatabase = "KX_SHIPX_KILLED_DATABASE";
constexpr const char* kKilledApi = "KX_SHIPX_KILLED_API";

// Child and parent both come through here with the same folder, so the two runs build the same
// plan. A difference between them could make the second run look like a new shipment.
Result<ShipxShipmentDone> run_plan(Database& database, const std::string& api, const std::filesystem::path& data) {
  fakes::ManualClock clock;
  HttpClient client = integration_http_client().value();
  ShipxSession session{client, api, "shipx-token", "4242", clock, nullptr};
  return shipx_run_shipment(database, session, testing::shipx_test_plan(data), testing::shipx_test_texts());
}

// The child's body: started only by the test below (skipped in a normal run).
TEST(KilledShipmentChild, DISABLED_Run) {
  const char* path = std::getenv(kKilledDatabase);
  const char* api = std::getenv(kKilledApi);
  // Without the variables there is no prepared database to work on, so running disabled tests by
  // hand skips this one.
  if (!path || !api) GTEST_SKIP();
  auto database = testing::open_migrated(path);
  ASSERT_NE(database, nullptr);
  // Killed before it returns.
  auto done = run_plan(*database, api, std::filesystem::path(path).parent_path());
  // Reached only if the kill never came. The child's output is discarded, so the parent notices
  // through the exit status instead.
  ADD_FAILURE() << "the run was not killed: " << (done ? "done" : done.error().debug());
}

pid_t spawn_child(const std::filesystem::path& database, const std::string& api) {
  // The link resolves to the running test binary, so the child has the same code and needs no
  // separate program.
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  // The filter picks just the child's test, and the second flag is needed because gtest leaves out
  // names that start with DISABLED_.
  std::vector<std::string> arguments = {self, "--gtest_filter=KilledShipmentChild.DISABLED_Run",
                                        "--gtest_also_run_disabled_tests"};
  std::vector<std::string> environment = {std::string(kKilledDatabase) + "=" + database.string(),
                                          std::string(kKilledApi) + "=" + api};
  for (char** entry = environ; *entry; ++entry) environment.emplace_back(*entry);
  // These arrays point into the strings above, so both string vectors must be complete before this
  // step and stay alive until the spawn. Each array ends with the null pointer that posix_spawn
  // requires.
  std::vector<char*> argv, envp;
  for (auto& a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  // posix_spawn returns an error number instead of setting errno; a failure becomes pid 0, which
  // the caller checks.
  if (posix_spawn(&pid, self.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid = 0;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

TEST(KilledShipment, TheNextRunFinishesTheAcceptedShipmentWithoutASecond) {
  struct Case {
    const char* name;
    bool at_create;       // killed while the create's reply is on its way, else at the first poll
    const char* pending;  // what the killed run left
  } cases[] = {{"killed after the create was accepted", true, "sending"},
               {"killed at the first poll", false, "created"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempFolder folder;
    const auto path = folder.path() / "dorvantel.db";
    {
      // The inner scope closes this handle before the child opens the same file.
      auto database = testing::open_migrated(path);
      ASSERT_NE(database, nullptr);
      testing::exec(*database, testing::kShipxTestOrder);
    }
    fakes::ShipxFake shipx;
    std::atomic<pid_t> child{0};
    std::atomic<bool> killed{false};
    // The child is waiting for this very reply when it dies.
    auto kill_child = [&] {
      // The request can arrive before the test has stored the pid, so the callback waits for a
      // value other than 0.
      for (int spin = 0; child.load() == 0 && spin < 100000000; ++spin) std::this_thread::yield();
      // The exchange lets the signal go out once, so a later request cannot signal a pid that has
      // already been reaped.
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
    pid_t pid = spawn_child(path, shipx.base_url());
    ASSERT_NE(pid, 0);
    child = pid;
    int status = 0;
    // Waiting here means the child is gone before the file is reopened.
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the child ended by itself: " << status;
    // The callbacks refer to locals that are destroyed before shipx, and the second run must get
    // ordinary replies.
    shipx.server().set_reply_filter(nullptr);
    shipx.on_create(nullptr);

    auto database = testing::open_migrated(path);
    ASSERT_NE(database, nullptr);
    EXPECT_EQ(testing::query_text(*database, "PRAGMA integrity_check"), "ok");
    // "sending" means the create's reply never reached the child; "created" means it did and
    // polling had begun.
    EXPECT_EQ(testing::query_text(*database, "SELECT state FROM carrier_pending_shipments"), c.pending);
    ASSERT_EQ(shipx.shipments().size(), 1u);

    auto done = run_plan(*database, shipx.base_url(), folder.path());
    ASSERT_TRUE(done) << done.error().debug();
    EXPECT_EQ(done->shipment_id, 700001);
    EXPECT_EQ(shipx.shipments().size(), 1u);
    // Counts over both runs: the one POST is the killed child's, so the second run sent none.
    EXPECT_EQ(shipx.server().requests_to("POST", shipx.create_path()).size(), 1u);
    EXPECT_EQ(testing::query_text(*database,
                                  "SELECT external_shipment_id || '|' || (label_path IS NOT NULL) FROM "
                                  "shipments"),
              "700001|1");
    // A finished shipment leaves no pending row for a later run to pick up.
    EXPECT_EQ(testing::query_i64(*database, "SELECT COUNT(*) FROM carrier_pending_shipments"), 0);
  }
}

}  // namespace
}  // namespace kx::shipx
