// A refund killed (SIGKILL to a child process that runs it) right after the
// stand-in accepted and paid it, before its answer arrived: the case keeps
// the command id it was sent with, and the next attempt sends that same id,
// which the stand-in answers with the first answer and pays once.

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

constexpr const char* kRefundDatabaseVariable = "KX_KILLED_REFUND_DATABASE";
constexpr const char* kRefundApiVariable = "KX_KILLED_REFUND_API";

AllegroReturnServices killed_refund_services(std::string api, Clock& clock) {
  AllegroReturnServices services;
  services.api_base = std::move(api);
  services.client_identification = "kartonix-test";
  services.clock = &clock;
  services.token_source = [](std::string_view) -> StepResult<std::string> { return std::string("token-a"); };
  return services;
}

// The child's body: started only by the test below (skipped in a normal run).
TEST(KilledRefundChild, DISABLED_Refund) {
  const char* path = std::getenv(kRefundDatabaseVariable);
  const char* api = std::getenv(kRefundApiVariable);
  if (!path || !api) GTEST_SKIP();
  auto database = kx::testing::open_migrated(path);
  ASSERT_NE(database, nullptr);
  fakes::ManualClock clock;
  auto refund = allegro_return_refund(*database, killed_refund_services(api, clock), 1);
  ADD_FAILURE() << "the refund was not killed: " << (refund ? *refund : refund.error().debug());
}

TEST(KilledRefund, TheNextAttemptSendsTheSameCommandIdAndAllegroPaysOnce) {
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
  // Paid, and the child dies before the answer leaves.
  money.on_refund([&](const fakes::AllegroReturnMoneyFake::Refund&) {
    for (int spin = 0; child.load() == 0 && spin < 100000000; ++spin) std::this_thread::yield();
    if (!killed.exchange(true)) kill(child.load(), SIGKILL);
  });
  const pid_t pid = kx::testing::spawn_test_child(
      "KilledRefundChild.DISABLED_Refund",
      {{kRefundDatabaseVariable, path.string()}, {kRefundApiVariable, allegro.base_url()}}, child);
  ASSERT_GT(pid, 0);
  const int status = kx::testing::wait_test_child(pid);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the child ended by itself: " << status;
  money.on_refund(nullptr);
  ASSERT_EQ(money.refunds().size(), 1u);

  auto database = kx::testing::open_migrated(path);
  ASSERT_NE(database, nullptr);
  EXPECT_EQ(kx::testing::query_text(*database, "PRAGMA integrity_check"), "ok");
  const std::string command_id =
      kx::testing::query_text(*database, "SELECT refund_command_id FROM customer_returns WHERE id = 1");
  EXPECT_EQ(command_id, money.refunds()[0].command_id);
  EXPECT_EQ(kx::testing::query_text(*database, "SELECT COALESCE(refund_id, 'NULL') FROM customer_returns"), "NULL");

  fakes::ManualClock clock;
  auto refund = allegro_return_refund(*database, killed_refund_services(allegro.base_url(), clock), 1);
  ASSERT_TRUE(refund) << refund.error().debug();
  EXPECT_EQ(*refund, "refund-1");
  const auto posted = allegro.server().requests_to("POST", "/payments/refunds");
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(nlohmann::json::parse(posted[1].body)["commandId"], command_id);
  EXPECT_EQ(money.refunds().size(), 1u);
  EXPECT_EQ(money.repeated_commands(), 1u);
  EXPECT_EQ(kx::testing::query_text(*database, "SELECT refund_id || '|' || refund_status FROM customer_returns"),
            "refund-1|PENDING");
}

}  // namespace
}  // namespace kx::allegro
