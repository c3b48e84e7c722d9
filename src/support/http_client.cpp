/*
 * Turns an HttpRequest into one libcurl transfer and the outcome into an HttpResponse or an
 * HttpError. HttpClient::create tries the options on a throwaway handle; send and send_streamed
 * both end in perform, which applies the same options to a new handle, checks the request, builds
 * the header list and blocks until the transfer ends. The Exchange on perform's stack is what the
 * C callbacks share with it: on_header and on_body fill the response, on_open_socket consults the
 * address check. Global set-up has to precede the first handle, so create and perform both go
 * through global_init_once.
 */
#include "support/http_client.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <cstring>
#include <ctime>
#include <limits>
#include <memory>
#include <mutex>

#include "support/text_helpers.h"

namespace kx {
namespace {

// libcurl's global set-up is not thread-safe and must run once before any
// handle exists; its result is kept so every later client sees a failure.
CURLcode global_init_once() {
  // Threads that arrive during the first call wait inside call_once, so none reads the result
  // before it is written. A failed set-up is not tried again: the stored code is returned for the
  // rest of the process.
  static std::once_flag once;
  static CURLcode result = CURLE_OK;
  std::call_once(once, [] { result = curl_global_init(CURL_GLOBAL_DEFAULT); });
  return result;
}

struct EasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;

// Frees the whole chain from its head, so the owning pointer must hold the first node and no
// other.
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, ListDeleter>;

// Groups libcurl's codes by the stage that failed. A code not listed becomes Other, among them too
// many redirects, a malformed address and a write stopped by a callback.
HttpErrorKind kind_of(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT: return HttpErrorKind::Connect;
    case CURLE_OPERATION_TIMEDOUT: return HttpErrorKind::Timeout;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CLIENTCERT: return HttpErrorKind::Tls;
    default: return HttpErrorKind::Other;
  }
}

// Joins the general text for the code with the transfer's own detail when there is one. A null or
// empty buffer leaves just the general text, which is what the option checks rely on.
HttpError curl_failure(CURLcode code, const char* buffer) {
  std::string text = curl_easy_strerror(code);
  if (buffer && buffer[0] != '\0') {
    // The view points into the caller's buffer; append copies it, so the error outlives that
    // buffer.
    std::string_view detail(buffer);
    while (!detail.empty() && (detail.back() == '\n' || detail.back() == '\r')) detail.remove_suffix(1);
    text.append(": ").append(detail);
  }
  return HttpError{kind_of(code), std::move(text)};
}

std::string_view trim_ows(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  // The end also loses CR and LF because libcurl hands over header lines with their line ending: "
  // 120\r\n" becomes "120".
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
    text.remove_suffix(1);
  return text;
}

bool holds_line_break_or_nul(std::string_view text) {
  // The explicit length 3 keeps the NUL in the search set; built from the bare literal, the view
  // would stop before it. A line break would start a new header line, and a NUL would cut the text
  // short at c_str().
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// Everything the request and reply callbacks need.
struct Exchange {
  HttpResponse response;
  // Borrowed from perform's EasyHandle; on_body needs it to ask for the status during the
  // transfer.
  CURL* curl = nullptr;
  const HttpClient::ChunkSink* on_chunk = nullptr;  // streamed replies only
  // Tells a stop asked for by the receiver from a genuine write error, since libcurl reports both
  // with the same code.
  bool stopped = false;
  const std::function<bool(std::string_view)>* allow_address = nullptr;
};

// The socket of one connection, opened only when the client's address check
// accepts the address libcurl is about to connect to.
curl_socket_t on_open_socket(void* user, curlsocktype purpose, curl_sockaddr* address) {
  auto* exchange = static_cast<Exchange*>(user);
  // The second test asks whether the std::function holds a target, as calling an empty one would
  // throw.
  if (purpose == CURLSOCKTYPE_IPCXN && exchange->allow_address && *exchange->allow_address) {
    char text[INET6_ADDRSTRLEN] = {};
    const void* raw = nullptr;
    // The check needs the bare address, which sits at a different place in each family's
    // structure. Another family leaves raw null and is refused below.
    if (address->family == AF_INET)
      raw = &reinterpret_cast<const sockaddr_in*>(&address->addr)->sin_addr;
    else if (address->family == AF_INET6)
      raw = &reinterpret_cast<const sockaddr_in6*>(&address->addr)->sin6_addr;
    // The address must be known, convertible to text and accepted, in that order. This sees the
    // resolved address rather than the host name, so a host with several addresses can have one
    // refused and another accepted.
    if (!raw || !inet_ntop(address->family, raw, text, sizeof text) || !(*exchange->allow_address)(text))
      return CURL_SOCKET_BAD;
  }
  // SOCK_CLOEXEC keeps the descriptor from being inherited by a program this process starts. A
  // failed socket() returns -1, which libcurl reads as CURL_SOCKET_BAD.
  return socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

// libcurl may split a body at any byte, so a chunk need not end on a character or line. Returning
// a number other than the bytes offered makes libcurl abort the transfer.
size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* exchange = static_cast<Exchange*>(user);
  if (exchange->on_chunk) {
    // on_header does not parse the status line, so the status is fetched here before the receiver
    // sees the head. Without it the receiver would read 0.
    curl_easy_getinfo(exchange->curl, CURLINFO_RESPONSE_CODE, &exchange->response.status);
    if (!(*exchange->on_chunk)(exchange->response, std::string_view(data, size * count))) {
      exchange->stopped = true;
      return 0;  // libcurl ends the transfer with CURLE_WRITE_ERROR
    }
    return size * count;
  }
  exchange->response.body.append(data, size * count);
  return size * count;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* exchange = static_cast<Exchange*>(user);
  std::string_view line(data, size * count);
  // A status line opens a new reply (a redirect or an interim 1xx): only the
  // headers of the final reply are kept.
  if (line.starts_with("HTTP/")) {
    exchange->response.headers.clear();
    return line.size();
  }
  // Splits at the first colon only, so a value with colons of its own, such as a time "08:49:37",
  // stays whole.
  auto colon = line.find(':');
  if (colon == std::string_view::npos || colon == 0) return line.size();  // blank end line, folded junk
  exchange->response.headers.push_back(
      HttpHeader{std::string(trim_ows(line.substr(0, colon))), std::string(trim_ows(line.substr(colon + 1)))});
  // Skipped lines also report their full length, because a shorter count would make libcurl fail
  // the transfer.
  return line.size();
}

// Applies the client's options to a fresh handle; used both when a client is
// created (to prove they are accepted) and for every request.
std::expected<void, HttpError> apply_options(CURL* handle, const HttpClientOptions& options, char* error_buffer) {
  // Turns a refused option into an HttpError, so each line below can return at the first failure.
  // The error buffer is left out and the text comes from the code alone.
  auto check = [&](CURLcode code) -> std::expected<void, HttpError> {
    if (code != CURLE_OK) return std::unexpected(curl_failure(code, nullptr));
    return {};
  };
  if (auto r = check(curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_buffer)); !r) return r;
  // Signals are not thread-safe; with NOSIGNAL time-outs still apply (the
  // threaded resolver honours them).
  if (auto r = check(curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L)); !r) return r;
  if (options.timeout) {
    long milliseconds = static_cast<long>(options.timeout->count());
    // libcurl takes 0 as no time-out at all, so a zero duration would quietly lift the limit
    // instead of applying it.
    if (milliseconds <= 0) return std::unexpected(HttpError{HttpErrorKind::Other, "time-out must be positive"});
    if (auto r = check(curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, milliseconds)); !r) return r;
  }
  // When this is off, a 3xx reply comes back to the caller as an ordinary response. When it is on,
  // an eleventh redirect fails with kind Other.
  if (options.follow_redirects) {
    if (auto r = check(curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L)); !r) return r;
    if (auto r = check(curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 10L)); !r) return r;
    if (auto r = check(curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https")); !r) return r;
  }
  if (auto r = check(curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https")); !r) return r;
  // HTTP/2 over TLS where offered; a libcurl without HTTP/2 refuses the
  // option and keeps HTTP/1.1, which is fine.
  curl_easy_setopt(handle, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
  return {};
}

}  // namespace

// A value outside the enum also ends at "other", so the result is never empty.
std::string_view http_error_kind_name(HttpErrorKind kind) {
  switch (kind) {
    case HttpErrorKind::Connect: return "connect";
    case HttpErrorKind::Timeout: return "timeout";
    case HttpErrorKind::Tls: return "tls";
    case HttpErrorKind::Other: break;
  }
  return "other";
}

std::string HttpError::display() const { return std::string(http_error_kind_name(kind)) + " error: " + text; }

// Of several headers with the same name the first to arrive wins. The view points into this
// response's headers and is invalid once they change or the response is destroyed.
std::optional<std::string_view> HttpResponse::header(std::string_view name) const {
  for (const auto& header : headers)
    if (ascii_iequals(header.name, name)) return std::string_view(header.value);
  return std::nullopt;
}

namespace {

// IMF-fixdate ("Sun, 06 Nov 1994 08:49:37 GMT"), the form servers send;
// parsed by hand because strptime's month names follow the locale.
std::optional<WallTime> parse_http_date(std::string_view text) {
  static constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  auto comma = text.find(", ");
  if (comma == std::string_view::npos) return std::nullopt;
  // Drops the weekday unread, so the offsets below count from the day: day 0, month 3, year 7,
  // hour 12, minute 15, second 18, " GMT" 20. The exact length of 24 must be checked before those
  // positions are indexed.
  text.remove_prefix(comma + 2);
  // "06 Nov 1994 08:49:37 GMT"
  if (text.size() != 24 || text.substr(20) != " GMT") return std::nullopt;
  // Accepts digits only, with no sign or blank, so " 6" is refused where "06" gives 6.
  auto number = [&](size_t at, size_t length) -> std::optional<int> {
    int value = 0;
    for (size_t i = at; i < at + length; ++i) {
      if (text[i] < '0' || text[i] > '9') return std::nullopt;
      value = value * 10 + (text[i] - '0');
    }
    return value;
  };
  auto day = number(0, 2), year = number(7, 4), hour = number(12, 2), minute = number(15, 2), second = number(18, 2);
  if (!day || !year || !hour || !minute || !second || text[2] != ' ' || text[6] != ' ' || text[11] != ' ' ||
      text[14] != ':' || text[17] != ':')
    return std::nullopt;
  int month = -1;
  for (size_t i = 0; i < kMonths.size(); ++i)
    if (text.substr(3, 3) == kMonths[i]) month = static_cast<int>(i);
  // Second 60 is let through for a leap second; timegm carries it into the next minute.
  if (month < 0 || *day < 1 || *day > 31 || *hour > 23 || *minute > 59 || *second > 60) return std::nullopt;
  std::tm parts{};
  // struct tm counts years from 1900 and months from 0, so Nov 1994 is stored as 94 and 10.
  parts.tm_year = *year - 1900;
  parts.tm_mon = month;
  parts.tm_mday = *day;
  parts.tm_hour = *hour;
  parts.tm_min = *minute;
  parts.tm_sec = *second;
  // timegm reads the fields as UTC; mktime would shift the result by the machine's time zone.
  std::time_t seconds = timegm(&parts);
  if (seconds == static_cast<std::time_t>(-1)) return std::nullopt;
  return std::chrono::system_clock::from_time_t(seconds);
}

}  // namespace

std::optional<std::chrono::seconds> HttpResponse::retry_after(WallTime now) const {
  auto value = header("Retry-After");
  if (!value) return std::nullopt;
  std::string_view text = trim_ows(*value);
  if (text.empty()) return std::nullopt;
  // All digits means a delay; anything else, "-5" included, is tried as a date and gives nullopt
  // if that fails.
  if (text.find_first_not_of("0123456789") == std::string_view::npos) {
    long long seconds = 0;
    for (char c : text) {
      // Tested before multiplying: up to this bound, seconds * 10 + 9 still fits in a long long. A
      // longer number gives the largest duration instead of overflowing.
      if (seconds > (std::numeric_limits<long long>::max() - 9) / 10) return std::chrono::seconds::max();
      seconds = seconds * 10 + (c - '0');
    }
    return std::chrono::seconds(seconds);
  }
  auto at = parse_http_date(text);
  if (!at) return std::nullopt;
  if (*at <= now) return std::chrono::seconds(0);
  // Rounds up so that the caller does not come back early: 2.3 seconds left gives 3.
  return std::chrono::ceil<std::chrono::seconds>(*at - now);
}

std::expected<HttpClient, HttpError> HttpClient::create(HttpClientOptions options) {
  if (CURLcode code = global_init_once(); code != CURLE_OK) return std::unexpected(curl_failure(code, nullptr));
  // The probe handle sends nothing and is freed on return; perform applies the options again to
  // its own handle.
  EasyHandle probe(curl_easy_init());
  if (!probe) return std::unexpected(HttpError{HttpErrorKind::Other, "curl_easy_init failed"});
  char error_buffer[CURL_ERROR_SIZE] = {};
  if (auto applied = apply_options(probe.get(), options, error_buffer); !applied)
    return std::unexpected(std::move(applied).error());
  return HttpClient(options);
}

std::expected<HttpResponse, HttpError> HttpClient::send(const HttpRequest& request) const {
  return perform(request, nullptr);
}

std::expected<HttpResponse, HttpError> HttpClient::send_streamed(const HttpRequest& request,
                                                                 const ChunkSink& on_chunk) const {
  return perform(request, &on_chunk);
}

std::expected<HttpResponse, HttpError> HttpClient::perform(const HttpRequest& request,
                                                           const ChunkSink* on_chunk) const {
  if (CURLcode code = global_init_once(); code != CURLE_OK) return std::unexpected(curl_failure(code, nullptr));
  // The method is written at the start of the request line, where a space or line break would end
  // it early and alter what follows.
  if (request.method.empty() || holds_line_break_or_nul(request.method) ||
      request.method.find(' ') != std::string::npos)
    return std::unexpected(HttpError{HttpErrorKind::Other, "invalid request method"});
  if (holds_line_break_or_nul(request.url))
    return std::unexpected(HttpError{HttpErrorKind::Other, "invalid request address"});

  EasyHandle handle(curl_easy_init());
  if (!handle) return std::unexpected(HttpError{HttpErrorKind::Other, "curl_easy_init failed"});
  char error_buffer[CURL_ERROR_SIZE] = {};
  if (auto applied = apply_options(handle.get(), options_, error_buffer); !applied)
    return std::unexpected(std::move(applied).error());
  CURL* curl = handle.get();

  // Headers in the caller's order. "Name;" is libcurl's way to send an empty
  // value ("Name:" would remove the header).
  HeaderList list;
  bool has_content_type = false;
  auto append = [&](const std::string& line) -> bool {
    // Given a null head, curl_slist_append starts a new list; it copies the line, so the temporary
    // string may go. On failure it returns null and the existing list stays owned by `list`.
    curl_slist* grown = curl_slist_append(list.get(), line.c_str());
    if (!grown) return false;
    // curl_slist_append returns the head it was given, and a new head only
    // for an empty list: the list owns every node either way.
    if (!list) list.reset(grown);
    return true;
  };
  for (const auto& header : request.headers) {
    // A colon in the name would move the split between name and value, and a semicolon would clash
    // with the "Name;" form below. The error names the header but leaves out its value.
    if (header.name.empty() || holds_line_break_or_nul(header.name) || holds_line_break_or_nul(header.value) ||
        header.name.find_first_of(":; \t") != std::string::npos)
      return std::unexpected(HttpError{HttpErrorKind::Other, "invalid request header: " + header.name});
    if (ascii_iequals(header.name, "Content-Type")) has_content_type = true;
    // With name "X-Note", an empty value gives "X-Note;" and the value "a" gives "X-Note: a".
    std::string line = header.value.empty() ? header.name + ";" : header.name + ": " + header.value;
    if (!append(line)) return std::unexpected(HttpError{HttpErrorKind::Other, "out of memory"});
  }
  // libcurl would add a form Content-Type to every body and an Expect
  // header to large ones; neither is wanted by the services we talk to.
  if (!has_content_type && !append("Content-Type:"))
    return std::unexpected(HttpError{HttpErrorKind::Other, "out of memory"});
  // A name followed by a bare colon tells libcurl to leave out the header it would otherwise add
  // itself.
  if (!append("Expect:")) return std::unexpected(HttpError{HttpErrorKind::Other, "out of memory"});

  Exchange exchange;
  exchange.curl = curl;
  exchange.on_chunk = on_chunk;
  auto fail_with = [&](CURLcode code) { return std::unexpected(curl_failure(code, error_buffer)); };
  CURLcode code = curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  if (code != CURLE_OK) return fail_with(code);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list.get());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &exchange);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &exchange);
  // Left unset, libcurl opens its sockets itself and keeps its usual proxy settings.
  if (options_.allow_address) {
    exchange.allow_address = &options_.allow_address;
    curl_easy_setopt(curl, CURLOPT_OPENSOCKETFUNCTION, on_open_socket);
    curl_easy_setopt(curl, CURLOPT_OPENSOCKETDATA, &exchange);
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
  }

  const std::string& method = request.method;
  // POST, PUT and PATCH take the body path even with an empty body, so they announce a length of
  // zero. Another method, DELETE for example, takes it only when there is a body.
  bool sends_body = !request.body.empty() || method == "POST" || method == "PUT" || method == "PATCH";
  // NOBODY stops libcurl waiting for a body that a HEAD reply announces but does not carry. This
  // branch comes first, so a body set on a HEAD request is not sent.
  if (method == "HEAD") {
    curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  } else if (sends_body) {
    // The explicit size lets the body hold NUL bytes; without it libcurl would measure the body
    // with strlen.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    // libcurl keeps this pointer without copying, so request.body must stay unchanged until the
    // transfer ends. POSTFIELDS also makes the request a POST; for other methods CUSTOMREQUEST
    // replaces just the method word.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
    if (method != "POST") curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
  } else if (method != "GET") {
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
  }

  code = curl_easy_perform(curl);
  // Must come before the code check, which would otherwise report the receiver's own stop as a
  // write error.
  if (exchange.stopped) return std::unexpected(HttpError{HttpErrorKind::Other, "stopped by the receiver"});
  if (code != CURLE_OK) return fail_with(code);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &exchange.response.status);
  // The move is spelled out because a member of a local object is not moved implicitly; without it
  // the whole body would be copied.
  return std::move(exchange.response);
}

AppError app_error_from_http(AppErrorKey key, std::string_view event, HttpError error) {
  return app_error_new(key, event, error.display());
}

}  // namespace kx
