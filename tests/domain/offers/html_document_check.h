// Sanitised description HTML read back the way a browser would, with
// libxml2's HTML parser: the findings that would let it run script.
#pragma once

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <string>
#include <string_view>
#include <vector>

namespace kx::offers::testing {

inline std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

inline void collect_html_findings(xmlNode* node, std::vector<std::string>& findings) {
  for (; node; node = node->next) {
    if (node->type == XML_ELEMENT_NODE) {
      std::string name = lower_ascii(reinterpret_cast<const char*>(node->name));
      if (name == "script") findings.push_back("script element");
      for (xmlAttr* attribute = node->properties; attribute; attribute = attribute->next) {
        std::string attribute_name = lower_ascii(reinterpret_cast<const char*>(attribute->name));
        findings.push_back("attribute " + attribute_name + " on " + name);
        if (attribute_name.starts_with("on")) findings.push_back("event handler " + attribute_name);
        xmlChar* value = xmlNodeListGetString(node->doc, attribute->children, 1);
        if (value) {
          std::string text = lower_ascii(reinterpret_cast<const char*>(value));
          xmlFree(value);
          std::erase_if(text, [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
          if (text.find("javascript:") != std::string::npos) findings.push_back("javascript: address");
        }
      }
    }
    collect_html_findings(node->children, findings);
  }
}

// Empty when the text parses to a tree without a script element, without
// any attribute (so without an event handler or a javascript: address).
inline std::vector<std::string> html_findings(std::string_view html) {
  std::vector<std::string> findings;
  if (html.empty()) return findings;
  std::string document = "<html><body>" + std::string(html) + "</body></html>";
  htmlDocPtr doc = htmlReadMemory(document.data(), static_cast<int>(document.size()), nullptr, "UTF-8",
                                  HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET);
  if (!doc) return {"not parsed"};
  collect_html_findings(xmlDocGetRootElement(doc), findings);
  xmlFreeDoc(doc);
  return findings;
}

}  // namespace kx::offers::testing
