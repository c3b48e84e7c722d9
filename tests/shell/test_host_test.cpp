// The loopback test host over real HTTP on 127.0.0.1 (port 0): assets with
// the policy header, commands with their status codes, and the refusals.
#include "shell/test_host.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string_view>
#include <thread>
#include <vector>

#include "lib/app_context.h"
#include "shell/app_config.h"
#include "shell/assets.h"
#include "shell/bridge.h"
#include "support/runtime.h"

namespace kx {
namespace {

// Runs the test host on a real loopback port and talks to it over HTTP. The fixture registers
// small commands on a router, puts a bridge with a key in front and serves it from a separate
// thread; tests then compare status, body and the number of command runs. A test that needs other
// limits restarts the host, which brings a new port and client while router, bridge and run count
// carry on. Where the HTTP client is too well behaved, a raw socket sends the bytes. The last two
// tests cover address helpers and need no host.
constexpr const char* kKey = "rH@3k(+x?2T]cA1=o!9e";

class TestHostTest : public ::testing::Test {
 protected:
  // The key is a parameter so that a derived fixture can run the same host under another one.
  explicit TestHostTest(const char* key = kKey) : runtime_(2, 1) {
    context_.runtime = &runtime_;
    router_ = std::make_unique<Router>(context_);
    router_->quick("echo", [this](AppContext&, const CommandArgs& args) {
      // Counted before the argument is read, so a call whose value is missing counts as a run too.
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
    // Asks for a text argument, which a raw bytes payload cannot supply; the error then tells
    // which kind of payload arrived. This command does not count its runs.
    router_->quick("bytes", [](AppContext&, const CommandArgs& args) {
      return CommandReply::success(to_json_text(ARG(args.text("data"))));
    });
    bridge_ = std::make_unique<Bridge>(*router_, key);
    // Comes last, because requests can arrive as soon as the host serves and need the commands and
    // the bridge in place.
    start_host({});
  }
  // The thread must be joined before its member is destroyed; a std::thread still joinable at that
  // point ends the program.
  ~TestHostTest() override { stop_host(); }

  // (Re)starts the host with `limits` on a new port.
  void start_host(const TestHostLimits& limits) {
    // Needed before server_ is assigned below: assigning to a thread that is still joinable ends
    // the program.
    stop_host();
    host_ = std::make_unique<TestHost>(*bridge_, std::string(kContentSecurityPolicy), limits);
    // Bound on this thread, before serving starts, so the port the system picked for 0 is known to
    // the client.
    port_ = host_->bind(0);
    server_ = std::thread([this] { host_->serve(); });
    // A client is tied to its port, so each restart needs a new one.
    client_ = std::make_unique<httplib::Client>("127.0.0.1", port_);
    // A call that has to wait for the host fails by the test's own timeout.
    client_->set_read_timeout(std::chrono::minutes(5));
    // Wait until the server accepts.
    for (int i = 0; i < 200 && !client_->Get("/"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  void stop_host() {
    // Makes the call harmless on the first start, when there is no host yet.
    if (!host_) return;
    // The order matters: stop() lets serve() return, join() waits until it has, and only then may
    // the host go. Destroying it earlier would pull it from under serve().
    host_->stop();
    server_.join();
    host_.reset();
  }

  httplib::Result post(const std::string& command, const std::string& body, const char* key = kKey) {
    httplib::Headers headers;
    // A null key sends no header at all, while an empty one sends the header with an empty value.
    if (key) headers.emplace("X-Kartonix-Key", key);
    // The command goes into the path as given, so a caller has to escape special characters
    // itself, as in plugin:process%7Cexit.
    return client_->Post(("/ipc/" + command).c_str(), headers, body, "application/json");
  }

  // Declared first and so destroyed last, after the router and the bridge built on top of it.
  Runtime runtime_;
  AppContext context_;
  std::unique_ptr<Router> router_;
  std::unique_ptr<Bridge> bridge_;
  std::unique_ptr<TestHost> host_;
  std::thread server_;
  std::unique_ptr<httplib::Client> client_;
  int port_ = -1;
  // Atomic because the host's threads and the runtime's worker raise it while the test thread
  // reads it.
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
    // Looks for the page's root element, so an empty or substitute page with status 200 would not
    // pass.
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
  // Loaded directly, without the host, as the bytes that the response has to match.
  auto page = load_asset(asset_key_for_path("/index.html"));
  ASSERT_TRUE(page);
  // Otherwise the client would unpack a compressed body by itself and the comparison below would
  // not notice.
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
  // Posts directly, since post() has no way to add an Accept-Encoding header. The long run of one
  // letter would shrink well if anything compressed it.
  auto reply =
      client_->Post("/ipc/echo", httplib::Headers{{"X-Kartonix-Key", kKey}, {"Accept-Encoding", "gzip, deflate, br"}},
                    "{\"value\":\"" + value + "\"}", "application/json");
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 200);
  EXPECT_FALSE(reply->has_header("Content-Encoding"));
  EXPECT_EQ(reply->body, "\"" + value + "\"");
}

TEST_F(TestHostTest, CommandsReplyWithTheirStatus) {
  // Replies are JSON text even on failure, hence the quoted strings. A failed, unknown or refused
  // command gives 400, an empty body is accepted for a command without arguments, and a field
  // given twice is refused instead of one value winning.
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
      {"echo", R"({"value":5,"value":4})", 400,
       R"("invalid args `value` for command `echo`: duplicate field `value`")"},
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
  // The length is passed explicitly, so the body is exactly these three bytes.
  auto response = client_->Post("/ipc/bytes", headers, std::string("\x01\x02\x03", 3), "application/octet-stream");
  ASSERT_TRUE(response);
  EXPECT_EQ(response->status, 400);
  // Had the body been read as JSON, the reply would be the not JSON text of the table above.
  EXPECT_NE(response->body.find("bytes payload"), std::string::npos);
}

TEST_F(TestHostTest, RefusalsRunNothing) {
  // No header, an empty key, and the right key with its last letter in the other case (9E for 9e).
  for (const char* key : {static_cast<const char*>(nullptr), "", "rH@3k(+x?2T]cA1=o!9E"}) {
    auto response = post("echo", R"({"value":1})", key);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 403);
  }
  // The last one is the right address with a wrong port, so the port counts as part of the host.
  for (const char* host : {"evil.example", "127.0.0.2", "localhost.evil.example", "127.0.0.1:1"}) {
    SCOPED_TRACE(host);
    httplib::Headers headers{{"X-Kartonix-Key", kKey}, {"Host", host}};
    auto response = client_->Post("/ipc/echo", headers, R"({"value":1})", "application/json");
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 403);
    // The page needs no key, but it is still refused under a foreign host name.
    auto page = client_->Get("/", httplib::Headers{{"Host", host}});
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 403);
  }
  // A page of another origin is refused like in the window.
  httplib::Headers foreign{{"X-Kartonix-Key", kKey}, {"Origin", "http://evil.example"}};
  auto response = client_->Post("/ipc/echo", foreign, R"({"value":1})", "application/json");
  ASSERT_TRUE(response);
  // This refusal carries the command's ordinary failure status and an ACL text, unlike the 403 for
  // a wrong key or host.
  EXPECT_EQ(response->status, 400);
  EXPECT_EQ(response->body, R"("Command echo not allowed by ACL")");
  // Covers all the refused calls above at once.
  EXPECT_EQ(runs_, 0);

  // The counterpart: a Host header set by hand is accepted when it names this machine and the
  // right port.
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
  // The key is sent exactly as written. Decoded, an escape such as %41 would read as A and the key
  // would no longer match.
  auto response = post("echo", R"({"value":1})", GetParam());
  ASSERT_TRUE(response);
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(response->body, "1");
  auto polled =
      client_->Post("/ipc-channel/3?wait=0", httplib::Headers{{"X-Kartonix-Key", GetParam()}}, "", "application/json");
  ASSERT_TRUE(polled);
  EXPECT_EQ(polled->status, 200);
  // Nothing was sent to this channel, so an accepted poll answers with an empty list.
  EXPECT_EQ(polled->body, "[]");

  // Still the whole key or nothing: one character off is refused, escape or not.
  std::string other = GetParam();
  // Picks a letter that differs from the present one whatever that is, so the changed key can
  // never equal the real one.
  other.back() = other.back() == 'A' ? 'B' : 'A';
  for (const std::string& key : {other, std::string(GetParam()).substr(1)}) {
    SCOPED_TRACE(key);
    auto refused = post("echo", R"({"value":1})", key.c_str());
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 403);
    auto not_polled =
        client_->Post("/ipc-channel/3?wait=0", httplib::Headers{{"X-Kartonix-Key", key}}, "", "application/json");
    ASSERT_TRUE(not_polled);
    EXPECT_EQ(not_polled->status, 403);
  }
  // The one run is the accepted call at the top; neither changed key reached the command.
  EXPECT_EQ(runs_, 1);
}

// The samples have an escape at the front, a %u form, several escapes in a row and one cut short
// at the end.
INSTANTIATE_TEST_SUITE_P(Keys, EscapeLikeKeyTest,
                         ::testing::Values("%ea:F0IE499S&{0rAb#^", "Qx%u00E9k2!a?Zb7.Tm=", "%41%4a%7E0123456789a",
                                           "0123456789abcdefgh%2"));

// A loopback connection driven byte by byte, as a slow or idle client would.
class RawConnection {
 public:
  // Does not throw when the socket or the connection fails; callers have to check connected()
  // first.
  explicit RawConnection(int port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~RawConnection() {
    if (fd_ >= 0) ::close(fd_);
  }
  // A copy would hold the same descriptor and close it a second time.
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  bool connected() const { return connected_; }
  bool send(std::string_view bytes) {
    // send() may take just part of the bytes, so the rest is offered again until none is left.
    while (!bytes.empty()) {
      // Without MSG_NOSIGNAL, writing to a connection the host has closed would raise SIGPIPE and
      // end the test program.
      const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }
  // What arrives until `ending` has (empty: until the host closes).
  std::string read_until(std::string_view ending = {}) {
    std::string received;
    char chunk[4096];
    // Compares with the end of everything received, so an ending split over two reads is still
    // found.
    while (ending.empty() || !received.ends_with(ending)) {
      // Blocks without a time limit, so the host must either send the ending or close the
      // connection.
      const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      // Zero means the host closed, a negative value an error; either way what came before is
      // returned.
      if (n <= 0) break;
      received.append(chunk, static_cast<std::size_t>(n));
    }
    return received;
  }

 private:
  int fd_;
  bool connected_ = false;
};

std::string request_for(int port, const std::string& line, const std::string& headers = "") {
  // The last line break makes the blank line that ends the head, so headers must be empty or end
  // with its own line break.
  return line + "\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n" + headers + "\r\n";
}

// Sixteen clients that stall (having sent nothing, one byte of a request, or
// a whole request and then nothing) leave a call answered: with few threads,
// because the stalled ones are dropped at their deadline; with a long
// deadline, because each connection has its own thread. Dropped connections
// end with 408 when a request had begun, else silently.
TEST_F(TestHostTest, StalledClientsDoNotHoldUpACall) {
  enum class Stall { Silent, OneByte, IdleAfterACall };
  // Four threads are fewer than the 16 stalled clients, so the call depends on the 100 ms
  // deadline. With 64 threads and an hour's deadline it depends on threads being left over.
  const struct {
    const char* name;
    Stall stall;
    std::size_t threads;
    std::chrono::milliseconds deadline;
  } cases[] = {
      {"silent, few threads", Stall::Silent, 4, std::chrono::milliseconds(100)},
      {"one byte, few threads", Stall::OneByte, 4, std::chrono::milliseconds(100)},
      {"idle after a call, few threads", Stall::IdleAfterACall, 4, std::chrono::milliseconds(100)},
      {"one byte, long deadline", Stall::OneByte, 64, std::chrono::hours(1)},
      {"idle after a call, long deadline", Stall::IdleAfterACall, 64, std::chrono::hours(1)},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    TestHostLimits limits;
    limits.max_connections = test.threads;
    limits.header_deadline = test.deadline;
    start_host(limits);
    // The count carries on across restarts, so each row compares with its own start.
    const int calls_before = runs_;
    // Keeps the connections open while the call is made. They close at the end of the row, before
    // the next restart.
    std::vector<std::unique_ptr<RawConnection>> stalled;
    for (int i = 0; i < 16; ++i) {
      stalled.push_back(std::make_unique<RawConnection>(port_));
      ASSERT_TRUE(stalled.back()->connected());
      // One byte is enough to begin a request without completing its first line.
      if (test.stall == Stall::OneByte) ASSERT_TRUE(stalled.back()->send("P"));
      if (test.stall == Stall::IdleAfterACall)
        ASSERT_TRUE(stalled.back()->send(request_for(port_, "GET /gone HTTP/1.1")));
    }
    // With threads enough, the idle ones have had their reply and wait kept alive.
    if (test.stall == Stall::IdleAfterACall && test.threads > 16) {
      for (auto& connection : stalled) EXPECT_NE(connection->read_until("not found").find(" 404 "), std::string::npos);
    }

    auto response = post("echo", R"({"value":7})");
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->body, "7");
    EXPECT_EQ(runs_, calls_before + 1);

    // Reading until the host closes would take the full hour in the rows with the long deadline.
    if (test.deadline < std::chrono::minutes(1)) {
      for (auto& connection : stalled) {
        const std::string rest = connection->read_until();
        if (test.stall == Stall::OneByte) {
          EXPECT_TRUE(rest.starts_with("HTTP/1.1 408 ")) << rest;
        } else {
          EXPECT_EQ(rest.find(" 408 "), std::string::npos) << rest;
          // A silent client receives nothing at all; an idle one still has the reply to its
          // finished request, but no 408 after it.
          EXPECT_EQ(rest.empty(), test.stall == Stall::Silent) << rest;
        }
      }
    }
  }
}

// A channel poll's wait is the host's own time: the request's deadlines
// are far shorter than the wait, and the poll still has its answer.
TEST_F(TestHostTest, AChannelPollsWaitIsNotCountedAgainstTheDeadlines) {
  TestHostLimits limits;
  // If the 1000 ms wait counted as request time, the poll would be cut off after 300 ms without
  // its answer.
  limits.header_deadline = std::chrono::milliseconds(300);
  limits.body_deadline = std::chrono::milliseconds(300);
  limits.channel_wait = std::chrono::milliseconds(1000);
  start_host(limits);
  // Lets the second round reuse the connection, where time left over from the first wait would
  // show.
  client_->set_keep_alive(true);
  httplib::Headers headers{{"X-Kartonix-Key", kKey}, {"X-Kartonix-Page", "p"}};
  for (int round = 0; round < 2; ++round) {  // the second on the kept-alive connection
    auto polled = client_->Post("/ipc-channel/5", headers, "", "application/json");
    ASSERT_TRUE(polled);
    EXPECT_EQ(polled->status, 200);
    EXPECT_EQ(polled->body, "[]");
  }
}

// Channel polls are refused to pages of another origin, as calls are.
TEST_F(TestHostTest, ChannelPollsFromAnotherOriginAreRefused) {
  const std::string own = "http://127.0.0.1:" + std::to_string(port_);
  // The same address with port 1 is another origin. The row that continues the host's own origin
  // with more text would pass a comparison of beginnings, so the whole value has to match.
  const struct {
    std::string origin;
    int status;
  } cases[] = {
      {"", 200},
      {own, 200},
      {"http://localhost:" + std::to_string(port_), 200},
      {"http://evil.example", 403},
      {"http://127.0.0.1:1", 403},
      {own + ".evil.example", 403},
      {"null", 403},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.origin);
    httplib::Headers headers{{"X-Kartonix-Key", kKey}};
    // An empty origin means the header is left out, as in requests that do not come from a page.
    if (!test.origin.empty()) headers.emplace("Origin", test.origin);
    auto polled = client_->Post("/ipc-channel/4?wait=0", headers, "", "application/json");
    ASSERT_TRUE(polled);
    // A refused poll gets 403, whereas a refused call from another origin gets 400.
    EXPECT_EQ(polled->status, test.status);
  }
}

// Headers and bodies over their bounds are refused with their own status,
// and the command does not run; a request within them is served.
TEST_F(TestHostTest, OversizedRequestsAreRefused) {
  TestHostLimits limits;
  limits.max_header_bytes = 1024;
  limits.max_body_bytes = 1024;
  start_host(limits);
  // Connection: close makes the host hang up after its reply, which read_until() without an ending
  // relies on.
  const std::string key_header = std::string("X-Kartonix-Key: ") + kKey + "\r\nConnection: close\r\n";
  auto call = [&](const std::string& extra_headers, const std::string& body) {
    return request_for(port_, "POST /ipc/echo HTTP/1.1",
                       key_header + extra_headers + "Content-Type: application/json\r\nContent-Length: " +
                           std::to_string(body.size()) + "\r\n") +
           body;
  };
  // The JSON around the letters takes 12 bytes: 912 in all stays under the bound of 1024, while
  // the 1112 of the next line go over it.
  const std::string small = R"({"value":")" + std::string(900, 'a') + "\"}";
  const std::string large = R"({"value":")" + std::string(1100, 'a') + "\"}";
  // In the first row the filler brings the head to some 770 bytes, and head and body together
  // exceed 1024, so each is measured against its own bound.
  const struct {
    const char* name;
    std::string request;
    const char* status_line;
    int runs;
  } cases[] = {
      {"within the bounds", call("X-Filler: " + std::string(600, 'h') + "\r\n", small), "HTTP/1.1 200 ", 1},
      {"headers too large", call("X-Filler: " + std::string(1100, 'h') + "\r\n", small), "HTTP/1.1 431 ", 0},
      {"many header lines",
       call(
           [] {
             std::string lines;
             // Each line is tiny, but the 200 add up to 10 * 8 + 90 * 9 + 100 * 10 = 1890 bytes.
             for (int i = 0; i < 200; ++i) lines += "X-" + std::to_string(i) + ": 1\r\n";
             return lines;
           }(),
           small),
       "HTTP/1.1 431 ", 0},
      {"body too large", call("", large), "HTTP/1.1 413 ", 0},
      {"chunked body too large",
       request_for(port_, "POST /ipc/echo HTTP/1.1",
                   key_header + "Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n") +
           [&] {
             std::string chunks;
             // One byte per chunk and no Content-Length, so the excess shows only when the chunks
             // are summed while reading.
             for (char c : large) chunks += std::string("1\r\n") + c + "\r\n";
             return chunks + "0\r\n\r\n";
           }(),
       "HTTP/1.1 413 ", 0},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    // The connection of the row before has been read to its end, so no earlier call can still add
    // to the count.
    runs_ = 0;
    RawConnection connection(port_);
    ASSERT_TRUE(connection.connected());
    ASSERT_TRUE(connection.send(test.request));
    const std::string reply = connection.read_until();
    EXPECT_TRUE(reply.starts_with(test.status_line)) << reply.substr(0, 200);
    EXPECT_EQ(runs_, test.runs);
  }
}

TEST(TestHostPageAddress, CarriesTheKeyEncodedInTheFragment) {
  // Letters, digits, the dot and the hyphen stay as they are. The percent sign is escaped too: %ea
  // becomes %25ea, so the page gets back the same three characters.
  const struct {
    int port;
    std::string key;
    std::string address;
  } cases[] = {
      {8080, "rH@3k(+x?2T]cA1=o!9e", "http://127.0.0.1:8080/#key=rH%403k%28%2Bx%3F2T%5DcA1%3Do%219e"},
      {41234, "%ea:F0IE&{0r#^.-", "http://127.0.0.1:41234/#key=%25ea%3AF0IE%26%7B0r%23%5E.-"},
      {1, "Az09", "http://127.0.0.1:1/#key=Az09"},
  };
  for (const auto& test : cases) {
    const std::string address = test_host_page_address(test.port, test.key);
    EXPECT_EQ(address, test.address);
    // What the page decodes is the key.
    EXPECT_EQ(httplib::detail::decode_url(address.substr(address.find("#key=") + 5), false), test.key);
  }
}

TEST(ListenAddress, OnlyLoopbackWithAPort) {
  // The result is the port, and 0 is a valid one that leaves the choice to the system, so a
  // refusal is -1.
  EXPECT_EQ(parse_listen_address("127.0.0.1:8080"), 8080);
  EXPECT_EQ(parse_listen_address("127.0.0.1:0"), 0);
  // The number must be there, fit a port (99999 is over 65535) and have nothing after it. The name
  // localhost is refused here, although the host accepts it in a Host header.
  for (const char* text :
       {"0.0.0.0:8080", "localhost:8080", "127.0.0.1", "127.0.0.1:", "127.0.0.1:99999", "127.0.0.1:80a", "[::1]:80"}) {
    EXPECT_EQ(parse_listen_address(text), -1) << text;
  }
}

}  // namespace
}  // namespace kx
