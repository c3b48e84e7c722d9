// support/multipart_form.cpp
#include "support/multipart_form.h"

#include <random>

namespace kx {
namespace {

// The characters of an HTTP token. Blanks, separators such as ";" and "=", and bytes from 0x80 up
// end one.
bool media_token_char(unsigned char c) {
  if (c >= '0' && c <= '9') return true;
  // Setting bit 0x20 folds upper case onto lower, 'A' (0x41) to 'a' (0x61), and brings no other
  // character into the range.
  if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
  switch (c) {
    case '!':
    case '#':
    case '$':
    case '%':
    case '&':
    case '\'':
    case '*':
    case '+':
    case '-':
    case '.':
    case '^':
    case '_':
    case '`':
    case '|':
    case '~': return true;
    default: return false;
  }
}

// Returns `at` itself when no token starts there, which is how the callers detect an empty one.
std::size_t media_token_end(std::string_view text, std::size_t at) {
  while (at < text.size() && media_token_char(static_cast<unsigned char>(text[at]))) ++at;
  return at;
}

std::size_t media_skip_blanks(std::string_view text, std::size_t at) {
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
  return at;
}

// The end of a quoted string that starts at `at`, or npos.
std::size_t media_quoted_end(std::string_view text, std::size_t at) {
  ++at;  // the opening quote
  while (at < text.size()) {
    const auto c = static_cast<unsigned char>(text[at]);
    if (c == '"') return at + 1;
    if (c == '\\') {
      // A backslash takes the next byte with it, so \" does not close the string: "a\"b" with its
      // quotes is 6 bytes long and ends at 6.
      if (at + 1 >= text.size()) return std::string_view::npos;
      const auto escaped = static_cast<unsigned char>(text[at + 1]);
      if (escaped < 0x20 && escaped != '\t') return std::string_view::npos;
      if (escaped == 0x7F) return std::string_view::npos;
      at += 2;
      continue;
    }
    // Control bytes other than tab are refused, so an accepted value holds no line break.
    if ((c < 0x20 && c != '\t') || c == 0x7F) return std::string_view::npos;
    ++at;
  }
  return std::string_view::npos;
}

// A quote would end the quoted parameter and a line break would end the header, so these three are
// percent-encoded, as browsers do in form data. A "%" already in the text stays as it is.
std::string part_header_quoted(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '"')
      out += "%22";
    else if (c == '\r')
      out += "%0D";
    else if (c == '\n')
      out += "%0A";
    else
      out.push_back(c);
  }
  return out;
}

std::string multipart_random_boundary() {
  static const char* hex = "0123456789abcdef";
  std::random_device device;
  std::string boundary = "----kartonix";
  for (int i = 0; i < 4; ++i) {
    const unsigned value = device();
    // Takes 4 bits at a time, lowest first, so each draw adds 8 hex digits. Four draws make 32
    // digits, 44 characters with the prefix, within the 70 that multipart allows.
    for (int shift = 0; shift < 32; shift += 4) boundary.push_back(hex[(value >> shift) & 15]);
  }
  return boundary;
}

}  // namespace

bool http_media_type_valid(std::string_view text) {
  std::size_t at = media_token_end(text, 0);
  if (at == 0 || at >= text.size() || text[at] != '/') return false;
  const std::size_t subtype = at + 1;
  at = media_token_end(text, subtype);
  if (at == subtype) return false;
  // Each pass reads one parameter. For "text/plain; charset=utf-8" the first consumes ";
  // charset=utf-8" and the second finds the end.
  for (;;) {
    at = media_skip_blanks(text, at);
    if (at == text.size()) return true;
    if (text[at] != ';') return false;
    at = media_skip_blanks(text, at + 1);
    if (at == text.size()) return true;  // a trailing ";" is tolerated
    const std::size_t name = at;
    at = media_token_end(text, name);
    // No blank may stand before the "=": "charset =x" fails here.
    if (at == name || at >= text.size() || text[at] != '=') return false;
    ++at;
    if (at < text.size() && text[at] == '"') {
      at = media_quoted_end(text, at);
      if (at == std::string_view::npos) return false;
    } else {
      const std::size_t value = at;
      at = media_token_end(text, value);
      // An unquoted value must not be empty, though a quoted "" is accepted.
      if (at == value) return false;
    }
  }
}

MultipartBody multipart_form_body(const std::vector<MultipartPart>& parts) {
  std::string boundary;
  // Draws again while any part's content contains the boundary, since a receiver could take it for
  // the end of that part.
  for (;;) {
    boundary = multipart_random_boundary();
    bool clash = false;
    for (const auto& part : parts)
      if (part.content.find(boundary) != std::string::npos) clash = true;
    if (!clash) break;
  }
  MultipartBody out;
  out.content_type = "multipart/form-data; boundary=" + boundary;
  // An estimate that spares reallocations; the string still grows when escaped names need more.
  std::size_t size = boundary.size() + 8;
  for (const auto& part : parts) size += part.content.size() + part.name.size() + part.file_name.size() + 160;
  out.body.reserve(size);
  for (const auto& part : parts) {
    // Delimiter lines carry two dashes more than the boundary announced in content_type.
    out.body += "--";
    out.body += boundary;
    out.body += "\r\nContent-Disposition: form-data; name=\"";
    out.body += part_header_quoted(part.name);
    out.body += '"';
    // Without a file name the part goes out as a plain form field.
    if (!part.file_name.empty()) {
      out.body += "; filename=\"";
      out.body += part_header_quoted(part.file_name);
      out.body += '"';
    }
    out.body += "\r\n";
    if (!part.content_type.empty()) {
      out.body += "Content-Type: ";
      out.body += part.content_type;
      out.body += "\r\n";
    }
    // The empty line ends the part's headers and is needed even when there is no Content-Type.
    out.body += "\r\n";
    out.body += part.content;
    // This line break belongs to the next delimiter, not to the content, so the content arrives
    // byte for byte.
    out.body += "\r\n";
  }
  // The trailing dashes close the body; with no parts this line is all of it.
  out.body += "--";
  out.body += boundary;
  out.body += "--\r\n";
  return out;
}

}  // namespace kx
