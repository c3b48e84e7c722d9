// shell/bridge.cpp
#include "shell/bridge.h"

#include <algorithm>

#include "shell/app_config.h"
#include "support/json/duplicate_keys.h"
#include "support/json/reply_writer.h"

namespace kx {

bool keys_equal(std::string_view expected, std::string_view given) {
  // Every byte of the expected key is compared whatever the given text is;
  // a length difference only adds to the difference.
  unsigned difference = expected.size() == given.size() ? 0u : 1u;
  // Differences are gathered with OR instead of returning at the first one, so the time taken does
  // not show how many leading bytes were right.
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const unsigned char other = i < given.size() ? static_cast<unsigned char>(given[i]) : 0u;
    difference |= static_cast<unsigned char>(expected[i]) ^ other;
  }
  // An empty expected key matches nothing, not even an empty given key, so a bridge built without
  // a key refuses every call.
  return difference == 0 && !expected.empty();
}

std::string reply_envelope(const CommandReply& reply) {
  // A successful body is already JSON and is inserted as it stands, with an empty one becoming
  // null. A failure body is plain text and has to be quoted and escaped.
  if (reply.ok) return "{\"ok\":true,\"value\":" + (reply.body.empty() ? std::string("null") : reply.body) + "}";
  std::string envelope = "{\"ok\":false,\"error\":";
  json::append_json_string(envelope, reply.body);
  envelope += '}';
  return envelope;
}

std::string duplicate_args_reply(std::string_view command, const std::vector<std::string>& path, std::string_view key) {
  // Names the top-level argument even when the repeat lies deeper: path {"filter", "range"} with
  // key "from" reports argument `filter` and field `from`. With an empty path the repeated key is
  // itself the argument.
  const std::string_view argument = path.empty() ? key : std::string_view(path.front());
  std::string text = "invalid args `";
  text.append(argument).append("` for command `").append(command).append("`: duplicate field `");
  text.append(key).append("`");
  return text;
}

// Fills in command, key, payload and refused_args; own_origin and channels are left as the caller
// set them. On false the call may already be partly filled and must not be used.
bool parse_bridge_message(std::string_view text, BridgeCall& call) {
  std::optional<json::DuplicateKey> duplicate;
  nlohmann::json message = json::parse_noting_duplicates(text, duplicate);
  if (!message.is_object()) return false;
  // A repeated key of the message itself leaves it unclear what was meant.
  if (duplicate && (duplicate->path.empty() || duplicate->path.front() != "args")) return false;
  auto command = message.find("cmd");
  if (command == message.end() || !command->is_string()) return false;
  call.command = command->get<std::string>();
  auto key = message.find("key");
  // A missing or non-string key does not fail the parse. It becomes empty, and Bridge::handle then
  // turns the call away as BadKey.
  call.key = (key != message.end() && key->is_string()) ? key->get<std::string>() : std::string();
  if (auto bytes = message.find("bytes"); bytes != message.end()) {
    if (!bytes->is_array()) return false;
    RawBytes raw;
    raw.reserve(bytes->size());
    for (const auto& byte : *bytes) {
      if (!byte.is_number_unsigned() || byte.get<unsigned>() > 255) return false;
      raw.push_back(static_cast<std::uint8_t>(byte.get<unsigned>()));
    }
    call.payload = std::move(raw);
  } else if (auto args = message.find("args"); args != message.end()) {
    call.payload = *args;
    if (duplicate) {
      // The check above guarantees that the path starts with "args"; dropping it leaves the path
      // counted from the arguments object. The parse still succeeds, so that handle() can send
      // this text once the key has been checked.
      duplicate->path.erase(duplicate->path.begin());
      call.refused_args = duplicate_args_reply(call.command, duplicate->path, duplicate->key);
    }
  } else {
    call.payload = nlohmann::json::object();
  }
  return true;
}

Bridge::Bridge(Router& router, std::string channel_key) : router_(router), channel_key_(std::move(channel_key)) {}

void Bridge::provide_plugin(std::string name, PluginCommand command) {
  // A name lives in only one of the two maps, and the latest registration wins. The erase has to
  // come before the move below, which empties name.
  plugin_tasks_.erase(name);
  plugins_[std::move(name)] = std::move(command);
}

void Bridge::provide_plugin_task(std::string name, PluginTask task) {
  plugins_.erase(name);
  plugin_tasks_[std::move(name)] = std::move(task);
}

std::vector<std::string> Bridge::plugin_names() const {
  std::vector<std::string> names;
  for (const auto& [name, command] : plugins_) names.push_back(name);
  for (const auto& [name, task] : plugin_tasks_) names.push_back(name);
  std::sort(names.begin(), names.end());
  return names;
}

BridgeAdmission Bridge::handle(BridgeCall call, ReplyChannel reply) {
  // The key is tested before anything else, and on a mismatch reply is left unused. Origin,
  // repeated arguments and plug-in permission follow in that order, each answering with a failure
  // of its own.
  if (!keys_equal(channel_key_, call.key)) return BridgeAdmission::BadKey;
  // Built here, while call.command is still intact; it is moved away at the dispatch below.
  const std::string refused = "Command " + call.command + " not allowed by ACL";
  if (!call.own_origin) {
    reply.send(CommandReply::failure(refused));
    return BridgeAdmission::Accepted;
  }
  if (call.refused_args) {
    reply.send(CommandReply::failure(std::move(*call.refused_args)));
    return BridgeAdmission::Accepted;
  }
  if (is_plugin_command(call.command)) {
    if (!allowed_plugin_commands().contains(call.command)) {
      reply.send(CommandReply::failure(refused));
      return BridgeAdmission::Accepted;
    }
    if (auto task = plugin_tasks_.find(call.command); task != plugin_tasks_.end()) {
      // The reply channel now belongs to the task, which has to send the one reply; nothing here
      // may use it afterwards.
      task->second(call.payload, call.channels, std::move(reply));
      return BridgeAdmission::Accepted;
    }
    auto plugin = plugins_.find(call.command);
    if (plugin == plugins_.end()) {
      reply.send(CommandReply::failure("Command " + call.command + " not found"));
    } else {
      reply.send(plugin->second(call.payload));
    }
    return BridgeAdmission::Accepted;
  }
  router_.dispatch(CommandMessage{std::move(call.command), std::move(call.payload)}, std::move(reply));
  return BridgeAdmission::Accepted;
}

}  // namespace kx
