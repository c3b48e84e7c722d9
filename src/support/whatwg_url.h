// support/whatwg_url.h
//
// The URL Standard's basic URL parser, run without a base URL, without an
// encoding override (UTF-8) and without a state override: the form in which
// the desktop commands check a link before it reaches the desktop. Validation
// errors that the standard does not treat as failures are ignored; the ten
// failure kinds below are the only outcomes besides a parsed URL.
//
// Domain names go through UTS #46 ToASCII (libidn2) only when they hold
// non-ASCII characters or an "xn--" label; plain ASCII names are lower-cased,
// which the standard states is equivalent for them.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace kx {

// The position is the kind's one-byte value; do not reorder.
enum class UrlParseError : std::uint8_t {
  EmptyHost = 0,
  IdnaError,
  InvalidPort,
  InvalidIpv4Address,
  InvalidIpv6Address,
  InvalidDomainCharacter,
  RelativeUrlWithoutBase,
  RelativeUrlWithCannotBeABaseBase,
  SetHostOnCannotBeABaseUrl,
  Overflow,
};

// "empty host", "relative URL without a base", ...
std::string_view url_parse_error_text(UrlParseError error);

// A parsed URL. The getters follow the standard's URL API (href, protocol,
// host, ...), which is how conformance cases describe the expected result.
class ParsedUrl {
 public:
  // The URL serializer's output: the normalised text handed to the desktop.
  const std::string& href() const { return href_; }
  // The scheme in lower case, without its colon: href() up to the end of the scheme.
  std::string_view scheme() const { return std::string_view(href_).substr(0, scheme_end_); }
  std::size_t scheme_end() const { return scheme_end_; }

  std::string protocol() const { return std::string(scheme()) + ":"; }
  const std::string& username() const { return username_; }
  const std::string& password() const { return password_; }
  std::string host() const;      // hostname and ":port" when there is a port
  std::string hostname() const;  // the serialised host, or empty
  std::string port() const;      // decimal, or empty
  const std::string& pathname() const { return pathname_; }
  std::string search() const;  // "?query", or empty for a null or empty query
  std::string hash() const;    // "#fragment", or empty for a null or empty fragment

 private:
  friend std::expected<ParsedUrl, UrlParseError> parse_url(std::string_view input);

  std::string href_;
  std::size_t scheme_end_ = 0;
  std::string username_;
  std::string password_;
  std::optional<std::string> host_;
  std::optional<std::uint16_t> port_;
  std::string pathname_;
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
};

// Parses `input` (UTF-8; invalid sequences read as U+FFFD) as an absolute URL.
[[nodiscard]] std::expected<ParsedUrl, UrlParseError> parse_url(std::string_view input);

}  // namespace kx
