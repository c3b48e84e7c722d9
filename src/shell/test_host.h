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
// other than the loopback address or localhost. The HTTP threads play the
// main loop's part: quick commands run on them one at a time.
#pragma once

#include <memory>
#include <string>

namespace kx {

class Bridge;

class TestHost {
 public:
  // `bridge` outlives the host.
  TestHost(Bridge& bridge, std::string csp);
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

}  // namespace kx
