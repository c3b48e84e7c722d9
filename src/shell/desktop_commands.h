// shell/desktop_commands.h
//
// The desktop shell commands: `open_url`, `open_mail`, `open_file` and
// `reveal_file`. Each checks its one text argument before anything reaches
// the desktop and replies null once the desktop took the request, or fails
// with an AppError of kind Desktop (the constructors log it; the commands
// write no log entry of their own). They are quick commands.
#pragma once

#include <filesystem>
#include <string_view>

#include "shell/desktop_opener.h"
#include "support/app_error.h"
#include "support/whatwg_url.h"

namespace kx {

class Router;

// Interface codes (AppError::notice) of what the seller can act on: the
// desktop would not open a link, a mail address or a file (no program for
// it), or the file is not there any more. A link that is not one keeps the
// kind's code.
inline constexpr std::string_view kOpenLinkFailedNotice = "err_open_link_failed";
inline constexpr std::string_view kOpenMailFailedNotice = "err_open_mail_failed";
inline constexpr std::string_view kOpenFileFailedNotice = "err_open_file_failed";
inline constexpr std::string_view kFileMissingNotice = "err_file_missing";

// Kind Desktop, the opener failure's message as detail; logged.
AppError app_error_desktop_from_opener(std::string_view event, OpenerFailure failure);
// Kind Desktop, the parse failure kind's text as detail; logged.
AppError app_error_desktop_from_url(std::string_view event, UrlParseError kind);

// The canonical path (absolute, links resolved) of an existing regular
// file. Anything else (missing, unreadable, a directory or a link to one,
// the empty text, a text holding NUL) fails with "file does not exist: {}"
// and the text unchanged; a failure to resolve the path with the system's
// error text. `event` names the command's invalid-path step.
Result<std::filesystem::path> desktop_existing_path(std::string_view path, std::string_view event);

// The command bodies, for the router and for tests.
Status desktop_open_url(DesktopOpener& opener, std::string_view url);
Status desktop_open_mail(DesktopOpener& opener, std::string_view mailto);
Status desktop_open_file(DesktopOpener& opener, std::string_view path);
Status desktop_reveal_file(DesktopOpener& opener, std::string_view path);

// Registers the four commands; `opener` outlives the router.
void register_desktop_commands(Router& router, DesktopOpener& opener);

}  // namespace kx
