// The URL parser against the URL Standard's conformance cases (web-platform-
// tests urltestdata.json, vendored in data/), those that run the basic parser
// without a base: "base" null or "about:blank". Plus the cases the desktop
// commands rely on and the failure texts.
#include "support/whatwg_url.h"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

namespace kx {
namespace {

// JavaScript turns a lone surrogate into U+FFFD when the input becomes a
// USVString; the JSON reader refuses lone surrogates, so they are replaced
// in the text before it is read.
std::string replace_lone_surrogates(const std::string& text) {
  auto escape_value = [&](std::size_t at) -> int {
    if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return -1;
    return std::stoi(text.substr(at + 2, 4), nullptr, 16);
  };
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\\') {
      out += "\\\\";
      i += 2;
      continue;
    }
    int value = escape_value(i);
    if (value >= 0xD800 && value <= 0xDBFF) {
      int next = escape_value(i + 6);
      if (next >= 0xDC00 && next <= 0xDFFF) {
        out += text.substr(i, 12);
        i += 12;
      } else {
        out += "\\uFFFD";
        i += 6;
      }
      continue;
    }
    if (value >= 0xDC00 && value <= 0xDFFF) {
      out += "\\uFFFD";
      i += 6;
      continue;
    }
    out.push_back(text[i++]);
  }
  return out;
}

nlohmann::json load_cases() {
  std::ifstream file(std::string(KX_SOURCE_DIR) + "/tests/support/data/urltestdata.json");
  std::stringstream text;
  text << file.rdbuf();
  return nlohmann::json::parse(replace_lone_surrogates(text.str()));
}

// Cases left out, each with its reason:
// - "#x" runs against the base "about:blank", whose opaque path lets a bare
//   fragment resolve; without a base it is a relative URL and fails.
// - U+2603 (snowman) is valid under UTS #46 (status NV8) but disallowed by
//   IDNA2008, whose tables libidn2 applies.
const std::set<std::string> kKnownDifferences = {
    "#x",
    "ftp://%e2%98%83",
    "https://%e2%98%83",
};

TEST(WhatwgUrl, ConformanceCasesWithoutBase) {
  nlohmann::json cases = load_cases();
  int run = 0, passed = 0;
  std::vector<std::string> unexpected;
  for (const auto& entry : cases) {
    if (!entry.is_object()) continue;
    if (!entry["base"].is_null() && entry["base"] != "about:blank") continue;
    ++run;
    const std::string input = entry["input"];
    auto parsed = parse_url(input);
    std::string problem;
    if (entry.value("failure", false)) {
      if (parsed) problem = "expected failure, got " + parsed->href();
    } else if (!parsed) {
      problem = "failed with " + std::string(url_parse_error_text(parsed.error()));
    } else {
      const std::pair<const char*, std::string> fields[] = {
          {"href", parsed->href()},         {"protocol", parsed->protocol()}, {"username", parsed->username()},
          {"password", parsed->password()}, {"host", parsed->host()},         {"hostname", parsed->hostname()},
          {"port", parsed->port()},         {"pathname", parsed->pathname()}, {"search", parsed->search()},
          {"hash", parsed->hash()},
      };
      for (const auto& [name, value] : fields) {
        if (entry.contains(name) && entry[name] != value) {
          problem += std::string(name) + ": expected " + entry[name].get<std::string>() + " got " + value + "; ";
        }
      }
    }
    if (problem.empty()) {
      ++passed;
    } else if (!kKnownDifferences.contains(input)) {
      unexpected.push_back(nlohmann::json(input).dump() + ": " + problem);
    }
  }
  for (const auto& line : unexpected) ADD_FAILURE() << line;
  EXPECT_EQ(run, 373);
  EXPECT_EQ(passed, run - static_cast<int>(kKnownDifferences.size()));
  std::cout << "url conformance: " << passed << " of " << run << " passed, " << kKnownDifferences.size()
            << " known differences\n";
}

TEST(WhatwgUrl, FailureTexts) {
  const std::pair<UrlParseError, std::string_view> cases[] = {
      {UrlParseError::EmptyHost, "empty host"},
      {UrlParseError::IdnaError, "invalid international domain name"},
      {UrlParseError::InvalidPort, "invalid port number"},
      {UrlParseError::InvalidIpv4Address, "invalid IPv4 address"},
      {UrlParseError::InvalidIpv6Address, "invalid IPv6 address"},
      {UrlParseError::InvalidDomainCharacter, "invalid domain character"},
      {UrlParseError::RelativeUrlWithoutBase, "relative URL without a base"},
      {UrlParseError::RelativeUrlWithCannotBeABaseBase, "relative URL with a cannot-be-a-base base"},
      {UrlParseError::SetHostOnCannotBeABaseUrl, "a cannot-be-a-base URL doesn\u2019t have a host to set"},
      {UrlParseError::Overflow, "URLs more than 4 GB are not supported"},
  };
  for (const auto& [kind, text] : cases) EXPECT_EQ(url_parse_error_text(kind), text);
  EXPECT_EQ(url_parse_error_text(UrlParseError::SetHostOnCannotBeABaseUrl).size(), 51u);
}

// The outcomes the link commands rely on: the failure kind, or the
// serialisation and the scheme's end.
TEST(WhatwgUrl, LinkShapes) {
  struct Case {
    std::string input;
    std::optional<UrlParseError> error;
    std::string href;
    std::string scheme;
  };
  const Case cases[] = {
      {"HtTpS://Example.COM/Path", {}, "https://example.com/Path", "https"},
      {"  \thttp://a\n.b/c d \r ", {}, "http://a.b/c%20d", "http"},
      {"http://example.com/zażółć", {}, "http://example.com/za%C5%BC%C3%B3%C5%82%C4%87", "http"},
      {"mailto:", {}, "mailto:", "mailto"},
      {"MAILTO:Jan@Example.pl?subject=Zwrot", {}, "mailto:Jan@Example.pl?subject=Zwrot", "mailto"},
      // A host name and a port without a scheme: the host name is the scheme.
      {"localhost:8080", {}, "localhost:8080", "localhost"},
      {"example.com", UrlParseError::RelativeUrlWithoutBase, "", ""},
      {"jan@example.pl", UrlParseError::RelativeUrlWithoutBase, "", ""},
      {"", UrlParseError::RelativeUrlWithoutBase, "", ""},
      {"http://", UrlParseError::EmptyHost, "", ""},
      {"http://a:99999/", UrlParseError::InvalidPort, "", ""},
      {"http://1.2.3.4.5/", UrlParseError::InvalidIpv4Address, "", ""},
      {"http://[::1/", UrlParseError::InvalidIpv6Address, "", ""},
      {"http://a<b/", UrlParseError::InvalidDomainCharacter, "", ""},
      {"http://xn--a.pl/", UrlParseError::IdnaError, "", ""},
      {"http://żółw.pl/", {}, "http://xn--w-uga1v8h.pl/", "http"},
  };
  for (const Case& test : cases) {
    auto parsed = parse_url(test.input);
    if (test.error) {
      ASSERT_FALSE(parsed) << test.input;
      EXPECT_EQ(parsed.error(), *test.error) << test.input;
    } else {
      ASSERT_TRUE(parsed) << test.input << ": " << url_parse_error_text(parsed.error());
      EXPECT_EQ(parsed->href(), test.href);
      EXPECT_EQ(parsed->scheme(), test.scheme);
    }
  }
}

}  // namespace
}  // namespace kx
