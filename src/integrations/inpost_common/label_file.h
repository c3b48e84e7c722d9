// integrations/inpost_common/label_file.h
//
// Saving a carrier's PDF label in the label folder (domain/shipments'
// shipment_labels_dir). Names are built from remote identifiers, so each
// part is cleaned before it becomes a file name, and the file is written
// privately (platform/private_file.h: mode 0600, through a temporary file
// renamed over the final name, never through a link).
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

// Writes `bytes` as `folder / name` (name already cleaned) with
// private_file_write; the full path, or a failure whose text is the system's
// ("open: {reason}", "write: ...", "fsync: ...", "close: ...", "rename: ...").
[[nodiscard]] StepResult<std::filesystem::path> label_file_write(const std::filesystem::path& folder,
                                                                 std::string_view name, std::string_view bytes);

}  // namespace kx::inpost
