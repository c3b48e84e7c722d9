// Killed runs (SIGKILL to a child process that runs the code): a merchant
// synchronisation killed in the middle leaves a sound file with whole orders
// only, and the next run stores the rest; a shipment call killed after the
// platform took its create leaves an attempt that the next call, with other
// choices, resolves to that one shipment.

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
#include "integrations/inpost_merchant/shipment.h"
#include "integrations/inpost_merchant/sync.h"

extern char** environ;

namespace kx::inpost_merchant {
namespace {

// The parent writes these names in run_child's variables and the child body reads them with
// getenv, so both sides must use the same constants.
constexpr const char* kDatabaseVariable = "KX_MERCHANT_KILLED_RUN_DATABASE";
constexpr const char* kApiVariable = "KX_MERCHANT_KILLED_RUN_API";
constexpr const char* kOrderVariable = "KX_MERCHANT_KILLED_RUN_ORDER";
constexpr std::size_t kOrders = 300;

MerchantSyncServices services_for(std::string base) {
  MerchantSyncServices services;
  services.api_base = base;
  // The move comes last because the line above still needs to copy the string.
  services.shipx_base = std::move(base);
  services.token_source = [](std::string_view) -> StepResult<std::string> { return "token"; };
  return services;
}

// Runs this test binary's `test` (a disabled one) in a child process with
// the variables added; its exit status.
int run_child(const std::string& test, const std::vector<std::string>& variables, std::atomic<pid_t>& child) {
  // The link is resolved to the real path of the running binary, so the child is found whatever
  // the working directory or argv[0] was.
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  // The filter picks the one child body. The second flag is needed too, because GoogleTest skips
  // tests with the DISABLED_ prefix even when a filter names them.
  std::vector<std::string> arguments = {self, "--gtest_filter=" + test, "--gtest_also_run_disabled_tests"};
  std::vector<std::string> environment = variables;
  for (char** entry = environ; *entry; ++entry) environment.emplace_back(*entry);
  // These arrays hold pointers into the strings above, so neither vector of strings may change
  // once they are filled. Both arrays must end in a null pointer for posix_spawn.
  std::vector<char*> argv, envp;
  for (auto& a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's own test report is thrown away. The parent judges it by its wait status and by the
  // file it leaves.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns an error number and does not set a status, so any value but 0 means that
  // there is no child to wait for.
  if (spawned != 0) return -1;
  // Published before the wait, since the reply filter and the killer thread read it while this
  // thread is blocked in waitpid.
  child = pid;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  // This is the raw status from waitpid, to be read with WIFSIGNALED and WTERMSIG. The value -1 is
  // kept for a failed spawn or wait.
  return status;
}

// The child's body, started only by the test below.
TEST(MerchantKilledRunChild, DISABLED_Synchronise) {
  const char* path = std::getenv(kDatabaseVariable);
  const char* api = std::getenv(kApiVariable);
  // Without the parent's variables there is no database or platform to work on, as when somebody
  // runs all disabled tests by hand, so the body skips itself.
  if (!path || !api) GTEST_SKIP();
  auto database = kx::testing::open_migrated(path);
  ASSERT_NE(database, nullptr);
  const HttpClient client = inpost_merchant_sync_client();
  // Killed before it ends; what it would report does not matter.
  auto ignored = inpost_merchant_sync_orders(*database, services_for(api), client, std::nullopt);
  EXPECT_TRUE(ignored.has_value());
}

// Stops a synchronisation between two pages or inside a commit, then checks the file from three
// sides: its structure, the completeness of each order, and the whole pages. A second run over the
// same file must end with the full set.
TEST(MerchantKilledRun, EveryStoredOrderIsWholeAndTheNextRunCompletes) {
  kx::testing::TempFolder folder;
  const auto path = folder.path() / "dorvantel.db";
  auto database = kx::testing::open_migrated(path);
  ASSERT_NE(database, nullptr);
  // The signed-in user must be the owner named in the integration row below, and that row's login
  // is the organisation the orders are seeded under.
  app_settings_set(*database, "srv_user_id", "owner-a");
  kx::testing::exec(*database,
                    "INSERT INTO integrations (integration_id, login, owner, platform, access_token, "
                    "refresh_token, expires_at) VALUES ('im-1', 'org-1', 'owner-a', 'inpost_merchant', "
                    "'stored', 'r', 99999999999)");
  fakes::InpostMerchantFake fake;
  fake.seed_orders("org-1", kOrders);

  // The filter runs while this thread waits for the child, and the killer is a further thread, so
  // what they share is atomic.
  std::atomic<pid_t> child{0};
  std::atomic<int> pages{0};
  std::atomic<bool> killed{false};
  std::thread killer;
  // Killed soon after the sixth page went out: the fifth page's commit is
  // done or under way.
  fake.server().set_reply_filter([&](const fakes::RecordedRequest& request, fakes::FakeReply reply) {
    // Only order page requests are counted. The exchange lets one thread start at most, since
    // assigning to a std::thread that is still joinable would end the process. The kill is handed
    // to that thread so the filter can return and the sixth reply can go out meanwhile.
    if (request.path.ends_with("/orders") && ++pages == 6 && !killed.exchange(true)) {
      killer = std::thread([&] {
        std::this_thread::sleep_for(std::chrono::microseconds(300));
        kill(child.load(), SIGKILL);
      });
    }
    return reply;
  });

  const int status = run_child(
      "MerchantKilledRunChild.DISABLED_Synchronise",
      {std::string(kDatabaseVariable) + "=" + path.string(), std::string(kApiVariable) + "=" + fake.base_url()}, child);
  // Joined before the assertions, because an ASSERT returns from the test and destroying a
  // joinable thread terminates the process. It is not joinable if the sixth page was never asked
  // for.
  if (killer.joinable()) killer.join();
  ASSERT_NE(status, -1) << "the child did not start";
  // A child that exited normally was not interrupted, and the checks below would then prove
  // nothing about a kill.
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the child ended by itself: " << status;
  fake.server().set_reply_filter({});

  auto reopened = kx::testing::open_migrated(path);
  ASSERT_NE(reopened, nullptr);
  EXPECT_EQ(kx::testing::query_text(*reopened, "PRAGMA integrity_check"), "ok");
  const auto stored = kx::testing::query_i64(*reopened, "SELECT COUNT(*) FROM orders");
  EXPECT_GE(stored, 150);  // pages 1 to 5 were committed before page 6 was asked for
  // A full count would mean that the kill came too late to interrupt anything.
  EXPECT_LT(stored, static_cast<std::int64_t>(kOrders));
  // Order im-n has 1 + (n - 1) % 3 lines; a page is committed whole.
  EXPECT_EQ(
      kx::testing::query_i64(*reopened,
                             "SELECT COUNT(*) FROM orders o WHERE (SELECT COUNT(*) FROM order_items i WHERE "
                             "i.order_db_id = o.id) <> 1 + (CAST(SUBSTR(o.external_order_id, 4) AS INTEGER) - 1) % 3"),
      0);
  // With pages of 30, counts such as 150 or 180 fit whole commits, while 163 would show a page
  // stored in part.
  EXPECT_EQ(stored % 30, 0);
  EXPECT_EQ(kx::testing::query_i64(*reopened,
                                   "SELECT COUNT(*) FROM order_items WHERE order_db_id NOT IN "
                                   "(SELECT id FROM orders)"),
            0);

  const HttpClient client = inpost_merchant_sync_client();
  auto again = inpost_merchant_sync_orders(*reopened, services_for(fake.base_url()), client, std::nullopt);
  ASSERT_TRUE(again.has_value()) << again.error().debug();
  // The exact total catches both failures of the second run: a lower count means orders were
  // skipped, a higher one that orders already stored were inserted again.
  EXPECT_EQ(kx::testing::query_i64(*reopened, "SELECT COUNT(*) FROM orders"), static_cast<std::int64_t>(kOrders));
}

MerchantShipmentServices shipment_services_for(std::string base, const std::filesystem::path& data_dir) {
  MerchantShipmentServices services;
  services.api_base = std::move(base);
  services.data_dir = data_dir;
  services.token_source = [](std::string_view) -> StepResult<std::string> { return "token"; };
  return services;
}

// Names the order twice: by the platform's id, which is always im-1 here, and by its row id in the
// local database, which the caller has to look up.
CreateInpostMerchantShipmentRequest shipment_request(std::int64_t order_db_id) {
  CreateInpostMerchantShipmentRequest request;
  request.account = "org-1";
  request.order_id = "im-1";
  request.order_db_id = order_db_id;
  return request;
}

// The child's body, started only by the test below: one shipment call.
TEST(MerchantKilledRunChild, DISABLED_Ship) {
  const char* path = std::getenv(kDatabaseVariable);
  const char* api = std::getenv(kApiVariable);
  const char* order = std::getenv(kOrderVariable);
  if (!path || !api || !order) GTEST_SKIP();
  auto database = kx::testing::open_migrated(path);
  ASSERT_NE(database, nullptr);
  const HttpClient client = inpost_merchant_shipment_client();
  // The database lies directly in the test's temporary folder, so this is the same data directory
  // that the parent passes to its own call later.
  const auto data_dir = std::filesystem::path(path).parent_path();
  // Killed while the create is answered; what it would report does not matter.
  auto ignored = create_inpost_merchant_shipment(*database, shipment_services_for(api, data_dir), client,
                                                 shipment_request(std::atoll(order)));
  EXPECT_TRUE(ignored.has_value());
}

TEST(MerchantKilledRun, AShipmentCallKilledAfterTheCreateWasTakenIsResolvedByTheNextCall) {
  kx::testing::TempFolder folder;
  const auto path = folder.path() / "dorvantel.db";
  auto database = kx::testing::open_migrated(path);
  ASSERT_NE(database, nullptr);
  app_settings_set(*database, "srv_user_id", "owner-a");
  kx::testing::exec(*database,
                    "INSERT INTO integrations (integration_id, login, owner, platform, access_token, "
                    "refresh_token, expires_at) VALUES ('im-1', 'org-1', 'owner-a', 'inpost_merchant', "
                    "'stored', 'r', 99999999999)");
  fakes::InpostMerchantFake fake;
  fake.seed_orders("org-1", 1);  // im-1, to a parcel locker
  const HttpClient sync_client = inpost_merchant_sync_client();
  // The parent stores the order first, so the child has a row to ship and makes no synchronisation
  // of its own.
  ASSERT_TRUE(inpost_merchant_sync_orders(*database, services_for(fake.base_url()), sync_client, std::nullopt));
  const auto order = kx::testing::query_i64(*database, "SELECT id FROM orders WHERE external_order_id = 'im-1'");

  // The platform made the shipment; the child dies before it hears so.
  std::atomic<pid_t> child{0};
  fake.server().set_reply_filter([&](const fakes::RecordedRequest& request, fakes::FakeReply reply) {
    if (request.method == "POST") kill(child.load(), SIGKILL);
    return reply;
  });
  const int status = run_child(
      "MerchantKilledRunChild.DISABLED_Ship",
      {std::string(kDatabaseVariable) + "=" + path.string(), std::string(kApiVariable) + "=" + fake.base_url(),
       std::string(kOrderVariable) + "=" + std::to_string(order)},
      child);
  ASSERT_NE(status, -1) << "the child did not start";
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the child ended by itself: " << status;
  fake.server().set_reply_filter({});
  ASSERT_EQ(fake.created_tracking_numbers().size(), 1u);
  const std::string made = fake.created_tracking_numbers()[0];

  auto reopened = kx::testing::open_migrated(path);
  ASSERT_NE(reopened, nullptr);
  // The child recorded no number from the platform, so the next call cannot simply find a finished
  // shipment row.
  EXPECT_EQ(kx::testing::query_i64(*reopened, "SELECT COUNT(*) FROM shipments WHERE tracking_number LIKE '6200%'"), 0);
  auto request = shipment_request(order);
  // The retry asks for a courier and another weight on purpose. Were it handled as a new request,
  // the service returned and the count of creates below would both differ.
  request.service_override = "inpost_courier_standard";  // other choices
  request.weight_kg = 3;
  const HttpClient client = inpost_merchant_shipment_client();
  auto found = create_inpost_merchant_shipment(*reopened, shipment_services_for(fake.base_url(), folder.path()), client,
                                               request);
  ASSERT_TRUE(found.has_value()) << found.error().debug();
  EXPECT_EQ(found->tracking_number, made);
  // The result describes the parcel that exists, a locker shipment, and not the courier service
  // this call asked for.
  EXPECT_EQ(found->service, "inpost_locker_standard");
  EXPECT_EQ(fake.created_tracking_numbers().size(), 1u);
  // One row must tie the number to the order and have a label path, so the second call also
  // finished the steps the killed one never reached.
  EXPECT_EQ(kx::testing::query_i64(*reopened, "SELECT COUNT(*) FROM shipments WHERE tracking_number = '" + made +
                                                  "' AND order_db_id = " + std::to_string(order) +
                                                  " AND label_path IS NOT NULL"),
            1);
}

}  // namespace
}  // namespace kx::inpost_merchant
