// shell/bridge.h
//
// The command bridge between a page and the application, shared by the
// window (script message handler) and the loopback test host (HTTP). For
// each call it:
//   1. checks the command channel key in constant time; a wrong or missing
//      key runs nothing and sends no reply (the caller refuses the call);
//   2. refuses every command to a page of another origin, and a plug-in
//      command outside the window's permission table, with
//      "Command {} not allowed by ACL";
//   3. runs an allowed plug-in command, or hands an application command to
//      the router, which replies exactly once (a task from a worker thread:
//      the reply channel's sink is where the caller marshals it back).
// Not thread-safe by itself: the window calls it on the main loop only, the
// test host under its own lock.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/router.h"
#include "shell/channels.h"

namespace kx {

struct BridgeCall {
  std::string command;
  CommandPayload payload = nlohmann::json::object();
  std::string key;         // as the page sent it
  bool own_origin = true;  // the calling page is one of the application's own
  ChannelSink channels;    // where the call's channel arguments send (empty: nowhere)
  // Set when the arguments could not be taken as sent (a repeated key): the
  // whole failure reply, sent instead of running the command.
  std::optional<std::string> refused_args;
};

// "invalid args `{argument}` for command `{command}`: duplicate field `{key}`"
// for a repeated key inside the arguments; `path` holds the keys around it,
// outermost first, from the arguments object down.
std::string duplicate_args_reply(std::string_view command, const std::vector<std::string>& path, std::string_view key);

enum class BridgeAdmission { Accepted, BadKey };

// A plug-in command's body; runs on the calling (main-loop) thread.
using PluginCommand = std::function<CommandReply(const CommandPayload& payload)>;
// A plug-in command that may reply later from any thread and may send on the
// call's channels meanwhile; started on the calling (main-loop) thread.
using PluginTask = std::function<void(const CommandPayload& payload, const ChannelSink& channels, ReplyChannel reply)>;

class Bridge {
 public:
  // `router` outlives the bridge.
  Bridge(Router& router, std::string channel_key);

  // Provides an allowed plug-in command ("plugin:<plug-in>|<command>").
  void provide_plugin(std::string name, PluginCommand command);
  void provide_plugin_task(std::string name, PluginTask task);

  // Handles one call; on Accepted exactly one reply is (or will be) sent.
  BridgeAdmission handle(BridgeCall call, ReplyChannel reply);

  const std::string& channel_key() const { return channel_key_; }
  // The plug-in commands provided, sorted.
  std::vector<std::string> plugin_names() const;

 private:
  Router& router_;
  std::string channel_key_;
  std::map<std::string, PluginCommand, std::less<>> plugins_;
  std::map<std::string, PluginTask, std::less<>> plugin_tasks_;
};

// Equal texts, in time that depends only on the lengths.
bool keys_equal(std::string_view expected, std::string_view given);

// The text a page receives for a reply: {"ok":true,"value":<json>} or
// {"ok":false,"error":"<failure text>"}.
std::string reply_envelope(const CommandReply& reply);

// Reads a message of the page's bridge script: a JSON object {key, cmd,
// args} or, for a raw payload, {key, cmd, bytes: [0-255...]}. False when
// the text is no such message.
bool parse_bridge_message(std::string_view text, BridgeCall& call);

}  // namespace kx
