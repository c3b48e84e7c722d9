// A create that the marketplace took while the push that sent it did not see
// the answer: the push killed (SIGKILL to a child process that runs it)
// right after the stand-in accepted the create, the answer lost on the way,
// or a second push started while the first one waits for its answer. Against
// a stand-in whose listing shows the new offer at once and one whose listing
// lags behind, for Allegro, the InPost merchant platform and Erli: the
// marketplace holds one offer at most, and the local offer ends bound to it.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "db/settings.h"
#include "db/temp_database.h"
#include "fakes/allegro_fake.h"
#include "fakes/allegro_publish_fake.h"
#include "fakes/erli_fake.h"
#include "fakes/erli_publish_fake.h"
#include "fakes/inpost_merchant_fake.h"
#include "fakes/inpost_publish_fake.h"
#include "integrations/allegro/offer_document.h"
#include "integrations/allegro/offer_publish.h"
#include "integrations/erli/offer_publish.h"
#include "integrations/inpost_merchant/offer_publish.h"
#include "integrations/offers/publish_fixture.h"

extern char** environ;

namespace kx::offers {
namespace {

// These four names are the whole contract between run_child, which sets them, and the child test,
// which reads them back and skips when one is absent.
constexpr const char* kDatabaseVariable = "KX_KILLED_PUSH_DATABASE";
constexpr const char* kApiVariable = "KX_KILLED_PUSH_API";
constexpr const char* kPlatformVariable = "KX_KILLED_PUSH_PLATFORM";
constexpr const char* kOfferVariable = "KX_KILLED_PUSH_OFFER";

// The token sources ignore the account asked for and hand out a fixed token. A platform text other
// than "allegro" and "erli" ends in the InPost branch, the same fallback as in stand_of, so a new
// platform needs a branch in both.
Status push(Database& database, const std::string& platform, const std::string& base, std::int64_t id) {
  if (platform == "allegro") {
    allegro::AllegroOfferServices services;
    services.api_base = base;
    services.client_identification = "kartonix-test";
    services.token_source = [](std::string_view) -> StepResult<std::string> { return std::string("token-a"); };
    return allegro::allegro_offer_publish(database, services, id);
  }
  if (platform == "erli") {
    erli::ErliServices services;
    services.api_base = base;
    services.token_source = [](std::string_view) -> StepResult<std::string> { return std::string("erli-key"); };
    const HttpClient client = erli::erli_http_client();
    return erli::erli_offer_publish(database, services, client, id);
  }
  inpost_merchant::OfferPublishServices services;
  services.api_base = base;
  services.token_source = [](std::string_view) -> StepResult<std::string> { return std::string("token-m"); };
  return inpost_merchant::inpost_merchant_offer_publish(database, services, id);
}

// The child's body, started only by the tests below.
TEST(KilledPushChild, DISABLED_Push) {
  const char* path = std::getenv(kDatabaseVariable);
  const char* api = std::getenv(kApiVariable);
  const char* platform = std::getenv(kPlatformVariable);
  const char* offer = std::getenv(kOfferVariable);
  if (!path || !api || !platform || !offer) GTEST_SKIP();
  // Opens the file that the parent's fixture also uses, so whatever the push stored before the
  // kill is what the parent finds afterwards.
  auto database = kx::testing::open_migrated(path);
  ASSERT_NE(database, nullptr);
  // Killed before it ends; what it would report does not matter.
  (void)push(*database, platform, api, std::stoll(offer));
}

// One marketplace's stand-in as the cases below use it.
class Stand {
 public:
  // stand_of hands out derived stands as unique_ptr<Stand>, so deleting through the base needs a
  // virtual destructor.
  virtual ~Stand() = default;
  virtual std::string platform() const = 0;
  virtual std::string base() const = 0;
  virtual fakes::LoopbackServer& server() = 0;
  // Compared for equality with the request path when a reply is to be lost, so it has to be the
  // full path without the host.
  virtual std::string create_path() const = 0;
  virtual std::string made_id() const = 0;  // the id the one create gets
  virtual std::int64_t draft(testing::PublishFixture& fixture) = 0;
  virtual std::size_t created() const = 0;
  virtual void lag() = 0;
  virtual void catch_up() = 0;
  // The hook runs after the create is accepted and before its answer goes out; a hook that blocks
  // therefore holds the push. An empty function removes it.
  virtual void on_accepted(std::function<void()> hook) = 0;
};

class AllegroStand : public Stand {
 public:
  AllegroStand() { publish_.serve_listing(); }
  std::string platform() const override { return "allegro"; }
  std::string base() const override { return allegro_.base_url(); }
  fakes::LoopbackServer& server() override { return allegro_.server(); }
  std::string create_path() const override { return "/sale/product-offers"; }
  std::string made_id() const override { return "pub-1"; }
  std::int64_t draft(testing::PublishFixture& fixture) override;
  std::size_t created() const override { return publish_.offers_created(); }
  void lag() override { publish_.lag_listing(); }
  void catch_up() override { publish_.catch_up_listing(); }
  void on_accepted(std::function<void()> hook) override {
    // An empty function must be passed on as empty. Wrapped in the lambda below it would count as
    // set, and calling it would throw std::bad_function_call.
    if (!hook) return publish_.on_create_accepted({});
    publish_.on_create_accepted([hook](const std::string&) { hook(); });
  }

 private:
  fakes::AllegroFake allegro_;
  // Built on allegro_, so it has to stay declared after it: members are constructed in order of
  // declaration and destroyed in reverse.
  fakes::AllegroPublishFake publish_{allegro_};
};

class InpostStand : public Stand {
 public:
  InpostStand() {
    publish_.serve_organization("org-1");
    publish_.serve_listing("org-1");
    // Other sellers' offers before ours: the look-up reads a second page.
    publish_.seed_listing("org-1", 31);
  }
  std::string platform() const override { return "inpost_merchant"; }
  std::string base() const override { return merchant_.base_url(); }
  fakes::LoopbackServer& server() override { return merchant_.server(); }
  std::string create_path() const override { return "/v1/organizations/org-1/offers"; }
  std::string made_id() const override { return "inp-1"; }
  std::int64_t draft(testing::PublishFixture& fixture) override;
  std::size_t created() const override { return publish_.offers_created(); }
  void lag() override { publish_.lag_listing(); }
  void catch_up() override { publish_.catch_up_listing(); }
  void on_accepted(std::function<void()> hook) override {
    if (!hook) return publish_.on_create_accepted({});
    publish_.on_create_accepted([hook](const std::string&) { hook(); });
  }

 private:
  fakes::InpostMerchantFake merchant_;
  fakes::InpostPublishFake publish_{merchant_};
};

class ErliStand : public Stand {
 public:
  std::string platform() const override { return "erli"; }
  std::string base() const override { return erli_.base_url(); }
  fakes::LoopbackServer& server() override { return erli_.server(); }
  // The seller's id is part of the path, so "KUB-1" here, in made_id and in the drafted document's
  // externalId must change together.
  std::string create_path() const override { return "/products/KUB-1"; }
  std::string made_id() const override { return "KUB-1"; }
  std::int64_t draft(testing::PublishFixture& fixture) override;
  std::size_t created() const override { return publish_.products_created(); }
  void lag() override { publish_.lag_reads(); }
  void catch_up() override { publish_.catch_up_reads(); }
  void on_accepted(std::function<void()> hook) override {
    if (!hook) return publish_.on_create_accepted({});
    publish_.on_create_accepted([hook](const std::string&) { hook(); });
  }

 private:
  fakes::ErliFake erli_;
  fakes::ErliPublishFake publish_{erli_};
};

std::int64_t AllegroStand::draft(testing::PublishFixture& fixture) {
  // The id given here is the one the killed case later expects in the journal as "SENDING KUB-1".
  nlohmann::json document = allegro::allegro_new_offer_body("KUB-1");
  document["name"] = "Kubek ceramiczny 300 ml";
  return fixture.put({"allegro", "sklep-a", std::nullopt, OfferStatus::Draft, "LOCAL_ONLY", document, std::nullopt});
}

std::int64_t InpostStand::draft(testing::PublishFixture& fixture) {
  const nlohmann::json document = {{"externalId", "KUB-1"},
                                   {"product", {{"name", "Kubek"}}},
                                   {"price", {{"grossPrice", {{"amount", "19.99"}, {"currency", "PLN"}}}}},
                                   {"status", "PUBLISHED"}};
  // The account "org-1" must match the organisation in create_path and the one whose listing the
  // constructor serves.
  return fixture.put(
      {"inpost_merchant", "org-1", std::nullopt, OfferStatus::Active, "PENDING", document, std::nullopt});
}

std::int64_t ErliStand::draft(testing::PublishFixture& fixture) {
  const nlohmann::json document = {{"externalId", "KUB-1"}, {"name", "Kubek"},     {"price", 1999}, {"stock", 5},
                                   {"sku", "KUB-1"},        {"status", "inactive"}};
  return fixture.put({"erli", "sklep-erli", std::nullopt, OfferStatus::Paused, "LOCAL_ONLY", document, std::nullopt});
}

enum class Incident { Killed, LostReply, SecondPush };

struct Case {
  std::string platform;
  bool lagging;
  Incident incident;
};

// googletest wants unique names made of letters, digits and underscores, which is why
// "inpost_merchant" is mapped and not pasted in. {"erli", true, LostReply} becomes
// "ErliLaggingListingLostReply".
std::string case_name(const ::testing::TestParamInfo<Case>& info) {
  const char* incident = info.param.incident == Incident::Killed      ? "Killed"
                         : info.param.incident == Incident::LostReply ? "LostReply"
                                                                      : "SecondPush";
  const std::string platform = info.param.platform == "allegro" ? "Allegro"
                               : info.param.platform == "erli"  ? "Erli"
                                                                : "Inpost";
  return platform + (info.param.lagging ? "LaggingListing" : "ListingAtOnce") + incident;
}

std::unique_ptr<Stand> stand_of(const std::string& platform) {
  if (platform == "allegro") return std::make_unique<AllegroStand>();
  if (platform == "erli") return std::make_unique<ErliStand>();
  return std::make_unique<InpostStand>();
}

class KilledPush : public testing::PublishFixture, public ::testing::WithParamInterface<Case> {
 protected:
  // Runs the push in a child killed when `arm` is first called.
  void run_child(const std::string& platform, const std::string& base, std::int64_t id,
                 std::function<void(std::function<void()>)> arm) {
    // Zero means the pid is not known yet. The variable is atomic because the hook runs on another
    // thread while this one spawns the child and waits for it.
    std::atomic<pid_t> child{0};
    std::atomic<bool> killed{false};
    arm([&] {
      // Only the first accepted create sends the signal; a later call returns at once, so a pid
      // that has already been reaped is not signalled.
      if (killed.exchange(true)) return;
      // The request may come before posix_spawn has returned the pid.
      while (child.load() == 0) std::this_thread::yield();
      kill(child.load(), SIGKILL);
    });
    // Resolves to the running test binary, so the child has the same push code as the parent.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    // The filter picks the one child test, and the second flag is needed because googletest
    // otherwise leaves out names that start with DISABLED_.
    std::vector<std::string> arguments = {self, "--gtest_filter=KilledPushChild.DISABLED_Push",
                                          "--gtest_also_run_disabled_tests"};
    std::vector<std::string> environment = {
        std::string(kDatabaseVariable) + "=" + (folder.path() / "dorvantel.db").string(),
        std::string(kApiVariable) + "=" + base, std::string(kPlatformVariable) + "=" + platform,
        std::string(kOfferVariable) + "=" + std::to_string(id)};
    // posix_spawn gives the child exactly the environment it is passed, so the parent's own
    // variables are copied in as well.
    for (char** entry = environ; *entry; ++entry) environment.emplace_back(*entry);
    // These pointers lead into the strings above. Both string vectors must be complete before the
    // loops, since growing one could move its strings, and must live until posix_spawn returns.
    std::vector<char*> argv, envp;
    for (auto& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's googletest output is thrown away so that it does not mix with the parent's
    // report.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    // The hook may fire before `child` is set: it waits for it.
    ASSERT_EQ(posix_spawn(&pid, self.c_str(), &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    // Releases a hook that is already spinning on the zero.
    child = pid;
    int status = 0;
    // Besides fetching the status, this makes sure the child is gone before the parent pushes the
    // same offer again.
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // A child that ended by itself was not stopped by the hook, so the case would prove nothing.
    // WTERMSIG has a meaning only when WIFSIGNALED holds.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the child ended by itself: " << status;
  }
};

// Runs in two parts: the incident with its own checks, then the recovery shared by the cases. The
// count of creates is checked after both, so a recovery that sent the offer anew would show as 2.
TEST_P(KilledPush, TheMarketplaceHoldsOneOfferAndTheLocalOfferEndsBoundToIt) {
  const Case c = GetParam();
  auto stand = stand_of(c.platform);
  const std::int64_t id = stand->draft(*this);
  // Set before the incident, so that the listing does not show the offer the incident creates.
  if (c.lagging) stand->lag();
  const bool journalled = c.platform != "erli";  // Erli's product is named by the seller's id
  const std::string unresolved = "err_offer_create_unresolved_" + c.platform;
  // One call is one full push of the same offer; it serves as the broken push, the competing one
  // and the retry.
  auto again = [&] { return push(*database, c.platform, stand->base(), id); };

  switch (c.incident) {
    case Incident::Killed:
      run_child(c.platform, stand->base(), id, [&](std::function<void()> stop) { stand->on_accepted(stop); });
      // The hook refers to locals of run_child, which has returned, so it must be gone before the
      // next push.
      stand->on_accepted({});
      if (journalled) {
        // The entry outlives the killed process, so it was stored before the answer came; it is
        // what tells the next push that a create may be out there.
        EXPECT_EQ(journal(id), "SENDING KUB-1");
      }
      break;
    case Incident::LostReply: {
      // Shared ownership, because the filter stays installed on the server after this block ends.
      auto dropped = std::make_shared<std::atomic<bool>>(false);
      stand->server().set_reply_filter(
          [dropped, path = stand->create_path()](const fakes::RecordedRequest& request, fakes::FakeReply reply) {
            // The exchange stands last, so only a POST to the create path uses up the single drop.
            // Later requests, a repeated create included, get their real reply.
            if (request.method == "POST" && request.path == path && !dropped->exchange(true))
              return fakes::FakeReply::dropped();
            return reply;
          });
      auto lost = again();
      ASSERT_FALSE(lost);
      if (journalled) {
        EXPECT_EQ(lost.error().notice, unresolved);
      }
      break;
    }
    case Incident::SecondPush: {
      std::promise<void> entered, leave;
      // A shared future can be copied into the hook, which std::function requires, and can be
      // waited on by more than one call.
      std::shared_future<void> left = leave.get_future().share();
      auto entered_once = std::make_shared<std::atomic<bool>>(false);
      stand->on_accepted([&entered, left, entered_once] {
        // Setting a promise twice throws std::future_error, so only the first accepted create
        // reports its arrival.
        if (!entered_once->exchange(true)) entered.set_value();
        left.wait();
      });
      Status first;
      std::thread pushing([&] { first = again(); });
      // Makes sure the first create has been accepted and is held before the second push starts;
      // without it the two could simply run one after the other.
      entered.get_future().wait();
      auto second = again();
      // The first push gets its answer only now, when the second has its result. Joining before
      // this would wait forever.
      leave.set_value();
      pushing.join();
      // The hook holds a reference to `entered`, which ends with this block.
      stand->on_accepted({});
      // For Erli neither push's result is checked here; the count below and the final push decide.
      if (journalled) {
        ASSERT_FALSE(second);
        EXPECT_EQ(second.error().notice, "err_offer_create_in_progress");
        EXPECT_TRUE(first) << first.error().debug();
      }
      break;
    }
  }
  EXPECT_EQ(stand->created(), 1u);

  // A listing that does not show the offer yet: nothing is created again,
  // and the seller is told the outcome is being checked.
  if (c.lagging && journalled && c.incident != Incident::SecondPush) {
    auto checked = again();
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error().notice, unresolved);
    EXPECT_EQ(stand->created(), 1u);
    EXPECT_EQ(column(id, "external_offer_id"), "-");
  }
  // Called for the prompt listing too; from here on both kinds of case follow the same path.
  stand->catch_up();
  auto settled = again();
  ASSERT_TRUE(settled) << settled.error().debug();
  EXPECT_EQ(stand->created(), 1u);
  EXPECT_EQ(column(id, "external_offer_id"), stand->made_id());
  EXPECT_EQ(column(id, "sync_status"), "SYNCED");
  // The entry is gone once the offer is bound, so nothing is left to resolve.
  EXPECT_EQ(journal(id), "-");
}

// Three platforms, two kinds of listing and three incidents give 18 cases. The braces fill Case by
// position, so the order of its fields matters.
std::vector<Case> cases() {
  std::vector<Case> out;
  for (const char* platform : {"allegro", "inpost_merchant", "erli"})
    for (bool lagging : {false, true})
      for (Incident incident : {Incident::Killed, Incident::LostReply, Incident::SecondPush})
        out.push_back({platform, lagging, incident});
  return out;
}

INSTANTIATE_TEST_SUITE_P(Creates, KilledPush, ::testing::ValuesIn(cases()), case_name);

}  // namespace
}  // namespace kx::offers
