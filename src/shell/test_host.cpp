// shell/test_host.cpp
#include "shell/test_host.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "shell/assets.h"
#include "shell/bridge.h"
#include "support/json/duplicate_keys.h"

namespace kx {
namespace {

constexpr const char* kJson = "application/json";

// "127.0.0.1", "localhost", either with ":PORT" of this host.
bool loopback_host(const std::string& host, int port) {
  std::string name = host;
  if (std::size_t colon = host.rfind(':'); colon != std::string::npos) {
    if (host.substr(colon + 1) != std::to_string(port)) return false;
    name = host.substr(0, colon);
  }
  return name == "127.0.0.1" || name == "localhost";
}

// The HTTP library compresses a plain body for every client that accepts it
// (Brotli at its slowest setting: about a second for the main script, tens
// of milliseconds for a page of orders). A body of known length handed over
// by a provider goes out as it is; assets are compressed inside the program
// already and replies travel over loopback, so compressing only costs time.
void send_as_is(httplib::Response& response, std::string body, const char* type) {
  if (body.empty()) return response.set_content(body, type);
  auto bytes = std::make_shared<std::string>(std::move(body));
  response.set_content_provider(bytes->size(), type,
                                [bytes](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                  return sink.write(bytes->data() + offset, std::min(length, bytes->size() - offset));
                                });
}

// The key a request carries in X-Kartonix-Key. The HTTP library hands header
// values over percent-decoded ("%ea" arrives as the byte 0xEA, "%u00e9" as
// "é"), and the Z85 characters of a key can read as such an escape: about
// one start in 75 drew one, and then the host refused every call of
// the page. A value that is the library's decoding of the key is the key.
std::string key_of(const httplib::Request& request, const std::string& key) {
  std::string given = request.get_header_value("X-Kartonix-Key");
  if (!keys_equal(key, given) && keys_equal(httplib::detail::decode_url(key, false), given)) return key;
  return given;
}

using Clock = std::chrono::steady_clock;

// One connection as the HTTP library reads and writes it. The request line
// and headers are gathered here first, whole, within the header deadline and
// the header bound, before the library sees a byte of them; the body then has
// the body deadline. Waits end early when the host stops (`stop_fd` becomes
// readable). Once the connection has ended (a deadline missed, a bound
// passed, the peer gone, the host stopping) every read and write fails, so
// whatever the library still wants to answer is not sent.
class RequestStream final : public httplib::Stream {
 public:
  RequestStream(int fd, const TestHostLimits& limits, int stop_fd) : fd_(fd), stop_fd_(stop_fd), limits_(limits) {}

  // Arms the deadline of the next request's line and headers: it runs from
  // the connection's start or from the end of the previous reply, so an idle
  // kept-alive connection ends after it as well.
  void begin_request() {
    headers_whole_ = false;
    body_bytes_ = 0;
    deadline_ = Clock::now() + limits_.header_deadline;
  }

  bool ended() const { return ended_; }

  bool is_readable() const override { return !ended_ && (pos_ < buffer_.size() || wait_ready(POLLIN, Clock::now())); }

  bool is_writable() const override { return !ended_ && wait_ready(POLLOUT, Clock::now() + limits_.write_stall); }

  ssize_t read(char* ptr, std::size_t size) override {
    if (ended_ || size == 0) return ended_ ? -1 : 0;
    if (!headers_whole_ && !gather_headers()) return -1;
    if (pos_ < buffer_.size()) {
      const std::size_t n = std::min(size, buffer_.size() - pos_);
      std::memcpy(ptr, buffer_.data() + pos_, n);
      if (pos_ + n > headers_end_ && !count_body(pos_ + n - std::max(pos_, headers_end_))) return -1;
      pos_ += n;
      if (pos_ == buffer_.size()) {
        buffer_.clear();
        pos_ = 0;
        headers_end_ = 0;
      }
      return static_cast<ssize_t>(n);
    }
    for (;;) {
      if (!wait_ready(POLLIN, deadline_)) {
        miss_deadline(true);
        return -1;
      }
      const ssize_t n = ::recv(fd_, ptr, size, MSG_DONTWAIT);
      if (n >= 0) return count_body(static_cast<std::size_t>(n)) ? n : -1;
      if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return end();
    }
  }

  ssize_t write(const char* ptr, std::size_t size) override {
    if (ended_) return -1;
    for (;;) {
      if (!wait_ready(POLLOUT, Clock::now() + limits_.write_stall)) return end();
      const ssize_t n = ::send(fd_, ptr, size, MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n >= 0) return n;
      if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return end();
    }
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override { address_of(::getpeername, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { address_of(::getsockname, ip, port); }
  socket_t socket() const override { return fd_; }

 private:
  // Reads until the buffer holds the blank line that ends the headers; false
  // (and the connection ended) on a missed deadline, a passed bound or EOF.
  bool gather_headers() {
    std::size_t scanned = pos_;
    for (;;) {
      const std::string_view waiting(buffer_.data() + pos_, buffer_.size() - pos_);
      const std::size_t from = scanned - pos_ >= 3 ? scanned - pos_ - 3 : 0;
      const std::size_t blank = waiting.find("\r\n\r\n", from);
      if (blank != std::string_view::npos && blank + 4 <= limits_.max_header_bytes) {
        headers_whole_ = true;
        headers_end_ = pos_ + blank + 4;
        deadline_ = Clock::now() + limits_.body_deadline;
        return true;
      }
      if (blank != std::string_view::npos || waiting.size() > limits_.max_header_bytes) {
        refuse_and_end("431 Request Header Fields Too Large", "request headers too large");
        return false;
      }
      scanned = buffer_.size();
      if (!wait_ready(POLLIN, deadline_)) {
        miss_deadline(pos_ < buffer_.size());
        return false;
      }
      char chunk[4096];
      const ssize_t n = ::recv(fd_, chunk, sizeof chunk, MSG_DONTWAIT);
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
      if (n <= 0) {
        end();
        return false;
      }
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

  // The library refuses a declared length over the bound itself (413); a
  // chunked body is bounded here, as it travels, framing included.
  bool count_body(std::size_t n) {
    body_bytes_ += n;
    if (body_bytes_ <= limits_.max_body_bytes) return true;
    refuse_and_end("413 Payload Too Large", "request body too large");
    return false;
  }

  // A request that had begun gets 408; an idle connection, or any when the
  // host stops, just ends.
  void miss_deadline(bool request_begun) {
    if (request_begun && !stopped_) send_final("408 Request Timeout", "request not received in time");
    end();
  }

  // 431 or 413 and the end of the connection. The client may still be
  // sending: its input is read and dropped for a while (up to 1 MiB, within
  // a header deadline) after the reply, so that closing with unread bytes
  // (which resets the connection) does not destroy the reply before the
  // client has read it.
  void refuse_and_end(const char* status, const char* text) {
    send_final(status, text);
    ::shutdown(fd_, SHUT_WR);
    const auto until = Clock::now() + limits_.header_deadline;
    std::size_t dropped = 0;
    char chunk[4096];
    while (dropped < (std::size_t{1} << 20) && wait_ready(POLLIN, until)) {
      const ssize_t n = ::recv(fd_, chunk, sizeof chunk, MSG_DONTWAIT);
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) break;
      if (n > 0) dropped += static_cast<std::size_t>(n);
    }
    end();
  }

  // The last reply of a connection, sent as far as the socket takes it at
  // once: a client that does not read it loses nothing it could have used.
  void send_final(const char* status, const char* text) {
    const std::string reply = std::string("HTTP/1.1 ") + status +
                              "\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(std::strlen(text)) +
                              "\r\nConnection: close\r\n\r\n" + text;
    if (::send(fd_, reply.data(), reply.size(), MSG_DONTWAIT | MSG_NOSIGNAL) < 0) {
      // Nothing to do: the connection ends right after, either way.
    }
  }

  ssize_t end() {
    ended_ = true;
    return -1;
  }

  // Waits until the socket is ready for `events` (readiness includes its
  // hang-up or error, which the next recv or send reports); false when
  // `until` passes or the host stops first.
  bool wait_ready(short events, Clock::time_point until) const {
    for (;;) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
      const int timeout = static_cast<int>(std::clamp<long long>(left, 0, INT_MAX));
      pollfd fds[2] = {{fd_, events, 0}, {stop_fd_, POLLIN, 0}};
      const int ready = ::poll(fds, 2, timeout);
      if (ready < 0 && errno == EINTR) continue;
      if (fds[1].revents != 0) stopped_ = true;
      return ready > 0 && !stopped_;
    }
  }

  void address_of(int (*query)(int, sockaddr*, socklen_t*), std::string& ip, int& port) const {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    ip.clear();
    port = 0;
    if (query(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) return;
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
      const auto* v4 = reinterpret_cast<const sockaddr_in*>(&address);
      if (::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text)) ip = text;
      port = ntohs(v4->sin_port);
    } else if (address.ss_family == AF_INET6) {
      const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&address);
      if (::inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text)) ip = text;
      port = ntohs(v6->sin6_port);
    }
  }

  const int fd_;
  const int stop_fd_;
  const TestHostLimits& limits_;
  std::string buffer_;  // received bytes the library has not read yet, from pos_
  std::size_t pos_ = 0;
  std::size_t headers_end_ = 0;  // where in buffer_ this request's headers end (once whole)
  std::size_t body_bytes_ = 0;   // of this request, as read so far
  bool headers_whole_ = false;
  bool ended_ = false;
  mutable bool stopped_ = false;
  Clock::time_point deadline_ = Clock::now();
};

// A thread for each connection, up to `most`; later connections wait in
// order for a thread to come free (which a slow or idle one does within its
// deadline). Threads stay for later connections until shutdown, which lets
// the waiting connections run (they end at once: the host is stopping) and
// joins every thread.
class ConnectionThreads final : public httplib::TaskQueue {
 public:
  explicit ConnectionThreads(std::size_t most) : most_(std::max<std::size_t>(most, 1)) {}

  void enqueue(std::function<void()> job) override {
    std::unique_lock lock(mutex_);
    jobs_.push_back(std::move(job));
    if (threads_.size() < most_ && threads_.size() < busy_ + jobs_.size()) {
      try {
        threads_.emplace_back([this] { work(); });
      } catch (const std::system_error&) {
        // No thread to be had now: the job waits for one of the others. With
        // none at all it would never run, so it runs here (the accept loop
        // waits for it meanwhile).
        if (threads_.empty()) {
          std::function<void()> only = std::move(jobs_.back());
          jobs_.pop_back();
          lock.unlock();
          only();
          return;
        }
      }
    }
    changed_.notify_one();
  }

  void shutdown() override {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    // The accept loop has ended: nothing adds threads any more.
    for (std::thread& thread : threads_) thread.join();
  }

 private:
  void work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      if (jobs_.empty()) return;
      std::function<void()> job = std::move(jobs_.front());
      jobs_.pop_front();
      ++busy_;
      lock.unlock();
      job();
      lock.lock();
      --busy_;
    }
  }

  const std::size_t most_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::thread> threads_;
  std::size_t busy_ = 0;
  bool stopping_ = false;
};

// The HTTP library's server with connections read through RequestStream and
// run on ConnectionThreads.
class DeadlineServer final : public httplib::Server {
 public:
  DeadlineServer(const TestHostLimits& limits, int stop_fd) : limits_(limits), stop_fd_(stop_fd) {
    set_payload_max_length(limits.max_body_bytes);
    // What the replies advertise; the idle limit itself is the header deadline.
    set_keep_alive_timeout(
        std::max<long long>(1, std::chrono::duration_cast<std::chrono::seconds>(limits.header_deadline).count()));
    set_keep_alive_max_count(1000);
    new_task_queue = [this] { return new ConnectionThreads(limits_.max_connections); };
  }

  // The library listens with a backlog of 5: a burst of connections (slow
  // clients opening several at once, a page loading its assets) fills it,
  // and every connection after it waits for its SYN to be sent again, a
  // second or more. Listening again on the bound socket widens the backlog.
  bool widen_backlog() { return ::listen(svr_sock_, SOMAXCONN) == 0; }

 private:
  bool process_and_close_socket(socket_t sock) override {
    // A reply leaves in several writes (headers, then the body); with Nagle's
    // rule the body waits for the peer's delayed acknowledgement of the
    // headers, about 40 ms on a kept-alive connection.
    const int on = 1;
    if (::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0) {
      // Nothing to do: without the option replies are only slower.
    }
    RequestStream stream(sock, limits_, stop_fd_);
    for (std::size_t left = keep_alive_max_count_; left > 0 && !stream.ended(); --left) {
      stream.begin_request();
      bool closed = false;
      if (!process_request(stream, left == 1, closed, nullptr) || closed) break;
    }
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return true;
  }

  const TestHostLimits& limits_;
  const int stop_fd_;
};

std::string percent_encoded(const std::string& text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
  return out;
}

}  // namespace

int parse_listen_address(const std::string& text) {
  const std::string prefix = "127.0.0.1:";
  if (!text.starts_with(prefix) || text.size() == prefix.size() || text.size() > prefix.size() + 5) return -1;
  int port = 0;
  for (char c : text.substr(prefix.size())) {
    if (c < '0' || c > '9') return -1;
    port = port * 10 + (c - '0');
  }
  return port <= 65535 ? port : -1;
}

std::string test_host_page_address(int port, const std::string& key) {
  return "http://127.0.0.1:" + std::to_string(port) + "/#key=" + percent_encoded(key);
}

struct TestHost::Impl {
  Bridge& bridge;
  std::string csp;
  TestHostLimits limits;
  int stop_fd = ::eventfd(0, EFD_CLOEXEC);  // readable once the host stops: every connection's waits end
  DeadlineServer server{limits, stop_fd};
  std::mutex main_loop;  // quick commands run one after another, as on the window's loop
  int port = -1;

  // Channel messages wait here until the page polls for them, per page (the
  // header X-Kartonix-Page: each page numbers its channels from 1) and id.
  struct ChannelQueue {
    std::deque<std::string> messages;
    bool ended = false;
  };
  std::mutex channels_mutex;
  std::condition_variable channels_changed;
  std::map<std::string, ChannelQueue> channel_queues;
  std::uint64_t last_looks = 0;  // counts the "?wait=0" polls

  ChannelSink channel_sink(const std::string& page) {
    return [this, page](std::uint64_t id, std::string message) {
      const bool end = nlohmann::json::parse(message, nullptr, false).contains("end");
      {
        std::lock_guard lock(channels_mutex);
        ChannelQueue& queue = channel_queues[page + ":" + std::to_string(id)];
        if (queue.messages.size() < kMaxQueuedChannelMessages) queue.messages.push_back(std::move(message));
        queue.ended = queue.ended || end;
      }
      channels_changed.notify_all();
    };
  }

  // POST /ipc-channel/{id}: the channel's waiting messages as a JSON array,
  // after waiting up to limits.channel_wait for the first (none with "?wait=0");
  // [] when none came.
  void serve_channel(const httplib::Request& request, httplib::Response& response) {
    if (!keys_equal(bridge.channel_key(), key_of(request, bridge.channel_key())) || !own_origin(request)) {
      return refuse(response);
    }
    const std::string name = page_of(request) + ":" + std::string(request.matches[1]);
    std::string body = "[";
    {
      std::unique_lock lock(channels_mutex);
      // "?wait=0": answer at once (the page's last look after its call
      // settled); it also ends the waiting polls, which the page awaits
      // before the call returns.
      const bool wait = !(request.has_param("wait") && request.get_param_value("wait") == "0");
      if (!wait) {
        ++last_looks;
        channels_changed.notify_all();
      }
      const std::uint64_t looks_before = last_looks;
      channels_changed.wait_for(lock, wait ? limits.channel_wait : std::chrono::milliseconds(0), [&] {
        auto found = channel_queues.find(name);
        return (found != channel_queues.end() && !found->second.messages.empty()) || last_looks != looks_before;
      });
      if (auto found = channel_queues.find(name); found != channel_queues.end()) {
        for (std::size_t i = 0; i < found->second.messages.size(); ++i) {
          if (i > 0) body += ",";
          body += found->second.messages[i];
        }
        found->second.messages.clear();
        if (found->second.ended) channel_queues.erase(found);
      }
    }
    body += "]";
    response.status = 200;
    send_as_is(response, std::move(body), kJson);
  }

  static std::string page_of(const httplib::Request& request) {
    std::string page = request.get_header_value("X-Kartonix-Page");
    if (page.size() > 64) page.resize(64);
    return page;
  }

  static constexpr std::size_t kMaxQueuedChannelMessages = 100000;

  Impl(Bridge& bridge_in, std::string csp_in, TestHostLimits limits_in)
      : bridge(bridge_in), csp(std::move(csp_in)), limits(limits_in) {}
  ~Impl() {
    if (stop_fd >= 0) ::close(stop_fd);
  }

  // No Origin (a script outside a page) or this host's own.
  bool own_origin(const httplib::Request& request) const {
    const std::string origin = request.get_header_value("Origin");
    return origin.empty() || origin == "http://127.0.0.1:" + std::to_string(port) ||
           origin == "http://localhost:" + std::to_string(port);
  }

  void refuse(httplib::Response& response) {
    response.status = 403;
    response.set_content("forbidden", "text/plain");
  }

  void serve_asset(const httplib::Request& request, httplib::Response& response) {
    auto asset = load_asset(asset_key_for_path(request.path));
    if (!asset) {
      response.status = 404;
      response.set_content("not found", "text/plain");
      return;
    }
    response.set_header("Content-Security-Policy", csp);
    response.set_header("Cache-Control", "no-store");
    send_as_is(response, std::move(asset->bytes), asset->mime_type.c_str());
  }

  void serve_ipc(const httplib::Request& request, httplib::Response& response) {
    BridgeCall call;
    call.command = request.matches[1];  // the server has decoded the path
    call.key = key_of(request, bridge.channel_key());
    call.channels = channel_sink(page_of(request));
    call.own_origin = own_origin(request);
    if (request.get_header_value("Content-Type") == "application/octet-stream") {
      call.payload = RawBytes(request.body.begin(), request.body.end());
    } else if (request.body.empty()) {
      call.payload = nlohmann::json::object();
    } else {
      std::optional<json::DuplicateKey> duplicate;
      nlohmann::json body = json::parse_noting_duplicates(request.body, duplicate);
      if (duplicate) call.refused_args = duplicate_args_reply(call.command, duplicate->path, duplicate->key);
      if (body.is_discarded()) {
        response.status = 400;
        send_as_is(response, nlohmann::json("the request body is not JSON").dump(), kJson);
        return;
      }
      call.payload = std::move(body);
    }

    auto promise = std::make_shared<std::promise<CommandReply>>();
    auto future = promise->get_future();
    ReplyChannel reply([promise](CommandReply value) { promise->set_value(std::move(value)); });
    BridgeAdmission admission;
    {
      std::lock_guard lock(main_loop);
      admission = bridge.handle(std::move(call), std::move(reply));
    }
    if (admission == BridgeAdmission::BadKey) return refuse(response);
    CommandReply result = future.get();  // a task's reply arrives from a worker thread
    if (result.ok) {
      response.status = 200;
      send_as_is(response, result.body.empty() ? "null" : result.body, kJson);
    } else {
      response.status = 400;
      send_as_is(response, nlohmann::json(result.body).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                 kJson);
    }
  }
};

TestHost::TestHost(Bridge& bridge, std::string csp, TestHostLimits limits)
    : impl_(std::make_unique<Impl>(bridge, std::move(csp), limits)) {
  Impl& impl = *impl_;
  impl.server.set_pre_routing_handler([&impl](const httplib::Request& request, httplib::Response& response) {
    if (!loopback_host(request.get_header_value("Host"), impl.port)) {
      impl.refuse(response);
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });
  impl.server.Post(R"(/ipc/([^/]+))", [&impl](const httplib::Request& request, httplib::Response& response) {
    impl.serve_ipc(request, response);
  });
  impl.server.Post(
      R"(/ipc-channel/([0-9]{1,15}))",
      [&impl](const httplib::Request& request, httplib::Response& response) { impl.serve_channel(request, response); });
  impl.server.Get(R"(/.*)", [&impl](const httplib::Request& request, httplib::Response& response) {
    impl.serve_asset(request, response);
  });
}

TestHost::~TestHost() { stop(); }

int TestHost::bind(int port) {
  impl_->port = port == 0 ? impl_->server.bind_to_any_port("127.0.0.1")
                          : (impl_->server.bind_to_port("127.0.0.1", port) ? port : -1);
  if (impl_->port >= 0 && !impl_->server.widen_backlog()) impl_->port = -1;
  return impl_->port;
}

void TestHost::serve() { impl_->server.listen_after_bind(); }

void TestHost::stop() {
  const std::uint64_t one = 1;
  if (impl_->stop_fd >= 0 && ::write(impl_->stop_fd, &one, sizeof one) < 0) {
    // Only a counter at its limit fails, and that is readable already.
  }
  impl_->server.stop();
}

}  // namespace kx
