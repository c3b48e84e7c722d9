/*
 * Builds the replies and text values that the demo's browser pages are made of. Page text is
 * escaped on its way into one fixed layout, and a redirect carries only its address. Query values
 * are read from the recorded request, and fresh tokens come from the system's random source,
 * without which the process stops.
 */
#include "fakes/demo/demo_pages.h"

#include <cstdio>
#include <cstdlib>

#include "fakes/allegro_fake.h"
#include "server/account/account_request.h"

namespace kx::fakes::demo {

// Replaces in a single pass, so the & of a reference just written is not escaped again; calling it
// twice on one text would do that. Multi-byte UTF-8 letters pass through, as none of their bytes
// equals one of these five characters.
std::string html_escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

// Escapes the title itself, but inserts the body as it comes.
FakeReply html_page(int status, std::string_view title, const std::string& body_html) {
  std::string page =
      "<!doctype html><html lang=\"pl\"><head><meta charset=\"utf-8\"><title>" + html_escaped(title) +
      "</title><style>body{font-family:system-ui,sans-serif;background:#f4f5f7;color:#1d2330;margin:0}"
      "main{max-width:440px;margin:60px auto;background:#fff;border-radius:12px;padding:28px 32px;"
      "box-shadow:0 2px 12px rgba(0,0,0,.08)}h1{font-size:20px;margin:0 0 12px}p{line-height:1.45}"
      ".demo{font-size:12px;color:#6b7280;text-transform:uppercase;letter-spacing:.06em}"
      "form{margin:14px 0}label{display:block;margin:10px 0 4px}input[type=text],input[type=email]"
      "{width:100%;box-sizing:border-box;padding:8px;border:1px solid #c9ced6;border-radius:6px}"
      "button{padding:9px 16px;border-radius:6px;border:1px solid #c9ced6;background:#fff;cursor:pointer;"
      "margin-right:8px}button.primary{background:#1a56db;border-color:#1a56db;color:#fff}"
      ".account{display:block;width:100%;text-align:left;margin:0 0 8px}</style></head><body><main>"
      "<div class=\"demo\">Kartonix demo</div><h1>" +
      html_escaped(title) + "</h1>" + body_html + "</main></body></html>";
  return FakeReply{status, {}, std::move(page), "text/html; charset=utf-8"};
}

FakeReply redirect_to(const std::string& location) {
  return FakeReply{302, {{"Location", location}}, "", "text/plain"};
}

// A parameter given without a value looks the same as an absent one.
std::string query_value(const RecordedRequest& request, std::string_view name) {
  const auto pairs = query_of(request.target);
  const auto found = pairs.find(std::string(name));
  return found == pairs.end() ? std::string() : found->second;
}

std::string random_token() {
  auto token = random_url_token();
  if (token) return *token;
  // The system's random source failed: the demo cannot hand out sessions.
  std::fprintf(stderr, "kartonix-standins: random source failed: %s\n", token.error().text.c_str());
  std::abort();
}

}  // namespace kx::fakes::demo
