// shell/channels.h
//
// Callback channels: a command argument "__CHANNEL__:<id>" names a channel
// of the calling page, through which a command sends messages back while it
// runs (the updater's download progress). Each message travels as
//   {"index": N, "message": <value>}      N = 0, 1, 2, ... in sending order
// and a last one
//   {"index": L, "end": true}             L = the index of the last message (-1: none)
// after which the page unregisters the channel. The page delivers in index
// order whatever order the transport keeps; the transport decides how the
// messages reach it (the window: a script call on the main loop; the test
// host: a long-polled endpoint).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace kx {

// Takes one message of a channel as compact JSON text; set by the transport
// a call came through and callable from any thread. Empty when the
// transport has no channels.
using ChannelSink = std::function<void(std::uint64_t channel_id, std::string message_json)>;

// The id of a channel argument, none for any other value.
std::optional<std::uint64_t> channel_id_of(const nlohmann::json& argument);

// The sending end of one channel. Thread-safe; the end message goes out
// once, from end() or else from the destructor.
class ChannelWriter {
 public:
  ChannelWriter(std::uint64_t id, ChannelSink sink);
  ~ChannelWriter();
  ChannelWriter(const ChannelWriter&) = delete;
  ChannelWriter& operator=(const ChannelWriter&) = delete;

  void send(const nlohmann::json& message);
  void end();
  std::uint64_t id() const { return id_; }

 private:
  std::uint64_t id_;
  ChannelSink sink_;
  std::mutex mutex_;
  std::int64_t next_index_ = 0;
  bool ended_ = false;
};

// The wire texts, for transports and tests.
std::string channel_message_json(std::int64_t index, const nlohmann::json& message);
std::string channel_end_json(std::int64_t last_index);

}  // namespace kx
