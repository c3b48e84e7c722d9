// support/whatwg_url.cpp
//
// A direct transcription of the basic URL parser's state machine. The input
// is decoded to code points once; `pointer` walks it as the standard's
// pointer does, including its step back (-1) and restart moves. States that
// need a base URL (relative, special relative or authority) are unreachable
// without one: the no-scheme state fails at once.
#include "support/whatwg_url.h"

#include <idn2.h>

#include <array>
#include <cstdlib>
#include <vector>

#include "support/text_helpers.h"
#include "support/utf8.h"

namespace kx {
namespace {

// Lies above U+10FFFF, so no decoded character equals it and the is_ascii tests below are false
// for it. The parsers read it at the end of input instead of checking an index each time.
constexpr char32_t kEof = 0xFFFFFFFF;
constexpr char32_t kReplacement = 0xFFFD;
constexpr std::uint64_t kMaxInput = 0xFFFFFFFFull;

// ---- code points and UTF-8 -------------------------------------------------

// Each byte that begins no well-formed sequence becomes one U+FFFD.
std::u32string decode_utf8(std::string_view text) {
  std::u32string out;
  // One slot per byte is enough, since a code point takes at least one byte.
  out.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) out.push_back(utf8_decode_next(text, at).value_or(kReplacement));
  return out;
}

// utf8_append needs scalar values. Text that came from decode_utf8 holds nothing else, because
// broken bytes were replaced there.
std::string to_utf8(std::u32string_view text) {
  std::string out;
  for (char32_t c : text) utf8_append(out, c);
  return out;
}

bool is_ascii_alpha(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }
bool is_ascii_hex(char32_t c) { return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_ascii_alnum(char32_t c) { return is_ascii_alpha(c) || is_ascii_digit(c); }
char32_t ascii_lower(char32_t c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }
// Expects a hex digit; other input gives a meaningless number. "B" is lowered first and yields 1 +
// 10 = 11.
int hex_value(char32_t c) {
  if (is_ascii_digit(c)) return static_cast<int>(c - '0');
  return static_cast<int>(ascii_lower(c) - 'a' + 10);
}

// ---- percent-encode sets ---------------------------------------------------

enum class EncodeSet { C0Control, Fragment, Query, SpecialQuery, Path, Userinfo };

// Controls, DEL and everything beyond ASCII belong to every set, so the switch deals with
// printable ASCII alone. The sets nest: Userinfo includes Path, which includes Query, so a
// character added to Query spreads to the others.
bool in_set(char32_t c, EncodeSet set) {
  if (c < 0x20 || c > 0x7E) return true;
  switch (set) {
    case EncodeSet::C0Control: return false;
    case EncodeSet::Fragment: return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    case EncodeSet::Query: return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    case EncodeSet::SpecialQuery: return in_set(c, EncodeSet::Query) || c == '\'';
    case EncodeSet::Path: return in_set(c, EncodeSet::Query) || c == '?' || c == '`' || c == '{' || c == '}';
    case EncodeSet::Userinfo:
      return in_set(c, EncodeSet::Path) || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' ||
             (c >= '[' && c <= '^') || c == '|';
  }
  return false;
}

void percent_encode_byte(std::string& out, unsigned char byte) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out.push_back('%');
  out.push_back(kHex[byte >> 4]);
  out.push_back(kHex[byte & 0xF]);
}

// Encodes the UTF-8 bytes of the character one by one: "ł" becomes "%C5%82". No set holds "%", so
// escapes already in the input are kept and not encoded twice.
void append_encoded(std::string& out, char32_t c, EncodeSet set) {
  if (!in_set(c, set)) {
    out.push_back(static_cast<char>(c));
    return;
  }
  std::string bytes;
  utf8_append(bytes, c);
  for (unsigned char byte : bytes) percent_encode_byte(out, byte);
}

std::string percent_decode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // An escape is decoded only when two hex digits follow; "%4" at the end or "%zz" is copied as
    // it stands. "%41" gives 4 * 16 + 1 = 65, the letter "A". The result can be ill-formed UTF-8,
    // which parse_host repairs.
    if (text[i] == '%' && i + 2 < text.size() && is_ascii_hex(static_cast<unsigned char>(text[i + 1])) &&
        is_ascii_hex(static_cast<unsigned char>(text[i + 2]))) {
      out.push_back(static_cast<char>(hex_value(static_cast<unsigned char>(text[i + 1])) * 16 +
                                      hex_value(static_cast<unsigned char>(text[i + 2]))));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// ---- schemes ---------------------------------------------------------------

bool is_special(std::string_view scheme) {
  return scheme == "ftp" || scheme == "file" || scheme == "http" || scheme == "https" || scheme == "ws" ||
         scheme == "wss";
}

// Gives none for "file" and for every scheme that is not special, so a port written with those is
// kept.
std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "ftp") return 21;
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  return std::nullopt;
}

// ---- hosts -----------------------------------------------------------------

bool is_forbidden_host(char32_t c) {
  switch (c) {
    case 0x00:
    case 0x09:
    case 0x0A:
    case 0x0D:
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|': return true;
    default: return false;
  }
}

// A domain has had its escapes decoded, so a "%" left in it is an error here, while an opaque host
// may keep its escapes.
bool is_forbidden_domain(char32_t c) { return is_forbidden_host(c) || c <= 0x1F || c == '%' || c == 0x7F; }

using Host = std::string;  // the serialised host
using HostResult = std::expected<Host, UrlParseError>;

std::string serialize_ipv4(std::uint32_t address) {
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    out += std::to_string((address >> shift) & 0xFF);
    if (shift) out.push_back('.');
  }
  return out;
}

std::string serialize_ipv6(const std::array<std::uint16_t, 8>& pieces) {
  // The first longest run of two or more zero pieces is compressed.
  int compress = -1, best = 1;
  // Starting `best` at 1 leaves a single zero piece uncompressed, and the strict comparison keeps
  // the first of two runs of equal length.
  for (int i = 0; i < 8;) {
    if (pieces[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && pieces[j] == 0) ++j;
    if (j - i > best) best = j - i, compress = i;
    i = j;
  }
  std::string out = "[";
  bool ignore0 = false;
  char buffer[8];
  for (int i = 0; i < 8; ++i) {
    // Skips the remaining zeros of the compressed run; the first non-zero piece ends the skipping.
    if (ignore0 && pieces[i] == 0) continue;
    ignore0 = false;
    if (compress == i) {
      // A piece before the run has already written one colon, so one more completes the "::". At
      // index 0 nothing came before, and both are needed.
      out += (i == 0) ? "::" : ":";
      ignore0 = true;
      continue;
    }
    std::snprintf(buffer, sizeof buffer, "%x", pieces[i]);
    out += buffer;
    if (i != 7) out.push_back(':');
  }
  out.push_back(']');
  return out;
}

// Fills the eight pieces from the left and remembers in `compress` where "::" stood. Once the text
// is used up, the pieces written after that place are moved to the right end. For "::1", compress
// is 1 and the piece 1 lands at index 1, then is swapped into index 7.
HostResult parse_ipv6(std::u32string_view input) {
  std::array<std::uint16_t, 8> address{};
  int piece_index = 0;
  int compress = -1;
  std::size_t pointer = 0;
  auto at = [&](std::size_t p) -> char32_t { return p < input.size() ? input[p] : kEof; };
  const auto failure = std::unexpected(UrlParseError::InvalidIpv6Address);

  if (at(pointer) == ':') {
    // A leading colon is allowed only as part of "::".
    if (at(pointer + 1) != ':') return failure;
    pointer += 2;
    ++piece_index;
    compress = piece_index;
  }
  while (at(pointer) != kEof) {
    if (piece_index == 8) return failure;
    if (at(pointer) == ':') {
      // A second "::" would leave open how many zeros each one stands for.
      if (compress != -1) return failure;
      ++pointer;
      ++piece_index;
      compress = piece_index;
      continue;
    }
    std::uint32_t value = 0;
    int length = 0;
    // At most four hex digits are read, so value fits 16 bits; a fifth digit is then refused as an
    // unexpected character.
    while (length < 4 && is_ascii_hex(at(pointer))) {
      value = value * 0x10 + hex_value(at(pointer));
      ++pointer;
      ++length;
    }
    if (at(pointer) == '.') {
      if (length == 0) return failure;
      // The digits just read as hex are really the first decimal number of an embedded IPv4
      // address, so they are read again.
      pointer -= length;
      // The embedded address fills two pieces, so index 6 is the last place where it can start.
      if (piece_index > 6) return failure;
      int numbers_seen = 0;
      while (at(pointer) != kEof) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (at(pointer) == '.' && numbers_seen < 4) {
            ++pointer;
          } else {
            return failure;
          }
        }
        if (!is_ascii_digit(at(pointer))) return failure;
        while (is_ascii_digit(at(pointer))) {
          int number = static_cast<int>(at(pointer) - '0');
          // -1 marks that no digit has been read yet. A number that begins with 0 may not
          // continue, so "0" is accepted and "01" is refused.
          if (ipv4_piece == -1) {
            ipv4_piece = number;
          } else if (ipv4_piece == 0) {
            return failure;
          } else {
            ipv4_piece = ipv4_piece * 10 + number;
          }
          if (ipv4_piece > 255) return failure;
          ++pointer;
        }
        // Two decimal numbers share one piece: 192 and 168 give 192 * 0x100 + 168 = 0xC0A8. The
        // index moves on after the second and the fourth number.
        address[piece_index] = static_cast<std::uint16_t>(address[piece_index] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
      }
      if (numbers_seen != 4) return failure;
      break;
    } else if (at(pointer) == ':') {
      ++pointer;
      // A single colon must be followed by another piece, so "1:" fails here.
      if (at(pointer) == kEof) return failure;
    } else if (at(pointer) != kEof) {
      return failure;
    }
    address[piece_index] = static_cast<std::uint16_t>(value);
    ++piece_index;
  }
  if (compress != -1) {
    // The number of pieces read after "::". They are swapped to the end from the last one
    // backwards, and the zeros found there come back into the gap.
    int swaps = piece_index - compress;
    piece_index = 7;
    while (piece_index != 0 && swaps > 0) {
      std::swap(address[piece_index], address[compress + swaps - 1]);
      --piece_index;
      --swaps;
    }
  } else if (piece_index != 8) {
    return failure;
  }
  return serialize_ipv6(address);
}

// An IPv4 number: nullopt on failure; values past 2^32 saturate, which is
// enough for the range checks that follow.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
  if (input.empty()) return std::nullopt;
  int radix = 10;
  // The prefix chooses the base: "0x1f" is 31, "010" is 8, and "08" fails because 8 is no octal
  // digit.
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    input.remove_prefix(1);
    radix = 8;
  }
  // A bare "0x" counts as zero.
  if (input.empty()) return 0;
  std::uint64_t value = 0;
  for (char c : input) {
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (radix == 16 && is_ascii_hex(static_cast<unsigned char>(c))) {
      digit = hex_value(static_cast<unsigned char>(c));
    } else {
      return std::nullopt;
    }
    if (digit >= radix) return std::nullopt;
    value = value * radix + digit;
    // The cap keeps the next multiplication far from overflowing 64 bits, and 2^40 still exceeds
    // the largest limit parse_ipv4 tests, 2^32.
    if (value > (1ull << 40)) value = 1ull << 40;
  }
  return value;
}

// Gives one part more than there are dots, so the result is never empty and callers may use
// back(). The parts are views into `text`, which must outlive them.
std::vector<std::string_view> split_dots(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = text.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(text.substr(start));
      break;
    }
    parts.push_back(text.substr(start, dot - start));
    start = dot + 1;
  }
  return parts;
}

bool ends_in_number(std::string_view domain) {
  auto parts = split_dots(domain);
  // One trailing dot is ignored, so "1.2.3.4." is judged by its "4".
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  std::string_view last = parts.back();
  // Digits alone are enough even where they form no valid number: "08" must be sent to parse_ipv4
  // and refused there, not accepted as a name.
  if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos) return true;
  return parse_ipv4_number(last).has_value();
}

HostResult parse_ipv4(std::string_view input) {
  auto parts = split_dots(input);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::unexpected(UrlParseError::InvalidIpv4Address);
  std::vector<std::uint64_t> numbers;
  for (std::string_view part : parts) {
    auto number = parse_ipv4_number(part);
    if (!number) return std::unexpected(UrlParseError::InvalidIpv4Address);
    numbers.push_back(*number);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return std::unexpected(UrlParseError::InvalidIpv4Address);
  }
  std::uint64_t limit = 1ull << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) return std::unexpected(UrlParseError::InvalidIpv4Address);
  std::uint64_t address = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  return serialize_ipv4(static_cast<std::uint32_t>(address));
}

// OR with 0x20 folds the case of a letter, so "XN--" is recognised as well.
bool starts_with_ace_prefix(std::string_view label) {
  return label.size() >= 4 && (label[0] | 0x20) == 'x' && (label[1] | 0x20) == 'n' && label[2] == '-' &&
         label[3] == '-';
}

// UTS #46 ToASCII with the standard's non-strict flags (CheckHyphens,
// UseSTD3ASCIIRules and VerifyDnsLength off).
std::expected<std::string, UrlParseError> domain_to_ascii(const std::string& domain) {
  // An all-ASCII domain without an ACE label needs lower-casing only, and the IDNA library is not
  // called for it.
  bool ascii = true;
  for (unsigned char c : domain) ascii = ascii && c < 0x80;
  bool has_ace = false;
  if (ascii) {
    for (std::string_view label : split_dots(domain)) has_ace = has_ace || starts_with_ace_prefix(label);
  }
  std::string result;
  if (ascii && !has_ace) {
    result = domain;
    // Bytes are widened through unsigned char, because a negative char would turn into a huge code
    // point.
    for (char& c : result) c = static_cast<char>(ascii_lower(static_cast<unsigned char>(c)));
  } else {
    // libidn2 applies IDNA2008's hyphen rules, which the URL Standard leaves
    // off; ASCII labels without the ACE prefix never need it, so only the
    // other labels are handed over, one at a time.
    std::u32string code_points = decode_utf8(domain);
    for (char32_t& c : code_points) {
      // These three are full stops in other scripts and widths. They must become "." before the
      // split, or labels joined by them would be converted as one.
      if (c == 0x3002 || c == 0xFF0E || c == 0xFF61) c = '.';
    }
    std::string mapped = to_utf8(code_points);
    bool first = true;
    for (std::string_view label : split_dots(mapped)) {
      if (!first) result.push_back('.');
      first = false;
      bool label_ascii = true;
      for (unsigned char c : label) label_ascii = label_ascii && c < 0x80;
      // Empty labels take this branch too, so a trailing dot survives.
      if (label_ascii && !starts_with_ace_prefix(label)) {
        for (char c : label) result.push_back(static_cast<char>(ascii_lower(static_cast<unsigned char>(c))));
        continue;
      }
      // The library reads a string ended by a zero byte, and a view into the middle of the domain
      // has none at its end.
      std::string owned(label);
      char* output = nullptr;
      // Non-transitional processing keeps characters such as "ß" distinct instead of turning them
      // into "ss".
      int rc = idn2_lookup_u8(reinterpret_cast<const uint8_t*>(owned.c_str()), reinterpret_cast<uint8_t**>(&output),
                              IDN2_NONTRANSITIONAL);
      if (rc != IDN2_OK) return std::unexpected(UrlParseError::IdnaError);
      // Copied so that the library's buffer can be released at once, before a later return could
      // leak it.
      std::string converted(output);
      idn2_free(output);
      if (label_ascii) {
        // An A-label must decode to a valid U-label and come back unchanged.
        char* unicode = nullptr;
        if (idn2_to_unicode_8z8z(converted.c_str(), &unicode, 0) != IDN2_OK) {
          return std::unexpected(UrlParseError::IdnaError);
        }
        idn2_free(unicode);
      }
      result += converted;
    }
  }
  // Tested on the finished name, because escapes were decoded and characters mapped on the way:
  // "a%2Fb" arrives here as "a/b" and is refused.
  for (char32_t c : decode_utf8(result)) {
    if (is_forbidden_domain(c)) return std::unexpected(UrlParseError::InvalidDomainCharacter);
  }
  if (result.empty()) return std::unexpected(UrlParseError::EmptyHost);
  return result;
}

HostResult parse_opaque_host(std::u32string_view input) {
  std::string out;
  for (char32_t c : input) {
    if (is_forbidden_host(c)) return std::unexpected(UrlParseError::InvalidDomainCharacter);
  }
  for (char32_t c : input) append_encoded(out, c, EncodeSet::C0Control);
  return out;
}

HostResult parse_host(std::u32string_view input, bool is_opaque) {
  if (!input.empty() && input.front() == '[') {
    // Anything that opens with a bracket must close with one, and is then an IPv6 address or an
    // error, whatever the scheme.
    if (input.back() != ']' || input.size() < 2) return std::unexpected(UrlParseError::InvalidIpv6Address);
    return parse_ipv6(input.substr(1, input.size() - 2));
  }
  if (is_opaque) return parse_opaque_host(input);
  if (input.empty()) return std::unexpected(UrlParseError::EmptyHost);
  // Decoded escapes may not form UTF-8, so the text passes through the decoder once more, and each
  // broken byte becomes U+FFFD before the domain rules see it.
  std::string domain = to_utf8(decode_utf8(percent_decode(to_utf8(input))));
  auto ascii = domain_to_ascii(domain);
  if (!ascii) return std::unexpected(ascii.error());
  // Asked after the conversion to ASCII, so that digits written in another form are recognised
  // too. From here a host that ends in a number is an IPv4 address or an error.
  if (ends_in_number(*ascii)) return parse_ipv4(*ascii);
  return *ascii;
}

// ---- paths -----------------------------------------------------------------

bool is_windows_drive_letter(std::u32string_view text) {
  return text.size() == 2 && is_ascii_alpha(text[0]) && (text[1] == ':' || text[1] == '|');
}
bool is_windows_drive_letter(std::string_view text) {
  return text.size() == 2 && is_ascii_alpha(static_cast<unsigned char>(text[0])) && (text[1] == ':' || text[1] == '|');
}
bool is_normalized_windows_drive_letter(std::string_view text) {
  return is_windows_drive_letter(text) && text[1] == ':';
}

bool is_single_dot(std::string_view segment) { return segment == "." || ascii_iequals(segment, "%2e"); }
// Escaped dots count as dots in either case, so "%2E%2e" climbs one level just as ".." does.
bool is_double_dot(std::string_view segment) {
  return segment == ".." || ascii_iequals(segment, ".%2e") || ascii_iequals(segment, "%2e.") ||
         ascii_iequals(segment, "%2e%2e");
}

// The URL record while it is being built.
struct UrlRecord {
  std::string scheme;
  std::string username;
  std::string password;
  std::optional<std::string> host;
  // Stays empty when the address names the default port of its scheme.
  std::optional<std::uint16_t> port;
  bool opaque_path = false;
  std::string opaque;             // the path when opaque_path
  std::vector<std::string> path;  // the segments otherwise
  // An empty query still prints its "?" in the full address; none prints nothing. The fragment
  // follows the same rule.
  std::optional<std::string> query;
  std::optional<std::string> fragment;

  void shorten_path() {
    if (scheme == "file" && path.size() == 1 && is_normalized_windows_drive_letter(path[0])) return;
    if (!path.empty()) path.pop_back();
  }
};

// The states of the loop in parse_url. A state that has no use for the current character steps the
// pointer back by one, so the next state sees the same character again.
enum class State {
  SchemeStart,
  Scheme,
  NoScheme,
  SpecialAuthoritySlashes,
  SpecialAuthorityIgnoreSlashes,
  PathOrAuthority,
  Authority,
  Host,
  Port,
  File,
  FileSlash,
  FileHost,
  PathStart,
  Path,
  OpaquePath,
  Query,
  Fragment,
};

bool is_c0_or_space(char32_t c) { return c <= 0x20; }

}  // namespace

// The views point at literals, so they stay valid for the whole run of the program.
std::string_view url_parse_error_text(UrlParseError error) {
  switch (error) {
    case UrlParseError::EmptyHost: return "empty host";
    case UrlParseError::IdnaError: return "invalid international domain name";
    case UrlParseError::InvalidPort: return "invalid port number";
    case UrlParseError::InvalidIpv4Address: return "invalid IPv4 address";
    case UrlParseError::InvalidIpv6Address: return "invalid IPv6 address";
    case UrlParseError::InvalidDomainCharacter: return "invalid domain character";
    case UrlParseError::RelativeUrlWithoutBase: return "relative URL without a base";
    case UrlParseError::RelativeUrlWithCannotBeABaseBase: return "relative URL with a cannot-be-a-base base";
    case UrlParseError::SetHostOnCannotBeABaseUrl: return "a cannot-be-a-base URL doesn\u2019t have a host to set";
    case UrlParseError::Overflow: return "URLs more than 4 GB are not supported";
  }
  return "";
}

std::string ParsedUrl::hostname() const { return host_.value_or(""); }
std::string ParsedUrl::host() const {
  if (!host_) return "";
  return port_ ? *host_ + ":" + std::to_string(*port_) : *host_;
}
std::string ParsedUrl::port() const { return port_ ? std::to_string(*port_) : ""; }
// An address ending in a bare "?" gives an empty text here, though its full form keeps the "?".
std::string ParsedUrl::search() const { return query_ && !query_->empty() ? "?" + *query_ : ""; }
std::string ParsedUrl::hash() const { return fragment_ && !fragment_->empty() ? "#" + *fragment_ : ""; }

std::expected<ParsedUrl, UrlParseError> parse_url(std::string_view raw) {
  if (raw.size() > kMaxInput) return std::unexpected(UrlParseError::Overflow);

  // Leading and trailing C0 controls and spaces go, then every tab and line break.
  std::u32string decoded = decode_utf8(raw);
  std::size_t begin = 0, end = decoded.size();
  while (begin < end && is_c0_or_space(decoded[begin])) ++begin;
  while (end > begin && is_c0_or_space(decoded[end - 1])) --end;
  std::u32string input;
  input.reserve(end - begin);
  for (std::size_t i = begin; i < end; ++i) {
    char32_t c = decoded[i];
    // Tabs and line breaks vanish wherever they stand, even within the scheme or host.
    if (c != 0x09 && c != 0x0A && c != 0x0D) input.push_back(c);
  }

  UrlRecord url;
  State state = State::SchemeStart;
  std::u32string buffer;
  bool at_sign_seen = false, inside_brackets = false, password_token_seen = false;
  // Signed, because the pointer can stand at -1 before a restart.
  const std::ptrdiff_t length = static_cast<std::ptrdiff_t>(input.size());
  auto at = [&](std::ptrdiff_t p) -> char32_t { return (p >= 0 && p < length) ? input[p] : kEof; };
  auto fail = [](UrlParseError error) { return std::unexpected(error); };

  for (std::ptrdiff_t pointer = 0;; ++pointer) {
    const char32_t c = at(pointer);
    // Read before the switch runs, so it still reflects an empty scheme in the round that sets
    // one. The Scheme state therefore asks is_special again.
    const bool special = is_special(url.scheme);
    switch (state) {
      case State::SchemeStart:
        if (is_ascii_alpha(c)) {
          buffer.push_back(ascii_lower(c));
          state = State::Scheme;
        } else {
          state = State::NoScheme;
          --pointer;
        }
        break;

      case State::Scheme:
        if (is_ascii_alnum(c) || c == '+' || c == '-' || c == '.') {
          buffer.push_back(ascii_lower(c));
        } else if (c == ':') {
          url.scheme = to_utf8(buffer);
          buffer.clear();
          if (url.scheme == "file") {
            state = State::File;
          } else if (is_special(url.scheme)) {
            state = State::SpecialAuthoritySlashes;
          } else if (at(pointer + 1) == '/') {
            state = State::PathOrAuthority;
            ++pointer;
          } else {
            url.opaque_path = true;
            state = State::OpaquePath;
          }
        } else {
          buffer.clear();
          state = State::NoScheme;
          // No colon ended the scheme, so reading starts over: the loop's increment brings the
          // pointer to 0.
          pointer = -1;
        }
        break;

      case State::NoScheme:
        // Without a base URL nothing relative can be resolved.
        return fail(UrlParseError::RelativeUrlWithoutBase);

      case State::SpecialAuthoritySlashes:
        state = State::SpecialAuthorityIgnoreSlashes;
        // The slashes are optional for special schemes: "http:h" and "http:/h" both reach the host
        // "h". The step back leaves a lone slash to the next state, which skips any number of "/"
        // and "\".
        if (c == '/' && at(pointer + 1) == '/') {
          ++pointer;
        } else {
          --pointer;
        }
        break;

      case State::SpecialAuthorityIgnoreSlashes:
        if (c != '/' && c != '\\') {
          state = State::Authority;
          --pointer;
        }
        break;

      case State::PathOrAuthority:
        // The first slash was passed in the Scheme state. A second one announces a host; with any
        // other character the path has begun.
        if (c == '/') {
          state = State::Authority;
        } else {
          state = State::Path;
          --pointer;
        }
        break;

      case State::Authority:
        if (c == '@') {
          if (at_sign_seen) buffer.insert(0, U"%40");
          at_sign_seen = true;
          for (char32_t code_point : buffer) {
            // The first colon alone separates name and password; later ones are encoded, so
            // "u:p:q@" gives the password "p%3Aq".
            if (code_point == ':' && !password_token_seen) {
              password_token_seen = true;
              continue;
            }
            append_encoded(password_token_seen ? url.password : url.username, code_point, EncodeSet::Userinfo);
          }
          buffer.clear();
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
          if (at_sign_seen && buffer.empty()) return fail(UrlParseError::EmptyHost);
          pointer -= static_cast<std::ptrdiff_t>(buffer.size()) + 1;
          buffer.clear();
          state = State::Host;
        } else {
          buffer.push_back(c);
        }
        break;

      case State::Host:
        // Inside brackets a colon belongs to the IPv6 address and does not begin a port.
        if (c == ':' && !inside_brackets) {
          if (buffer.empty()) return fail(UrlParseError::EmptyHost);
          auto host = parse_host(buffer, !special);
          if (!host) return fail(host.error());
          url.host = std::move(*host);
          buffer.clear();
          state = State::Port;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
          // Hands the ending character to PathStart, which decides between path, query and
          // fragment.
          --pointer;
          if (special && buffer.empty()) return fail(UrlParseError::EmptyHost);
          auto host = parse_host(buffer, !special);
          if (!host) return fail(host.error());
          url.host = std::move(*host);
          buffer.clear();
          state = State::PathStart;
        } else {
          if (c == '[') inside_brackets = true;
          if (c == ']') inside_brackets = false;
          buffer.push_back(c);
        }
        break;

      case State::Port:
        if (is_ascii_digit(c)) {
          buffer.push_back(c);
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
          // A colon without digits is allowed and means no port.
          if (!buffer.empty()) {
            std::uint32_t port = 0;
            for (char32_t digit : buffer) {
              port = port * 10 + (digit - '0');
              // Tested after each digit, so a long row of digits stops before the sum can
              // overflow.
              if (port > 65535) return fail(UrlParseError::InvalidPort);
            }
            auto fallback = default_port(url.scheme);
            if (fallback && *fallback == port) {
              url.port.reset();
            } else {
              url.port = static_cast<std::uint16_t>(port);
            }
            buffer.clear();
          }
          state = State::PathStart;
          --pointer;
        } else {
          return fail(UrlParseError::InvalidPort);
        }
        break;

      case State::File:
        url.scheme = "file";
        url.host = "";
        if (c == '/' || c == '\\') {
          state = State::FileSlash;
        } else {
          state = State::Path;
          --pointer;
        }
        break;

      case State::FileSlash:
        if (c == '/' || c == '\\') {
          state = State::FileHost;
        } else {
          state = State::Path;
          --pointer;
        }
        break;

      case State::FileHost:
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
          // The ending character is read once more by whichever state follows.
          --pointer;
          if (is_windows_drive_letter(std::u32string_view(buffer))) {
            // The drive letter quirk: the buffer is kept and becomes the first segment.
            state = State::Path;
          } else if (buffer.empty()) {
            url.host = "";
            state = State::PathStart;
          } else {
            auto host = parse_host(buffer, !special);
            if (!host) return fail(host.error());
            url.host = (*host == "localhost") ? std::string() : std::move(*host);
            buffer.clear();
            state = State::PathStart;
          }
        } else {
          buffer.push_back(c);
        }
        break;

      case State::PathStart:
        if (special) {
          state = State::Path;
          if (c != '/' && c != '\\') --pointer;
        } else if (c == '?') {
          url.query = "";
          state = State::Query;
        } else if (c == '#') {
          url.fragment = "";
          state = State::Fragment;
        } else if (c != kEof) {
          state = State::Path;
          if (c != '/') --pointer;
        }
        break;

      case State::Path:
        if (c == kEof || c == '/' || (special && c == '\\') || c == '?' || c == '#') {
          // The buffer holds already encoded text, except for a drive letter
          // carried over from the file host state (plain ASCII either way).
          std::string segment;
          for (char32_t code_point : buffer) utf8_append(segment, code_point);
          const bool slash = c == '/' || (special && c == '\\');
          if (is_double_dot(segment)) {
            url.shorten_path();
            // Without a slash after it, the ".." is the last part, and the empty segment keeps the
            // closing slash: "/a/b/.." gives "/a/".
            if (!slash) url.path.emplace_back();
          } else if (is_single_dot(segment) && !slash) {
            url.path.emplace_back();
          } else if (!is_single_dot(segment)) {
            // Only the first segment of a file path can be a drive letter; its "|" form is written
            // with ":".
            if (url.scheme == "file" && url.path.empty() && is_windows_drive_letter(std::string_view(segment))) {
              segment[1] = ':';
            }
            url.path.push_back(std::move(segment));
          }
          buffer.clear();
          if (c == '?') {
            url.query = "";
            state = State::Query;
          } else if (c == '#') {
            url.fragment = "";
            state = State::Fragment;
          }
        } else {
          std::string encoded;
          append_encoded(encoded, c, EncodeSet::Path);
          // Encoded text is pure ASCII, so each byte can stand as a code point of its own until
          // the segment is finished.
          for (unsigned char byte : encoded) buffer.push_back(byte);
        }
        break;

      case State::OpaquePath:
        if (c == '?') {
          url.query = "";
          state = State::Query;
        } else if (c == '#') {
          url.fragment = "";
          state = State::Fragment;
        } else if (c != kEof) {
          // The path is kept as one text, with no segments and no handling of dots, and a space
          // inside it is not encoded.
          append_encoded(url.opaque, c, EncodeSet::C0Control);
        }
        break;

      case State::Query:
        if (c == '#' || c == kEof) {
          // An apostrophe is encoded for special schemes only.
          const EncodeSet set = special ? EncodeSet::SpecialQuery : EncodeSet::Query;
          for (char32_t code_point : buffer) append_encoded(*url.query, code_point, set);
          buffer.clear();
          if (c == '#') {
            url.fragment = "";
            state = State::Fragment;
          }
        } else {
          buffer.push_back(c);
        }
        break;

      case State::Fragment:
        // The fragment was set to an empty text by the state that met "#", so it can be
        // dereferenced here.
        if (c != kEof) append_encoded(*url.fragment, c, EncodeSet::Fragment);
        break;
    }
    // A state that stepped back at the end of input leaves the pointer below `length`, so the next
    // state also gets to see the end.
    if (pointer >= length) break;
  }

  ParsedUrl parsed;
  std::string& out = parsed.href_;
  out = url.scheme + ":";
  // The index of the colon in the full address.
  parsed.scheme_end_ = url.scheme.size();
  if (url.host) {
    out += "//";
    if (!url.username.empty() || !url.password.empty()) {
      out += url.username;
      if (!url.password.empty()) out += ":" + url.password;
      out += "@";
    }
    out += *url.host;
    if (url.port) out += ":" + std::to_string(*url.port);
  }
  if (url.opaque_path) {
    parsed.pathname_ = url.opaque;
  } else {
    for (const std::string& segment : url.path) parsed.pathname_ += "/" + segment;
    if (!url.host && url.path.size() > 1 && url.path[0].empty()) out += "/.";
  }
  out += parsed.pathname_;
  if (url.query) out += "?" + *url.query;
  if (url.fragment) out += "#" + *url.fragment;
  // Encoding can turn one byte into three, so the result can exceed the limit although the input
  // did not.
  if (out.size() > kMaxInput) return std::unexpected(UrlParseError::Overflow);

  // Moved only now, because the full address above was built from these parts.
  parsed.username_ = std::move(url.username);
  parsed.password_ = std::move(url.password);
  parsed.host_ = std::move(url.host);
  parsed.port_ = url.port;
  parsed.query_ = std::move(url.query);
  parsed.fragment_ = std::move(url.fragment);
  return parsed;
}

}  // namespace kx
