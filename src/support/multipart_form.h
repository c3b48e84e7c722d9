// support/multipart_form.h
//
// multipart/form-data bodies (RFC 7578) for HttpRequest: the parts are
// written whole into one body with a random boundary that none of them
// holds, and the Content-Type value to send with it. Only what the
// marketplace uploads need: named parts, each with an optional file name
// and its own media type. Plain text, no libcurl.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kx {

struct MultipartPart {
  std::string name;          // the form field
  std::string file_name;     // empty: a plain field (no filename parameter)
  std::string content_type;  // empty: no Content-Type line
  std::string content;       // bytes
};

struct MultipartBody {
  std::string content_type;  // "multipart/form-data; boundary=..."
  std::string body;
};

// True when `text` reads as a media type: type "/" subtype, both RFC 9110
// tokens, then any number of "; name=value" parameters (value a token or a
// quoted string), optional blanks around the separators. Nothing else (no
// control byte, no line break) passes.
bool http_media_type_valid(std::string_view text);

// The body of `parts` in their order. Field and file names go into the
// part headers with '"', CR and LF written as %22, %0D and %0A (as browsers
// do), so no name can break a header line. Part content types must pass
// http_media_type_valid (the caller checks).
MultipartBody multipart_form_body(const std::vector<MultipartPart>& parts);

}  // namespace kx
