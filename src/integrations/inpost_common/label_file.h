// integrations/inpost_common/label_file.h
//
// Saving a carrier's PDF label in the label folder (domain/shipments'
// shipment_labels_dir). Names are built from remote identifiers, so each
// part is cleaned before it becomes a file name, and the file is written so
// that neither a half-written label nor a planted link can stand under the
// final name:
//   1. bytes go to a new temporary file in the same folder, opened with
//      O_CREAT|O_EXCL|O_NOFOLLOW and mode 0600, flushed to disk;
//   2. the temporary file is renamed over the final name (rename replaces a
//      link standing there instead of following it); a failure removes the
//      temporary file.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "support/step_error.h"

namespace kx::inpost {

// The longest file name written, in bytes (the file systems' limit).
inline constexpr std::size_t kLabelNameLimit = 255;

// One part of a label name: "/", "\", ":", NUL and the other control
// characters (below U+0020 and DEL) become "_"; the rest is kept.
std::string label_name_part(std::string_view text);

// "{prefix}{part}{suffix}" with `part` cleaned and cut at a character
// boundary so that the whole name stays within kLabelNameLimit bytes
// (prefix and suffix are the program's own short texts).
std::string label_file_name(std::string_view prefix, std::string_view part, std::string_view suffix);

// Writes `bytes` as `folder / name` (name already cleaned) by the steps
// above; the full path, or a failure whose text is the system's
// ("open: {reason}", "write: ...", "fsync: ...", "close: ...", "rename: ...").
[[nodiscard]] StepResult<std::filesystem::path> label_file_write(const std::filesystem::path& folder,
                                                                 std::string_view name, std::string_view bytes);

}  // namespace kx::inpost
