/*
 * Registers small commands on a router and compares whole replies, which pins both the success
 * JSON and the exact wording of failures. In the decoding tests a payload goes through
 * route_quick(), the echo command pulls its argument with ARG, and the reply carries back either
 * the value or the failure text. Quick commands reply before route() returns, while tasks reply
 * later from another thread, so the task tests collect replies in a ReplyRecorder and wait for
 * them. The rest covers the single-reply rule of channels, throwing bodies, error codes and double
 * registration.
 */
#include "lib/router.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "lib/app_context.h"
#include "lib/core_commands.h"
#include "lib/lib_fixture.h"
#include "support/bounded_text.h"
#include "support/fatal_probe.h"
#include "support/runtime.h"

namespace kx {

// Readable replies in failure messages.
void PrintTo(const CommandReply& reply, std::ostream* out) {
  *out << (reply.ok ? "success " : "failure ") << reply.body;
}

namespace {

using nlohmann::json;
using testing::FatalProbe;
using testing::ReplyRecorder;
using testing::route_quick;

template <class T>
json optional_json(const std::optional<T>& value) {
  // An empty optional echoes as null, while an empty string still echoes as "", so the table can
  // tell "not given" from "given but empty".
  return value ? json(*value) : json(nullptr);
}

// A sample record reader. Its error text is placed unchanged after the usual prefix, so {} gives
// "invalid args `value` for command `echo_record`: missing field `name`".
std::expected<std::string, std::string> read_named(const json& value) {
  if (!value.is_object())
    return std::unexpected("invalid type: " + std::string(value.type_name()) + ", expected struct Named");
  auto found = value.find("name");
  if (found == value.end()) return std::unexpected("missing field `name`");
  return found->get<std::string>();
}

// One command per argument kind, each decoding the key "value" and echoing it.
void register_echo_commands(Router& router) {
  // ARG yields the decoded value or leaves the lambda at once with the failure reply, so
  // json_reply is reached only with a good value.
  router.quick("echo_text", [](AppContext&, const CommandArgs& args) { return json_reply(ARG(args.text("value"))); });
  router.quick("echo_optional_text", [](AppContext&, const CommandArgs& args) {
    return json_reply(optional_json(ARG(args.optional_text("value"))));
  });
  router.quick("echo_integer",
               [](AppContext&, const CommandArgs& args) { return json_reply(ARG(args.integer("value"))); });
  router.quick("echo_optional_integer", [](AppContext&, const CommandArgs& args) {
    return json_reply(optional_json(ARG(args.optional_integer("value"))));
  });
  router.quick("echo_unsigned",
               [](AppContext&, const CommandArgs& args) { return json_reply(ARG(args.unsigned_integer("value"))); });
  router.quick("echo_optional_unsigned", [](AppContext&, const CommandArgs& args) {
    return json_reply(optional_json(ARG(args.optional_unsigned_integer("value"))));
  });
  router.quick("echo_boolean",
               [](AppContext&, const CommandArgs& args) { return json_reply(ARG(args.boolean("value"))); });
  router.quick("echo_optional_boolean", [](AppContext&, const CommandArgs& args) {
    return json_reply(optional_json(ARG(args.optional_boolean("value"))));
  });
  router.quick("echo_text_list",
               [](AppContext&, const CommandArgs& args) { return json_reply(ARG(args.text_list("value"))); });
  router.quick("echo_byte_list",
               [](AppContext&, const CommandArgs& args) { return json_reply(ARG(args.byte_list("value"))); });
  router.quick("echo_any", [](AppContext&, const CommandArgs& args) { return json_reply(ARG(args.any("value"))); });
  router.quick("echo_record", [](AppContext&, const CommandArgs& args) {
    return json_reply(ARG(args.record<std::string>("value", read_named)));
  });
  // Arguments are decoded in declared order; the first failure is the reply.
  router.quick("echo_pair", [](AppContext&, const CommandArgs& args) {
    // When both keys are bad only firstKey is reported, since the lambda has returned before
    // secondKey is looked at.
    std::string first = ARG(args.text("firstKey"));
    std::int64_t second = ARG(args.integer("secondKey"));
    return json_reply(json::array({first, second}));
  });
  // Does not touch args, so it succeeds whatever the payload is, even raw bytes.
  router.quick("no_args", [](AppContext&, const CommandArgs&) { return CommandReply::success("null"); });
}

// Spells the expected text out here, apart from the router's own code, so a change of wording
// there fails the tests. For example, invalid("value", "echo_text", "x") gives "invalid args
// `value` for command `echo_text`: x".
std::string invalid(std::string_view key, std::string_view command, std::string_view reason) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(reason);
}
// The command name appears twice in the result: once in the common prefix and once in the reason
// after the colon.
std::string missing(std::string_view command, std::string_view key = "value") {
  return invalid(key, command, "command " + std::string(command) + " missing required key " + std::string(key));
}
std::string bytes(std::string_view command, std::string_view key = "value") {
  return invalid(key, command,
                 "command " + std::string(command) + " expected a value for key " + std::string(key) +
                     " but the IPC call used a bytes payload");
}

struct DecodeCase {
  const char* command;
  const char* payload;  // JSON text
  bool ok;
  std::string body;  // success JSON or failure text
};

class RouterTest : public ::testing::Test {
 protected:
  // The runtime goes into the context only after router_ has been built, but before a test can
  // route a task, which needs it.
  RouterTest() : runtime_(2, 1), router_(context_) {
    context_.runtime = &runtime_;
    register_echo_commands(router_);
  }
  // The order of these members matters: they are destroyed in reverse, router_ first, then
  // runtime_, and context_ last, so the context outlives both objects tied to it.
  AppContext context_;
  Runtime runtime_;
  Router router_;
};

TEST_F(RouterTest, DecodesEveryArgumentKind) {
  const std::string t = "echo_text", ot = "echo_optional_text", i = "echo_integer", oi = "echo_optional_integer",
                    u = "echo_unsigned", ou = "echo_optional_unsigned", b = "echo_boolean",
                    ob = "echo_optional_boolean", tl = "echo_text_list", bl = "echo_byte_list", a = "echo_any",
                    r = "echo_record";
  auto reason = [](const std::string& command, const std::string& text) { return invalid("value", command, text); };
  // The JSON spelling decides the kind before the range is checked. 12.0 is floating point and so
  // has the wrong type for an integer, while 9223372036854775808 is a whole number one past the
  // signed 64-bit maximum and so has a wrong value. Null counts as absent for the optional kinds
  // and for echo_any, but is a type error for a required text, integer, boolean or record. A bad
  // list element gives its own reason, without its index.
  const DecodeCase cases[] = {
      // text
      {"echo_text", R"({"value":"abc"})", true, R"("abc")"},
      {"echo_text", R"({})", false, missing(t)},
      {"echo_text", R"({"value":null})", false, reason(t, "invalid type: null, expected a string")},
      {"echo_text", R"({"value":5})", false, reason(t, "invalid type: integer `5`, expected a string")},
      {"echo_text", R"({"value":-5})", false, reason(t, "invalid type: integer `-5`, expected a string")},
      {"echo_text", R"({"value":true})", false, reason(t, "invalid type: boolean `true`, expected a string")},
      {"echo_text", R"({"value":1.5})", false, reason(t, "invalid type: floating point `1.5`, expected a string")},
      {"echo_text", R"({"value":["a"]})", false, reason(t, "invalid type: sequence, expected a string")},
      {"echo_text", R"({"value":{}})", false, reason(t, "invalid type: map, expected a string")},
      // optional text: null and absent both mean "not given"
      {"echo_optional_text", R"({})", true, "null"},
      {"echo_optional_text", R"({"value":null})", true, "null"},
      {"echo_optional_text", R"({"value":""})", true, R"("")"},
      {"echo_optional_text", R"({"value":false})", false,
       reason(ot, "invalid type: boolean `false`, expected a string")},
      // integer: the signed 64-bit range, no fractions
      {"echo_integer", R"({"value":-42})", true, "-42"},
      {"echo_integer", R"({"value":9223372036854775807})", true, "9223372036854775807"},
      {"echo_integer", R"({"value":-9223372036854775808})", true, "-9223372036854775808"},
      {"echo_integer", R"({"value":9223372036854775808})", false,
       reason(i, "invalid value: integer `9223372036854775808`, expected i64")},
      {"echo_integer", R"({"value":12.5})", false, reason(i, "invalid type: floating point `12.5`, expected i64")},
      {"echo_integer", R"({"value":12.0})", false, reason(i, "invalid type: floating point `12.0`, expected i64")},
      {"echo_integer", R"({"value":1e20})", false,
       reason(i, "invalid type: floating point `100000000000000000000.0`, expected i64")},
      {"echo_integer", R"({"value":"5"})", false, reason(i, "invalid type: string \"5\", expected i64")},
      {"echo_integer", R"({"value":null})", false, reason(i, "invalid type: null, expected i64")},
      {"echo_optional_integer", R"({"value":null})", true, "null"},
      {"echo_optional_integer", R"({"value":7})", true, "7"},
      {"echo_optional_integer", R"({"value":0.5})", false,
       reason(oi, "invalid type: floating point `0.5`, expected i64")},
      // unsigned integer: 0 to 4294967295
      {"echo_unsigned", R"({"value":0})", true, "0"},
      {"echo_unsigned", R"({"value":4294967295})", true, "4294967295"},
      {"echo_unsigned", R"({"value":4294967296})", false,
       reason(u, "invalid value: integer `4294967296`, expected u32")},
      {"echo_unsigned", R"({"value":-1})", false, reason(u, "invalid value: integer `-1`, expected u32")},
      {"echo_unsigned", R"({"value":3.0})", false, reason(u, "invalid type: floating point `3.0`, expected u32")},
      {"echo_unsigned", R"({})", false, missing(u)},
      {"echo_optional_unsigned", R"({})", true, "null"},
      {"echo_optional_unsigned", R"({"value":-3})", false, reason(ou, "invalid value: integer `-3`, expected u32")},
      // boolean
      {"echo_boolean", R"({"value":false})", true, "false"},
      {"echo_boolean", R"({"value":1})", false, reason(b, "invalid type: integer `1`, expected a boolean")},
      {"echo_boolean", R"({"value":"true"})", false, reason(b, "invalid type: string \"true\", expected a boolean")},
      {"echo_boolean", R"({"value":null})", false, reason(b, "invalid type: null, expected a boolean")},
      {"echo_optional_boolean", R"({"value":null})", true, "null"},
      {"echo_optional_boolean", R"({"value":true})", true, "true"},
      {"echo_optional_boolean", R"({"value":0})", false, reason(ob, "invalid type: integer `0`, expected a boolean")},
      // text list
      {"echo_text_list", R"({"value":["a","b"]})", true, R"(["a","b"])"},
      {"echo_text_list", R"({"value":[]})", true, "[]"},
      {"echo_text_list", R"({"value":["a",1]})", false, reason(tl, "invalid type: integer `1`, expected a string")},
      {"echo_text_list", R"({"value":"a"})", false, reason(tl, "invalid type: string \"a\", expected a sequence")},
      {"echo_text_list", R"({})", false, missing(tl)},
      // byte list
      {"echo_byte_list", R"({"value":[0,127,255]})", true, "[0,127,255]"},
      {"echo_byte_list", R"({"value":[256]})", false, reason(bl, "invalid value: integer `256`, expected u8")},
      {"echo_byte_list", R"({"value":[-1]})", false, reason(bl, "invalid value: integer `-1`, expected u8")},
      {"echo_byte_list", R"({"value":[1.5]})", false, reason(bl, "invalid type: floating point `1.5`, expected u8")},
      {"echo_byte_list", R"({"value":{"0":1}})", false, reason(bl, "invalid type: map, expected a sequence")},
      // any JSON value, passed on unchanged
      {"echo_any", R"({"value":{"b":[1,{"c":null}]}})", true, R"({"b":[1,{"c":null}]})"},
      {"echo_any", R"({"value":0})", true, "0"},
      {"echo_any", R"({"value":null})", false, missing(a)},
      {"echo_any", R"({})", false, missing(a)},
      // record: the reader's own message
      {"echo_record", R"({"value":{"name":"x"}})", true, R"("x")"},
      {"echo_record", R"({"value":{}})", false, reason(r, "missing field `name`")},
      {"echo_record", R"({"value":null})", false, reason(r, "invalid type: null, expected struct Named")},
      // members no argument names are ignored; keys are compared exactly
      {"echo_text", R"({"value":"v","other":1})", true, R"("v")"},
      {"echo_text", R"({"Value":"v"})", false, missing(t)},
      // the first failing argument in declared order is the reply
      {"echo_pair", R"({"secondKey":"x"})", false, missing("echo_pair", "firstKey")},
      {"echo_pair", R"({"firstKey":"a","secondKey":"x"})", false,
       invalid("secondKey", "echo_pair", "invalid type: string \"x\", expected i64")},
      {"echo_pair", R"({"firstKey":"a","secondKey":2})", true, R"(["a",2])"},
      // strings in messages are quoted with escapes
      {"echo_integer", R"({"value":"a\"b\n\u0001"})", false,
       reason(i, R"(invalid type: string "a\"b\n\u{1}", expected i64)")},
  };
  for (const auto& c : cases) {
    // route_quick() needs the reply before dispatch returns, which holds because the echo commands
    // are all registered as quick.
    CommandReply reply = route_quick(router_, c.command, json::parse(c.payload));
    EXPECT_EQ(reply, (CommandReply{c.ok, c.body})) << c.command << " " << c.payload;
  }
}

TEST_F(RouterTest, BytesPayloadFailsEveryArgumentAndNoArgumentsDecodeFine) {
  // Raw bytes have no keys to look up, so even the optional kinds fail: a bytes payload is not
  // treated like an absent key.
  RawBytes payload{1, 2, 3};
  for (const char* command : {"echo_text", "echo_optional_text", "echo_integer", "echo_optional_integer",
                              "echo_unsigned", "echo_optional_unsigned", "echo_boolean", "echo_optional_boolean",
                              "echo_text_list", "echo_byte_list", "echo_any", "echo_record"}) {
    EXPECT_EQ(route_quick(router_, command, payload), CommandReply::failure(bytes(command))) << command;
  }
  // Both arguments would fail here, but decoding stops at firstKey.
  EXPECT_EQ(route_quick(router_, "echo_pair", payload), CommandReply::failure(bytes("echo_pair", "firstKey")));
  EXPECT_EQ(route_quick(router_, "no_args", payload), CommandReply::success("null"));
}

TEST_F(RouterTest, NamesMatchExactlyAndInFull) {
  register_core_commands(router_);
  // Makes sure the correct spelling is registered, so the misses below come from the spelling
  // alone.
  ASSERT_TRUE(router_.has("get_dev_logs"));
  for (const char* name : {"Get_Dev_Logs", "get_dev_logs ", " get_dev_logs", "get_dev_log", "get_dev_logsx", "",
                           "GET_DEV_LOGS", "plugin:opener|open_url"}) {
    ReplyRecorder recorder;
    // For an unknown name route() returns false and leaves the channel unused; dispatch() is the
    // call that turns the miss into a failure reply.
    EXPECT_FALSE(router_.route(CommandMessage{name, json::object()}, recorder.channel())) << '"' << name << '"';
    EXPECT_TRUE(recorder.replies().empty()) << '"' << name << '"';
    router_.dispatch(CommandMessage{name, json::object()}, recorder.channel());
    auto replies = recorder.replies();
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].second, CommandReply::failure("Command " + std::string(name) + " not found"));
  }
}

TEST_F(RouterTest, EchoedNamesAndValuesAreBounded) {
  const std::string huge(1 << 20, 'q');
  // The kept bytes, then an ellipsis in UTF-8 (three bytes), then the full length before the cut:
  // 1 << 20 is 1048576. The same form is expected for an unknown command name and for a string
  // value, where it sits inside the quotes.
  const std::string cut = std::string(kTextBound, 'q') + "\xE2\x80\xA6(1048576 bytes)";
  const struct {
    std::string name;
    json payload;
    std::string failure;
  } cases[] = {
      {huge, json::object(), "Command " + cut + " not found"},
      {"echo_boolean", json{{"value", huge}},
       invalid("value", "echo_boolean", "invalid type: string \"" + cut + "\", expected a boolean")},
  };
  for (const auto& c : cases) EXPECT_EQ(route_quick(router_, c.name, c.payload), CommandReply::failure(c.failure));
}

TEST_F(RouterTest, ATaskRepliesAfterAQuickCommandSentLater) {
  std::promise<void> release;
  // Holds the task body back until release is set. A shared_future can be copied into the lambda,
  // which a plain future could not.
  std::shared_future<void> released = release.get_future().share();
  // Written on the task's thread and read here after wait_for(2); the recorder's mutex orders the
  // two, so no atomic is needed.
  std::thread::id task_thread;
  router_.task("slow_task", [&, released](AppContext&, const CommandArgs& args) {
    std::string tag = ARG(args.text("tag"));
    task_thread = std::this_thread::get_id();
    released.wait();
    return json_reply(tag);
  });
  router_.quick("quick", [](AppContext&, const CommandArgs&) { return CommandReply::success("null"); });

  ReplyRecorder recorder;
  // The task cannot reply yet because release has not been set, so the recorder being empty right
  // after this call does not depend on timing.
  EXPECT_TRUE(router_.route(CommandMessage{"slow_task", json{{"tag", "t"}}}, recorder.channel("task")));
  // route() returned without waiting for the task.
  EXPECT_TRUE(recorder.replies().empty());
  // The task is let go only once the quick reply is recorded, so the order
  // of the two replies does not depend on which thread runs first.
  ReplyChannel quick = recorder.channel("quick");
  ReplyChannel quick_then_release([&release, quick](CommandReply reply) mutable {
    quick.send(std::move(reply));
    release.set_value();
  });
  EXPECT_TRUE(router_.route(CommandMessage{"quick", json::object()}, quick_then_release));
  // At least one, not exactly one: the task was released inside the previous call and may have
  // replied by now.
  ASSERT_GE(recorder.replies().size(), 1u);  // the quick reply is there before route() returned
  ASSERT_TRUE(recorder.wait_for(2));
  auto replies = recorder.replies();
  EXPECT_EQ(replies[0], std::make_pair(std::string("quick"), CommandReply::success("null")));
  EXPECT_EQ(replies[1], std::make_pair(std::string("task"), CommandReply::success(R"("t")")));
  EXPECT_NE(task_thread, std::this_thread::get_id());
}

TEST_F(RouterTest, ATaskDecodesItsArgumentsWithTheSameTexts) {
  // ARG returns before this is set, so it stays false when decoding fails. It is read only after
  // wait_for(1), when the task has already sent its reply.
  bool body_ran = false;
  router_.task("needs_id", [&](AppContext&, const CommandArgs& args) {
    std::int64_t id = ARG(args.integer("orderDbId"));
    body_ran = true;
    return json_reply(id);
  });
  ReplyRecorder recorder;
  router_.dispatch(CommandMessage{"needs_id", json{{"orderDbId", 12.5}}}, recorder.channel());
  ASSERT_TRUE(recorder.wait_for(1));
  // The reason for 12.5 reads the same as for a quick command, though this reply comes from the
  // task.
  EXPECT_EQ(
      recorder.replies()[0].second,
      CommandReply::failure(invalid("orderDbId", "needs_id", "invalid type: floating point `12.5`, expected i64")));
  EXPECT_FALSE(body_ran);
}

TEST(ReplyChannel, DeliversExactlyOneReplyFromManyThreads) {
  std::atomic<int> delivered{0};
  // Copies of a channel share one record of having replied: eight threads each send through their
  // own copy, and the callback still runs once. Which thread wins is left open, so only the count
  // is checked.
  ReplyChannel channel([&](CommandReply) { ++delivered; });
  std::vector<std::thread> senders;
  for (int index = 0; index < 8; ++index)
    senders.emplace_back([channel, index]() mutable { channel.send(CommandReply::success(std::to_string(index))); });
  // Joining first makes the last send truly late: a reply has been delivered by then, so this one
  // must be dropped.
  for (auto& sender : senders) sender.join();
  channel.send(CommandReply::failure("late"));
  EXPECT_EQ(delivered.load(), 1);
}

TEST_F(RouterTest, AThrowingBodyIsFatalOnceAndStillGetsOneFailureReply) {
  FatalProbe probe;
  router_.quick("quick_throws",
                [](AppContext&, const CommandArgs&) -> CommandReply { throw std::runtime_error("quick body broke"); });
  // Throws an int, which is no std::exception and carries no text, so the probe must record this
  // failure without a message.
  router_.task("task_throws", [](AppContext&, const CommandArgs&) -> CommandReply { throw 17; });

  ReplyRecorder recorder;
  // The quick body throws within this call, before the task is even routed, which fixes the order
  // of seen[0] and seen[1].
  EXPECT_TRUE(router_.route(CommandMessage{"quick_throws", json::object()}, recorder.channel("quick")));
  EXPECT_TRUE(router_.route(CommandMessage{"task_throws", json::object()}, recorder.channel("task")));
  ASSERT_TRUE(recorder.wait_for(2));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // room for a wrong second reply
  auto replies = recorder.replies();
  ASSERT_EQ(replies.size(), 2u);
  for (const auto& [tag, reply] : replies) {
    EXPECT_FALSE(reply.ok) << tag;
    EXPECT_NE(reply.body.find("internal error"), std::string::npos) << tag;
  }
  auto seen = probe.seen();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].message, "quick body broke");
  EXPECT_EQ(seen[1].message, std::nullopt);
}

TEST_F(RouterTest, AppErrorsReachTheInterfaceOnlyAsTheirCode) {
  router_.quick("fails", [](AppContext&, const CommandArgs&) -> CommandReply {
    // The error carries a key, an inner code and a detail, but the reply is only the interface
    // code for Offer. The exact comparison below fails if either of the other two strings leaks
    // into it.
    Result<int> failed = fail(AppError{AppErrorKey::Offer, "offer.save.revision_conflict", "secret detail"});
    // OK_OR_REPLY leaves the lambda with the failure reply, so json_reply is not reached.
    int value = OK_OR_REPLY(failed);
    return json_reply(value);
  });
  EXPECT_EQ(route_quick(router_, "fails", json::object()), CommandReply::failure("i18n:err_offer_operation"));
}

TEST(JsonReply, WriterFailureBecomesTheFailureText) {
  // The bytes 0xFF and 0xFE never occur in valid UTF-8, so a strict JSON writer has to refuse this
  // string.
  json broken = std::string("\xff\xfe");
  CommandReply reply = json_reply(broken);
  EXPECT_FALSE(reply.ok);
  EXPECT_NE(reply.body.find("invalid UTF-8"), std::string::npos) << reply.body;
  // Unlike json_reply, to_json_text does not fail: each bad byte becomes U+FFFD (EF BF BD), so two
  // bytes in give two replacement characters out, between quotes.
  EXPECT_EQ(to_json_text(broken), "\"\xEF\xBF\xBD\xEF\xBF\xBD\"");
  // nlohmann's default object type keeps its keys sorted, so a comes out before b whatever order
  // they were given in.
  EXPECT_EQ(json_reply(json{{"b", 1}, {"a", nullptr}}), CommandReply::success(R"({"a":null,"b":1})"));
}

TEST(RouterDeath, RegisteringANameTwiceIsAWiringMistake) {
  AppContext context;
  Router router(context);
  router.quick("twice", [](AppContext&, const CommandArgs&) { return CommandReply::success("null"); });
  // The second registration runs in a child process, which must die with this text on stderr; the
  // parent's router keeps its single entry.
  EXPECT_DEATH(router.quick("twice", [](AppContext&, const CommandArgs&) { return CommandReply::success("null"); }),
               "command registered twice: twice");
}

}  // namespace
}  // namespace kx
