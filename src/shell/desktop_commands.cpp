// shell/desktop_commands.cpp
//
// Link commands: parse the whole text as an absolute URL, compare the scheme
// whole and byte for byte, hand the parser's serialisation (never the text
// as received) to the desktop. File commands: resolve the text to the
// canonical path of a regular file and hand on only that path.
#include "shell/desktop_commands.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "lib/command_frame.h"
#include "lib/router.h"

namespace kx {

AppError app_error_desktop_from_opener(std::string_view event, OpenerFailure failure) {
  return AppError::desktop(event, std::move(failure.message));
}

AppError app_error_desktop_from_url(std::string_view event, UrlParseError kind) {
  return app_error_new_str(AppErrorKey::Desktop, event, url_parse_error_text(kind));
}

// Checks the text first, then the file, then resolves it. Callers hand on the returned path
// instead of the text, so a link that is changed later does not redirect the request.
Result<std::filesystem::path> desktop_existing_path(std::string_view path, std::string_view event) {
  auto missing = [&] { return fail(AppError::desktop(event, "file does not exist: " + std::string(path))); };
  // c_str() ends at the first NUL, so without this test "/a/b", NUL, ".pdf" would be checked as
  // "/a/b" and not as the text received.
  if (path.empty() || path.find('\0') != std::string_view::npos) return missing();
  const std::string text(path);
  struct stat info {};
  // stat follows links: a link to a regular file passes, while a link to a directory, a device or
  // a pipe counts as missing.
  if (::stat(text.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return missing();
  char resolved[PATH_MAX];
  if (::realpath(text.c_str(), resolved) == nullptr) {
    // The entry vanished or became unreadable since the first look.
    return fail(AppError::desktop(event, opener_failure_from_errno(errno).message));
  }
  return std::filesystem::path(resolved);
}

namespace {

// What differs between the link commands: one event name for each step that can fail, the scheme
// test, and the notice. open_link() holds the shared steps.
struct LinkRules {
  std::string_view invalid_event;
  std::string_view scheme_event;
  std::string_view shell_event;
  // A plain function pointer, which a lambda without captures converts to; this lets the rule
  // tables be constexpr.
  bool (*accepts)(std::string_view scheme);
  std::string_view unopened_notice;  // the desktop would not open an acceptable link
};

// Adds the interface code to a failure and passes a success through unchanged, so it can wrap a
// call inside TRY.
template <class T>
Result<T> with_notice(Result<T> result, std::string_view notice) {
  if (!result) result.error().notice = std::string(notice);
  return result;
}

// The steps run in a fixed order: parse, scheme test, open. The opener is reached only after both
// checks pass, and each failure carries the event of its own step.
Status open_link(DesktopOpener& opener, std::string_view text, const LinkRules& rules) {
  auto parsed = parse_url(text);
  if (!parsed) return fail(app_error_desktop_from_url(rules.invalid_event, parsed.error()));
  const std::string_view scheme = parsed->scheme();
  // The scheme comes without its colon, so the rules compare against "http" and not "http:".
  if (!rules.accepts(scheme)) {
    return fail(AppError::desktop(rules.scheme_event, "unsupported URL scheme: " + std::string(scheme)));
  }
  auto opened = opener.open(parsed->href());
  if (!opened) {
    AppError error = app_error_desktop_from_opener(rules.shell_event, std::move(opened).error());
    // Only this step sets the notice of the rules. An invalid address or a refused scheme returns
    // its error as constructed, since there the desktop was never asked.
    error.notice = std::string(rules.unopened_notice);
    return fail(std::move(error));
  }
  return {};
}

}  // namespace

Status desktop_open_url(DesktopOpener& opener, std::string_view url) {
  static constexpr LinkRules kRules = {
      "desktop.open_url.invalid", "desktop.open_url.unsupported_scheme", "desktop.open_url",
      [](std::string_view scheme) { return scheme == "http" || scheme == "https"; }, kOpenLinkFailedNotice};
  return open_link(opener, url, kRules);
}

// Same path as desktop_open_url(), but "mailto" is the one scheme accepted, so a web address given
// here fails with the unsupported_scheme event.
Status desktop_open_mail(DesktopOpener& opener, std::string_view mailto) {
  static constexpr LinkRules kRules = {"desktop.open_mail.invalid", "desktop.open_mail.unsupported_scheme",
                                       "desktop.open_mail", [](std::string_view scheme) { return scheme == "mailto"; },
                                       kOpenMailFailedNotice};
  return open_link(opener, mailto, kRules);
}

Status desktop_open_file(DesktopOpener& opener, std::string_view path) {
  // TRY leaves the function on failure, so below this line canonical names a file that was regular
  // and resolvable a moment ago.
  const auto canonical =
      TRY(with_notice(desktop_existing_path(path, "desktop.open_file.invalid_path"), kFileMissingNotice));
  struct stat info {};
  // The file can vanish between resolving and opening. That case is reported under
  // "desktop.open_file" with the system's error text, not under the invalid_path event.
  if (::stat(canonical.c_str(), &info) != 0) {
    return fail(app_error_desktop_from_opener("desktop.open_file", opener_failure_from_errno(errno)));
  }
  auto opened = opener.open(canonical.string());
  if (!opened) {
    AppError error = app_error_desktop_from_opener("desktop.open_file", std::move(opened).error());
    error.notice = std::string(kOpenFileFailedNotice);
    return fail(std::move(error));
  }
  return {};
}

Status desktop_reveal_file(DesktopOpener& opener, std::string_view path) {
  const auto canonical =
      TRY(with_notice(desktop_existing_path(path, "desktop.reveal_file.invalid_path"), kFileMissingNotice));
  // Takes the path object itself, whereas open() takes a string that may also be a URL. A failure
  // here gets no notice of its own; only a missing file does, above.
  auto revealed = opener.reveal(canonical);
  if (!revealed) return fail(app_error_desktop_from_opener("desktop.reveal_file", std::move(revealed).error()));
  return {};
}

// The handlers keep a reference to the opener, not a copy, and use it at each call, long after
// this function has returned.
void register_desktop_commands(Router& router, DesktopOpener& opener) {
  router.quick("open_url", [&opener](AppContext&, const CommandArgs& args) {
    return null_reply(desktop_open_url(opener, ARG(args.text("url"))));
  });
  router.quick("open_mail", [&opener](AppContext&, const CommandArgs& args) {
    return null_reply(desktop_open_mail(opener, ARG(args.text("mailto"))));
  });
  router.quick("open_file", [&opener](AppContext&, const CommandArgs& args) {
    return null_reply(desktop_open_file(opener, ARG(args.text("path"))));
  });
  router.quick("reveal_file", [&opener](AppContext&, const CommandArgs& args) {
    return null_reply(desktop_reveal_file(opener, ARG(args.text("path"))));
  });
}

}  // namespace kx
