// fuzz/offer_description_fuzz.cpp
//
// The offer description sanitiser on any bytes: its output, alone and
// joined to the previous input's output, read back with libxml2's HTML
// parser, holds no script element and no attribute at all (so no event
// handler and no javascript: address), and sanitising it again changes
// nothing.
#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "domain/offers/description_sanitiser.h"
#include "fuzz_support.h"

namespace {

void check_nodes(xmlNode* node, const std::string& html) {
  for (; node; node = node->next) {
    if (node->type == XML_ELEMENT_NODE) {
      std::string name(reinterpret_cast<const char*>(node->name));
      if (name == "script") kx::fuzz::finding("script element", html);
      if (node->properties) kx::fuzz::finding("attribute", html);
    }
    check_nodes(node->children, html);
  }
}

void check_parsed(const std::string& html) {
  std::string document = "<html><body>" + html + "</body></html>";
  htmlDocPtr doc = htmlReadMemory(document.data(), static_cast<int>(document.size()), nullptr, "UTF-8",
                                  HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET);
  if (!doc) return;
  check_nodes(xmlDocGetRootElement(doc), html);
  xmlFreeDoc(doc);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static std::string previous;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string output = kx::offers::offer_html_sanitize(input);
  if (kx::offers::offer_html_sanitize(output) != output) kx::fuzz::finding("sanitising twice differs", input);
  check_parsed(output);
  check_parsed(previous + output);
  previous = output.size() < 4096 ? output : std::string();
  return 0;
}
