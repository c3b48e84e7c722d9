// The loopback test host over real HTTP on 127.0.0.1 (port 0): assets with
// the policy header, commands with their status codes, and the refusals.
#include "shell/test_host.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <thread>

#include "lib/app_context.h"
#include "shell/app_config.h"
#include "shell/assets.h"
#include "shell/bridge.h"
#include "support/runtime.h"

namespace kx {
namespace {

constexpr const char* kKey = "rH@3k(+x?2T]cA1=o!9e";

class TestHostTest : public ::testing::Test {
 protected:
  explicit TestHostTest(const char* key = kKey) : runtime_(2, 1) {
    context_.runtime = &runtime_;
    router_ = std::make_unique<Router>(context_);
    router_->quick("echo", [this](AppContext&, const CommandArgs& args) {
      ++runs_;
      return CommandReply::success(to_json_text(ARG(args.any("value"))));
    });
    router_->quick("refuse", [this](AppContext&, const CommandArgs&) {
      ++runs_;
      return CommandReply::failure("i18n:err_server_unavailable");
    });
    // A task replies from a worker thread.
    router_->task("later", [this](AppContext&, const CommandArgs&) {
      ++runs_;
      return CommandReply::success("{\"done\":true}");
    });
    router_->quick("bytes", [](AppContext&, const CommandArgs& args) {
      return CommandReply::success(to_json_text(ARG(args.text("data"))));
    });
    bridge_ = std::make_unique<Bridge>(*router_, key);
    host_ = std::make_unique<TestHost>(*bridge_, std::string(kContentSecurityPolicy));
    port_ = host_->bind(0);
    server_ = std::thread([this] { host_->serve(); });
    client_ = std::make_unique<httplib::Client>("127.0.0.1", port_);
    // Wait until the server accepts.
    for (int i = 0; i < 200 && !client_->Get("/"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ~TestHostTest() override {
    host_->stop();
    server_.join();
  }

  httplib::Result post(const std::string& command, const std::string& body, const char* key = kKey) {
    httplib::Headers headers;
    if (key) headers.emplace("X-Kartonix-Key", key);
    return client_->Post(("/ipc/" + command).c_str(), headers, body, "application/json");
  }

  Runtime runtime_;
  AppContext context_;
  std::unique_ptr<Router> router_;
  std::unique_ptr<Bridge> bridge_;
  std::unique_ptr<TestHost> host_;
  std::thread server_;
  std::unique_ptr<httplib::Client> client_;
  int port_ = -1;
  std::atomic<int> runs_ = 0;
};

TEST_F(TestHostTest, ServesTheEmbeddedPageWithThePolicy) {
  ASSERT_GT(port_, 0);
  for (const char* path : {"/", "/index.html"}) {
    auto response = client_->Get(path);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->get_header_value("Content-Security-Policy"), kContentSecurityPolicy);
    EXPECT_EQ(response->get_header_value("Content-Type"), "text/html; charset=utf-8");
    EXPECT_NE(response->body.find("id=\"root\""), std::string::npos);
  }
  auto missing = client_->Get("/logos/erli.svg");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);
}

// Assets are already compressed inside the program and replies travel over
// loopback; the host hands both out as they are instead of compressing them
// for every request.
TEST_F(TestHostTest, BodiesGoOutUncompressedWhateverTheBrowserAccepts) {
  auto page = load_asset(asset_key_for_path("/index.html"));
  ASSERT_TRUE(page);
  client_->set_decompress(false);
  for (const char* accepted : {"", "gzip, deflate, br"}) {
    auto response = client_->Get("/index.html", httplib::Headers{{"Accept-Encoding", accepted}});
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 200);
    EXPECT_FALSE(response->has_header("Content-Encoding")) << accepted;
    EXPECT_EQ(response->body, page->bytes) << accepted;
  }
  // Command replies likewise.
  std::string value(4096, 'x');
  auto reply = client_->Post("/ipc/echo", httplib::Headers{{"X-Kartonix-Key", kKey}, {"Accept-Encoding", "gzip, deflate, br"}},
                             "{\"value\":\"" + value + "\"}", "application/json");
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 200);
  EXPECT_FALSE(reply->has_header("Content-Encoding"));
  EXPECT_EQ(reply->body, "\"" + value + "\"");
}

TEST_F(TestHostTest, CommandsReplyWithTheirStatus) {
  const struct {
    std::string command;
    std::string body;
    int status;
    std::string reply;
  } cases[] = {
      {"echo", R"({"value":{"a":[1,"ż"]}})", 200, R"({"a":[1,"ż"]})"},
      {"refuse", "{}", 400, R"("i18n:err_server_unavailable")"},
      {"later", "", 200, R"({"done":true})"},
      {"nothing", "{}", 400, R"("Command nothing not found")"},
      {"echo", "{}", 400, R"("invalid args `value` for command `echo`: command echo missing required key value")"},
      {"plugin:process%7Cexit", "{}", 400, R"("Command plugin:process|exit not allowed by ACL")"},
      {"echo", "not json", 400, R"("the request body is not JSON")"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.command + " " + test.body);
    auto response = post(test.command, test.body);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, test.status);
    EXPECT_EQ(response->body, test.reply);
  }
}

TEST_F(TestHostTest, RawBytesReachTheCommandAsABytesPayload) {
  httplib::Headers headers{{"X-Kartonix-Key", kKey}};
  auto response = client_->Post("/ipc/bytes", headers, std::string("\x01\x02\x03", 3), "application/octet-stream");
  ASSERT_TRUE(response);
  EXPECT_EQ(response->status, 400);
  EXPECT_NE(response->body.find("bytes payload"), std::string::npos);
}

TEST_F(TestHostTest, RefusalsRunNothing) {
  for (const char* key : {static_cast<const char*>(nullptr), "", "rH@3k(+x?2T]cA1=o!9E"}) {
    auto response = post("echo", R"({"value":1})", key);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 403);
  }
  for (const char* host : {"evil.example", "127.0.0.2", "localhost.evil.example", "127.0.0.1:1"}) {
    SCOPED_TRACE(host);
    httplib::Headers headers{{"X-Kartonix-Key", kKey}, {"Host", host}};
    auto response = client_->Post("/ipc/echo", headers, R"({"value":1})", "application/json");
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 403);
    auto page = client_->Get("/", httplib::Headers{{"Host", host}});
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 403);
  }
  // A page of another origin is refused like in the window.
  httplib::Headers foreign{{"X-Kartonix-Key", kKey}, {"Origin", "http://evil.example"}};
  auto response = client_->Post("/ipc/echo", foreign, R"({"value":1})", "application/json");
  ASSERT_TRUE(response);
  EXPECT_EQ(response->status, 400);
  EXPECT_EQ(response->body, R"("Command echo not allowed by ACL")");
  EXPECT_EQ(runs_, 0);

  httplib::Headers local{{"X-Kartonix-Key", kKey}, {"Host", "localhost:" + std::to_string(port_)}};
  auto accepted = client_->Post("/ipc/echo", local, R"({"value":1})", "application/json");
  ASSERT_TRUE(accepted);
  EXPECT_EQ(accepted->status, 200);
  EXPECT_EQ(runs_, 1);
}

// Keys whose Z85 characters read as percent escapes, which the HTTP library
// decodes in every header value it hands over.
class EscapeLikeKeyTest : public TestHostTest, public ::testing::WithParamInterface<const char*> {
 protected:
  EscapeLikeKeyTest() : TestHostTest(GetParam()) {}
};

TEST_P(EscapeLikeKeyTest, TheKeyAsTheyAreDrawnStillOpensTheHost) {
  auto response = post("echo", R"({"value":1})", GetParam());
  ASSERT_TRUE(response);
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(response->body, "1");
  auto polled = client_->Post("/ipc-channel/3?wait=0", httplib::Headers{{"X-Kartonix-Key", GetParam()}}, "",
                              "application/json");
  ASSERT_TRUE(polled);
  EXPECT_EQ(polled->status, 200);
  EXPECT_EQ(polled->body, "[]");

  // Still the whole key or nothing: one character off is refused, escape or not.
  std::string other = GetParam();
  other.back() = other.back() == 'A' ? 'B' : 'A';
  for (const std::string& key : {other, std::string(GetParam()).substr(1)}) {
    SCOPED_TRACE(key);
    auto refused = post("echo", R"({"value":1})", key.c_str());
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 403);
    auto not_polled = client_->Post("/ipc-channel/3?wait=0", httplib::Headers{{"X-Kartonix-Key", key}}, "",
                                    "application/json");
    ASSERT_TRUE(not_polled);
    EXPECT_EQ(not_polled->status, 403);
  }
  EXPECT_EQ(runs_, 1);
}

INSTANTIATE_TEST_SUITE_P(Keys, EscapeLikeKeyTest,
                         ::testing::Values("%ea:F0IE499S&{0rAb#^", "Qx%u00E9k2!a?Zb7.Tm=", "%41%4a%7E0123456789a",
                                           "0123456789abcdefgh%2"));

TEST(ListenAddress, OnlyLoopbackWithAPort) {
  EXPECT_EQ(parse_listen_address("127.0.0.1:8080"), 8080);
  EXPECT_EQ(parse_listen_address("127.0.0.1:0"), 0);
  for (const char* text : {"0.0.0.0:8080", "localhost:8080", "127.0.0.1", "127.0.0.1:", "127.0.0.1:99999",
                           "127.0.0.1:80a", "[::1]:80"}) {
    EXPECT_EQ(parse_listen_address(text), -1) << text;
  }
}

}  // namespace
}  // namespace kx
