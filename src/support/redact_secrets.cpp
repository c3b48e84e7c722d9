#include "support/redact_secrets.h"

#include <array>

#include "support/text_helpers.h"

namespace kx {
namespace {

bool is_ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Characters of a field name as our messages write them (log keys, JSON
// member names, header names, query parameters).
bool is_name_char(char c) { return is_ascii_alnum(c) || c == '_' || c == '-' || c == '.'; }

bool is_blank(char c) { return c == ' ' || c == '\t'; }

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Where an unquoted value ends: white space, quotes, separators of fields,
// query parameters and JSON, and the closing brackets around it.
bool ends_bare_value(char c) {
  if (is_space(c)) return true;
  switch (c) {
    case '"':
    case '\'':
    case ',':
    case ';':
    case '&':
    case '\\':
    case ')':
    case ']':
    case '}':
    case '<':
    case '>': return true;
    default: return false;
  }
}

std::string normalized_name(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (char c : name)
    if (c != '_' && c != '-' && c != '.') out.push_back(ascii_lower(c));
  return out;
}

// Cheap test run before the scan: every rule needs one of these words.
bool may_hold_secret(std::string_view text) {
  static constexpr std::array<std::string_view, 6> kTriggers = {"passw",    "secret", "token",
                                                                "authoriz", "bearer", "api"};
  for (size_t at = 0; at < text.size(); ++at) {
    char first = ascii_lower(text[at]);
    for (std::string_view word : kTriggers) {
      if (first != word[0] || text.size() - at < word.size()) continue;
      if (ascii_iequals(text.substr(at, word.size()), word)) return true;
    }
  }
  return false;
}

size_t skip_blanks(std::string_view text, size_t at) {
  while (at < text.size() && is_blank(text[at])) ++at;
  return at;
}

size_t bare_value_end(std::string_view text, size_t at) {
  // A value scrubbed before is one run, brackets included.
  if (text.substr(at).starts_with(kRedactedMarker)) return at + kRedactedMarker.size();
  while (at < text.size() && !ends_bare_value(text[at])) ++at;
  return at;
}

// A quoted value (`"..."` or `'...'`, backslash escapes) at `at`: its end,
// one past the closing quote, or the end of the text when it is not closed.
size_t quoted_end(std::string_view text, size_t at, char quote, bool& closed) {
  size_t index = at + 1;
  while (index < text.size()) {
    if (text[index] == '\\') {
      index += 2;
      continue;
    }
    if (text[index] == quote) {
      closed = true;
      return index + 1;
    }
    ++index;
  }
  closed = false;
  return text.size();
}

// A string written inside another JSON string (`\"...\"`) at `at`: its end.
// Inside it a quote of the inner text is `\\\"`; a bare `"` ends the outer
// string and with it this one.
size_t escaped_quoted_end(std::string_view text, size_t at, bool& closed) {
  size_t index = at + 2;
  while (index < text.size()) {
    char c = text[index];
    if (c == '\\') {
      if (text.substr(index, 4) == "\\\\\\\"") {
        index += 4;
        continue;
      }
      if (index + 1 < text.size() && text[index + 1] == '"') {
        closed = true;
        return index + 2;
      }
      index += 2;
      continue;
    }
    if (c == '"') break;
    ++index;
  }
  closed = false;
  return index < text.size() ? index : text.size();
}

// The value of a secret JSON member at `at`; appends its redacted form and
// returns where scanning goes on. Objects and arrays are not replaced: the
// scan walks into them, so their own secret members are caught.
size_t redact_json_value(std::string_view text, size_t at, bool escaped, std::string& out) {
  if (at >= text.size()) return at;
  if (!escaped && text[at] == '"') {
    bool closed = false;
    size_t end = quoted_end(text, at, '"', closed);
    out.append("\"").append(kRedactedMarker);
    if (closed) out.append("\"");
    return end;
  }
  if (escaped && text.substr(at, 2) == "\\\"") {
    bool closed = false;
    size_t end = escaped_quoted_end(text, at, closed);
    out.append("\\\"").append(kRedactedMarker);
    if (closed) out.append("\\\"");
    return end;
  }
  if (text[at] == '{' || text[at] == '[') return at;
  size_t end = bare_value_end(text, at);
  std::string_view value = text.substr(at, end - at);
  if (value.empty() || value == "null" || value == "true" || value == "false") {
    out.append(value);
  } else {
    out.append(kRedactedMarker);
  }
  return end;
}

// An unquoted or quoted value after "name=" or "name: ".
size_t redact_field_value(std::string_view text, size_t at, std::string& out) {
  if (at >= text.size()) return at;
  char c = text[at];
  if (c == '"' || c == '\'') {
    bool closed = false;
    size_t end = quoted_end(text, at, c, closed);
    out.push_back(c);
    out.append(kRedactedMarker);
    if (closed) out.push_back(c);
    return end;
  }
  size_t end = bare_value_end(text, at);
  if (end > at) out.append(kRedactedMarker);
  return end;
}

bool is_auth_scheme(std::string_view word) {
  static constexpr std::array<std::string_view, 7> kSchemes = {"bearer",    "basic", "digest", "token",
                                                               "negotiate", "ntlm",  "apikey"};
  for (std::string_view scheme : kSchemes)
    if (ascii_iequals(word, scheme)) return true;
  return false;
}

// The credential after a scheme word: blanks copied, one run replaced.
size_t redact_credential(std::string_view text, size_t at, std::string& out) {
  size_t start = skip_blanks(text, at);
  if (start == at) return at;
  size_t end = bare_value_end(text, start);
  if (end == start) return at;
  out.append(text.substr(at, start - at)).append(kRedactedMarker);
  return end;
}

// The value of an Authorization header: a known scheme stays readable, the
// credential after it does not; a value without a known scheme goes whole.
size_t redact_authorization(std::string_view text, size_t at, std::string& out) {
  if (at < text.size() && (text[at] == '"' || text[at] == '\'')) return redact_field_value(text, at, out);
  size_t end = bare_value_end(text, at);
  std::string_view first = text.substr(at, end - at);
  if (first.empty()) return at;
  if (!is_auth_scheme(first)) {
    out.append(kRedactedMarker);
    return end;
  }
  out.append(first);
  if (ascii_iequals(first, "digest")) {
    // Digest parameters run to the end of the line, commas included.
    size_t start = skip_blanks(text, end);
    size_t line_end = start;
    while (line_end < text.size() && text[line_end] != '\n' && text[line_end] != '\r') ++line_end;
    if (line_end == start) return end;
    out.append(text.substr(end, start - end)).append(kRedactedMarker);
    return line_end;
  }
  return redact_credential(text, end, out);
}

// "name: value" is also how prose reads, so that form counts only for names
// that end with a secret word ("Authorization", "X-Api-Key", "refresh_token"),
// not for words that merely contain one.
bool names_secret_header(std::string_view name) {
  static constexpr std::array<std::string_view, 6> kWords = {"password", "passwd",        "secret",
                                                             "token",    "authorization", "apikey"};
  std::string normal = normalized_name(name);
  for (std::string_view word : kWords)
    if (normal.ends_with(word)) return true;
  return false;
}

}  // namespace

bool is_secret_field_name(std::string_view name) {
  static constexpr std::array<std::string_view, 6> kWords = {"password", "passwd",        "secret",
                                                             "token",    "authorization", "apikey"};
  std::string normal = normalized_name(name);
  for (std::string_view word : kWords)
    if (normal.find(word) != std::string::npos) return true;
  return false;
}

std::string redact_secrets(std::string_view whole, TextEnd end) {
  const std::string without_values = redact_secret_values(whole, end);
  const std::string_view text = without_values;
  if (!may_hold_secret(text)) return without_values;
  std::string out;
  out.reserve(text.size() + 16);
  const size_t size = text.size();
  size_t index = 0;
  while (index < size) {
    char c = text[index];

    // (a) A JSON member name, plain or inside an escaped JSON text.
    bool escaped_quote = c == '\\' && index + 1 < size && text[index + 1] == '"';
    if (c == '"' || escaped_quote) {
      size_t quote_length = escaped_quote ? 2 : 1;
      size_t name_start = index + quote_length;
      size_t name_end = name_start;
      while (name_end < size && is_name_char(text[name_end])) ++name_end;
      bool closes = name_end > name_start &&
                    (escaped_quote ? text.substr(name_end, 2) == "\\\"" : (name_end < size && text[name_end] == '"'));
      if (closes) {
        size_t colon = skip_blanks(text, name_end + quote_length);
        if (colon < size && text[colon] == ':' &&
            is_secret_field_name(text.substr(name_start, name_end - name_start))) {
          size_t value = skip_blanks(text, colon + 1);
          out.append(text.substr(index, value - index));
          index = redact_json_value(text, value, escaped_quote, out);
          continue;
        }
      }
      out.append(text.substr(index, quote_length));
      index += quote_length;
      continue;
    }

    // (b), (c) A word: a field name before "=" or ":", or "Bearer".
    if (is_name_char(c) && (index == 0 || !is_name_char(text[index - 1]))) {
      size_t word_end = index;
      while (word_end < size && is_name_char(text[word_end])) ++word_end;
      std::string_view word = text.substr(index, word_end - index);
      out.append(word);
      index = word_end;
      if (ascii_iequals(word, "bearer")) {
        index = redact_credential(text, index, out);
        continue;
      }
      bool pair = index < size && ((text[index] == '=' && is_secret_field_name(word)) ||
                                   (text[index] == ':' && names_secret_header(word)));
      if (pair) {
        out.push_back(text[index]);
        size_t value = skip_blanks(text, index + 1);
        out.append(text.substr(index + 1, value - index - 1));
        std::string normal = normalized_name(word);
        bool authorization = normal == "authorization" || normal == "proxyauthorization";
        index = authorization ? redact_authorization(text, value, out) : redact_field_value(text, value, out);
      }
      continue;
    }

    out.push_back(c);
    ++index;
  }
  return out;
}

}  // namespace kx
