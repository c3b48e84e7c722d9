// shell/test_host.h
//
// The loopback test host (`kartonix serve`): the same bridge, router and
// embedded assets as the window, over HTTP on 127.0.0.1 only, for browser
// tests and scripted checks.
//   GET  /<asset>           the asset with its content type and the CSP
//   POST /ipc/{command}     JSON argument object as body (or raw bytes with
//                           Content-Type application/octet-stream), key in
//                           the header X-Kartonix-Key; 200 with the result
//                           JSON or 400 with the failure as a JSON string
//   POST /ipc-channel/{id}  the waiting messages of a channel the page passed
//                           to a command (key as above, the page's own id in
//                           X-Kartonix-Page), a JSON array; long-polled: it
//                           waits up to 2 s for the first message (not
//                           at all with ?wait=0)
// A missing or wrong key gets 403 and runs nothing; so does a Host header
// other than the loopback address or localhost, and a channel poll from a
// page of another origin. The HTTP threads play the main loop's part: quick
// commands run on them one at a time.
//
// Slow and idle clients: each connection has a thread of its own (up to
// `max_connections`; later ones wait for a free thread), and a request must
// arrive whole within its deadlines: the request line and headers within
// `header_deadline` of the connection opening or of the previous reply, the
// body within `body_deadline` after the headers. A connection that misses one
// is closed (with 408 when part of a request had come). The time a command or
// a long-polled channel read spends after its request arrived counts against
// neither. Headers over `max_header_bytes` get 431, bodies over
// `max_body_bytes` 413; both end the connection.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

namespace kx {

class Bridge;

struct TestHostLimits {
  std::chrono::milliseconds header_deadline{5000};
  std::chrono::milliseconds body_deadline{30000};
  std::chrono::milliseconds write_stall{5000};  // a client that reads no part of a reply for this long is dropped
  std::size_t max_header_bytes = 64 * 1024;
  std::size_t max_body_bytes = 64 * 1024 * 1024;
  std::size_t max_connections = 256;             // connection threads; more connections wait for one
  std::chrono::milliseconds channel_wait{2000};  // how long a channel poll waits for its first message
};

class TestHost {
 public:
  // `bridge` outlives the host.
  TestHost(Bridge& bridge, std::string csp, TestHostLimits limits = {});
  ~TestHost();
  TestHost(const TestHost&) = delete;
  TestHost& operator=(const TestHost&) = delete;

  // Binds 127.0.0.1:port (0: any free port); returns the port, or -1.
  int bind(int port);
  // Serves until stop(); call after bind().
  void serve();
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// "127.0.0.1:PORT" -> PORT; -1 for any other form (only loopback is accepted).
int parse_listen_address(const std::string& text);

// The address a person opens as it is: "http://127.0.0.1:PORT/#key=" and the
// key with every character but letters, digits and "-._~" percent-encoded
// (the page decodes the fragment's key with decodeURIComponent).
std::string test_host_page_address(int port, const std::string& key);

}  // namespace kx
