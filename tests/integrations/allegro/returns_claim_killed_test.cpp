// A commission claim killed (SIGKILL to a child process that runs it) right
// after the stand-in made the claim of the second returned line, before its
// answer arrived: line a's claim is journalled, line b is left being sent.
// The next attempt finds b's claim in Allegro's list, records it and sends
// only line c: Allegro holds one claim per line and the case all three.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "returns_money_fixture.h"
#include "support/test_child.h"

namespace kx::allegro {
namespace {

constexpr const char* kClaimDatabaseVariable = "KX_KILLED_CLAIM_DATABASE";
constexpr const char* kClaimApiVariable = "KX_KILLED_CLAIM_API";

AllegroReturnServices killed_claim_services(std::string api, Clock& clock) {
  AllegroReturnServices services;
  services.api_base = std::move(api);
  services.client_identification = "kartonix-test";
  services.clock = &clock;
  services.token_source = [](std::string_view) -> StepResult<std::string> { return std::string("token-a"); };
  return services;
}

// The child's body: started only by the test below (skipped in a normal run).
TEST(KilledClaimChild, DISABLED_Claim) {
  const char* path = std::getenv(kClaimDatabaseVariable);
  const char* api = std::getenv(kClaimApiVariable);
  if (!path || !api) GTEST_SKIP();
  auto database = kx::testing::open_migrated(path);
  ASSERT_NE(database, nullptr);
  fakes::ManualClock clock;
  auto claimed = allegro_return_claim_commission(*database, killed_claim_services(api, clock), 1);
  ADD_FAILURE() << "the claim was not killed: " << (claimed ? *claimed : claimed.error().debug());
}

TEST(KilledClaim, TheNextAttemptRecordsTheClaimAllegroMadeAndClaimsEachLineOnce) {
  kx::testing::TempFolder folder;
  const auto path = folder.path() / "dorvantel.db";
  {
    auto database = kx::testing::open_migrated(path);
    ASSERT_NE(database, nullptr);
    app_settings_set(*database, "srv_user_id", "u-1");
    kx::testing::exec(*database, kx::testing::return_money_case_sql());
  }
  fakes::AllegroFake allegro;
  allegro.put_form(kx::testing::return_money_form(), false);
  fakes::AllegroReturnMoneyFake money(allegro.server());
  std::atomic<pid_t> child{0};
  std::atomic<bool> killed{false};
  // Line b's claim made, and the child dies before the answer leaves.
  money.on_claim([&](const fakes::AllegroReturnMoneyFake::Claim& claim) {
    if (claim.line_item_id != "line-b") return;
    for (int spin = 0; child.load() == 0 && spin < 100000000; ++spin) std::this_thread::yield();
    if (!killed.exchange(true)) kill(child.load(), SIGKILL);
  });
  const pid_t pid = kx::testing::spawn_test_child(
      "KilledClaimChild.DISABLED_Claim",
      {{kClaimDatabaseVariable, path.string()}, {kClaimApiVariable, allegro.base_url()}}, child);
  ASSERT_GT(pid, 0);
  const int status = kx::testing::wait_test_child(pid);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the child ended by itself: " << status;
  money.on_claim(nullptr);
  ASSERT_EQ(money.claims().size(), 2u);

  auto database = kx::testing::open_migrated(path);
  ASSERT_NE(database, nullptr);
  EXPECT_EQ(kx::testing::query_text(*database, "PRAGMA integrity_check"), "ok");
  EXPECT_EQ(kx::testing::query_text(*database, "SELECT COALESCE(commission_claim_ids, 'NULL') FROM customer_returns"),
            "NULL");
  EXPECT_EQ(
      kx::testing::query_text(*database,
                              "SELECT group_concat(event_type || ':' || json_extract(payload_json, '$.lineItemId'), "
                              "' ') FROM (SELECT * FROM commerce_events ORDER BY id)"),
      "RETURN_COMMISSION_LINE_SENDING:line-a RETURN_COMMISSION_LINE_CLAIMED:line-a "
      "RETURN_COMMISSION_LINE_SENDING:line-b");

  allegro.server().clear_requests();
  fakes::ManualClock clock;
  const auto services = killed_claim_services(allegro.base_url(), clock);
  auto claimed = allegro_return_claim_commission(*database, services, 1);
  ASSERT_TRUE(claimed) << claimed.error().debug();
  EXPECT_EQ(*claimed, "claim-1,claim-2,claim-3");
  EXPECT_EQ(money.claims().size(), 3u);
  const auto posted = allegro.server().requests_to("POST", "/order/refund-claims");
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(nlohmann::json::parse(posted[0].body)["lineItem"]["id"], "line-c");
  EXPECT_EQ(allegro.server().requests_to("GET", "/order/refund-claims").size(), 1u);

  auto refreshed = allegro_return_refresh_commission(*database, services, 1);
  ASSERT_TRUE(refreshed) << refreshed.error().debug();
  EXPECT_EQ(*refreshed, "IN_PROGRESS");
}

}  // namespace
}  // namespace kx::allegro
