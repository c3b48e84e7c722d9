// domain/offers/description_sanitiser.cpp
#include "domain/offers/description_sanitiser.h"

#include <array>
#include <string>
#include <string_view>

#include "support/unicode.h"

namespace kx::offers {
namespace {

constexpr std::array<std::string_view, 7> kSanitiserTags = {"h1", "h2", "p", "ul", "ol", "li", "b"};

// Writes the kept form of one tag (the text strictly between "<" and ">"),
// or nothing.
void sanitiser_append_tag(std::string_view tag, std::string& out) {
  tag = utf8_trim(tag);
  const bool closing = tag.starts_with('/');
  while (tag.starts_with('/')) tag.remove_prefix(1);
  while (tag.ends_with('/')) tag.remove_suffix(1);
  // A carriage return does not end the name: "<p\r>" is not a paragraph.
  std::string name(tag.substr(0, tag.find_first_of(" \t\n")));
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (name == "div") name = "p";
  if (name == "strong") name = "b";
  for (std::string_view allowed : kSanitiserTags) {
    if (name != allowed) continue;
    out += closing ? "</" : "<";
    out += name;
    out += '>';
    return;
  }
}

// "\r\n", "\r", "\n" and "\t" become blanks, runs of blanks one blank, and
// the ends lose their Unicode white space.
std::string sanitiser_fold_white_space(std::string_view text) {
  std::string folded;
  folded.reserve(text.size());
  bool pending_blank = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    if (c == ' ' || c == '\r' || c == '\n' || c == '\t') {
      pending_blank = true;
      continue;
    }
    if (pending_blank && !folded.empty()) folded += ' ';
    pending_blank = false;
    folded += c;
  }
  return std::string(utf8_trim(folded));
}

}  // namespace

std::string offer_html_sanitize(std::string_view html) {
  std::string out;
  out.reserve(html.size());
  std::size_t at = 0;
  while (at < html.size()) {
    std::size_t open = html.find('<', at);
    if (open == std::string_view::npos) {
      out += html.substr(at);
      break;
    }
    out += html.substr(at, open - at);
    std::size_t close = html.find('>', open + 1);
    if (close == std::string_view::npos) {
      // No ">" follows, so no "<" from here on starts a tag: each is text.
      for (char c : html.substr(open)) {
        if (c == '<')
          out += "&lt;";
        else
          out += c;
      }
      break;
    }
    sanitiser_append_tag(html.substr(open + 1, close - open - 1), out);
    at = close + 1;
  }
  return sanitiser_fold_white_space(out);
}

std::string html_escape_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace kx::offers
