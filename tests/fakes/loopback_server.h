// fakes/loopback_server.h
//
// A scriptable HTTP stand-in of an outside service on 127.0.0.1 and a port
// chosen by the system, served by cpp-httplib on its own threads. Each route
// (method and exact path, the query not included) answers from a script:
// one-off replies queued first, then the route's standing reply or handler;
// an unscripted route answers 404 with an empty body. Every request is kept
// in a log, in arrival order. The stand-ins of the individual services build
// on this class.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kx::fakes {

struct FakeReply {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::string content_type = "application/json";
  // The body goes out in chunks (Transfer-Encoding: chunked), without a
  // Content-Length, as a streaming server sends it.
  bool chunked = false;
  // Headers go out, then the connection closes before the body: the client
  // sees a broken reply.
  bool drop_connection = false;
  // Real time waited before answering (keep it short in tests).
  std::chrono::milliseconds delay{0};
  // No reply at all: the connection is closed under the request, as a
  // reset does.
  bool reset_connection = false;
  // When not empty, these bytes go out in place of an HTTP reply and the
  // connection closes: the client reads garbage.
  std::string garbage;

  static FakeReply json(int status, std::string body) { return FakeReply{status, {}, std::move(body)}; }
  static FakeReply dropped() {
    FakeReply reply;
    reply.drop_connection = true;
    return reply;
  }
  static FakeReply reset() {
    FakeReply reply;
    reply.reset_connection = true;
    return reply;
  }
};

// One part of a multipart/form-data request.
struct RecordedFormPart {
  std::string name;
  std::string file_name;
  std::string content_type;
  std::string content;
};

struct RecordedRequest {
  std::string method;
  std::string path;                                 // without the query
  std::string target;                               // path and query as sent
  std::multimap<std::string, std::string> headers;  // names as sent
  std::string body;                                 // empty for a multipart form, whose parts are below
  std::vector<RecordedFormPart> form_parts;

  // The first header of that name, ignoring ASCII case.
  std::optional<std::string> header(std::string_view name) const;
};

class LoopbackServer {
 public:
  using Handler = std::function<FakeReply(const RecordedRequest&)>;

  // Starts serving before it returns.
  LoopbackServer();
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  // "http://127.0.0.1:{port}"
  std::string base_url() const;
  int port() const { return port_; }

  // The standing reply of a route (replaces an earlier reply or handler).
  void reply(std::string method, std::string path, FakeReply reply);
  // A standing handler that computes the reply from the request.
  void handle(std::string method, std::string path, Handler handler);
  // A standing handler for every path that begins with `prefix` and has no
  // standing route of its own (one-off replies queued for the exact path
  // still come first; the longest matching prefix wins), e.g. ids that the
  // program under test makes up: ".../create-commands/" for any command id.
  void handle_prefix(std::string method, std::string prefix, Handler handler);
  // One-off replies, used in order before the standing one.
  void enqueue(std::string method, std::string path, FakeReply reply);

  // Passes every reply, scripted or not, through `filter` before it goes
  // out (a fault injector); an empty filter removes it.
  using ReplyFilter = std::function<FakeReply(const RecordedRequest&, FakeReply)>;
  void set_reply_filter(ReplyFilter filter);
  // Sees every request before its route does (a fault injector): it may
  // hold the request, and a reply it gives is answered instead of the
  // route's, which then never sees the request (a 5xx of a service that
  // did nothing). The reply filter is not applied to it. An empty gate
  // removes it.
  using RequestGate = std::function<std::optional<FakeReply>(const RecordedRequest&)>;
  void set_request_gate(RequestGate gate);

  std::vector<RecordedRequest> requests() const;
  std::vector<RecordedRequest> requests_to(std::string_view method, std::string_view path) const;
  void clear_requests();

 private:
  struct Route {
    std::deque<FakeReply> queued;
    Handler standing;
  };
  struct Impl;

  FakeReply answer(const RecordedRequest& request);
  FakeReply scripted(const RecordedRequest& request);

  std::unique_ptr<Impl> impl_;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, Route> routes_;
  std::map<std::pair<std::string, std::string>, Handler> prefixes_;
  ReplyFilter filter_;
  RequestGate gate_;
  std::vector<RecordedRequest> log_;
};

}  // namespace kx::fakes
