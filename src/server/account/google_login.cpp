/*
 * Runs a browser sign-in from start to finish on the calling thread and blocks until it has a
 * result. The flow gets the client id from the account server, binds a loopback listener, opens
 * the authorisation page with that listener as the redirect, and waits for the browser's request.
 * The callback's connection then stays open while the code is exchanged for tokens, so the tab can
 * show the real result. The order is fixed: the port must be known before the address is built,
 * and both tokens must be present before either is stored. Two JSON walkers serve the outside: one
 * masks secrets for logs, the other strips them for the interface.
 */
#include "server/account/google_login.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include "db/row.h"
#include "db/settings.h"
#include "platform/desktop_opener.h"
#include "support/base64.h"
#include "support/crypto.h"
#include "support/log.h"
#include "support/redact_secrets.h"
#include "support/whatwg_url.h"

namespace kx {
namespace {

constexpr std::string_view kTarget = "account.google";
constexpr std::size_t kRequestLineLimit = 8 * 1024;

// The mutex is created on first use, which C++ makes thread-safe, and is shared by all callers in
// the process.
std::mutex& google_login_lock() {
  static std::mutex mutex;
  return mutex;
}

void log_info(std::string message) { app_log("INFO", kTarget, std::move(message)); }
void log_error(std::string message) { app_log("ERROR", kTarget, std::move(message)); }

// Encodes one query value in the form style: letters, digits and * - . _ stay, a space becomes
// '+', and other bytes become %XX. "openid email profile" gives "openid+email+profile", and ':'
// (0x3A) gives "%3A". Text beyond ASCII is encoded byte by byte.
std::string form_encode(std::string_view text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  // The unsigned type matters: a negative char would be undefined input for isalnum and would
  // index outside the hex table.
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '*' || c == '-' || c == '.' || c == '_')
      out.push_back(static_cast<char>(c));
    else if (c == ' ')
      out.push_back('+');
    else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}

// Reverses the form encoding. A '%' without two hex digits after it is kept as it stands, so
// "100%" and "%zz" come through unchanged instead of failing.
std::string form_decode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+')
      out.push_back(' ');
    else if (c == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
             std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      // Both digits were checked above, so stoi cannot throw here. "%3A" yields ':' and the index
      // then skips the two digits.
      out.push_back(static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16)));
      i += 2;
    } else
      out.push_back(c);
  }
  return out;
}

// The first value of a parameter of an "a=1&b=2" query.
std::optional<std::string> query_parameter(std::string_view query, std::string_view name) {
  while (!query.empty()) {
    std::size_t amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    // The view shrinks by one pair per round. Without a further '&' it becomes empty, which ends
    // the loop after this pair.
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (pair.empty()) continue;
    std::size_t eq = pair.find('=');
    // The name is decoded before it is compared, and a pair without '=' counts as present with an
    // empty value. That keeps it distinct from nullopt, which means the name does not occur.
    if (form_decode(pair.substr(0, eq)) == name)
      return eq == std::string_view::npos ? std::string() : form_decode(pair.substr(eq + 1));
  }
  return std::nullopt;
}

// Both texts go into the HTML unescaped, so pass fixed strings only.
std::string page(std::string_view heading, std::string_view paragraph) {
  std::string body = "<!doctype html><html><body style=\"font-family:system-ui;padding:40px;text-align:center\"><h2>" +
                     std::string(heading) + "</h2><p>" + std::string(paragraph) + "</p></body></html>";
  // There is no Content-Length: the browser takes the end of the connection as the end of the
  // page, so the caller must close the socket after writing.
  return "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nConnection: close\r\n\r\n" + body;
}

// Loops because send may take only part of the data. An error drops the rest quietly, since the
// page does not affect the sign-in result.
void write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    // MSG_NOSIGNAL turns a tab closed early into an error return; without it SIGPIPE could end the
    // process.
    ssize_t written = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (written <= 0) return;
    data.remove_prefix(static_cast<std::size_t>(written));
  }
}

// Sole owner of a descriptor, closed on destruction; -1 means none. Moving transfers the
// ownership, so a descriptor is not closed twice.
struct Fd {
  int fd = -1;
  explicit Fd(int value = -1) : fd(value) {}
  Fd(Fd&& other) noexcept : fd(other.fd) { other.fd = -1; }
  Fd& operator=(Fd&& other) noexcept {
    // The swap hands the old descriptor to the right-hand side. Assigning a temporary Fd()
    // therefore closes the old one at the end of that statement, which is how sockets are closed
    // early in this code.
    std::swap(fd, other.fd);
    return *this;
  }
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// The outcome of the loopback exchange: the code, an error text, or the time-out.
struct Callback {
  // The default makes an empty Callback{} mean a time-out, with no text and no connection.
  enum class Kind { Code, Failed, TimedOut } kind = Kind::TimedOut;
  std::string text;  // the code, or the error text
  Fd connection;     // kept open so the page can tell the real outcome
};

// What the request line says: the code or the failure text.
StepResult<std::string> examine_request_line(std::string_view line, std::string_view state) {
  // Splits at whitespace, which also removes the line ending. "GET /?state=s&code=c HTTP/1.1"
  // gives three words, and the second is the target with the query.
  std::vector<std::string_view> words;
  std::size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && std::isspace(static_cast<unsigned char>(line[at]))) ++at;
    std::size_t start = at;
    while (at < line.size() && !std::isspace(static_cast<unsigned char>(line[at]))) ++at;
    if (at > start) words.push_back(line.substr(start, at - start));
  }
  if (words.size() < 2) return step_fail(std::string("Brak ścieżki w odpowiedzi Google"));
  // The target is only a path, so a scheme and host are put in front to make a full address the
  // URL parser accepts.
  auto url = parse_url("http://127.0.0.1" + std::string(words[1]));
  if (!url) return step_fail("Niepoprawny redirect Google: " + std::string(url_parse_error_text(url.error())));
  std::string search = url->search();
  // search() keeps the leading '?', which must go or the first parameter's name would not match.
  std::string_view query = search.empty() ? std::string_view() : std::string_view(search).substr(1);
  if (auto error = query_parameter(query, "error")) return step_fail("Google przerwał logowanie: " + *error);
  // The state ties the callback to this sign-in. A missing one is compared as empty text, and the
  // code is not read until the comparison has passed.
  if (query_parameter(query, "state").value_or("") != state)
    return step_fail(std::string("Niezgodny state w odpowiedzi Google (odrzucono callback)"));
  auto code = query_parameter(query, "code");
  if (!code || code->empty()) return step_fail(std::string("Brak code w odpowiedzi Google"));
  return *code;
}

// Serves the listener until one connection delivers a request line or the
// limit runs out. Connections that close without sending a byte (a
// browser's preconnect) are dropped and the wait goes on; idle ones are kept
// open alongside, since the browser may send the redirect on any of them.
Callback await_callback(int listener, std::string_view state, std::chrono::milliseconds limit) {
  using SteadyClock = std::chrono::steady_clock;
  // The deadline is on the steady clock, so changes to the system time neither shorten nor stretch
  // the wait.
  auto deadline = SteadyClock::now() + limit;
  struct Pending {
    Fd fd;
    std::string buffer;
  };
  std::vector<Pending> pending;
  while (true) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
    if (left <= 0) return Callback{};
    // Entry 0 is the listener and entry i belongs to pending[i - 1]. The list is rebuilt each
    // round because connections come and go.
    std::vector<pollfd> fds{{listener, POLLIN, 0}};
    for (auto& connection : pending) fds.push_back({connection.fd.fd, POLLIN, 0});
    // Each wait lasts at most a second, then the deadline is checked again; the cap also keeps the
    // value within poll's int.
    int ready = ::poll(fds.data(), fds.size(), static_cast<int>(std::min<long long>(left, 1000)));
    if (ready < 0 && errno != EINTR)
      return Callback{Callback::Kind::Failed, "accept: " + std::string(std::strerror(errno)), Fd()};
    // Covers both an elapsed slice and an interrupted poll.
    if (ready <= 0) continue;
    if (fds[0].revents & POLLIN) {
      int accepted = ::accept(listener, nullptr, nullptr);
      if (accepted < 0) return Callback{Callback::Kind::Failed, "accept: " + std::string(std::strerror(errno)), Fd()};
      // The new connection has no entry in fds yet, so the loop below does not reach it; it is
      // polled from the next round on.
      pending.push_back({Fd(accepted), {}});
    }
    for (std::size_t i = 1; i < fds.size(); ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      auto& connection = pending[i - 1];
      char chunk[1024];
      ssize_t got = ::recv(connection.fd.fd, chunk, sizeof chunk, 0);
      if (got < 0) {
        return Callback{Callback::Kind::Failed, "read: " + std::string(std::strerror(errno)), std::move(connection.fd)};
      }
      if (got == 0) {
        if (connection.buffer.empty()) {
          connection.fd = Fd();  // preconnect: closed without a request
          continue;
        }
        // Closed before a line feed: the line ends there.
        if (!is_valid_utf8(connection.buffer))
          return Callback{Callback::Kind::Failed, "read: stream did not contain valid UTF-8", std::move(connection.fd)};
        auto outcome = examine_request_line(connection.buffer, state);
        if (!outcome)
          return Callback{Callback::Kind::Failed, std::move(outcome).error().text, std::move(connection.fd)};
        return Callback{Callback::Kind::Code, *outcome, std::move(connection.fd)};
      }
      // A request line may arrive in several pieces, so bytes gather per connection until a line
      // feed shows up.
      connection.buffer.append(chunk, static_cast<std::size_t>(got));
      std::size_t line_end = connection.buffer.find('\n');
      if (line_end == std::string::npos) {
        // The limit applies only while no line feed has come. With chunks of 1024 bytes, a buffer
        // of 8192 still waits, and 8193 or more without a line feed fails.
        if (connection.buffer.size() > kRequestLineLimit)
          return Callback{Callback::Kind::Failed, "read: request line too long", std::move(connection.fd)};
        continue;
      }
      // Only the first line counts; headers already received after it are ignored.
      std::string line = connection.buffer.substr(0, line_end + 1);
      if (!is_valid_utf8(line))
        return Callback{Callback::Kind::Failed, "read: stream did not contain valid UTF-8", std::move(connection.fd)};
      auto outcome = examine_request_line(line, state);
      if (!outcome) return Callback{Callback::Kind::Failed, std::move(outcome).error().text, std::move(connection.fd)};
      return Callback{Callback::Kind::Code, *outcome, std::move(connection.fd)};
    }
    // Closed entries are removed only after the loop, because removing one earlier would break the
    // pairing of fds[i] with pending[i - 1].
    std::erase_if(pending, [](const Pending& connection) { return connection.fd.fd < 0; });
  }
}

void show_outcome(Callback& callback, bool success) {
  // Nothing to tell without a connection, and a second call does nothing because the first one
  // gives the connection up.
  if (callback.connection.fd < 0) return;
  if (success)
    write_all(callback.connection.fd, page("Zalogowano przez Google", "Zamknij tę kartę i wróć do aplikacji."));
  else
    write_all(callback.connection.fd,
              page("Logowanie przez Google nie powiodło się", "Zamknij tę kartę i spróbuj ponownie w aplikacji."));
  // Closing the socket is what ends the page for the browser.
  callback.connection = Fd();
}

AccountReply google_flow(const AccountServer& server, const GoogleLoginOptions& options) {
  auto client = account_http_client();
  if (!client) return step_fail(std::move(client).error());
  log_info("start server_url=" + server.base_url +
           " google_client_url=" + account_server_url(server.base_url, "/api/auth/google-client"));
  auto client_reply = account_plain_request(*client, server.base_url, "GET", "/api/auth/google-client", std::nullopt);
  if (!client_reply) {
    log_error("google-client request failed: " + client_reply.error().text);
    return step_fail(account_failure(std::string(kServerUnavailable)));
  }
  log_info("google-client status=" + std::to_string(client_reply->status) +
           " body=" + redact_json_secrets(client_reply->body).dump());
  if (client_reply->status < 200 || client_reply->status > 299) {
    StepError failure = account_server_failure(client_reply->body, client_reply->status);
    log_error("google-client rejected: " + failure.text);
    return step_fail(std::move(failure));
  }
  std::string client_id;
  if (client_reply->body.is_object() && client_reply->body.contains("googleClientId") &&
      client_reply->body["googleClientId"].is_string())
    client_id = client_reply->body["googleClientId"].get<std::string>();
  // An empty or all-whitespace id finds no other character and is treated as missing; the id
  // itself is not trimmed.
  if (client_id.find_first_not_of(" \t\r\n\f\v") == std::string::npos) {
    log_error("google-client response missing googleClientId");
    return step_fail(account_failure(std::string(kServerGeneric)));
  }
  log_info("client_id=" + client_id);

  Fd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 asks the system for a free port; getsockname below reads back which one it chose.
  address.sin_port = 0;
  if (listener.fd < 0 || ::bind(listener.fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener.fd, 128) != 0) {
    // errno is turned into text before logging, since the log call could overwrite it.
    std::string reason = std::strerror(errno);
    log_error("loopback bind failed: " + reason);
    return step_fail("Nie udalo sie otworzyc loopbacku Google: " + reason);
  }
  socklen_t length = sizeof address;
  if (::getsockname(listener.fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    std::string reason = std::strerror(errno);
    log_error("loopback local_addr failed: " + reason);
    return step_fail("Nie udalo sie odczytac portu loopbacku Google: " + reason);
  }
  std::string redirect = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
  log_info("loopback_ready redirect=" + redirect);

  // The verifier stays out of the browser address, which carries only its hash. It goes to the
  // account server later, with the code.
  auto verifier = random_url_token();
  if (!verifier) return step_fail("Nie udalo sie wygenerowac PKCE: " + verifier.error().text);
  auto state = random_url_token();
  if (!state) return step_fail("Nie udalo sie wygenerowac PKCE: " + state.error().text);

  std::string origin = options.google_accounts_url;
  while (origin.ends_with('/')) origin.pop_back();
  std::string authorize = origin + "/o/oauth2/v2/auth?client_id=" + form_encode(client_id) +
                          "&redirect_uri=" + form_encode(redirect) +
                          "&response_type=code&scope=" + form_encode("openid email profile") +
                          "&prompt=select_account&code_challenge_method=S256" +
                          "&code_challenge=" + form_encode(pkce_challenge(*verifier)) + "&state=" + form_encode(*state);
  if (auto opened = desktop_open(authorize); !opened)
    return step_fail("Nie udało się otworzyć przeglądarki: " + opened.error());
  log_info("browser_opened");

  Callback callback = await_callback(listener.fd, *state, options.callback_limit);
  // No more callbacks are accepted from here on; the answered connection lives on in the callback.
  listener = Fd();
  if (callback.kind == Callback::Kind::TimedOut) {
    log_error("loopback callback timed out");
    return step_fail(std::string("err_google_login_timeout"));
  }
  if (callback.kind == Callback::Kind::Failed) {
    show_outcome(callback, false);
    log_error("loopback callback failed: " + callback.text);
    return step_fail(callback.text);
  }
  // Only the text is moved out. The callback still owns the connection, which finish needs, and
  // the log gets just the code's length.
  std::string code = std::move(callback.text);
  log_info("code_received len=" + std::to_string(code.size()));

  // The browser's page waits for the code exchange, so it can tell the truth.
  auto finish = [&](AccountReply reply) {
    show_outcome(callback, reply.has_value());
    return reply;
  };
  log_info("posting_auth redirect=" + redirect + " url=" + account_server_url(server.base_url, "/api/auth/google"));
  // The redirect and verifier must be the ones behind the authorisation address, since OAuth
  // checks the code against both.
  auto auth = account_plain_request(
      *client, server.base_url, "POST", "/api/auth/google",
      nlohmann::json{
          {"code", code}, {"redirectUri", redirect}, {"codeVerifier", *verifier}, {"logoutOtherDevices", true}});
  if (!auth) {
    log_error("auth request failed: " + auth.error().text);
    return finish(step_fail(account_failure(std::string(kServerUnavailable))));
  }
  const nlohmann::json& body = auth->body;
  log_info("auth status=" + std::to_string(auth->status) + " body=" + redact_json_secrets(body).dump());
  if (auth->status < 200 || auth->status > 299) {
    StepError failure = account_server_failure(body, auth->status);
    log_error("auth rejected: " + failure.text);
    return finish(step_fail(std::move(failure)));
  }
  // Treats a missing, non-string or empty member as no token, and accepts a body that is not an
  // object.
  auto token = [&](const char* key) -> std::optional<std::string> {
    if (!body.is_object() || !body.contains(key) || !body[key].is_string()) return std::nullopt;
    std::string value = body[key].get<std::string>();
    if (value.empty()) return std::nullopt;
    return value;
  };
  auto access = token("accessToken");
  auto refresh = token("refreshToken");
  // Checked before anything is stored, so a reply with one token does not leave a new token beside
  // an old one.
  if (!access || !refresh) {
    log_error(std::string("auth success without required tokens access_present=") + (access ? "true" : "false") +
              " refresh_present=" + (refresh ? "true" : "false"));
    return finish(step_fail(account_failure(std::string(kServerGeneric))));
  }
  account_store_secret_setting(server.database, kAccessTokenKey, *access);
  account_store_secret_setting(server.database, kRefreshTokenKey, *refresh);
  // A string "email" at the top level wins over "user.email". If neither gives text, the stored
  // address is left as it was.
  std::string email;
  if (body.contains("email") && body["email"].is_string())
    email = body["email"].get<std::string>();
  else if (body.contains("user") && body["user"].is_object() && body["user"].contains("email") &&
           body["user"]["email"].is_string())
    email = body["user"]["email"].get<std::string>();
  if (!email.empty()) app_settings_set(server.database, "srv_user_email", email);
  // Absent or non-boolean members read as false; the values are used for the log line alone.
  auto flag = [&](const char* key) { return body.contains(key) && body[key].is_boolean() && body[key].get<bool>(); };
  log_info(std::string("success requires_phone=") + (flag("requiresPhoneVerification") ? "true" : "false") +
           " is_new_user=" + (flag("isNewUser") ? "true" : "false"));
  // The success page goes out only now, after the tokens were handed to the store.
  return finish(body);
}

}  // namespace

std::string pkce_challenge(std::string_view verifier) {
  // SHA-256 fails only when OpenSSL cannot provide the digest at all; the
  // challenge then matches no verifier and the sign-in is refused upstream.
  Sha256Digest digest = sha256(verifier).value_or(Sha256Digest{});
  return base64_encode(digest, Base64::url_unpadded);
}

nlohmann::json redact_json_secrets(const nlohmann::json& value) {
  if (value.is_object()) {
    // A secret name hides its whole value, nested objects included. A null stays null, so the log
    // still shows that the server sent no value.
    nlohmann::json out = nlohmann::json::object();
    for (auto it = value.begin(); it != value.end(); ++it)
      out[it.key()] =
          is_secret_field_name(it.key()) && !it->is_null() ? nlohmann::json("<redacted>") : redact_json_secrets(*it);
    return out;
  }
  if (value.is_array()) {
    nlohmann::json out = nlohmann::json::array();
    for (const auto& item : value) out.push_back(redact_json_secrets(item));
    return out;
  }
  return value;
}

nlohmann::json google_login_interface_reply(const nlohmann::json& reply) {
  if (reply.is_object()) {
    // Unlike the log form, secret members disappear entirely, even null ones, so the interface
    // does not see their names.
    nlohmann::json out = nlohmann::json::object();
    for (auto it = reply.begin(); it != reply.end(); ++it)
      if (!is_secret_field_name(it.key())) out[it.key()] = google_login_interface_reply(*it);
    return out;
  }
  if (reply.is_array()) {
    nlohmann::json out = nlohmann::json::array();
    for (const auto& item : reply) out.push_back(google_login_interface_reply(item));
    return out;
  }
  return reply;
}

AccountReply google_login(const AccountServer& server, const GoogleLoginOptions& options) {
  // Held for the whole flow, the wait for the browser included: a second caller blocks until the
  // first sign-in succeeds, fails or times out.
  std::lock_guard lock(google_login_lock());
  return google_flow(server, options);
}

}  // namespace kx
