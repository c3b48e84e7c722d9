// A push killed (SIGKILL to a child process that runs it) right after the
// marketplace's stand-in accepted the create: the next push binds the offer
// the first one made, and the stand-in holds one offer.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "db/settings.h"
#include "db/temp_database.h"
#include "fakes/allegro_fake.h"
#include "fakes/allegro_publish_fake.h"
#include "fakes/inpost_merchant_fake.h"
#include "fakes/inpost_publish_fake.h"
#include "integrations/allegro/offer_document.h"
#include "integrations/allegro/offer_publish.h"
#include "integrations/inpost_merchant/offer_publish.h"
#include "integrations/offer_publish/publish_fixture.h"

extern char** environ;

namespace kx::offers {
namespace {

// run_child writes these four variables and the child test reads them. If one were absent the
// child would skip and exit normally, which run_child reports as a failure.
constexpr const char* kDatabaseVariable = "KX_KILLED_PUSH_DATABASE";
constexpr const char* kApiVariable = "KX_KILLED_PUSH_API";
constexpr const char* kPlatformVariable = "KX_KILLED_PUSH_PLATFORM";
constexpr const char* kOfferVariable = "KX_KILLED_PUSH_OFFER";

// The token source ignores the login and returns a fixed token, so a push here needs no stored
// account credentials.
allegro::AllegroOfferServices allegro_services(std::string base) {
  allegro::AllegroOfferServices services;
  services.api_base = std::move(base);
  services.client_identification = "kartonix-test";
  services.token_source = [](std::string_view) -> StepResult<std::string> { return std::string("token-a"); };
  return services;
}

inpost_merchant::OfferPublishServices inpost_services(std::string base) {
  inpost_merchant::OfferPublishServices services;
  services.api_base = std::move(base);
  services.token_source = [](std::string_view) -> StepResult<std::string> { return std::string("token-m"); };
  return services;
}

// Both the child and the second push go through here, so the two attempts differ in nothing but
// the process they run in. Every platform name other than "allegro" takes the InPost path.
Status push(Database& database, const std::string& platform, const std::string& base, std::int64_t id) {
  if (platform == "allegro") return allegro::allegro_offer_publish(database, allegro_services(base), id);
  return inpost_merchant::inpost_merchant_offer_publish(database, inpost_services(base), id);
}

// The child's body, started only by the tests below.
TEST(KilledPushChild, DISABLED_Push) {
  const char* path = std::getenv(kDatabaseVariable);
  const char* api = std::getenv(kApiVariable);
  const char* platform = std::getenv(kPlatformVariable);
  const char* offer = std::getenv(kOfferVariable);
  // A run of the whole binary with disabled tests switched on also reaches this test, without the
  // variables; it then skips instead of pushing.
  if (!path || !api || !platform || !offer) GTEST_SKIP();
  // A Database object cannot cross into another process, so the child opens the file by its path.
  auto database = kx::testing::open_migrated(path);
  ASSERT_NE(database, nullptr);
  // Killed before it ends; what it would report does not matter.
  (void)push(*database, platform, api, std::stoll(offer));
}

class KilledPush : public testing::PublishFixture {
 protected:
  // Runs the push in a child killed when `arm` is first called.
  void run_child(const std::string& platform, const std::string& base, std::int64_t id,
                 std::function<void(std::function<void()>)> arm) {
    // Atomic because the hook runs on another thread while this one is still in posix_spawn or
    // blocked in waitpid. Zero means that the pid is not known yet.
    std::atomic<pid_t> child{0};
    std::atomic<bool> killed{false};
    // The hook must be in place before the child starts, or its create could be accepted with
    // nobody there to kill it.
    arm([&] {
      // exchange returns the earlier value, so the first call alone goes on. A later call could
      // otherwise signal a pid that has been reaped and given to another process.
      if (killed.exchange(true)) return;
      // The request may come before posix_spawn has returned the pid.
      while (child.load() == 0) std::this_thread::yield();
      kill(child.load(), SIGKILL);
    });
    // The child must be this same binary, since the test it runs is compiled into it.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    // The filter keeps the child from running the other tests and so from spawning children of its
    // own; the second flag is needed because of the DISABLED_ prefix.
    std::vector<std::string> arguments = {self, "--gtest_filter=KilledPushChild.DISABLED_Push",
                                          "--gtest_also_run_disabled_tests"};
    std::vector<std::string> environment = {
        std::string(kDatabaseVariable) + "=" + (folder.path() / "dorvantel.db").string(),
        std::string(kApiVariable) + "=" + base, std::string(kPlatformVariable) + "=" + platform,
        std::string(kOfferVariable) + "=" + std::to_string(id)};
    // The child gets exactly the environment listed here, so the parent's own entries are added
    // after the four above.
    for (char** entry = environ; *entry; ++entry) environment.emplace_back(*entry);
    // posix_spawn takes arrays of pointers closed by a null. They point into the strings of the
    // two vectors above, which must not grow or change from here until the spawn.
    std::vector<char*> argv, envp;
    for (auto& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Sends the child's test report to /dev/null, where it cannot mix with the report of the
    // parent.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    // The hook may fire before `child` is set: it waits for it.
    ASSERT_EQ(posix_spawn(&pid, self.c_str(), &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    // Storing the pid releases a hook that is already spinning on it.
    child = pid;
    int status = 0;
    // Blocks until the child is dead and reaped; after that it can no longer write to the
    // database.
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // Proves that the kill struck. A child that skipped, failed early or finished its push would
    // have exited normally.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the child ended by itself: " << status;
  }
};

TEST_F(KilledPush, AllegroOfferAcceptedBeforeTheKillIsBoundByTheNextPush) {
  fakes::AllegroFake allegro;
  fakes::AllegroPublishFake publish(allegro);
  publish.serve_listing();
  nlohmann::json draft = allegro::allegro_new_offer_body("KUB-1");
  draft["name"] = "Kubek ceramiczny 300 ml";
  const std::int64_t id = put({"allegro", "sklep-a", std::nullopt, OfferStatus::Draft, "LOCAL_ONLY", draft, std::nullopt});
  run_child("allegro", allegro.base_url(), id, [&](std::function<void()> stop) {
    // stop is captured by value because the hook is called long after this lambda has returned.
    publish.on_create_accepted([stop](const std::string&) { stop(); });
  });
  // The hook refers to local variables of run_child, which are gone by now, so it must be removed
  // before the next push.
  publish.on_create_accepted({});
  EXPECT_EQ(publish.offers_created(), 1u);
  // The child's journal entry outlives it: still SENDING, under the external id KUB-1 that the
  // draft was built with.
  EXPECT_EQ(journal(id), "SENDING KUB-1");

  auto again = push(*database, "allegro", allegro.base_url(), id);
  ASSERT_TRUE(again) << again.error().debug();
  // Still one: the second push took over the accepted offer and sent no create that made another.
  EXPECT_EQ(publish.offers_created(), 1u);
  EXPECT_EQ(column(id, "external_offer_id"), "pub-1");
  EXPECT_EQ(column(id, "sync_status"), "SYNCED");
  // The SENDING entry is gone once the row is bound to pub-1.
  EXPECT_EQ(journal(id), "-");
}

TEST_F(KilledPush, InpostOfferAcceptedBeforeTheKillIsBoundByTheNextPush) {
  fakes::InpostMerchantFake merchant;
  fakes::InpostPublishFake publish(merchant);
  publish.serve_organization("org-1");
  publish.serve_listing("org-1");
  // Entries seeded here do not count as created: offers_created is 1 after the child's push.
  publish.seed_listing("org-1", 31);
  const nlohmann::json document = {{"externalId", "KUB-1"},
                                    {"product", {{"name", "Kubek"}}},
                                    {"price", {{"grossPrice", {{"amount", "19.99"}, {"currency", "PLN"}}}}},
                                    {"status", "PUBLISHED"}};
  const std::int64_t id =
      put({"inpost_merchant", "org-1", std::nullopt, OfferStatus::Active, "PENDING", document, std::nullopt});
  run_child("inpost_merchant", merchant.base_url(), id, [&](std::function<void()> stop) {
    publish.on_create_accepted([stop](const std::string&) { stop(); });
  });
  publish.on_create_accepted({});
  EXPECT_EQ(publish.offers_created(), 1u);

  auto again = push(*database, "inpost_merchant", merchant.base_url(), id);
  ASSERT_TRUE(again) << again.error().debug();
  EXPECT_EQ(publish.offers_created(), 1u);
  // The id comes from the create whose answer the child did not live to store.
  EXPECT_EQ(column(id, "external_offer_id"), "inp-1");
  EXPECT_EQ(journal(id), "-");
}

}  // namespace
}  // namespace kx::offers
