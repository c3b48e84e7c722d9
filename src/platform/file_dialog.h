// platform/file_dialog.h
//
// The native open-file dialog, for code that cannot depend on the window
// shell: one file, a title and one named filter of extensions. The shell
// installs its chooser at start-up (a GtkFileChooserNative shown on the
// GTK main loop, shell/file_dialog_gtk.cpp); until then, and in tests, a
// scripted chooser or the default, which refuses, stands in. The chooser is
// process-wide and is called from a blocking-pool thread: it blocks that
// thread until the user has answered, never the main loop.
#pragma once

#include <deque>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kx {

struct FileDialogRequest {
  std::string title;
  std::string filter_name;
  std::vector<std::string> extensions;  // without the dot: "crt", "pem"
};

// The chosen file's path; no value when the user cancelled; an error text
// when no dialog could be shown.
using FileDialogAnswer = std::expected<std::optional<std::string>, std::string>;
using FileChooser = std::function<FileDialogAnswer(const FileDialogRequest& request)>;

// Replaces the process-wide chooser (the shell at start-up, tests); an
// empty one restores the default.
void set_file_chooser(FileChooser chooser);
// Asks through the installed chooser; without one the answer is the error
// "no file dialog is available".
[[nodiscard]] FileDialogAnswer choose_file(const FileDialogRequest& request);

// A test double: answers from a script, in order (a path, or a
// cancellation), and keeps every request; past the script it cancels.
class ScriptedFileChooser {
 public:
  void choose(std::string path);
  void cancel();
  // A chooser bound to this script; the script must outlive its use.
  FileChooser chooser();
  std::vector<FileDialogRequest> requests() const;

 private:
  mutable std::mutex mutex_;
  std::deque<std::optional<std::string>> answers_;
  std::vector<FileDialogRequest> requests_;
};

}  // namespace kx
