// support/http_client.h
//
// The one wrapper of libcurl. Every client of an outside service (account
// server, marketplaces, carriers, exchange rates) sends its requests through
// HttpClient; nothing else includes <curl/curl.h>. A request is sent whole and
// its reply read whole; failures are values (HttpError), never exceptions.
//
// An HttpClient holds only its configuration, so one client may be used from
// several threads at once; each send uses its own curl handle. TLS is at
// libcurl's defaults (peer and host verified with the system's certificates);
// HTTP/2 is used over TLS where the server and libcurl offer it, else HTTP/1.1.
#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/app_error.h"
#include "support/time.h"

namespace kx {

// What kind of failure kept a reply from arriving. A reply with any status
// (4xx, 5xx included) is not a failure of the client.
enum class HttpErrorKind {
  Connect,  // name lookup or TCP connection failed (refused, unreachable)
  Timeout,  // the whole-request time-out ran out
  Tls,      // handshake, certificate or host-name verification failed
  Other,    // anything else: bad address, broken reply, refused header, ...
};

std::string_view http_error_kind_name(HttpErrorKind kind);  // "connect", "timeout", "tls", "other"

struct HttpError {
  HttpErrorKind kind = HttpErrorKind::Other;
  // For logs only: libcurl's own message (host and port included, never
  // headers or bodies).
  std::string text;

  // "{kind} error: {text}", the form an AppError's detail carries.
  std::string display() const;
};

struct HttpHeader {
  std::string name;
  std::string value;
  bool operator==(const HttpHeader&) const = default;
};

struct HttpRequest {
  std::string method = "GET";  // sent as given ("GET", "POST", "PUT", "PATCH", "DELETE", "HEAD")
  std::string url;
  std::vector<HttpHeader> headers;  // sent in this order; no name or value may hold CR, LF or NUL
  std::string body;                 // bytes; sent with Content-Length when non-empty or the method is POST/PUT/PATCH
};

struct HttpResponse {
  long status = 0;
  std::vector<HttpHeader> headers;  // of the final reply (after redirects), in arrival order
  std::string body;                 // bytes as received (no decoding of content encodings)

  // The first header of that name, compared without regard to ASCII case.
  std::optional<std::string_view> header(std::string_view name) const;
  // The wait the server asks for in Retry-After: delay-seconds, or an HTTP
  // date (counted from `now`, never negative). None when absent or unreadable.
  std::optional<std::chrono::seconds> retry_after(WallTime now) const;
};

struct HttpClientOptions {
  // Whole request: from sending until the whole reply has arrived (connect
  // included). None: no time-out at all (libcurl's default).
  std::optional<std::chrono::milliseconds> timeout;
  // Redirects are followed (http and https only, at most 10); custom
  // Authorization headers are not sent to another host.
  bool follow_redirects = true;
  // When set, every connection (the first and each one a redirect opens) is
  // made only to an address this accepts, given as numeric text ("1.2.3.4",
  // "::1"); a refused one is not connected to, and a request left without
  // any connection fails with kind Connect. Such a client uses no proxy, so
  // that the address checked is the one the request goes to.
  std::function<bool(std::string_view address)> allow_address;
};

class HttpClient {
 public:
  // Checks that libcurl is initialised and accepts every option; fails with
  // the reason otherwise, so no caller ends up with a client that silently
  // lacks its configuration.
  [[nodiscard]] static std::expected<HttpClient, HttpError> create(HttpClientOptions options);

  // Sends the request and waits for the whole reply (blocking).
  [[nodiscard]] std::expected<HttpResponse, HttpError> send(const HttpRequest& request) const;

  // Like send, but the final reply's body goes to `on_chunk` piece by piece
  // as it arrives, with the reply's status and headers so far (the returned
  // response has an empty body). `on_chunk` returning false stops the
  // transfer, which then fails with kind Other ("stopped by the receiver").
  using ChunkSink = std::function<bool(const HttpResponse& head, std::string_view chunk)>;
  [[nodiscard]] std::expected<HttpResponse, HttpError> send_streamed(const HttpRequest& request,
                                                                     const ChunkSink& on_chunk) const;

  const HttpClientOptions& options() const { return options_; }

 private:
  explicit HttpClient(HttpClientOptions options) : options_(options) {}
  std::expected<HttpResponse, HttpError> perform(const HttpRequest& request, const ChunkSink* on_chunk) const;
  HttpClientOptions options_;
};

// An AppError of the given kind whose detail is the HTTP error's display text;
// logged like every AppError.
AppError app_error_from_http(AppErrorKey key, std::string_view event, HttpError error);

}  // namespace kx
