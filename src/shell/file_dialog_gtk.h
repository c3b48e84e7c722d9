// shell/file_dialog_gtk.h
//
// The window's open-file dialog behind platform/file_dialog.h: a
// GtkFileChooserNative (the desktop portal's dialog where one runs) shown
// on the GTK main loop; the calling thread waits for the answer.
#pragma once

#include "platform/file_dialog.h"

namespace kx {

// For set_file_chooser once the toolkit is initialised. Must not be called
// on the main loop itself (it would wait for itself).
FileChooser gtk_file_chooser();

}  // namespace kx
