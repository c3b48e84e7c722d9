// shell/test_host.cpp
#include "shell/test_host.h"

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <map>
#include <memory>
#include <mutex>

#include "shell/assets.h"
#include "shell/bridge.h"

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

struct TestHost::Impl {
  Bridge& bridge;
  std::string csp;
  httplib::Server server;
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
  std::chrono::milliseconds channel_wait{2000};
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
  // after waiting up to channel_wait for the first (none with "?wait=0");
  // [] when none came.
  void serve_channel(const httplib::Request& request, httplib::Response& response) {
    if (!keys_equal(bridge.channel_key(), key_of(request, bridge.channel_key()))) return refuse(response);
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
      channels_changed.wait_for(lock, wait ? channel_wait : std::chrono::milliseconds(0), [&] {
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

  Impl(Bridge& bridge_in, std::string csp_in) : bridge(bridge_in), csp(std::move(csp_in)) {}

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
    const std::string origin = request.get_header_value("Origin");
    call.own_origin = origin.empty() || origin == "http://127.0.0.1:" + std::to_string(port) ||
                      origin == "http://localhost:" + std::to_string(port);
    if (request.get_header_value("Content-Type") == "application/octet-stream") {
      call.payload = RawBytes(request.body.begin(), request.body.end());
    } else if (request.body.empty()) {
      call.payload = nlohmann::json::object();
    } else {
      nlohmann::json body = nlohmann::json::parse(request.body, nullptr, false);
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

TestHost::TestHost(Bridge& bridge, std::string csp) : impl_(std::make_unique<Impl>(bridge, std::move(csp))) {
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
  impl.server.Post(R"(/ipc-channel/([0-9]{1,15}))", [&impl](const httplib::Request& request, httplib::Response& response) {
    impl.serve_channel(request, response);
  });
  impl.server.Get(R"(/.*)", [&impl](const httplib::Request& request, httplib::Response& response) {
    impl.serve_asset(request, response);
  });
}

TestHost::~TestHost() { stop(); }

int TestHost::bind(int port) {
  impl_->port = port == 0 ? impl_->server.bind_to_any_port("127.0.0.1")
                          : (impl_->server.bind_to_port("127.0.0.1", port) ? port : -1);
  return impl_->port;
}

void TestHost::serve() { impl_->server.listen_after_bind(); }

void TestHost::stop() { impl_->server.stop(); }

}  // namespace kx
