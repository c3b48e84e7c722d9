// domain/offers/description_sanitiser.h
//
// Keeps offer description HTML to seven tags: h1, h2, p, ul, ol, li, b
// ("div" is written as "p", "strong" as "b"). Every other tag disappears
// with its attributes while the text around and between tags stays; a tag
// that is kept is written bare ("<p>", "</p>"), so no attribute, event
// handler or address survives. Text outside tags is neither decoded nor
// escaped, with one exception: a "<" that no ">" follows is written as
// "&lt;", because descriptions are joined from fragments and a later
// fragment's ">" would otherwise close a tag this one left open, attributes
// and all. White space is folded to single blanks. Pure text functions.
#pragma once

#include <string>
#include <string_view>

namespace kx::offers {

// The sanitised text; never fails.
std::string offer_html_sanitize(std::string_view html);

// "&" -> "&amp;", then "<" -> "&lt;", ">" -> "&gt;", "\"" -> "&quot;";
// apostrophes stay.
std::string html_escape_text(std::string_view text);

}  // namespace kx::offers
