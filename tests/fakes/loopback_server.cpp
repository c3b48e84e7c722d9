#include "fakes/loopback_server.h"

#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <thread>

namespace kx::fakes {
namespace {

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t index = 0; index < a.size(); ++index) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[index]) != lower(b[index])) return false;
  }
  return true;
}

constexpr int kListenQueue = 256;

int port_of(const sockaddr_storage& address) {
  if (address.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
  if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
  return -1;
}

// The server's end of the connection from the client's `remote_port`,
// found among the process's descriptors (the library hands its handlers
// no socket); -1 when none is.
int connection_socket(int local_port, int remote_port) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
    int descriptor = -1;
    try {
      descriptor = std::stoi(entry.path().filename().string());
    } catch (const std::exception&) {
      continue;
    }
    sockaddr_storage local{}, peer{};
    socklen_t local_size = sizeof local, peer_size = sizeof peer;
    if (::getsockname(descriptor, reinterpret_cast<sockaddr*>(&local), &local_size) != 0) continue;
    if (port_of(local) != local_port) continue;
    if (::getpeername(descriptor, reinterpret_cast<sockaddr*>(&peer), &peer_size) != 0) continue;
    if (port_of(peer) == remote_port) return descriptor;
  }
  return -1;
}

// Writes `bytes` (if any) on the connection and closes it at once: the
// library's reply that follows finds it shut. Closing with a zero linger
// sends a reset once the library lets the descriptor go.
void break_connection(int local_port, int remote_port, const std::string& bytes) {
  const int descriptor = connection_socket(local_port, remote_port);
  if (descriptor < 0) return;
  if (!bytes.empty()) (void)::send(descriptor, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  linger abort{1, 0};
  ::setsockopt(descriptor, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
  ::shutdown(descriptor, SHUT_RDWR);
}

}  // namespace

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers)
    if (equals_ignoring_case(key, name)) return value;
  return std::nullopt;
}

struct LoopbackServer::Impl {
  httplib::Server server;
  std::thread thread;
  socket_t listening = -1;
};

LoopbackServer::LoopbackServer() : impl_(std::make_unique<Impl>()) {
  auto serve = [this](const httplib::Request& request, httplib::Response& response) {
    RecordedRequest recorded;
    recorded.method = request.method;
    recorded.path = request.path;
    recorded.target = request.target;
    for (const auto& [name, value] : request.headers) recorded.headers.emplace(name, value);
    recorded.body = request.body;
    for (const auto& [name, part] : request.files)
      recorded.form_parts.push_back(RecordedFormPart{part.name, part.filename, part.content_type, part.content});
    FakeReply reply = answer(recorded);
    if (reply.delay.count() > 0) std::this_thread::sleep_for(reply.delay);
    if (reply.reset_connection || !reply.garbage.empty()) {
      break_connection(port_, request.remote_port, reply.garbage);
      response.status = 500;
      return;
    }
    response.status = reply.status;
    for (const auto& [name, value] : reply.headers) response.set_header(name, value);
    if (reply.drop_connection) {
      // A promised body that never comes: the server closes the connection.
      response.set_content_provider(64, reply.content_type, [](size_t, size_t, httplib::DataSink&) { return false; });
      return;
    }
    if (reply.chunked) {
      auto body = std::make_shared<std::string>(std::move(reply.body));
      response.set_chunked_content_provider(reply.content_type, [body](size_t offset, httplib::DataSink& sink) {
        constexpr size_t kChunk = 64 * 1024;
        if (offset < body->size()) sink.write(body->data() + offset, std::min(kChunk, body->size() - offset));
        if (offset + kChunk >= body->size()) sink.done();
        return true;
      });
      return;
    }
    response.set_content(reply.body, reply.content_type);
  };
  const std::string any = ".*";
  impl_->server.Get(any, serve);
  impl_->server.Post(any, serve);
  impl_->server.Put(any, serve);
  impl_->server.Patch(any, serve);
  impl_->server.Delete(any, serve);
  impl_->server.Options(any, serve);
  // The library listens with a queue of 5 pending connections: a client
  // opening 8 at once finds it full now and then, and the connection that
  // was refused waits a whole second for the system's SYN retry. The
  // listening socket is kept here and its queue deepened once it listens
  // (a second listen() only changes the queue's length).
  impl_->server.set_socket_options([impl = impl_.get()](socket_t socket) {
    httplib::default_socket_options(socket);
    impl->listening = socket;
  });
  port_ = impl_->server.bind_to_any_port("127.0.0.1");
  if (port_ > 0 && impl_->listening >= 0) ::listen(impl_->listening, kListenQueue);
  impl_->server.set_socket_options(httplib::default_socket_options);
  impl_->thread = std::thread([this] { impl_->server.listen_after_bind(); });
  // The socket listens already; wait for the accept loop so that stop()
  // cannot come first and leave the thread waiting for ever.
  while (!impl_->server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

LoopbackServer::~LoopbackServer() {
  impl_->server.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

std::string LoopbackServer::base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

void LoopbackServer::reply(std::string method, std::string path, FakeReply reply) {
  handle(std::move(method), std::move(path), [reply](const RecordedRequest&) { return reply; });
}

void LoopbackServer::handle(std::string method, std::string path, Handler handler) {
  std::lock_guard lock(mutex_);
  routes_[{std::move(method), std::move(path)}].standing = std::move(handler);
}

void LoopbackServer::handle_prefix(std::string method, std::string prefix, Handler handler) {
  std::lock_guard lock(mutex_);
  prefixes_[{std::move(method), std::move(prefix)}] = std::move(handler);
}

void LoopbackServer::enqueue(std::string method, std::string path, FakeReply reply) {
  std::lock_guard lock(mutex_);
  routes_[{std::move(method), std::move(path)}].queued.push_back(std::move(reply));
}

void LoopbackServer::set_reply_filter(ReplyFilter filter) {
  std::lock_guard lock(mutex_);
  filter_ = std::move(filter);
}

void LoopbackServer::set_request_gate(RequestGate gate) {
  std::lock_guard lock(mutex_);
  gate_ = std::move(gate);
}

FakeReply LoopbackServer::answer(const RecordedRequest& request) {
  RequestGate gate;
  {
    std::lock_guard lock(mutex_);
    gate = gate_;
  }
  if (gate) {
    if (auto instead = gate(request)) {
      std::lock_guard lock(mutex_);
      log_.push_back(request);
      return std::move(*instead);
    }
  }
  FakeReply reply = scripted(request);
  ReplyFilter filter;
  {
    std::lock_guard lock(mutex_);
    filter = filter_;
  }
  return filter ? filter(request, std::move(reply)) : reply;
}

FakeReply LoopbackServer::scripted(const RecordedRequest& request) {
  Handler standing;
  {
    std::lock_guard lock(mutex_);
    log_.push_back(request);
    auto found = routes_.find({request.method, request.path});
    if (found != routes_.end()) {
      Route& route = found->second;
      if (!route.queued.empty()) {
        FakeReply reply = std::move(route.queued.front());
        route.queued.pop_front();
        return reply;
      }
      standing = route.standing;
    }
    // A route that only had one-off replies falls back to the prefix
    // handlers once they are used up.
    if (!standing) {
      std::size_t longest = 0;
      for (const auto& [key, handler] : prefixes_) {
        if (key.first == request.method && request.path.starts_with(key.second) && key.second.size() >= longest) {
          standing = handler;
          longest = key.second.size();
        }
      }
    }
    if (!standing) return FakeReply{404, {}, "", "text/plain"};
  }
  // Outside the lock: a handler may script further replies.
  return standing(request);
}

std::vector<RecordedRequest> LoopbackServer::requests() const {
  std::lock_guard lock(mutex_);
  return log_;
}

std::vector<RecordedRequest> LoopbackServer::requests_to(std::string_view method, std::string_view path) const {
  std::lock_guard lock(mutex_);
  std::vector<RecordedRequest> matching;
  for (const auto& request : log_)
    if (request.method == method && request.path == path) matching.push_back(request);
  return matching;
}

void LoopbackServer::clear_requests() {
  std::lock_guard lock(mutex_);
  log_.clear();
}

}  // namespace kx::fakes
