// The bridge's admission rules: the channel key, the caller's origin and
// the plug-in permission table decide before anything runs.
#include "shell/bridge.h"

#include <gtest/gtest.h>

#include "shell/print_reply.h"

#include "lib/app_context.h"
#include "shell/app_config.h"
#include "support/runtime.h"

namespace kx {
namespace {

// Sends calls through a bridge with one router command and one plug-in command, and compares
// admission, reply and the number of handlers run. Both handlers increase runs_, which shows
// whether a refused call still reached one. handle() passes the call on and collects the reply in
// a local variable. The members are declared in order of dependence, with the runtime first and
// the bridge last, so that destruction removes each user before what it uses. The tests after the
// fixture's cover the parsing of page messages, the form of replies, the content policy and the
// opener's scope.
class BridgeTest : public ::testing::Test {
 protected:
  BridgeTest() : runtime_(2, 1) {
    // The router is built on this context, so the runtime is entered first.
    context_.runtime = &runtime_;
    router_ = std::make_unique<Router>(context_);
    router_->quick("count", [this](AppContext&, const CommandArgs&) {
      ++runs_;
      return CommandReply::success("1");
    });
    bridge_ = std::make_unique<Bridge>(*router_, kKey);
    bridge_->provide_plugin("plugin:resources|close", [this](const CommandPayload&) {
      ++runs_;
      return CommandReply::success("null");
    });
  }

  std::pair<BridgeAdmission, std::optional<CommandReply>> handle(BridgeCall call) {
    std::optional<CommandReply> reply;
    // The lambda refers to the local reply, so the handler has to answer before this function
    // returns. An empty optional means that nothing was sent.
    BridgeAdmission admission = bridge_->handle(std::move(call), ReplyChannel([&](CommandReply r) { reply = r; }));
    return {admission, reply};
  }

  static constexpr const char* kKey = "0123456789abcdefghij";
  Runtime runtime_;
  AppContext context_;
  std::unique_ptr<Router> router_;
  std::unique_ptr<Bridge> bridge_;
  int runs_ = 0;
};

TEST_F(BridgeTest, AWrongOrMissingKeyRunsNothingAndSendsNoReply) {
  // An empty key, one that differs in the case of its last letter, one that is a character too
  // long and one that is a character too short. The call is otherwise valid, so the key alone
  // decides.
  for (const std::string key : {"", "0123456789abcdefghiJ", "0123456789abcdefghij0", "0123456789abcdefghi"}) {
    auto [admission, reply] = handle({"count", nlohmann::json::object(), key, true});
    EXPECT_EQ(admission, BridgeAdmission::BadKey) << key;
    EXPECT_FALSE(reply.has_value());
  }
  EXPECT_EQ(runs_, 0);
}

TEST_F(BridgeTest, AdmissionTable) {
  // The rows fix the order of the checks. A plug-in command outside the permissions is refused by
  // the ACL although nobody provides it, and only an allowed one gets as far as "not found".
  const struct {
    std::string command;
    bool own_origin;
    CommandReply reply;
    int runs;
  } cases[] = {
      {"count", true, CommandReply::success("1"), 1},
      {"count", false, CommandReply::failure("Command count not allowed by ACL"), 0},
      {"missing_command", true, CommandReply::failure("Command missing_command not found"), 0},
      {"plugin:resources|close", true, CommandReply::success("null"), 1},
      {"plugin:resources|close", false, CommandReply::failure("Command plugin:resources|close not allowed by ACL"), 0},
      // Outside the window's permissions: never reaches a plug-in.
      {"plugin:process|exit", true, CommandReply::failure("Command plugin:process|exit not allowed by ACL"), 0},
      {"plugin:opener|open_path", true, CommandReply::failure("Command plugin:opener|open_path not allowed by ACL"), 0},
      {"plugin:window|set_position", true,
       CommandReply::failure("Command plugin:window|set_position not allowed by ACL"), 0},
      // Allowed but not provided by this shell (yet).
      {"plugin:updater|check", true, CommandReply::failure("Command plugin:updater|check not found"), 0},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.command);
    // The counter belongs to the fixture and would otherwise carry over from the row before.
    runs_ = 0;
    auto [admission, reply] = handle({test.command, nlohmann::json::object(), kKey, test.own_origin});
    // Accepted says only that the key was right. A refusal by origin or permission is an ordinary
    // failure reply, which the page receives.
    EXPECT_EQ(admission, BridgeAdmission::Accepted);
    // An empty optional is unequal to any reply, so this also checks that one arrived.
    EXPECT_EQ(reply, test.reply);
    EXPECT_EQ(runs_, test.runs);
  }
}

TEST(BridgeKeys, EqualOnlyForTheSameText) {
  EXPECT_TRUE(keys_equal("abc", "abc"));
  EXPECT_FALSE(keys_equal("abc", "abd"));
  // A common beginning is not enough, whichever of the two texts is longer.
  EXPECT_FALSE(keys_equal("abc", "ab"));
  EXPECT_FALSE(keys_equal("abc", "abcd"));
  EXPECT_FALSE(keys_equal("", ""));  // no key is never a match
}

TEST(BridgeMessages, PageMessagesAndReplyEnvelopes) {
  BridgeCall call;
  ASSERT_TRUE(parse_bridge_message(R"({"key":"k","cmd":"open_url","args":{"url":"x"}})", call));
  EXPECT_EQ(call.command, "open_url");
  EXPECT_EQ(call.key, "k");
  EXPECT_EQ(std::get<nlohmann::json>(call.payload), nlohmann::json({{"url", "x"}}));
  // The same call object is filled again, and its payload changes from JSON to raw bytes.
  ASSERT_TRUE(parse_bridge_message(R"({"key":"k","cmd":"upload","bytes":[0,255,7]})", call));
  EXPECT_EQ(std::get<RawBytes>(call.payload), (RawBytes{0, 255, 7}));
  // 255 is the largest value of a byte. 256 makes the whole message invalid and is not wrapped
  // round to 0.
  EXPECT_FALSE(parse_bridge_message(R"({"key":"k","cmd":"upload","bytes":[256]})", call));
  EXPECT_FALSE(parse_bridge_message(R"({"key":"k"})", call));
  EXPECT_FALSE(parse_bridge_message("not json", call));

  // A success body is already JSON and goes in as it stands, with null for an empty one. An error
  // is plain text, so it is quoted and escaped.
  EXPECT_EQ(reply_envelope(CommandReply::success("{\"a\":1}")), R"({"ok":true,"value":{"a":1}})");
  EXPECT_EQ(reply_envelope(CommandReply::success("")), R"({"ok":true,"value":null})");
  EXPECT_EQ(reply_envelope(CommandReply::failure("i18n:err_x \"q\"")), R"({"ok":false,"error":"i18n:err_x \"q\""})");
}

TEST_F(BridgeTest, ARepeatedArgumentKeyIsRefusedBeforeTheCommandRuns) {
  const struct {
    const char* message;
    bool parsed;
    std::optional<std::string> reply;  // absent: the message is refused as malformed
  } cases[] = {
      {R"({"key":"0123456789abcdefghij","cmd":"count","args":{"id":5,"id":4}})", true,
       "invalid args `id` for command `count`: duplicate field `id`"},
      // Inside an argument's object, at any depth and in arrays.
      {R"({"key":"0123456789abcdefghij","cmd":"count","args":{"input":{"a":[{"w":1,"w":1}]}}})", true,
       "invalid args `input` for command `count`: duplicate field `w`"},
      // A null first and a value after counts too.
      {R"({"key":"0123456789abcdefghij","cmd":"count","args":{"id":null,"id":4}})", true,
       "invalid args `id` for command `count`: duplicate field `id`"},
      // Equal keys in sibling objects are no repetition.
      {R"({"key":"0123456789abcdefghij","cmd":"count","args":{"a":{"id":1},"b":{"id":2}}})", true, "1"},
      // The message's own keys repeated: unclear which command was meant.
      {R"({"key":"0123456789abcdefghij","cmd":"count","cmd":"other","args":{}})", false, std::nullopt},
  };
  // Only a successful reply counts as a run, so a refused message that still reached the handler
  // would make runs_ larger than this.
  int expected_runs = 0;
  for (const auto& c : cases) {
    BridgeCall call;
    ASSERT_EQ(parse_bridge_message(c.message, call), c.parsed) << c.message;
    // A message that was not parsed leaves no call to hand over.
    if (!c.parsed) continue;
    auto [admission, reply] = handle(std::move(call));
    EXPECT_EQ(admission, BridgeAdmission::Accepted) << c.message;
    ASSERT_TRUE(reply.has_value()) << c.message;
    EXPECT_EQ(reply->body, *c.reply) << c.message;
    if (reply->ok) ++expected_runs;
  }
  EXPECT_EQ(runs_, expected_runs);
}

TEST(AppConfig, PolicyScopeAndPermissions) {
  EXPECT_EQ(kContentSecurityPolicy.size(), 230u);
  // Semicolons separate the directives, so seven of them with none at the end make eight
  // directives. An edit to the policy usually changes the length above and has to be repeated
  // here.
  EXPECT_EQ(std::count(kContentSecurityPolicy.begin(), kContentSecurityPolicy.end(), ';'), 7);
  EXPECT_NE(kContentSecurityPolicy.back(), ';');

  // The scheme is compared without regard to case, as HTTP shows.
  for (const char* url : {"https://example.com/", "HTTP://a/", "mailto:a@b.pl", "tel:+48600700800"}) {
    EXPECT_TRUE(opener_scope_allows(url)) << url;
  }
  for (const char* url : {"file:///etc/passwd", "ftp://a/", "javascript:alert(1)", "no scheme", "data:text/html,x"}) {
    EXPECT_FALSE(opener_scope_allows(url)) << url;
  }
  const auto& allowed = allowed_plugin_commands();
  for (const char* name : {"plugin:updater|check", "plugin:updater|download_and_install", "plugin:process|restart",
                           "plugin:resources|close", "plugin:opener|open_url", "plugin:opener|reveal_item_in_dir"}) {
    EXPECT_TRUE(allowed.contains(name)) << name;
  }
  // Permission is given by command and not by plug-in: process allows restart but not exit, and
  // opener allows open_url but not open_path. The bare open_url is not in this table, which holds
  // plug-in names.
  for (const char* name : {"plugin:process|exit", "plugin:opener|open_path", "plugin:window|set_size",
                           "plugin:webview|set_webview_size", "open_url"}) {
    EXPECT_FALSE(allowed.contains(name)) << name;
  }
}

TEST(AppConfig, OnlyLoopbackPictureOriginsJoinThePolicysImages) {
  // An origin needs plain http, a loopback host, a port and nothing after it. Port 41234 passes,
  // while 0, 65536 and a missing port do not. A host that merely begins with the loopback address
  // is refused, as are policy keywords and the asterisk. Spaces and tabs separate the entries, and
  // the repeated one is added once.
  const std::string admitted = csp_with_picture_origins(
      kContentSecurityPolicy,
      "  http://127.0.0.1:41234 https://127.0.0.1:1 http://127.0.0.1 http://127.0.0.1:0 http://127.0.0.1:65536 "
      "http://localhost:8080\thttp://[::1]:9 http://127.0.0.1:41234 http://127.0.0.1.evil:80 http://10.0.0.1:80 "
      "http://127.0.0.1:80/x 'unsafe-inline' *  ");
  std::string expected(kContentSecurityPolicy);
  const std::string images = "img-src 'self' https: data:";
  // The admitted origins follow the existing image sources in the order given, and the rest of the
  // policy must stay the same to the letter.
  expected.replace(expected.find(images), images.size(),
                   images + " http://127.0.0.1:41234 http://localhost:8080 http://[::1]:9");
  EXPECT_EQ(admitted, expected);
  // Nothing to admit: the policy as it is.
  EXPECT_EQ(csp_with_picture_origins(kContentSecurityPolicy, ""), kContentSecurityPolicy);
  EXPECT_EQ(csp_with_picture_origins(kContentSecurityPolicy, "https://cdn.example http://example.com:80"),
            kContentSecurityPolicy);
}

TEST(AppConfig, PictureOriginsReachThePolicyInTestBuildsOnly) {
  EXPECT_EQ(build_app_config(AppSettings::defaults()).csp, kContentSecurityPolicy);
  const AppConfig config =
      build_app_config(AppSettings::from_environment({{"KARTONIX_TEST_PICTURE_ORIGINS", "http://127.0.0.1:4100"}}));
#ifdef KX_TEST_KEYS
  // The semicolon in the searched text shows that the origin is the last source of the image
  // directive and has not slipped into the next one.
  EXPECT_NE(config.csp.find("img-src 'self' https: data: http://127.0.0.1:4100;"), std::string::npos) << config.csp;
#else
  EXPECT_EQ(config.csp, kContentSecurityPolicy);
#endif
}

}  // namespace
}  // namespace kx
