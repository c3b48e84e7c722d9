// A merchant synchronisation killed in the middle (SIGKILL to a child
// process that runs it) leaves a sound file with whole orders only, and the
// next run stores the rest.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

#include "db/settings.h"
#include "db/temp_database.h"
#include "fakes/inpost_merchant_fake.h"
#include "integrations/inpost_merchant/sync.h"

extern char** environ;

namespace kx::inpost_merchant {
namespace {

constexpr const char* kDatabaseVariable = "KX_MERCHANT_KILLED_RUN_DATABASE";
constexpr const char* kApiVariable = "KX_MERCHANT_KILLED_RUN_API";
constexpr std::size_t kOrders = 300;

MerchantSyncServices services_for(std::string base) {
  MerchantSyncServices services;
  services.api_base = base;
  services.shipx_base = std::move(base);
  services.token_source = [](std::string_view) -> StepResult<std::string> { return "token"; };
  return services;
}

// The child's body, started only by the test below.
TEST(MerchantKilledRunChild, DISABLED_Synchronise) {
  const char* path = std::getenv(kDatabaseVariable);
  const char* api = std::getenv(kApiVariable);
  if (!path || !api) GTEST_SKIP();
  auto database = kx::testing::open_migrated(path);
  ASSERT_NE(database, nullptr);
  const HttpClient client = inpost_merchant_sync_client();
  // Killed before it ends; what it would report does not matter.
  auto ignored = inpost_merchant_sync_orders(*database, services_for(api), client, std::nullopt);
  EXPECT_TRUE(ignored.has_value());
}

TEST(MerchantKilledRun, EveryStoredOrderIsWholeAndTheNextRunCompletes) {
  kx::testing::TempFolder folder;
  const auto path = folder.path() / "dorvantel.db";
  auto database = kx::testing::open_migrated(path);
  ASSERT_NE(database, nullptr);
  app_settings_set(*database, "srv_user_id", "owner-a");
  kx::testing::exec(*database, "INSERT INTO integrations (integration_id, login, owner, platform, access_token, "
                               "refresh_token, expires_at) VALUES ('im-1', 'org-1', 'owner-a', 'inpost_merchant', "
                               "'stored', 'r', 99999999999)");
  fakes::InpostMerchantFake fake;
  fake.seed_orders("org-1", kOrders);

  std::atomic<pid_t> child{0};
  std::atomic<int> pages{0};
  std::atomic<bool> killed{false};
  std::thread killer;
  // Killed soon after the sixth page went out: the fifth page's commit is
  // done or under way.
  fake.server().set_reply_filter([&](const fakes::RecordedRequest& request, fakes::FakeReply reply) {
    if (request.path.ends_with("/orders") && ++pages == 6 && !killed.exchange(true)) {
      killer = std::thread([&] {
        std::this_thread::sleep_for(std::chrono::microseconds(300));
        kill(child.load(), SIGKILL);
      });
    }
    return reply;
  });

  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  std::vector<std::string> arguments = {self, "--gtest_filter=MerchantKilledRunChild.DISABLED_Synchronise",
                                        "--gtest_also_run_disabled_tests"};
  std::vector<std::string> environment = {std::string(kDatabaseVariable) + "=" + path.string(),
                                          std::string(kApiVariable) + "=" + fake.base_url()};
  for (char** entry = environ; *entry; ++entry) environment.emplace_back(*entry);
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
  ASSERT_EQ(posix_spawn(&pid, self.c_str(), &actions, nullptr, argv.data(), envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  child = pid;
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  if (killer.joinable()) killer.join();
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the child ended by itself: " << status;
  fake.server().set_reply_filter({});

  auto reopened = kx::testing::open_migrated(path);
  ASSERT_NE(reopened, nullptr);
  EXPECT_EQ(kx::testing::query_text(*reopened, "PRAGMA integrity_check"), "ok");
  const auto stored = kx::testing::query_i64(*reopened, "SELECT COUNT(*) FROM orders");
  EXPECT_GE(stored, 150);  // pages 1 to 5 were committed before page 6 was asked for
  EXPECT_LT(stored, static_cast<std::int64_t>(kOrders));
  // Order im-n has 1 + (n - 1) % 3 lines; a page is committed whole.
  EXPECT_EQ(kx::testing::query_i64(*reopened,
                                   "SELECT COUNT(*) FROM orders o WHERE (SELECT COUNT(*) FROM order_items i WHERE "
                                   "i.order_db_id = o.id) <> 1 + (CAST(SUBSTR(o.external_order_id, 4) AS INTEGER) - 1) % 3"),
            0);
  EXPECT_EQ(stored % 30, 0);
  EXPECT_EQ(kx::testing::query_i64(*reopened, "SELECT COUNT(*) FROM order_items WHERE order_db_id NOT IN "
                                              "(SELECT id FROM orders)"),
            0);

  const HttpClient client = inpost_merchant_sync_client();
  auto again = inpost_merchant_sync_orders(*reopened, services_for(fake.base_url()), client, std::nullopt);
  ASSERT_TRUE(again.has_value()) << again.error().debug();
  EXPECT_EQ(kx::testing::query_i64(*reopened, "SELECT COUNT(*) FROM orders"), static_cast<std::int64_t>(kOrders));
}

}  // namespace
}  // namespace kx::inpost_merchant
