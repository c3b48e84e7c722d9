// shell/channels.cpp
#include "shell/channels.h"

#include <string_view>

#include "support/json/reply_writer.h"

namespace kx {

namespace {
constexpr std::string_view kChannelPrefix = "__CHANNEL__:";
}

// Turns the digits after the prefix into a number, so "__CHANNEL__:42" gives 4, then 42. The
// prefix alone, a sign, a space or any other non-digit gives none.
std::optional<std::uint64_t> channel_id_of(const nlohmann::json& argument) {
  if (!argument.is_string()) return std::nullopt;
  const std::string& text = argument.get_ref<const std::string&>();
  // At most 15 digits, so the largest id is 999999999999999 and the multiplication below cannot
  // overflow 64 bits.
  if (!std::string_view(text).starts_with(kChannelPrefix) || text.size() == kChannelPrefix.size() ||
      text.size() > kChannelPrefix.size() + 15) {
    return std::nullopt;
  }
  std::uint64_t id = 0;
  for (std::size_t i = kChannelPrefix.size(); i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    id = id * 10 + static_cast<std::uint64_t>(text[i] - '0');
  }
  return id;
}

std::string channel_message_json(std::int64_t index, const nlohmann::json& message) {
  nlohmann::json wire = {{"index", index}, {"message", message}};
  // With the replace handler, invalid UTF-8 in a message becomes a replacement character; the
  // default handler would throw out of send().
  return wire.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

// {"end":true,"index":N}: the members in the ascending key order the
// message form has too.
std::string channel_end_json(std::int64_t last_index) {
  json::ReplyWriter out(32);
  out.begin_object();
  json::json_entry_bool(out, "end", true);
  json::json_entry_i64(out, "index", last_index);
  out.end_object();
  return out.take();
}

ChannelWriter::ChannelWriter(std::uint64_t id, ChannelSink sink) : id_(id), sink_(std::move(sink)) {}

ChannelWriter::~ChannelWriter() { end(); }

// The mutex is not recursive and stays held during the sink call, so a sink must not call send()
// or end() on the same writer. Messages after the end are dropped.
void ChannelWriter::send(const nlohmann::json& message) {
  std::lock_guard lock(mutex_);
  if (ended_) return;
  // Sent under the lock so that the sink sees the indexes in order.
  if (sink_) sink_(id_, channel_message_json(next_index_, message));
  ++next_index_;
}

void ChannelWriter::end() {
  std::lock_guard lock(mutex_);
  if (ended_) return;
  ended_ = true;
  // After messages 0, 1 and 2 next_index_ is 3, so this sends 2.
  if (sink_) sink_(id_, channel_end_json(next_index_ - 1));
}

}  // namespace kx
