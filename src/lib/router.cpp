// The command router: name lookup, argument decoding and the one reply.
//
// Decoding failures are worded by the JSON record reader's messages
// (support/json/messages.h), so a command argument and a record member that
// are wrong in the same way read the same: "invalid type: {found}, expected
// {expected}" and "invalid value: integer `{n}`, expected {type}". A JSON
// null is "not given" for optional kinds; a required kind reads it like any
// other value of the wrong type ("invalid type: null, expected a string"),
// except "any JSON value", for which null counts as missing.
//
// Every body runs under a guard: an exception escaping it is a fatal internal
// error (support/fatal.h). It is passed through the fatal-error handler once
// and the message still gets a failure reply, so the interface never waits
// for an answer that will not come.
#include "lib/router.h"

#include <algorithm>
#include <atomic>
#include <limits>

#include "lib/app_context.h"
#include "support/bounded_text.h"
#include "support/fatal.h"
#include "support/json/messages.h"
#include "support/runtime.h"

namespace kx {
namespace {

std::string invalid_type(const nlohmann::json& value, std::string_view expected) {
  return json::invalid_type(json::found_text(value), expected);
}

template <class Number>
std::string invalid_integer(Number number, std::string_view expected) {
  return json::invalid_value(json::found_integer(number), expected);
}

// A JSON integer within [minimum, maximum], or the reader's reason (the
// readers below fail with the record reader's messages, json_result.h).
json::JsonResult<std::int64_t> bounded_integer(const nlohmann::json& value, std::int64_t minimum, std::int64_t maximum,
                                               std::string_view expected) {
  if (value.is_number_unsigned()) {
    auto number = value.get<std::uint64_t>();
    if (number > static_cast<std::uint64_t>(maximum)) return std::unexpected(invalid_integer(number, expected));
    return static_cast<std::int64_t>(number);
  }
  if (value.is_number_integer()) {
    auto number = value.get<std::int64_t>();
    if (number < minimum || number > maximum) return std::unexpected(invalid_integer(number, expected));
    return number;
  }
  return std::unexpected(invalid_type(value, expected));
}

constexpr std::int64_t kInt64Min = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kInt64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kUint32Max = std::numeric_limits<std::uint32_t>::max();

json::JsonResult<std::string> read_text(const nlohmann::json& value) {
  if (!value.is_string()) return std::unexpected(invalid_type(value, "a string"));
  return value.get<std::string>();
}

json::JsonResult<bool> read_boolean(const nlohmann::json& value) {
  if (!value.is_boolean()) return std::unexpected(invalid_type(value, "a boolean"));
  return value.get<bool>();
}

json::JsonResult<std::int64_t> read_integer(const nlohmann::json& value) {
  return bounded_integer(value, kInt64Min, kInt64Max, "i64");
}

json::JsonResult<std::uint32_t> read_unsigned(const nlohmann::json& value) {
  auto number = bounded_integer(value, 0, kUint32Max, "u32");
  if (!number) return std::unexpected(std::move(number).error());
  return static_cast<std::uint32_t>(*number);
}

CommandReply run_body(const CommandBody& body, AppContext& context, const CommandMessage& message) {
  CommandArgs args(message.name, message.payload);
  try {
    return body(context, args);
  } catch (abi::__forced_unwind&) {
    throw;
  } catch (...) {
    raise_fatal_error(fatal_error_from_current_exception());
    return CommandReply::failure("Command " + message.name + " failed with an internal error");
  }
}

}  // namespace

// ---- ReplyChannel ----

struct ReplyChannel::State {
  Sink sink;
  std::atomic<bool> sent{false};
};

ReplyChannel::ReplyChannel(Sink sink) : state_(std::make_shared<State>()) { state_->sink = std::move(sink); }

void ReplyChannel::send(CommandReply reply) {
  if (state_->sent.exchange(true, std::memory_order_acq_rel)) return;
  // Only the first sender gets here, so the sink is no longer shared.
  Sink sink = std::move(state_->sink);
  if (sink) sink(std::move(reply));
}

// ---- CommandArgs ----

CommandArgs::CommandArgs(std::string_view command, const CommandPayload& payload)
    : command_(command), payload_(payload) {}

CommandArgs::Failure CommandArgs::invalid(std::string_view key, std::string_view reason) const {
  std::string text = "invalid args `";
  text.append(key).append("` for command `").append(command_).append("`: ").append(reason);
  return ArgFailure{std::move(text)};
}

CommandArgs::Failure CommandArgs::missing(std::string_view key) const {
  std::string reason = "command ";
  reason.append(command_).append(" missing required key ").append(key);
  return invalid(key, reason);
}

CommandArgs::Arg<const nlohmann::json*> CommandArgs::member(std::string_view key) const {
  if (std::holds_alternative<RawBytes>(payload_)) {
    std::string reason = "command ";
    reason.append(command_).append(" expected a value for key ").append(key);
    reason.append(" but the IPC call used a bytes payload");
    return std::unexpected(invalid(key, reason));
  }
  const auto& object = std::get<nlohmann::json>(payload_);
  if (!object.is_object()) return nullptr;
  auto found = object.find(key);
  if (found == object.end()) return nullptr;
  return &*found;
}

namespace {

// Decodes a required member with `read`.
template <class T, class Read>
CommandArgs::Arg<T> required(const CommandArgs::Arg<const nlohmann::json*>& value, Read read,
                             const std::function<CommandArgs::Failure()>& missing,
                             const std::function<CommandArgs::Failure(std::string_view)>& invalid) {
  if (!value) return std::unexpected(value.error());
  if (*value == nullptr) return std::unexpected(missing());
  auto decoded = read(**value);
  if (!decoded) return std::unexpected(invalid(decoded.error()));
  return std::move(decoded).value();
}

template <class T, class Read>
CommandArgs::Arg<std::optional<T>> optional(const CommandArgs::Arg<const nlohmann::json*>& value, Read read,
                                            const std::function<CommandArgs::Failure(std::string_view)>& invalid) {
  if (!value) return std::unexpected(value.error());
  if (*value == nullptr || (*value)->is_null()) return std::optional<T>();
  auto decoded = read(**value);
  if (!decoded) return std::unexpected(invalid(decoded.error()));
  return std::optional<T>(std::move(decoded).value());
}

}  // namespace

#define KX_MISSING [&] { return missing(key); }
#define KX_INVALID [&](std::string_view reason) { return invalid(key, reason); }

CommandArgs::Arg<std::string> CommandArgs::text(std::string_view key) const {
  return required<std::string>(member(key), read_text, KX_MISSING, KX_INVALID);
}

CommandArgs::Arg<std::optional<std::string>> CommandArgs::optional_text(std::string_view key) const {
  return optional<std::string>(member(key), read_text, KX_INVALID);
}

CommandArgs::Arg<std::int64_t> CommandArgs::integer(std::string_view key) const {
  return required<std::int64_t>(member(key), read_integer, KX_MISSING, KX_INVALID);
}

CommandArgs::Arg<std::optional<std::int64_t>> CommandArgs::optional_integer(std::string_view key) const {
  return optional<std::int64_t>(member(key), read_integer, KX_INVALID);
}

CommandArgs::Arg<std::uint32_t> CommandArgs::unsigned_integer(std::string_view key) const {
  return required<std::uint32_t>(member(key), read_unsigned, KX_MISSING, KX_INVALID);
}

CommandArgs::Arg<std::optional<std::uint32_t>> CommandArgs::optional_unsigned_integer(std::string_view key) const {
  return optional<std::uint32_t>(member(key), read_unsigned, KX_INVALID);
}

CommandArgs::Arg<bool> CommandArgs::boolean(std::string_view key) const {
  return required<bool>(member(key), read_boolean, KX_MISSING, KX_INVALID);
}

CommandArgs::Arg<std::optional<bool>> CommandArgs::optional_boolean(std::string_view key) const {
  return optional<bool>(member(key), read_boolean, KX_INVALID);
}

CommandArgs::Arg<std::vector<std::string>> CommandArgs::text_list(std::string_view key) const {
  auto read = [](const nlohmann::json& value) -> json::JsonResult<std::vector<std::string>> {
    if (!value.is_array()) return std::unexpected(invalid_type(value, "a sequence"));
    std::vector<std::string> texts;
    texts.reserve(value.size());
    for (const auto& element : value) {
      auto text = read_text(element);
      if (!text) return std::unexpected(std::move(text).error());
      texts.push_back(std::move(text).value());
    }
    return texts;
  };
  return required<std::vector<std::string>>(member(key), read, KX_MISSING, KX_INVALID);
}

CommandArgs::Arg<RawBytes> CommandArgs::byte_list(std::string_view key) const {
  auto read = [](const nlohmann::json& value) -> json::JsonResult<RawBytes> {
    if (!value.is_array()) return std::unexpected(invalid_type(value, "a sequence"));
    RawBytes bytes;
    bytes.reserve(value.size());
    for (const auto& element : value) {
      auto byte = bounded_integer(element, 0, 255, "u8");
      if (!byte) return std::unexpected(std::move(byte).error());
      bytes.push_back(static_cast<std::uint8_t>(*byte));
    }
    return bytes;
  };
  return required<RawBytes>(member(key), read, KX_MISSING, KX_INVALID);
}

CommandArgs::Arg<nlohmann::json> CommandArgs::any(std::string_view key) const {
  auto value = member(key);
  if (!value) return std::unexpected(std::move(value).error());
  if (*value == nullptr || (*value)->is_null()) return std::unexpected(missing(key));
  return **value;
}

#undef KX_MISSING
#undef KX_INVALID

// ---- Router ----

Router::Router(AppContext& context) : context_(context) {}

void Router::add(std::string name, CommandKind kind, CommandBody body) {
  // Each name occurs once; a second registration is a wiring mistake.
  if (table_.contains(name)) fatal_abort("command registered twice: " + name);
  table_.emplace(std::move(name), Entry{kind, std::move(body)});
}

bool Router::route(CommandMessage message, ReplyChannel reply) {
  auto found = table_.find(message.name);
  if (found == table_.end()) return false;
  const Entry& entry = found->second;
  if (entry.kind == CommandKind::Quick) {
    reply.send(run_body(entry.body, context_, message));
    return true;
  }
  if (!context_.runtime) {
    reply.send(CommandReply::failure("Command " + message.name + " cannot start: no runtime"));
    return true;
  }
  // The task owns the message; the table entry stays put (entries are never
  // removed and the map's nodes do not move), and the router outlives the runtime.
  auto owned = std::make_shared<CommandMessage>(std::move(message));
  const CommandBody* body = &entry.body;
  AppContext* context = &context_;
  context_.runtime->spawn([owned, body, context, reply]() mutable { reply.send(run_body(*body, *context, *owned)); });
  return true;
}

void Router::dispatch(CommandMessage message, ReplyChannel reply) {
  std::string name = message.name;
  // The name is the caller's: echoed bounded.
  if (!route(std::move(message), reply))
    reply.send(CommandReply::failure("Command " + bounded_text(name) + " not found"));
}

bool Router::has(std::string_view name) const { return table_.contains(std::string(name)); }

std::vector<std::string> Router::names() const {
  std::vector<std::string> names;
  names.reserve(table_.size());
  for (const auto& [name, entry] : table_) names.push_back(name);
  std::sort(names.begin(), names.end());
  return names;
}

std::string to_json_text(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

CommandReply json_reply(const nlohmann::json& value) {
  try {
    return CommandReply::success(value.dump());
  } catch (const nlohmann::json::exception& error) {
    return CommandReply::failure(error.what());
  }
}

}  // namespace kx
