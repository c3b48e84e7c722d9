/*
 * Hands open-file requests to the process-wide chooser, or answers with an error when none is
 * installed. The chooser sits behind a shared pointer guarded by a mutex, so a call in progress
 * keeps its own reference while another is installed. The scripted double queues answers and takes
 * one per request, in order.
 */
#include "platform/file_dialog.h"

#include <memory>

namespace kx {
namespace {

std::mutex g_chooser_mutex;
std::shared_ptr<const FileChooser> g_chooser;

}  // namespace

void set_file_chooser(FileChooser chooser) {
  std::shared_ptr<const FileChooser> next;
  // An empty function leaves the pointer null, so choose_file needs to test only the pointer.
  if (chooser) next = std::make_shared<const FileChooser>(std::move(chooser));
  std::lock_guard lock(g_chooser_mutex);
  g_chooser = std::move(next);
}

FileDialogAnswer choose_file(const FileDialogRequest& request) {
  std::shared_ptr<const FileChooser> chooser;
  {
    std::lock_guard lock(g_chooser_mutex);
    chooser = g_chooser;
  }
  // Called without the lock: the dialog waits for the user.
  if (!chooser) return std::unexpected(std::string("no file dialog is available"));
  return (*chooser)(request);
}

void ScriptedFileChooser::choose(std::string path) {
  std::lock_guard lock(mutex_);
  answers_.emplace_back(std::move(path));
}

void ScriptedFileChooser::cancel() {
  std::lock_guard lock(mutex_);
  answers_.emplace_back(std::nullopt);
}

FileChooser ScriptedFileChooser::chooser() {
  return [this](const FileDialogRequest& request) -> FileDialogAnswer {
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
    if (answers_.empty()) return std::optional<std::string>();
    auto answer = std::move(answers_.front());
    answers_.pop_front();
    return answer;
  };
}

std::vector<FileDialogRequest> ScriptedFileChooser::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

}  // namespace kx
