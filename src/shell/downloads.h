// shell/downloads.h
//
// Where the window saves a download: the user's download folder (XDG), under
// the name the page suggested, made safe and free: "name.ext", then
// "name (1).ext", "name (2).ext", ... An existing file is never overwritten.
#pragma once

#include <filesystem>
#include <string>

namespace kx {

// The user's download folder; $HOME/Downloads when XDG names none.
std::filesystem::path download_folder();

// The first free path in `folder` for `suggested`. Only the last path
// component of the suggestion counts; an empty one becomes "download".
std::filesystem::path free_download_path(const std::filesystem::path& folder, const std::string& suggested);

}  // namespace kx
