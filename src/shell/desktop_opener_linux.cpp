// shell/desktop_opener_linux.cpp
//
// Opening: GIO's default handler for the URI (a file path becomes a file://
// URI); when GIO has no handler, `xdg-open` is started with the target as
// its one argument. GLib's asynchronous spawn reaps the helper, so nothing
// waits for the started program.
//
// Revealing: org.freedesktop.FileManager1.ShowItems on the session bus with
// the file's URI; when no file manager answers, the holding folder is opened
// instead. As on the desktop this was designed for, the file manager's own
// failure is not the command's failure: the request was handed over.
#include "shell/desktop_opener.h"

#include <gio/gio.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "support/log.h"

namespace kx {

OpenerFailure opener_failure_from_errno(int code) {
  return {std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")"};
}

namespace {

std::string take_error(GError* error) {
  std::string message = error ? error->message : "unknown error";
  if (error) g_error_free(error);
  return message;
}

class SystemOpener final : public DesktopOpener {
 public:
  std::expected<void, OpenerFailure> open(const std::string& target) override {
    std::string uri = target;
    if (!target.empty() && target.front() == '/') {
      gchar* file_uri = g_filename_to_uri(target.c_str(), nullptr, nullptr);
      if (!file_uri) return std::unexpected(opener_failure_from_errno(EINVAL));
      uri = file_uri;
      g_free(file_uri);
    }
    GError* error = nullptr;
    if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) return {};
    std::string gio_message = take_error(error);

    gchar* program = g_find_program_in_path("xdg-open");
    if (!program) return std::unexpected(OpenerFailure{gio_message});
    gchar* argv[] = {program, const_cast<gchar*>(target.c_str()), nullptr};
    GError* spawn_error = nullptr;
    const gboolean started =
        g_spawn_async(nullptr, argv, nullptr, G_SPAWN_STDIN_FROM_DEV_NULL, nullptr, nullptr, nullptr, &spawn_error);
    g_free(program);
    if (!started) return std::unexpected(OpenerFailure{take_error(spawn_error)});
    return {};
  }

  std::expected<void, OpenerFailure> reveal(const std::filesystem::path& canonical) override {
    struct stat info {};
    if (::stat(canonical.c_str(), &info) != 0) return std::unexpected(OpenerFailure{"path doesn't exist"});
    gchar* uri = g_filename_to_uri(canonical.c_str(), nullptr, nullptr);
    if (!uri) {
      return std::unexpected(OpenerFailure{"Failed to convert path '" + canonical.string() + "' to ITEMIDLIST"});
    }
    const bool shown = show_items(uri);
    g_free(uri);
    if (!shown) {
      // No file manager on the bus: open the folder instead; its outcome,
      // like the file manager's, is not the command's failure (the file is
      // there, only showing it failed), so it is logged and not returned.
      if (auto opened = open(canonical.parent_path().string()); !opened)
        app_log("WARN", "desktop.reveal", "the folder did not open: " + opened.error().message);
    }
    return {};
  }

 private:
  static bool show_items(const char* uri) {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
      take_error(error);
      return false;
    }
    const gchar* uris[] = {uri, nullptr};
    GVariant* result = g_dbus_connection_call_sync(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 3000, nullptr, &error);
    g_object_unref(bus);
    if (!result) {
      take_error(error);
      return false;
    }
    g_variant_unref(result);
    return true;
  }
};

}  // namespace

std::unique_ptr<DesktopOpener> make_system_opener() { return std::make_unique<SystemOpener>(); }

}  // namespace kx
