// The desktop shell commands through the router, with a recording opener:
// what reaches the desktop, the reply, and the event key and detail that
// the failure logs.
#include "shell/desktop_commands.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include "shell/print_reply.h"

#include <filesystem>
#include <fstream>

#include "lib/app_context.h"
#include "lib/core_commands.h"
#include "lib/router.h"
#include "shell/recording_opener.h"
#include "support/bounded_text.h"
#include "support/log.h"
#include "support/runtime.h"
#include "support/temp_folder.h"

namespace kx {
namespace {

namespace fs = std::filesystem;
using testing::RecordingOpener;

// Runs the desktop shell commands through a real Router with an opener that records instead of
// opening, and checks the reply, what the opener received and the log entry. call() clears the
// log, dispatches one command and returns its reply, so expect_logged() judges the latest call
// alone. The log is reached through free functions and is not part of the fixture; the opener's
// lists are, but call() leaves them alone, so tests that loop over successful calls clear them. A
// derived fixture adds a folder with a file, links, a subfolder and a pipe for the commands that
// take a path.
class DesktopCommands : public ::testing::Test {
 protected:
  DesktopCommands() : runtime_(1, 1) {
    // Set before the router is built from the context, so the router never meets a context without
    // its runtime.
    context_.runtime = &runtime_;
    router_ = std::make_unique<Router>(context_);
    register_desktop_commands(*router_, opener_);
  }

  CommandReply call(const std::string& name, CommandPayload payload) {
    dev_log_clear();
    std::optional<CommandReply> reply;
    // The callback writes to a local by reference, so only commands that reply before dispatch()
    // returns may be called through here.
    router_->dispatch(CommandMessage{name, std::move(payload)}, ReplyChannel([&](CommandReply r) { reply = r; }));
    EXPECT_TRUE(reply.has_value()) << name << " replied later than its call: it is a quick command";
    // The expectation above does not end the test. This fallback lets it go on with a failure
    // whose text equals no expected reply.
    return reply.value_or(CommandReply::failure("no reply"));
  }

  // The one ERROR entry the failure wrote: event key as target.
  void expect_logged(const std::string& event, const std::string& detail) {
    // Asks for the whole capacity, so a second, unwanted entry would show in the count.
    auto entries = dev_log_newest(kDevLogCapacity);
    // Must stop here on a mismatch, because entries[0] is read next. It leaves just this helper;
    // the calling test continues.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].level, "ERROR");
    EXPECT_EQ(entries[0].target, event);
    EXPECT_EQ(entries[0].message, "key=err_desktop_operation detail=" + detail);
  }

  // Declared ahead of the context and the router, so it is destroyed after both.
  Runtime runtime_;
  AppContext context_;
  std::unique_ptr<Router> router_;
  RecordingOpener opener_;
};

// A success body is JSON text, so a command without a result replies with the four characters
// null.
const CommandReply kNull = CommandReply::success("null");
// The general failure, used for refused links and a failed reveal. Missing files and failed opens
// reply with keys of their own.
const CommandReply kDesktopFailure = CommandReply::failure("i18n:err_desktop_operation");

// A row fills either opened, or event and detail. The test picks its branch by whether opened is
// empty.
struct LinkCase {
  const char* command;
  // The argument's name differs by command: url for open_url, mailto for open_mail.
  const char* key;
  std::string text;
  std::string opened;  // what the desktop receives; empty: nothing, the command fails
  std::string event;
  std::string detail;
};

TEST_F(DesktopCommands, LinksReachTheDesktopNormalisedOrFailUnderTheirStep) {
  // Text outside ASCII is escaped by its UTF-8 bytes: Ż is C5 BB and becomes %C5%BB. Escapes
  // already present stay as they are (%20 does not become %2520), while a bare space turns into
  // %20. Port 70000 fails because a port ends at 65535.
  const LinkCase cases[] = {
      // The scheme is lower-cased, the rest keeps its case.
      {"open_url", "url", "HtTpS://Example.com/Path?Q=A", "https://example.com/Path?Q=A", "", ""},
      // Surrounding blanks go; tabs and line breaks inside are removed.
      {"open_url", "url", "  http://example.com/a\tb\nc \r\n", "http://example.com/abc", "", ""},
      {"open_url", "url", "https://inpost.pl/sledzenie?numer=Żółw",
       "https://inpost.pl/sledzenie?numer=%C5%BB%C3%B3%C5%82w", "", ""},
      {"open_url", "url", "example.com", "", "desktop.open_url.invalid", "relative URL without a base"},
      {"open_url", "url", "", "", "desktop.open_url.invalid", "relative URL without a base"},
      {"open_url", "url", "http://[::1/", "", "desktop.open_url.invalid", "invalid IPv6 address"},
      {"open_url", "url", "https://a:70000/", "", "desktop.open_url.invalid", "invalid port number"},
      // A host and port without a scheme: the host is read as the scheme.
      {"open_url", "url", "Localhost:8080", "", "desktop.open_url.unsupported_scheme",
       "unsupported URL scheme: localhost"},
      {"open_url", "url", "file:///etc/passwd", "", "desktop.open_url.unsupported_scheme",
       "unsupported URL scheme: file"},
      {"open_url", "url", "ftp://example.com/", "", "desktop.open_url.unsupported_scheme",
       "unsupported URL scheme: ftp"},
      {"open_url", "url", "mailto:jan@example.pl", "", "desktop.open_url.unsupported_scheme",
       "unsupported URL scheme: mailto"},
      {"open_url", "url", "httpsx://example.com/", "", "desktop.open_url.unsupported_scheme",
       "unsupported URL scheme: httpsx"},
      {"open_mail", "mailto", "mailto:", "mailto:", "", ""},
      {"open_mail", "mailto", "MailTo:jan@example.pl?subject=Zwrot%20towaru&body=Dzie%C5%84",
       "mailto:jan@example.pl?subject=Zwrot%20towaru&body=Dzie%C5%84", "", ""},
      {"open_mail", "mailto", "mailto:jan@example.pl?subject=Zwrot towaru",
       "mailto:jan@example.pl?subject=Zwrot%20towaru", "", ""},
      {"open_mail", "mailto", "jan@example.pl", "", "desktop.open_mail.invalid", "relative URL without a base"},
      {"open_mail", "mailto", "https://example.com/", "", "desktop.open_mail.unsupported_scheme",
       "unsupported URL scheme: https"},
      {"open_mail", "mailto", "mailtox:jan@example.pl", "", "desktop.open_mail.unsupported_scheme",
       "unsupported URL scheme: mailtox"},
  };
  for (const LinkCase& test : cases) {
    SCOPED_TRACE(std::string(test.command) + " " + test.text);
    // The rows share one opener. A target left from a row that succeeded would make untouched()
    // fail in the next row that is refused.
    opener_.opened.clear();
    CommandReply reply = call(test.command, nlohmann::json{{test.key, test.text}});
    if (!test.opened.empty()) {
      EXPECT_EQ(reply, kNull);
      // Comparing the whole list also shows that the link was opened once and not twice.
      EXPECT_EQ(opener_.opened, std::vector<std::string>{test.opened});
      EXPECT_TRUE(dev_log_newest(kDevLogCapacity).empty());
    } else {
      EXPECT_EQ(reply, kDesktopFailure);
      EXPECT_TRUE(opener_.untouched());
      expect_logged(test.event, test.detail);
    }
  }
}

TEST_F(DesktopCommands, DesktopFailureEndsTheLinkCommandUnderItsPlainEvent) {
  // Stays set for the whole test, so both commands meet it. The links themselves are valid, which
  // is why the events below carry no .invalid suffix.
  opener_.open_failure = OpenerFailure{"No application is registered (os error 2)"};
  // The seller is told the browser or the mail program did not open.
  EXPECT_EQ(call("open_url", nlohmann::json{{"url", "https://example.com/"}}),
            CommandReply::failure("i18n:err_open_link_failed"));
  // Has to come before the next call(), which clears the log.
  expect_logged("desktop.open_url", "No application is registered (os error 2)");
  EXPECT_EQ(call("open_mail", nlohmann::json{{"mailto", "mailto:a@b.pl"}}),
            CommandReply::failure("i18n:err_open_mail_failed"));
  expect_logged("desktop.open_mail", "No application is registered (os error 2)");
}

// Refused by the bridge before the body runs: nothing is logged, nothing opened.
TEST_F(DesktopCommands, UnreadableArgumentsAreRefusedWithoutALogEntry) {
  // The expected text gives the argument, the command and the reason. A wrong key counts as a
  // missing one: open_mail given url still lacks mailto, and an array has no keys at all.
  const struct {
    const char* command;
    CommandPayload payload;
    std::string reply;
  } cases[] = {
      {"open_mail", nlohmann::json{{"url", "mailto:a@b.pl"}},
       "invalid args `mailto` for command `open_mail`: command open_mail missing required key mailto"},
      {"open_url", nlohmann::json::array(),
       "invalid args `url` for command `open_url`: command open_url missing required key url"},
      {"open_file", nlohmann::json{{"path", 7}},
       "invalid args `path` for command `open_file`: invalid type: integer `7`, expected a string"},
      {"reveal_file", nlohmann::json{{"path", true}},
       "invalid args `path` for command `reveal_file`: invalid type: boolean `true`, expected a string"},
      {"open_url", nlohmann::json{{"url", nlohmann::json::object()}},
       "invalid args `url` for command `open_url`: invalid type: map, expected a string"},
      {"open_url", RawBytes{1, 2},
       "invalid args `url` for command `open_url`: command open_url expected a value for key url but the IPC call used "
       "a bytes payload"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.reply);
    EXPECT_EQ(call(test.command, test.payload), CommandReply::failure(test.reply));
    EXPECT_TRUE(dev_log_newest(kDevLogCapacity).empty());
    // No clearing between rows is needed, since no row may put anything into the opener.
    EXPECT_TRUE(opener_.untouched());
  }
}

class DesktopFileCommands : public DesktopCommands {
 protected:
  void SetUp() override {
    // The temporary folder may itself lie behind a link. Expected paths are compared as text with
    // canonical ones, so the root must be canonical too.
    root_ = fs::canonical(folder_.path());
    // The unnamed stream is closed at the end of the statement, so the file is complete before a
    // command looks at it.
    std::ofstream(root_ / "label.pdf") << "%PDF-1.4";
    fs::create_directory(root_ / "folder");
    fs::create_symlink(root_ / "label.pdf", root_ / "link.pdf");
    fs::create_directory_symlink(root_ / "folder", root_ / "link-folder");
    ::mkfifo((root_ / "pipe").c_str(), 0600);
  }
  kx::testing::TempFolder folder_{"kx-desktop"};
  fs::path root_;
};

TEST_F(DesktopFileCommands, OnlyAnExistingRegularFileReachesTheDesktopByItsCanonicalPath) {
  const std::string file = (root_ / "label.pdf").string();
  const std::string missing_prefix = "file does not exist: ";
  // The last row appends a NUL byte and an x, with the length given so that the NUL is kept. Cut
  // at the NUL, the path would name the existing label.pdf, so the refusal depends on the whole
  // string being looked at.
  const struct {
    std::string path;
    std::string canonical;  // empty: refused as no existing regular file
  } cases[] = {
      {file, file},
      {(root_ / "folder" / ".." / "label.pdf").string(), file},
      {(root_ / "link.pdf").string(), file},  // the link's target, not the link
      {(root_ / "folder").string(), ""},
      {(root_ / "link-folder").string(), ""},
      {(root_ / "pipe").string(), ""},
      {(root_ / "absent.pdf").string(), ""},
      {"", ""},
      {file + std::string("\0x", 2), ""},
  };
  // Both commands must treat a path alike; they differ in the opener list they fill and in the
  // event name.
  for (const char* command : {"open_file", "reveal_file"}) {
    const std::string invalid_event = std::string("desktop.") + command + ".invalid_path";
    for (const auto& test : cases) {
      SCOPED_TRACE(std::string(command) + " " + test.path);
      opener_.opened.clear();
      opener_.revealed.clear();
      CommandReply reply = call(command, nlohmann::json{{"path", test.path}});
      // A reference into the opener, so the comparison below reads the list that belongs to this
      // command.
      auto& received = std::string(command) == "open_file" ? opener_.opened : opener_.revealed;
      if (!test.canonical.empty()) {
        EXPECT_EQ(reply, kNull);
        EXPECT_EQ(received, std::vector<std::string>{test.canonical});
      } else {
        EXPECT_EQ(reply, CommandReply::failure("i18n:err_file_missing"));
        EXPECT_TRUE(opener_.untouched());
        // The log keeps the path on one line: its control bytes spelled out.
        expect_logged(invalid_event, missing_prefix + escape_control_bytes(test.path));
      }
    }
  }
}

TEST_F(DesktopFileCommands, AMebibytePathLeavesTheLogAndItsListingBounded) {
  // The fixture registers the desktop commands alone, and get_dev_logs is needed at the end.
  register_core_commands(*router_);
  const std::string path = (root_ / std::string(1 << 20, 'a')).string();
  const std::string detail = "file does not exist: " + path;
  dev_log_clear();
  ::testing::internal::CaptureStderr();
  // Dispatches directly, because call() would clear the log each time and the five entries have to
  // add up.
  for (int call = 0; call < 5; ++call) {
    std::optional<CommandReply> reply;
    router_->dispatch(CommandMessage{"open_file", nlohmann::json{{"path", path}}},
                      ReplyChannel([&](CommandReply r) { reply = r; }));
    // An empty optional equals no reply, so a command that has not answered fails here as well.
    EXPECT_EQ(reply, CommandReply::failure("i18n:err_file_missing"));
  }
  ::testing::internal::GetCapturedStderr();
  auto entries = dev_log_newest(kDevLogCapacity);
  ASSERT_EQ(entries.size(), 5u);
  for (const auto& entry : entries) {
    EXPECT_LE(entry.message.size(), kTextBound);
    EXPECT_TRUE(entry.message.starts_with("key=err_desktop_operation detail=" + detail.substr(0, 200)));
    // The size is that of the uncut detail. With a root of 20 characters it is 21 for the prefix,
    // 20 + 1 for the folder and 1048576 for the name: (1048618 bytes).
    EXPECT_TRUE(entry.message.ends_with("(" + std::to_string(detail.size()) + " bytes)"));
  }
  std::optional<CommandReply> listing;
  router_->dispatch(CommandMessage{"get_dev_logs", nlohmann::json::object()},
                    ReplyChannel([&](CommandReply r) { listing = r; }));
  ASSERT_TRUE(listing && listing->ok);
  // Allows each of the five entries its bounded message and 256 bytes for the other fields and the
  // JSON around them.
  EXPECT_LE(listing->body.size(), 5 * (kTextBound + 256));
}

TEST_F(DesktopFileCommands, ARelativePathIsResolvedAgainstTheCurrentFolder) {
  const fs::path before = fs::current_path();
  fs::current_path(root_ / "folder");
  CommandReply reply = call("open_file", nlohmann::json{{"path", "../label.pdf"}});
  // The current folder belongs to the whole process, so it is put back right after the call,
  // before anything is checked.
  fs::current_path(before);
  EXPECT_EQ(reply, kNull);
  EXPECT_EQ(opener_.opened, std::vector<std::string>{(root_ / "label.pdf").string()});
}

TEST_F(DesktopFileCommands, DesktopFailureEndsTheFileCommandUnderItsPlainEvent) {
  const std::string file = (root_ / "label.pdf").string();
  opener_.open_failure = OpenerFailure{"Permission denied (os error 13)"};
  EXPECT_EQ(call("open_file", nlohmann::json{{"path", file}}), CommandReply::failure("i18n:err_open_file_failed"));
  expect_logged("desktop.open_file", "Permission denied (os error 13)");
  // The opener keeps a separate failure for each operation; the open failure set above does not
  // affect reveal_file.
  opener_.reveal_failure = OpenerFailure{"path doesn't exist"};
  EXPECT_EQ(call("reveal_file", nlohmann::json{{"path", file}}), kDesktopFailure);
  expect_logged("desktop.reveal_file", "path doesn't exist");
}

}  // namespace
}  // namespace kx
