// integrations/erli/images.h
//
// The picture of an Erli product or order line. Erli documents carry it in
// many shapes: a list of image objects under one of several member names, a
// single address text, an image object, or a text that itself holds such a
// list as JSON. `erli_pick_image_url` finds one address in any of them; it
// never fails.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace kx::erli {

// Tries "/images", "/image", "/imageUrl", "/thumbnail", "/thumbnailUrl",
// "/mainImage", "/primaryImage", "/photos", "/location/images",
// "/offer/images", "/product/images" in order (the first that gives an
// address wins), then the whole value.
std::optional<std::string> erli_pick_image_url(const nlohmann::json& value);

// One value: a text is the address (trimmed; one starting with "[" or "{"
// is read as JSON and searched); an array gives its first element that has
// one; an object its first text member of "internalUrl", "url",
// "externalUrl", "imageUrl", "thumbnailUrl", "fileUrl", "originalUrl",
// "previewUrl" that is not blank (nested objects are not entered); anything
// else none.
std::optional<std::string> erli_image_url_in_value(const nlohmann::json& value);

// The text without Unicode white space at both ends, none when empty.
std::optional<std::string> trimmed_non_empty_text(std::string_view text);

}  // namespace kx::erli
