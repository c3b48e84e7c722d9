/*
 * Lets a worker thread ask for a file through a GTK dialog and wait for the result. The chooser
 * allocates a call record, queues show_dialog() on the default main context and blocks on the
 * record's future. The response handler later fulfils the promise with the chosen path, or with
 * nothing, which wakes the waiting thread. The main loop must therefore be running.
 */
#include "shell/file_dialog_gtk.h"

#include <gtk/gtk.h>

#include <future>
#include <memory>

namespace kx {
namespace {

// Allocated by the chooser and deleted by on_response(); the waiting thread touches only its
// future after handing it over.
struct DialogCall {
  FileDialogRequest request;
  std::promise<FileDialogAnswer> answer;
  GtkFileChooserNative* dialog = nullptr;
};

void on_response(GtkNativeDialog* native, gint response, gpointer data) {
  auto* call = static_cast<DialogCall*>(data);
  std::optional<std::string> chosen;
  if (response == GTK_RESPONSE_ACCEPT) {
    // Null when the selection has no local path; the answer then stays empty, as after a cancel.
    if (gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(native))) {
      chosen = std::string(name);
      g_free(name);
    }
  }
  call->answer.set_value(std::move(chosen));
  g_object_unref(native);
  delete call;
}

// On the main loop: the dialog with its title and one filter, one file, no
// start folder and no parent window.
gboolean show_dialog(gpointer data) {
  auto* call = static_cast<DialogCall*>(data);
  GtkFileChooserNative* native =
      gtk_file_chooser_native_new(call->request.title.c_str(), nullptr, GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(native), FALSE);
  GtkFileFilter* filter = gtk_file_filter_new();
  gtk_file_filter_set_name(filter, call->request.filter_name.c_str());
  for (const auto& extension : call->request.extensions) {
    const std::string pattern = "*." + extension;
    gtk_file_filter_add_pattern(filter, pattern.c_str());
  }
  gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(native), filter);  // takes the filter
  call->dialog = native;
  g_signal_connect(native, "response", G_CALLBACK(on_response), call);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), TRUE);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
  // Removes the source after one run; otherwise the same call would be shown again.
  return G_SOURCE_REMOVE;
}

}  // namespace

FileChooser gtk_file_chooser() {
  return [](const FileDialogRequest& request) -> FileDialogAnswer {
    auto* call = new DialogCall{request, {}, nullptr};
    auto answer = call->answer.get_future();
    g_main_context_invoke(nullptr, show_dialog, call);
    return answer.get();
  };
}

}  // namespace kx
