// integrations/inpost_merchant/label_file.h
//
// Saving a label PDF in the label folder without ever replacing a file that
// is there: the bytes go to a new temporary file (0600, created exclusively,
// never through a link), are flushed, and the file is then linked under the
// first free name "{stem}.pdf", "{stem}_2.pdf", ... and the temporary name
// removed. An earlier label of the same order therefore stays as it was.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "support/app_error.h"

namespace kx::inpost_merchant {

// A name part made safe for the folder: "/", "\", ":", control characters
// and NUL become "_", and the part is cut (at a whole UTF-8 character) so
// that "{part}{suffix}" stays within 255 bytes.
std::string label_name_part(std::string_view part, std::size_t suffix_bytes);

// Writes `bytes` as "{folder}/{stem}.pdf" or the first free "{stem}_{n}.pdf"
// (stem cleaned as above) and gives the full path. Kind Shipment,
// "inpost_merchant.shipments.label_save", with the system's text, when the
// file cannot be written.
[[nodiscard]] Result<std::filesystem::path> save_label_file(const std::filesystem::path& folder, std::string_view stem,
                                                            std::string_view bytes);

}  // namespace kx::inpost_merchant
