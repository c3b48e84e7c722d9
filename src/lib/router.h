// lib/router.h
//
// The command router: a table keyed by the exact command name. The shell
// hands each command message (name, payload, reply channel) to
// `Router::route`; a quick command runs at once on the calling (event-loop)
// thread, a task command is started on the Runtime and replies when it ends.
// Exactly one reply is sent per handled message.
//
// Subsystems register their own commands from their own folders
// (`register_<subsystem>_commands(Router&)`); the router never knows bodies.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "support/app_error.h"
#include "support/json/json_result.h"

namespace kx {

class Database;
class Runtime;
struct AppContext;

// What goes back to the interface: a compact JSON text on success, or a
// failure text (the shell sends it as a JSON string).
struct CommandReply {
  bool ok = true;
  std::string body;

  static CommandReply success(std::string json) { return {true, std::move(json)}; }
  static CommandReply failure(std::string text) { return {false, std::move(text)}; }
  static CommandReply from_error(const AppError& error) { return {false, error.display()}; }
  bool operator==(const CommandReply&) const = default;
};

// Delivers exactly one reply; callable from any thread. Later calls are ignored.
class ReplyChannel {
 public:
  using Sink = std::function<void(CommandReply)>;
  explicit ReplyChannel(Sink sink);
  void send(CommandReply reply);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

using RawBytes = std::vector<std::uint8_t>;
using CommandPayload = std::variant<nlohmann::json, RawBytes>;

struct CommandMessage {
  std::string name;
  CommandPayload payload = nlohmann::json::object();
};

// An argument the command refused. `reply` is the complete failure reply text
// "invalid args `{key}` for command `{name}`: {reason}", sent unchanged; the
// reason is worded by the JSON record reader's messages, never branched on.
struct ArgFailure {
  std::string reply;
  bool operator==(const ArgFailure&) const = default;
};

// Argument decoding in the command's declared order. Each accessor gives the
// value or the ArgFailure to reply with (ARG does that).
class CommandArgs {
 public:
  CommandArgs(std::string_view command, const CommandPayload& payload);

  using Failure = ArgFailure;
  template <class T>
  using Arg = std::expected<T, ArgFailure>;
  // A record reader: the record, or the reader's message (e.g. "missing field `x`").
  template <class T>
  using RecordReader = std::function<json::JsonResult<T>(const nlohmann::json&)>;

  Arg<std::string> text(std::string_view key) const;
  Arg<std::optional<std::string>> optional_text(std::string_view key) const;
  Arg<std::int64_t> integer(std::string_view key) const;
  Arg<std::optional<std::int64_t>> optional_integer(std::string_view key) const;
  Arg<std::uint32_t> unsigned_integer(std::string_view key) const;
  Arg<std::optional<std::uint32_t>> optional_unsigned_integer(std::string_view key) const;
  Arg<bool> boolean(std::string_view key) const;
  Arg<std::optional<bool>> optional_boolean(std::string_view key) const;
  Arg<std::vector<std::string>> text_list(std::string_view key) const;
  Arg<RawBytes> byte_list(std::string_view key) const;
  Arg<nlohmann::json> any(std::string_view key) const;
  // A record: `read` turns the member's JSON value into the record or the
  // reader's message (e.g. "missing field `x`").
  template <class T>
  Arg<T> record(std::string_view key, const RecordReader<T>& read) const;

  std::string_view command() const { return command_; }

 private:
  // The member's value; nullptr when absent or null. Fails on a bytes payload.
  Arg<const nlohmann::json*> member(std::string_view key) const;
  Failure invalid(std::string_view key, std::string_view reason) const;
  Failure missing(std::string_view key) const;

  std::string command_;
  const CommandPayload& payload_;
};

// A command body: decodes its arguments from `args` and returns its reply.
using CommandBody = std::function<CommandReply(AppContext& context, const CommandArgs& args)>;

enum class CommandKind { Quick, Task };

// ARG(expr): the decoded argument, or return the argument failure as the reply.
#define ARG(expr)                                                                                     \
  __extension__({                                                                                     \
    auto kx_arg_result_ = (expr);                                                                     \
    if (!kx_arg_result_) return ::kx::CommandReply::failure(std::move(kx_arg_result_).error().reply); \
    std::move(kx_arg_result_).value();                                                                \
  })

// OK_OR_REPLY(expr): the value of a Result, or return its AppError as "i18n:code".
#define OK_OR_REPLY(expr)                                                                   \
  __extension__({                                                                           \
    auto kx_reply_result_ = (expr);                                                         \
    if (!kx_reply_result_) return ::kx::CommandReply::from_error(kx_reply_result_.error()); \
    std::move(kx_reply_result_).value();                                                    \
  })

class Router {
 public:
  explicit Router(AppContext& context);

  void add(std::string name, CommandKind kind, CommandBody body);
  void quick(std::string name, CommandBody body) { add(std::move(name), CommandKind::Quick, std::move(body)); }
  void task(std::string name, CommandBody body) { add(std::move(name), CommandKind::Task, std::move(body)); }

  // True when the name matched (the reply is sent or will be by the task);
  // false when no command has that name (the shell answers "Command {} not found").
  bool route(CommandMessage message, ReplyChannel reply);

  // Routes and, for an unknown name, replies "Command {} not found" itself.
  void dispatch(CommandMessage message, ReplyChannel reply);

  bool has(std::string_view name) const;
  std::vector<std::string> names() const;

 private:
  struct Entry {
    CommandKind kind;
    CommandBody body;
  };
  AppContext& context_;
  std::unordered_map<std::string, Entry> table_;
};

// JSON text of a value, compact, for command replies. Text that is not valid
// UTF-8 is written with U+FFFD in place of the broken bytes.
std::string to_json_text(const nlohmann::json& value);

// The success reply of a value, or the failure with the JSON writer's error
// text when the value cannot be written (text that is not valid UTF-8).
CommandReply json_reply(const nlohmann::json& value);

template <class T>
CommandArgs::Arg<T> CommandArgs::record(std::string_view key, const RecordReader<T>& read) const {
  auto value = member(key);
  if (!value) return std::unexpected(std::move(value).error());
  if (*value == nullptr) return std::unexpected(missing(key));
  auto decoded = read(**value);
  if (!decoded) return std::unexpected(invalid(key, decoded.error()));
  return std::move(decoded).value();
}

}  // namespace kx
