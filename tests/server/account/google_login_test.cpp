// Google sign-in driven by a simulated browser: it reads the authorisation
// address, calls the loopback port with a code and the state, and shows
// what page it got back.
#include "server/account/google_login.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <future>

#include "account_fixture.h"
#include "platform/desktop_opener.h"
#include "support/whatwg_url.h"

namespace kx {
namespace {

using fakes::FakeReply;
using nlohmann::json;

// Finds the parameter only right after `?` or `&`, so `state` can't match the tail of a longer
// name. The value is cut at the next `&` before it is decoded, which keeps an encoded `%26` inside
// it. An absent parameter gives `<absent>`, distinct from an empty value.
std::string query_value(const std::string& address, const std::string& name) {
  std::string key = name + "=";
  std::size_t at = address.find("?" + key);
  if (at == std::string::npos) at = address.find("&" + key);
  if (at == std::string::npos) return "<absent>";
  std::string raw = address.substr(at + key.size() + 1);
  raw = raw.substr(0, raw.find('&'));
  std::string out;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '%') {
      // For `4%2Fabc` the two characters after `%` are read as hex 2F and pushed as `/`; the loop
      // then skips them, giving `4/abc`.
      out.push_back(static_cast<char>(std::stoi(raw.substr(i + 1, 2), nullptr, 16)));
      i += 2;
    } else
      out.push_back(raw[i] == '+' ? ' ' : raw[i]);
  }
  return out;
}

// The caller owns the returned descriptor and must close it; -1 means the connection was refused
// or failed.
int connect_to(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Reads until the peer closes the connection or `recv` fails, so it returns only once the login
// has finished with this socket.
std::string read_all(int fd) {
  std::string page;
  char chunk[512];
  ssize_t got;
  while ((got = ::recv(fd, chunk, sizeof chunk, 0)) > 0) page.append(chunk, static_cast<std::size_t>(got));
  return page;
}

class GoogleLoginTest : public testing::AccountFixture {
 protected:
  void SetUp() override {
    AccountFixture::SetUp();
    // The blanks around the client id are deliberate: the flow test expects them in the address as
    // `+cid.apps+`, sent as received.
    server_.reply_at("GET", "/api/auth/google-client", FakeReply::json(200, R"({"googleClientId":" cid.apps "})"));
    // The reply is read when the request arrives, so a test can change `exchange_reply_` at any
    // time before `run`. The parsed body is kept for checks on what was sent.
    server_.handle_at("POST", "/api/auth/google", [this](const fakes::RecordedRequest& request) {
      exchanged_ = json::parse(request.body);
      return exchange_reply_;
    });
  }
  void TearDown() override { set_desktop_opener(nullptr); }

  // The browser: opens the address, optionally preconnects, then sends the
  // request line that `line_for` makes from the authorisation address.
  AccountReply run(std::function<std::string(const std::string& address)> line_for, bool preconnect = false,
                   std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    // The browser callback holds this local promise by reference, so the callback must have
    // finished before `run` returns.
    std::promise<std::string> page;
    page_ = page.get_future();
    fakes_opener_ = std::make_unique<RecordingOpener>([&, line_for, preconnect](std::string address) {
      address_ = address;
      int port = std::stoi(query_value(address, "redirect_uri").substr(std::string("http://127.0.0.1:").size()));
      // Puts two connections that send nothing ahead of the real one, one held open for 300 ms and
      // one closed at once. The login must get past both to reach the request. The detached thread
      // copies `idle`, since it can outlive this callback.
      if (preconnect) {
        int idle = connect_to(port);
        int closed = connect_to(port);
        ::close(closed);
        std::thread([idle] {
          std::this_thread::sleep_for(std::chrono::milliseconds(300));
          ::close(idle);
        }).detach();
      }
      std::string line = line_for(address);
      // An empty line stands for a browser that never calls back. The promise is still fulfilled,
      // so a later `page_.get()` doesn't throw.
      if (line.empty()) {
        page.set_value("");
        return;
      }
      int fd = connect_to(port);
      ::send(fd, line.data(), line.size(), 0);
      page.set_value(read_all(fd));
      ::close(fd);
    });
    set_desktop_opener(fakes_opener_->opener());
    auto reply = google_login(server(), GoogleLoginOptions{"https://accounts.example.test", limit});
    // Has to come before the return: the callback uses `page` and writes `address_`, which the
    // tests read afterwards.
    fakes_opener_.reset();  // joins the browser
    return reply;
  }
  static std::string redirect_line(const std::string& address, const std::string& query) {
    (void)address;
    return "GET /?" + query + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  }

  // Both tokens contain `SECRET`, so one search of the log finds a leak of either.
  FakeReply exchange_reply_ = FakeReply::json(
      200,
      R"({"accessToken":"g-access-SECRET","refreshToken":"g-refresh-SECRET","user":{"email":"Ala@Gmail.com"},"isNewUser":true})");
  json exchanged_;
  std::string address_;
  std::future<std::string> page_;
  std::unique_ptr<RecordingOpener> fakes_opener_;
};

TEST_F(GoogleLoginTest, TheFlowSignsInWithPkce) {
  auto reply = run(
      [](const std::string& address) {
        // The code is sent encoded; decoded it is `4/abc`, the 5 characters that the `len=5` log
        // entry counts.
        return redirect_line(address, "code=4%2Fabc&state=" + query_value(address, "state") + "&scope=email");
      },
      /*preconnect=*/true);
  ASSERT_TRUE(reply) << reply.error().text;
  EXPECT_EQ((*reply)["isNewUser"], true);

  EXPECT_TRUE(address_.starts_with(
      "https://accounts.example.test/o/oauth2/v2/auth?client_id=+cid.apps+&redirect_uri=http%3A%2F%2F127.0.0.1%3A"))
      << address_;
  EXPECT_NE(address_.find("&response_type=code&scope=openid+email+profile&prompt=select_account&code_challenge_method="
                          "S256&code_challenge="),
            std::string::npos);
  std::string challenge = query_value(address_, "code_challenge");
  std::string verifier = exchanged_["codeVerifier"];
  EXPECT_EQ(verifier.size(), 43u);
  // Ties both ends of PKCE together: the verifier posted to the account server must hash to the
  // challenge given in the browser's address.
  EXPECT_EQ(pkce_challenge(verifier), challenge);
  EXPECT_EQ(query_value(address_, "state").size(), 43u);
  EXPECT_EQ(exchanged_["code"], "4/abc");
  EXPECT_EQ(exchanged_["redirectUri"], query_value(address_, "redirect_uri"));
  EXPECT_EQ(exchanged_["logoutOtherDevices"], true);

  EXPECT_EQ(secret(kRefreshTokenKey), "g-refresh-SECRET");
  EXPECT_EQ(app_settings_get(*database_, "srv_user_email"), "Ala@Gmail.com");
  EXPECT_NE(page_.get().find("Zalogowano przez Google"), std::string::npos);
  // Tokens stay out of the interface's reply and out of the log.
  EXPECT_EQ(google_login_interface_reply(*reply),
            json::parse(R"({"user":{"email":"Ala@Gmail.com"},"isNewUser":true})"));
  for (const auto& entry : dev_log_snapshot().value_or(std::vector<LogEntry>{}))
    EXPECT_EQ(entry.message.find("SECRET"), std::string::npos) << entry.message;
  EXPECT_TRUE(logged("INFO", "account.google", "code_received len=5"));
}

TEST_F(GoogleLoginTest, RedirectsThatAreRefused) {
  struct Case {
    std::function<std::string(const std::string&)> line;
    const char* error;
  };
  // The first and third cases carry the right state, so they fail for the error and the empty code
  // alone. The last has no path in its request line.
  const Case cases[] = {
      {[](const std::string& a) { return redirect_line(a, "error=access_denied&state=" + query_value(a, "state")); },
       "Google przerwał logowanie: access_denied"},
      {[](const std::string& a) { return redirect_line(a, "code=abc"); },
       "Niezgodny state w odpowiedzi Google (odrzucono callback)"},
      {[](const std::string& a) { return redirect_line(a, "code=&state=" + query_value(a, "state")); },
       "Brak code w odpowiedzi Google"},
      {[](const std::string&) { return std::string("GET\r\n"); }, "Brak ścieżki w odpowiedzi Google"},
  };
  for (const auto& c : cases) {
    auto reply = run(c.line);
    ASSERT_FALSE(reply) << c.error;
    EXPECT_EQ(reply.error().text, c.error);
    // A future can be read only once, so the page is kept for both checks.
    std::string page = page_.get();
    // The browser is told the sign-in failed, never that it succeeded.
    EXPECT_EQ(page.find("Zalogowano"), std::string::npos) << page;
    EXPECT_NE(page.find("nie powiodło się"), std::string::npos) << page;
  }
  EXPECT_EQ(secret(kRefreshTokenKey), std::nullopt);
}

TEST_F(GoogleLoginTest, ExchangeFailuresStoreNothing) {
  // A 200 answer with an empty refresh token counts as a failed sign-in.
  exchange_reply_ = FakeReply::json(200, R"({"accessToken":"a","refreshToken":""})");
  auto reply = run([](const std::string& a) { return redirect_line(a, "code=c&state=" + query_value(a, "state")); });
  EXPECT_EQ(reply.error().text, "err_server_generic");
  EXPECT_TRUE(logged("ERROR", "account.google",
                     "auth success without required tokens access_present=true refresh_present=false"));
  // The redirect itself was valid, so this page shows that the browser is answered according to
  // the exchange's result.
  EXPECT_NE(page_.get().find("nie powiodło się"), std::string::npos);
  EXPECT_EQ(secret(kRefreshTokenKey), std::nullopt);

  // A client id of blanks alone fails the login; no browser is simulated for this call.
  server_.reply_at("GET", "/api/auth/google-client", FakeReply::json(200, R"({"googleClientId":"   "})"));
  EXPECT_EQ(google_login(server(), {"https://accounts.example.test"}).error().text, "err_server_generic");
}

TEST_F(GoogleLoginTest, NoBrowserWithinTheLimitTimesOut) {
  // The browser opens the address but sends nothing, and the 300 ms limit replaces the default 20
  // seconds to keep the wait short.
  auto reply = run([](const std::string&) { return std::string(); }, false, std::chrono::milliseconds(300));
  EXPECT_EQ(reply.error().text, "err_google_login_timeout");
}

}  // namespace
}  // namespace kx
