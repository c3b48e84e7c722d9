// shell/page_source.cpp
#include "shell/page_source.h"

#include "shell/app_config.h"
#include "shell/window.h"
#include "support/whatwg_url.h"

namespace kx {

bool PageSource::is_page(std::string_view uri) const {
  if (!uri.starts_with(origin)) return false;
  const std::string_view rest = uri.substr(origin.size());
  return rest.empty() || rest.front() == '/';
}

std::string PageSource::user_script_pattern() const { return pattern; }

PageSource embedded_page_source(const AppConfig& config) {
  PageSource source;
  source.origin = kAppOrigin;
  source.start_url = source.origin + "/" + std::string(config.window.url);
  source.pattern = source.origin + "/*";
  return source;
}

StepResult<PageSource> page_source_for(const AppConfig& config) {
  if (!config.development) return embedded_page_source(config);
  PageSource source;
  const std::string address(config.dev_server_url);
  auto refused = [&](std::string_view why) {
    return step_fail("development server address " + address + ": " + std::string(why));
  };
  auto parsed = parse_url(address);
  if (!parsed) return refused(url_parse_error_text(parsed.error()));
  const std::string_view scheme = parsed->scheme();
  if (scheme != "http" && scheme != "https") return refused("not an http or https address");
  // The host without its port; an IPv6 address keeps its brackets, hence "[::1]" below.
  const std::string hostname = parsed->hostname();
  if (hostname != "127.0.0.1" && hostname != "[::1]" && hostname != "localhost") {
    return refused("not on the loopback host");
  }
  // href() would keep credentials in start_url, which would then not begin with origin, and
  // is_page() would reject the start page.
  if (!parsed->username().empty() || !parsed->password().empty()) return refused("carries credentials");
  source.origin = std::string(scheme) + "://" + parsed->host();
  source.pattern = std::string(scheme) + "://" + hostname + "/*";
  source.start_url = parsed->href();
  source.development_server = true;
  return source;
}

}  // namespace kx
