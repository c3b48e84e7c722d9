/*
 * Sends real requests through the HTTP client to servers on the loopback interface and checks both
 * what arrived and what came back. Most tests register a route on a LoopbackServer, whose handlers
 * run on server threads and write into the test's locals; the test reads these after send() has
 * returned. Raw sockets stand in where the exact bytes or a refused connection matter, and a TLS
 * server covers certificate checks. The remaining tests need no peer: requests refused for their
 * form, Retry-After parsing and the conversion to an application error.
 */
#include "support/http_client.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "support/log.h"

namespace kx {
namespace {

using namespace std::chrono_literals;

// A cpp-httplib server on 127.0.0.1 and a free port, stopped at the end.
class LoopbackServer {
 public:
  LoopbackServer() {
    // Binding is done here and not on the thread, so port_ is set before url() can be called and
    // is not written again while the server runs.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // The socket already listens; wait for the accept loop so stop() cannot
    // run before it and leave the thread waiting for ever.
    while (!server_.is_running()) std::this_thread::sleep_for(1ms);
  }
  ~LoopbackServer() {
    // Must come before stop() and join(): the listening thread ends after its handlers have
    // finished, so a handler still in hold() would delay the join until its own time limit.
    release();
    server_.stop();
    thread_.join();
  }
  httplib::Server& server() { return server_; }
  std::string url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
  }

  // Holds a handler until release() or the end of the test.
  void hold(std::chrono::milliseconds at_most) {
    std::unique_lock lock(mutex_);
    // The predicate guards against spurious wake-ups and also lets a hold() that starts after
    // release() return at once.
    released_cv_.wait_for(lock, at_most, [&] { return released_; });
  }
  void release() {
    std::lock_guard lock(mutex_);
    // The flag is not reset, so one release() lets through both current and later holds.
    released_ = true;
    released_cv_.notify_all();
  }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::mutex mutex_;
  std::condition_variable released_cv_;
  bool released_ = false;
};

HttpClient client_with(std::optional<std::chrono::milliseconds> timeout) {
  auto client = HttpClient::create(HttpClientOptions{.timeout = timeout});
  // EXPECT and not ASSERT, because ASSERT returns without a value and this function has to return
  // a client.
  EXPECT_TRUE(client.has_value());
  return *client;
}

TEST(HttpClient, SendsMethodHeadersInOrderAndBodyAndReadsTheReply) {
  LoopbackServer loopback;
  std::vector<std::pair<std::string, std::string>> seen_headers;
  std::string seen_body, seen_method, seen_query;
  // The route matches the path alone; the server splits off the query and decodes it, so "q=a%20b"
  // is seen as "a b".
  loopback.server().Put("/items/7", [&](const httplib::Request& request, httplib::Response& response) {
    seen_method = request.method;
    seen_body = request.body;
    seen_query = request.get_param_value("q");
    for (const auto& [name, value] : request.headers) seen_headers.emplace_back(name, value);
    response.status = 201;
    response.set_header("X-Trace", "abc");
    response.set_header("retry-after", "12");
    response.set_content("{\"ok\":true}", "application/json");
  });
  // The body is 7 bytes with a NUL as the sixth. The explicit length keeps the bytes after the
  // NUL, so the check on seen_body fails if the client ever treats the body as a C string.
  HttpRequest request{.method = "PUT",
                      .url = loopback.url("/items/7?q=a%20b"),
                      .headers = {{"Authorization", "Bearer t"}, {"X-Empty", ""}, {"Content-Type", "application/json"}},
                      .body = std::string("{\"a\":\0}", 7)};
  auto reply = client_with(2s).send(request);
  ASSERT_TRUE(reply.has_value()) << reply.error().display();
  EXPECT_EQ(seen_method, "PUT");
  EXPECT_EQ(seen_body, std::string("{\"a\":\0}", 7));
  EXPECT_EQ(seen_query, "a b");
  auto has = [&](std::string name, std::string value) {
    for (const auto& header : seen_headers)
      if (header.first == name && header.second == value) return true;
    return false;
  };
  EXPECT_TRUE(has("Authorization", "Bearer t"));
  EXPECT_TRUE(has("Content-Type", "application/json"));
  // An Expect: 100-continue header would have the client wait for an interim reply before it sends
  // the body, so none may go out.
  for (const auto& header : seen_headers) EXPECT_NE(header.first, "Expect");

  EXPECT_EQ(reply->status, 201);
  EXPECT_EQ(reply->body, "{\"ok\":true}");
  // The server set this header as "X-Trace"; lookup by name ignores case, as HTTP requires.
  EXPECT_EQ(reply->header("x-trace"), "abc");
  EXPECT_EQ(reply->header("CONTENT-TYPE"), "application/json");
  EXPECT_EQ(reply->header("X-Missing"), std::nullopt);
  // A number of seconds does not depend on the current time, so the epoch serves as "now".
  EXPECT_EQ(reply->retry_after(WallTime{}), 12s);
}

// One connection read as raw bytes, so the exact header lines and their
// order can be checked (cpp-httplib sorts headers and drops empty ones).
TEST(HttpClient, HeaderLinesGoOutInTheCallersOrder) {
  int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port was left at 0, so the system picks a free one; getsockname below reads it back for
  // the URL.
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  socklen_t length = sizeof address;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  std::string captured;
  std::thread peer([&] {
    int connection = ::accept(listener, nullptr, nullptr);
    if (connection < 0) return;
    char buffer[4096];
    // A single read may return part of the request head, so reading goes on until the blank line
    // that ends it. A GET without a body has nothing after that.
    while (captured.find("\r\n\r\n") == std::string::npos) {
      ssize_t got = ::read(connection, buffer, sizeof buffer);
      if (got <= 0) break;
      captured.append(buffer, static_cast<size_t>(got));
    }
    // The reply is sent without the array's closing NUL, hence the size minus one. Connection:
    // close and status 204 tell the client that no body follows.
    const char reply[] = "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n";
    (void)::write(connection, reply, sizeof reply - 1);
    ::close(connection);
  });
  std::string url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/x";
  auto reply = client_with(2s).send(HttpRequest{
      .url = url, .headers = {{"Zeta", "1"}, {"X-Empty", ""}, {"Alpha", "two words"}, {"User-Agent", "kx/1"}}});
  // The peer thread writes captured, so it has to be joined before the string is searched.
  peer.join();
  ::close(listener);
  ASSERT_TRUE(reply.has_value()) << reply.error().display();
  EXPECT_EQ(reply->status, 204);
  // Each pattern begins and ends with CRLF so that it matches a whole header line, not part of
  // another one.
  auto zeta = captured.find("\r\nZeta: 1\r\n");
  // A header with an empty value still goes out, as its name and a colon with no space after it.
  auto empty = captured.find("\r\nX-Empty:\r\n");
  auto alpha = captured.find("\r\nAlpha: two words\r\n");
  auto agent = captured.find("\r\nUser-Agent: kx/1\r\n");
  ASSERT_NE(zeta, std::string::npos) << captured;
  ASSERT_NE(empty, std::string::npos) << captured;
  ASSERT_NE(alpha, std::string::npos) << captured;
  ASSERT_NE(agent, std::string::npos) << captured;
  EXPECT_LT(zeta, empty);
  EXPECT_LT(empty, alpha);
  EXPECT_LT(alpha, agent);
  EXPECT_EQ(captured.find("Content-Type"), std::string::npos) << captured;
}

TEST(HttpClient, ErrorStatusIsAReplyNotAFailure) {
  LoopbackServer loopback;
  loopback.server().Post("/fail", [](const httplib::Request& request, httplib::Response& response) {
    response.status = 503;
    // A POST without a body still carries Content-Length: 0 and no form type.
    response.set_content(request.get_header_value("Content-Length") + "|" + request.get_header_value("Content-Type"),
                         "text/plain");
  });
  auto reply = client_with(2s).send(HttpRequest{.method = "POST", .url = loopback.url("/fail")});
  ASSERT_TRUE(reply.has_value());
  // A 503 is a complete HTTP exchange, so send() succeeds and leaves the judgement of the status
  // to the caller.
  EXPECT_EQ(reply->status, 503);
  // The handler joins Content-Length and Content-Type with a bar, so "0|" means a length of zero
  // and no content type.
  EXPECT_EQ(reply->body, "0|");
}

TEST(HttpClient, FollowsRedirectsAndKeepsOnlyTheFinalHeaders) {
  LoopbackServer loopback;
  loopback.server().Get("/old", [](const httplib::Request&, httplib::Response& response) {
    response.set_header("X-First", "1");
    response.set_redirect("/new");
  });
  loopback.server().Get(
      "/new", [](const httplib::Request&, httplib::Response& response) { response.set_content("here", "text/plain"); });
  auto reply = client_with(2s).send(HttpRequest{.url = loopback.url("/old")});
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->status, 200);
  EXPECT_EQ(reply->body, "here");
  // X-First was set on the redirect reply alone; finding it here would mean that headers of both
  // replies had been merged.
  EXPECT_EQ(reply->header("X-First"), std::nullopt);
}

TEST(HttpClient, AnAddressCheckSeesEveryConnectionAndRefusesBeforeConnecting) {
  LoopbackServer loopback;
  // Atomic because the handler increments it on a server thread while the test thread reads it.
  std::atomic<int> served{0};
  loopback.server().Get("/hop", [&](const httplib::Request&, httplib::Response& response) {
    ++served;
    // The redirect leads to another address than the one allowed, so following it needs a new
    // connection and therefore a second call of the check.
    response.set_redirect("http://[::1]:1/next");
  });
  std::vector<std::string> seen;
  HttpClientOptions options{.timeout = 2s};
  options.allow_address = [&](std::string_view address) {
    seen.emplace_back(address);
    return address == "127.0.0.1";
  };
  auto client = HttpClient::create(std::move(options));
  ASSERT_TRUE(client.has_value());
  // The first connection is allowed; the redirect's is refused without a try.
  auto reply = client->send(HttpRequest{.url = loopback.url("/hop")});
  ASSERT_FALSE(reply.has_value());
  // A refusal by the check has the same kind as a failed connection, so the count and the address
  // list below are what show how far the request got.
  EXPECT_EQ(reply.error().kind, HttpErrorKind::Connect) << reply.error().display();
  EXPECT_EQ(served.load(), 1);
  // The check receives bare addresses in the order of the connections: no port, and no brackets
  // around the IPv6 one.
  EXPECT_EQ(seen, (std::vector<std::string>{"127.0.0.1", "::1"}));
}

TEST(HttpClient, WholeRequestTimeOutEndsASlowReply) {
  LoopbackServer loopback;
  loopback.server().Get("/slow", [&](const httplib::Request&, httplib::Response& response) {
    // The handler could block for 5 s, while the client gives up after 300 ms. The 3 s bound below
    // lies between the two: it leaves room for a slow machine, yet fails if the client waited for
    // the reply.
    loopback.hold(5s);
    response.set_content("late", "text/plain");
  });
  auto started = std::chrono::steady_clock::now();
  auto reply = client_with(300ms).send(HttpRequest{.url = loopback.url("/slow")});
  // Measured before release(), so the figure covers send() alone.
  auto waited = std::chrono::steady_clock::now() - started;
  loopback.release();
  ASSERT_FALSE(reply.has_value());
  EXPECT_EQ(reply.error().kind, HttpErrorKind::Timeout) << reply.error().display();
  EXPECT_LT(waited, 3s);
}

TEST(HttpClient, RefusedConnectionIsAConnectError) {
  // A bound socket that never listens: connecting to its port is refused,
  // and no other process can take the port meanwhile.
  int socket_fd = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(socket_fd, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(socket_fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  socklen_t length = sizeof address;
  ::getsockname(socket_fd, reinterpret_cast<sockaddr*>(&address), &length);
  std::string url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/";
  auto reply = client_with(2s).send(HttpRequest{.url = url});
  ::close(socket_fd);
  ASSERT_FALSE(reply.has_value());
  EXPECT_EQ(reply.error().kind, HttpErrorKind::Connect) << reply.error().display();
  // The display text starts with the name of the kind, followed by the library's own text, which
  // is not compared.
  EXPECT_TRUE(reply.error().display().starts_with("connect error: ")) << reply.error().display();
}

TEST(HttpClient, OneClientServesSeveralThreadsAtOnce) {
  LoopbackServer loopback;
  loopback.server().Get(R"(/echo/(\d+))", [](const httplib::Request& request, httplib::Response& response) {
    response.set_content(request.matches[1].str(), "text/plain");
  });
  // All threads share this one client by reference; send() is called on it concurrently without a
  // lock.
  HttpClient client = client_with(5s);
  std::atomic<int> matched{0};
  std::vector<std::thread> threads;
  for (int thread = 0; thread < 4; ++thread) {
    threads.emplace_back([&, thread] {
      for (int round = 0; round < 5; ++round) {
        // Each request gets its own number, for example thread 3 in round 4 asks for 304, so a
        // reply delivered to the wrong thread does not match. Four threads with five rounds make
        // the 20 expected below.
        std::string number = std::to_string(thread * 100 + round);
        auto reply = client.send(HttpRequest{.url = loopback.url("/echo/" + number)});
        if (reply && reply->status == 200 && reply->body == number) ++matched;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(matched.load(), 20);
}

// A TLS server whose certificate no authority signed: the peer check of
// the default TLS settings refuses it.
TEST(HttpClient, UntrustedCertificateIsATlsError) {
  EVP_PKEY* key = EVP_RSA_gen(2048);
  ASSERT_NE(key, nullptr);
  X509* certificate = X509_new();
  ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
  // Valid from a minute ago until an hour from now, so the dates give no reason for a refusal and
  // the missing authority is what counts.
  X509_gmtime_adj(X509_getm_notBefore(certificate), -60);
  X509_gmtime_adj(X509_getm_notAfter(certificate), 3600);
  X509_set_pubkey(certificate, key);
  X509_NAME* name = X509_get_subject_name(certificate);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  // Issuer and subject are the same name and the certificate is signed with its own key, which
  // makes it self-signed.
  X509_set_issuer_name(certificate, name);
  ASSERT_GT(X509_sign(certificate, key, EVP_sha256()), 0);
  {
    // The enclosing block ends the server's life before the certificate and key it was built from
    // are freed.
    httplib::SSLServer server(certificate, key);
    ASSERT_TRUE(server.is_valid());
    server.Get("/",
               [](const httplib::Request&, httplib::Response& response) { response.set_content("x", "text/plain"); });
    int port = server.bind_to_any_port("127.0.0.1");
    std::thread thread([&] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(1ms);
    auto reply = client_with(5s).send(HttpRequest{.url = "https://127.0.0.1:" + std::to_string(port) + "/"});
    // The server is stopped and its thread joined before the assertions: a failing ASSERT returns
    // at once, and destroying a thread that is still joinable ends the process.
    server.stop();
    thread.join();
    ASSERT_FALSE(reply.has_value());
    EXPECT_EQ(reply.error().kind, HttpErrorKind::Tls) << reply.error().display();
    EXPECT_NE(reply.error().text.find("certificate"), std::string::npos) << reply.error().display();
  }
  X509_free(certificate);
  EVP_PKEY_free(key);
}

TEST(HttpClient, RefusesHeadersThatWouldSplitTheRequest) {
  // In turn: a line break inside a value, a line break in a name, an empty name, and a colon in a
  // name, which would move the boundary between name and value.
  const HttpHeader bad[] = {{"X-A", "one\r\nX-Injected: yes"}, {"X-B\n", "v"}, {"", "v"}, {"X:C", "v"}};
  for (const auto& header : bad) {
    auto reply = client_with(2s).send(HttpRequest{.url = "http://127.0.0.1:9/", .headers = {header}});
    ASSERT_FALSE(reply.has_value()) << header.name;
    // Other, and not Connect, tells the refusal of the header from a failed connection to the
    // address.
    EXPECT_EQ(reply.error().kind, HttpErrorKind::Other);
  }
}

TEST(HttpClient, OtherSchemesAreRefused) {
  auto reply = client_with(2s).send(HttpRequest{.url = "file:///etc/passwd"});
  ASSERT_FALSE(reply.has_value());
  EXPECT_EQ(reply.error().kind, HttpErrorKind::Other);
}

TEST(HttpClient, NonPositiveTimeOutIsRefusedAtCreation) {
  // Zero is the boundary value. The failure comes from create(), so the caller never gets a client
  // with such a limit.
  auto client = HttpClient::create(HttpClientOptions{.timeout = 0ms});
  ASSERT_FALSE(client.has_value());
}

TEST(HttpResponse, RetryAfterForms) {
  HttpResponse response;
  // Relative to this instant, 08:50:07 is 30 s ahead and gives 30s, while 08:49:00 is 37 s behind
  // and gives zero rather than a negative wait.
  const WallTime now = std::chrono::system_clock::from_time_t(784111777);  // Sun, 06 Nov 1994 08:49:37 GMT
  struct Case {
    const char* value;
    // nullopt means there is no usable value, unlike 0s, which means that the caller may retry at
    // once.
    std::optional<std::chrono::seconds> expected;
  };
  const Case cases[] = {
      {"0", 0s},
      {" 30 ", 30s},
      {"Sun, 06 Nov 1994 08:50:07 GMT", 30s},
      {"Sun, 06 Nov 1994 08:49:00 GMT", 0s},  // in the past: no wait
      {"-5", std::nullopt},
      {"soon", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    response.headers = {{"Retry-After", c.value}};
    EXPECT_EQ(response.retry_after(now), c.expected) << c.value;
  }
  response.headers.clear();
  EXPECT_EQ(response.retry_after(now), std::nullopt);
}

TEST(HttpClient, AppErrorFromHttpCarriesTheDisplayTextAndLogs) {
  // Emptying the log first ensures that the entry read below was written by this conversion.
  dev_log_clear();
  AppError error = app_error_from_http(AppErrorKey::ServerUnavailable, "server.request.send",
                                       HttpError{HttpErrorKind::Timeout, "Timeout was reached"});
  EXPECT_EQ(error.key, AppErrorKey::ServerUnavailable);
  EXPECT_EQ(error.event, "server.request.send");
  EXPECT_EQ(error.detail, "timeout error: Timeout was reached");
  auto entries = dev_log_newest(1);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].target, "server.request.send");
}

}  // namespace
}  // namespace kx
