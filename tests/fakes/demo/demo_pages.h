// fakes/demo/demo_pages.h
//
// The few HTML pages the demo's stand-ins show in the system browser (the
// consent pages and the pages after a callback), and the small text helpers
// they need. Every text put into a page goes through `html_escaped`; every
// value put into an address through `percent_encode_url_component`.
#pragma once

#include <string>
#include <string_view>

#include "fakes/loopback_server.h"

namespace kx::fakes::demo {

// & < > " ' as character references; other bytes unchanged.
std::string html_escaped(std::string_view text);

// A page with `title` and `body_html` (already escaped) in the stand-ins'
// plain look.
FakeReply html_page(int status, std::string_view title, const std::string& body_html);

// 302 to `location`.
FakeReply redirect_to(const std::string& location);

// The value of the first query parameter `name` of the request ("" when
// absent).
std::string query_value(const RecordedRequest& request, std::string_view name);

// 32 random bytes as URL-safe Base64 (tokens, codes, states).
std::string random_token();

}  // namespace kx::fakes::demo
