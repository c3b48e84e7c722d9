// The description sanitiser: the kept tags, the text it leaves alone, the
// stray "<", and its output read back by an HTML parser.
#include "domain/offers/description_sanitiser.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "domain/offers/html_document_check.h"

namespace kx::offers {
namespace {

TEST(DescriptionSanitiserTest, Cases) {
  const std::pair<const char*, const char*> cases[] = {
      {"<DIV class=x>Hello  <STRONG>world</STRONG></div>", "<p>Hello <b>world</b></p>"},
      {"<br/>", ""},
      {"<br />", ""},
      {"<img src=x>", ""},
      {"<h3>", ""},
      {"<span>", ""},
      {"<>", ""},
      {"<p/>", "<p>"},
      {"< /p >", "</p>"},
      // Once the slash is gone the name starts with a blank: an empty name.
      {"</ p >", ""},
      {"<script>alert(1)</script>", "alert(1)"},
      {"<h1 id=\"t\">T</h1><UL><li>a</LI></ul><ol></ol>", "<h1>T</h1><ul><li>a</li></ul><ol></ol>"},
      // A carriage return does not end the name.
      {"<p\rclass=a>x", "x"},
      {"<p\tclass=a>x", "<p>x"},
      {"Tom &amp; Jerry", "Tom &amp; Jerry"},
      {"5 > 3", "5 > 3"},
      // A "<" that no ">" follows is text, written escaped.
      {"a < b", "a &lt; b"},
      {"x <p", "x &lt;p"},
      {"<b>x</b> <img src=x onerror=alert(1) <i", "<b>x</b> &lt;img src=x onerror=alert(1) &lt;i"},
      {"a < b and c > d", "a <b> d"},
      {"<!-- note --><p>x</p>", "<p>x</p>"},
      // A ">" inside an attribute value ends the tag early.
      {"<p title=\"a>b\">x</p>", "<p>b\">x</p>"},
      {"<p>one</p>\r\n<p>two</p>", "<p>one</p> <p>two</p>"},
      {" \n\t <b>x</b>\t \t y \r\n", "<b>x</b> y"},
      {"\xC2\xA0x\xC2\xA0", "x"},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(offer_html_sanitize(input), expected) << input;
}

TEST(DescriptionSanitiserTest, EscapesInOrder) {
  EXPECT_EQ(html_escape_text("a&b <c> \"d\" 'e' &amp;"), "a&amp;b &lt;c&gt; &quot;d&quot; 'e' &amp;amp;");
}

// Descriptions are joined from fragments: one fragment's unclosed tag must
// not be closed, attributes and all, by the next one's ">".
TEST(DescriptionSanitiserTest, JoinedFragmentsOpenNoTag) {
  std::string joined = offer_html_sanitize("<p>x <img src=x onerror=alert(1) ") +
                       offer_html_sanitize("> y <a href=javascript:alert(1) ") + offer_html_sanitize(">z</p>");
  EXPECT_EQ(testing::html_findings(joined), std::vector<std::string>{}) << joined;
  // The check itself sees what the unescaped join would have made.
  EXPECT_FALSE(testing::html_findings("<p>x <img src=x onerror=alert(1) > y").empty());
  EXPECT_FALSE(testing::html_findings("<a href=' javascript:x'>y</a>").empty());
  EXPECT_FALSE(testing::html_findings("<SCRIPT>x</SCRIPT>").empty());
}

// Many generated inputs built from the pieces that make tags, handlers and
// addresses; the output, alone and joined to the previous output, parses
// without a script element, an event handler or a javascript: address.
TEST(DescriptionSanitiserTest, GeneratedInputsParseHarmless) {
  const std::vector<std::string> pieces = {"<",
                                           ">",
                                           "/",
                                           " ",
                                           "\t",
                                           "\r",
                                           "\n",
                                           "\"",
                                           "'",
                                           "=",
                                           "&",
                                           "&lt;",
                                           "&gt;",
                                           "&#60;",
                                           "<!--",
                                           "-->",
                                           "<![CDATA[",
                                           "]]>",
                                           "<?",
                                           "?>",
                                           "script",
                                           "SCRIPT",
                                           "img",
                                           "svg",
                                           "a",
                                           "p",
                                           "b",
                                           "div",
                                           "strong",
                                           "iframe",
                                           "style",
                                           "src=x",
                                           "href=",
                                           "onerror=alert(1)",
                                           "onload=",
                                           "OnClick",
                                           "javascript:",
                                           "jav&#x09;ascript:",
                                           "alert(1)",
                                           "x",
                                           "ą",
                                           "\xC2\xA0",
                                           "\xE2\x80\xA8",
                                           "\x00",
                                           "\xFF",
                                           "<script>",
                                           "</script>",
                                           "<img ",
                                           "<a ",
                                           "<p ",
                                           "</",
                                           "<b",
                                           "<div ",
                                           "<!DOCTYPE html>",
                                           "<math>",
                                           "<textarea>",
                                           "<noscript>",
                                           "<base href=x>",
                                           "<object data=javascript:x>",
                                           "<meta http-equiv=refresh content=\"0;url=javascript:x\">"};
  std::mt19937 random(27105);
  std::string previous;
  for (int run = 0; run < 20000; ++run) {
    std::string input;
    int count = std::uniform_int_distribution<int>(0, 24)(random);
    for (int i = 0; i < count; ++i) {
      const std::string& piece = pieces[std::uniform_int_distribution<std::size_t>(0, pieces.size() - 1)(random)];
      input += piece == "\x00" ? std::string(1, '\0') : piece;
    }
    std::string output = offer_html_sanitize(input);
    ASSERT_EQ(testing::html_findings(output), std::vector<std::string>{}) << input << "\n-> " << output;
    std::string joined = previous + output;
    ASSERT_EQ(testing::html_findings(joined), std::vector<std::string>{}) << joined;
    // Sanitising what is already sanitised changes nothing.
    ASSERT_EQ(offer_html_sanitize(output), output) << input;
    previous = output;
  }
}

}  // namespace
}  // namespace kx::offers
