// Callback channels: the wire form of their messages, and their road back
// to the page through the loopback test host's long-polled endpoint.
#include "shell/channels.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <thread>

#include "lib/app_context.h"
#include "shell/app_config.h"
#include "shell/bridge.h"
#include "shell/test_host.h"
#include "support/runtime.h"

namespace kx {
namespace {

TEST(Channels, ArgumentsNameAChannelOnlyInTheirOwnForm) {
  EXPECT_EQ(channel_id_of("__CHANNEL__:12"), 12u);
  for (const nlohmann::json& other :
       {nlohmann::json("__CHANNEL__:"), nlohmann::json("__CHANNEL__:1x"), nlohmann::json("__CHANNEL__:-1"),
        nlohmann::json("channel:1"), nlohmann::json(12), nlohmann::json("__CHANNEL__:1234567890123456")}) {
    EXPECT_FALSE(channel_id_of(other).has_value()) << other.dump();
  }
}

TEST(Channels, MessagesAreNumberedAndTheEndNamesTheLastIndexOnce) {
  std::vector<std::pair<std::uint64_t, std::string>> sent;
  {
    ChannelWriter writer(5, [&](std::uint64_t id, std::string message) { sent.emplace_back(id, std::move(message)); });
    writer.send({{"event", "Started"}});
    writer.send({{"event", "Finished"}});
    writer.end();
    writer.send({{"event", "late"}});  // after the end: dropped
  }                                    // the destructor sends no second end
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0], std::make_pair(std::uint64_t{5}, std::string(R"({"index":0,"message":{"event":"Started"}})")));
  EXPECT_EQ(sent[1].second, R"({"index":1,"message":{"event":"Finished"}})");
  EXPECT_EQ(sent[2].second, R"({"end":true,"index":1})");

  std::vector<std::string> silent;
  {
    ChannelWriter writer(6, [&](std::uint64_t, std::string message) { silent.push_back(message); });
  }
  EXPECT_EQ(silent, std::vector<std::string>{R"({"end":true,"index":-1})"});
}

constexpr const char* kKey = "rH@3k(+x?2T]cA1=o!9e";

TEST(Channels, TheTestHostHandsAPagesChannelMessagesToItsPoll) {
  Runtime runtime(2, 1);
  AppContext context;
  context.runtime = &runtime;
  Router router(context);
  Bridge bridge(router, kKey);
  // A plug-in task that reports on its channel and replies afterwards.
  bridge.provide_plugin_task("plugin:updater|download",
                             [](const CommandPayload& payload, const ChannelSink& channels, ReplyChannel reply) {
                               const auto& args = std::get<nlohmann::json>(payload);
                               ChannelWriter writer(*channel_id_of(args["onEvent"]), channels);
                               writer.send("one");
                               writer.send("two");
                               writer.end();
                               reply.send(CommandReply::success("null"));
                             });
  TestHost host(bridge, std::string(kContentSecurityPolicy));
  const int port = host.bind(0);
  std::thread server([&] { host.serve(); });
  httplib::Client client("127.0.0.1", port);
  for (int i = 0; i < 200 && !client.Get("/"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));

  httplib::Headers headers{{"X-Kartonix-Key", kKey}, {"X-Kartonix-Page", "page-a"}};
  auto called =
      client.Post("/ipc/plugin:updater|download", headers, R"({"onEvent":"__CHANNEL__:3"})", "application/json");
  ASSERT_TRUE(called);
  EXPECT_EQ(called->status, 200);

  auto refused = client.Post("/ipc-channel/3", httplib::Headers{{"X-Kartonix-Key", "wrong"}}, "", "application/json");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 403);

  auto polled = client.Post("/ipc-channel/3", headers, "", "application/json");
  ASSERT_TRUE(polled);
  EXPECT_EQ(polled->status, 200);
  EXPECT_EQ(
      nlohmann::json::parse(polled->body),
      nlohmann::json::parse(R"([{"index":0,"message":"one"},{"index":1,"message":"two"},{"index":1,"end":true}])"));

  // A waiting poll ends as soon as the page takes its last look (the page
  // awaits it before its call returns), not after the long wait.
  const auto started = std::chrono::steady_clock::now();
  std::atomic<bool> answered = false;
  std::thread waiting([&] {
    httplib::Client other("127.0.0.1", port);
    auto answer = other.Post("/ipc-channel/8", headers, "", "application/json");
    EXPECT_TRUE(answer && answer->body == "[]");
    answered = true;
  });
  // Last looks until the waiting poll has its answer (it may start after the first).
  while (!answered) {
    auto last = client.Post("/ipc-channel/8?wait=0", headers, "", "application/json");
    ASSERT_TRUE(last);
    EXPECT_EQ(last->body, "[]");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  waiting.join();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1500));

  host.stop();
  server.join();
}

}  // namespace
}  // namespace kx
