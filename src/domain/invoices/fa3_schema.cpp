// domain/invoices/fa3_schema.cpp
#include "domain/invoices/fa3_schema.h"

#include <libxml/catalog.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>
#include <libxml/xmlschemas.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace kx::invoices {
namespace {

// Compiles the packed FA(3) schema with libxml2 and validates documents against it, turning
// refusals into element paths with one-line messages. The first call to either public function
// triggers the compile, and its outcome, good or bad, is kept in a static for the rest of the
// process. During the compile a thread-local rule list steers libxml2's process-wide entity loader
// to the packed files. Later checks share only the compiled schema; each has its own parser,
// document, validator and issue sink.
constexpr std::string_view kCatalogName = "catalog.xml";
constexpr std::string_view kMainSchemaName = "fa3/schemat_FA(3)_v1-0E.xsd";

// Matches the whole name exactly, case included; null means the file is not packed, which callers
// must handle.
const EmbeddedFile* packed_file(std::string_view name) {
  for (const auto& file : ksef_schema_files())
    if (name == file.name) return &file;
  return nullptr;
}

// The catalog's rewrite rules, read from the packed catalog.xml.
struct RewriteRule {
  std::string start;
  std::string prefix;
};

// A missing catalog, one that does not parse and one without usable rules all give an empty list,
// which compile_schema reports as a failure. Only direct children of the root are read, so a rule
// nested in a group element is skipped.
std::vector<RewriteRule> catalog_rules() {
  std::vector<RewriteRule> rules;
  const EmbeddedFile* catalog = packed_file(kCatalogName);
  if (!catalog) return rules;
  xmlDocPtr doc = xmlReadMemory(catalog->data, static_cast<int>(catalog->size), kCatalogName.data(), nullptr,
                                XML_PARSE_NONET | XML_PARSE_NOBLANKS);
  if (!doc) return rules;
  for (xmlNodePtr node = xmlDocGetRootElement(doc) ? xmlDocGetRootElement(doc)->children : nullptr; node;
       node = node->next) {
    if (node->type != XML_ELEMENT_NODE) continue;
    const char* start_attribute = nullptr;
    if (xmlStrcmp(node->name, BAD_CAST "rewriteSystem") == 0)
      start_attribute = "systemIdStartString";
    else if (xmlStrcmp(node->name, BAD_CAST "rewriteURI") == 0)
      start_attribute = "uriStartString";
    else
      continue;
    xmlChar* start = xmlGetProp(node, BAD_CAST start_attribute);
    xmlChar* prefix = xmlGetProp(node, BAD_CAST "rewritePrefix");
    if (start && prefix) rules.push_back({reinterpret_cast<const char*>(start), reinterpret_cast<const char*>(prefix)});
    // xmlGetProp hands out copies that the caller must free; the rule has its own strings by now.
    // Either pointer is null when its attribute is missing, and that rule is dropped.
    xmlFree(start);
    xmlFree(prefix);
  }
  xmlFreeDoc(doc);
  return rules;
}

// While the schema compiles, every external resource it names is looked up
// through the catalog among the packed files; nothing else is opened.
thread_local const std::vector<RewriteRule>* tl_rules = nullptr;
xmlExternalEntityLoader g_previous_loader = nullptr;

// The loader serves the whole process, so tl_rules tells whether the calling thread is compiling
// the schema. The first matching rule decides, in catalog order: if its target is not packed, the
// lookup ends without trying later rules.
xmlParserInputPtr packed_entity_loader(const char* url, const char* id, xmlParserCtxtPtr context) {
  if (!tl_rules) return g_previous_loader ? g_previous_loader(url, id, context) : nullptr;
  if (!url) return nullptr;
  std::string_view address(url);
  for (const auto& rule : *tl_rules) {
    if (!address.starts_with(rule.start)) continue;
    // With start "base/" and prefix "fa3/", the address "base/types.xsd" becomes the packed name
    // "fa3/types.xsd".
    std::string name = rule.prefix + std::string(address.substr(rule.start.size()));
    const EmbeddedFile* file = packed_file(name);
    if (!file) return nullptr;
    xmlParserInputBufferPtr buffer =
        xmlParserInputBufferCreateMem(file->data, static_cast<int>(file->size), XML_CHAR_ENCODING_NONE);
    if (!buffer) return nullptr;
    xmlParserInputPtr input = xmlNewIOInputStream(context, buffer, XML_CHAR_ENCODING_NONE);
    if (!input) {
      xmlFreeParserInputBuffer(buffer);
      return nullptr;
    }
    // Keeps the original address as the base, so the files' relative
    // includes resolve to addresses that the catalog maps again.
    input->filename = reinterpret_cast<const char*>(xmlStrdup(BAD_CAST url));
    return input;
  }
  return nullptr;  // offline: an address outside the catalog is never fetched
}

// Appends, because libxml2 may report several messages during one compile. A piece longer than
// 1023 characters is cut by vsnprintf.
void collect_text(void* target, const char* format, ...) {
  char buffer[1024];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(buffer, sizeof buffer, format, arguments);
  va_end(arguments);
  static_cast<std::string*>(target)->append(buffer);
}

// Test schema, not failure, for success: warnings are collected into failure too, so it can hold
// text beside a usable schema.
struct CompiledSchema {
  xmlSchemaPtr schema = nullptr;
  std::string failure;
};

CompiledSchema compile_schema() {
  CompiledSchema compiled;
  const EmbeddedFile* main = packed_file(kMainSchemaName);
  if (!main) {
    compiled.failure = "the FA(3) schema is not packed into the program";
    return compiled;
  }
  xmlInitParser();
  std::vector<RewriteRule> rules = catalog_rules();
  if (rules.empty()) {
    compiled.failure = "the packed schema catalog has no rewrite rules";
    return compiled;
  }
  g_previous_loader = xmlGetExternalEntityLoader();
  xmlSetExternalEntityLoader(packed_entity_loader);
  // Must be set before xmlSchemaParse, which loads the imports, and cleared before returning,
  // since it points at a local.
  tl_rules = &rules;
  xmlSchemaParserCtxtPtr parser = xmlSchemaNewMemParserCtxt(main->data, static_cast<int>(main->size));
  if (parser) {
    xmlSchemaSetParserErrors(parser, collect_text, collect_text, &compiled.failure);
    compiled.schema = xmlSchemaParse(parser);
    xmlSchemaFreeParserCtxt(parser);
  }
  tl_rules = nullptr;
  // The loader stays installed: outside a compile it hands every request to
  // the loader it replaced, so other libxml2 users see no difference.
  if (!compiled.schema && compiled.failure.empty()) compiled.failure = "the FA(3) schema did not compile";
  return compiled;
}

// The static's initialisation makes concurrent first callers wait for a single compile. A second
// run would record packed_entity_loader as its own predecessor, and it would then call itself
// endlessly.
const CompiledSchema& fa3_schema() {
  static const CompiledSchema compiled = compile_schema();
  return compiled;
}

// Trailing newlines go before inner ones become spaces, so "bad value\n" gives "bad value". Null
// gives an empty string.
std::string one_line(const char* text) {
  std::string line = text ? text : "";
  while (!line.empty() && (line.back() == '\n' || line.back() == ' ')) line.pop_back();
  for (char& c : line)
    if (c == '\n') c = ' ';
  return line;
}

// "Faktura/Fa/FaWiersz[3]/P_12": repeated elements carry their position among
// the siblings of the same name.
std::string node_path(xmlNodePtr node) {
  // Filled from the node up to the root, hence read backwards below. The walk stops at the
  // document node, which is not an element.
  std::vector<std::string> parts;
  for (; node && node->type == XML_ELEMENT_NODE; node = node->parent) {
    std::string part = reinterpret_cast<const char*>(node->name);
    int before = 0;
    int same = 0;
    if (node->parent && node->parent->type == XML_ELEMENT_NODE) {
      bool seen_self = false;
      for (xmlNodePtr sibling = node->parent->children; sibling; sibling = sibling->next) {
        if (sibling->type != XML_ELEMENT_NODE || xmlStrcmp(sibling->name, node->name) != 0) continue;
        ++same;
        if (sibling == node)
          seen_self = true;
        else if (!seen_self)
          ++before;
      }
    }
    // The third of five siblings has before 2 and same 5, giving "[3]". Counting goes on past the
    // node itself so that the first of several still gets "[1]"; a lone element gets no index.
    if (same > 1) part += "[" + std::to_string(before + 1) + "]";
    parts.push_back(std::move(part));
  }
  std::string path;
  for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
    if (!path.empty()) path += '/';
    path += *it;
  }
  return path;
}

struct IssueSink {
  std::vector<Fa3SchemaIssue>* issues;
  std::size_t limit;
};

// Runs inside xmlSchemaValidateDoc and copies everything to strings, as the node dies with the
// document. Once the limit is reached further errors are dropped, though validation continues. An
// error on a node that is not an element keeps path and element empty.
void collect_issue(void* target, xmlErrorPtr error) {
  auto* sink = static_cast<IssueSink*>(target);
  if (!error || sink->issues->size() >= sink->limit) return;
  Fa3SchemaIssue issue;
  auto* node = static_cast<xmlNodePtr>(error->node);
  if (node && node->type == XML_ELEMENT_NODE) {
    issue.path = node_path(node);
    issue.element = reinterpret_cast<const char*>(node->name);
  }
  issue.message = one_line(error->message);
  sink->issues->push_back(std::move(issue));
}

}  // namespace

Status fa3_schema_ready() {
  const CompiledSchema& compiled = fa3_schema();
  if (!compiled.schema) return fail(AppError::invoice("invoice.fa3.schema_load", one_line(compiled.failure.c_str())));
  return {};
}

std::vector<Fa3SchemaIssue> fa3_schema_issues(std::string_view document, std::size_t limit) {
  std::vector<Fa3SchemaIssue> issues;
  // With a limit of 0 the sink would drop every detail and leave only the generic message at the
  // end.
  if (limit == 0) limit = 1;
  const CompiledSchema& compiled = fa3_schema();
  if (!compiled.schema) {
    issues.push_back({"", "", "the FA(3) schema is not available: " + one_line(compiled.failure.c_str())});
    return issues;
  }
  IssueSink sink{&issues, limit};
  xmlParserCtxtPtr parser = xmlNewParserCtxt();
  if (!parser) {
    issues.push_back({"", "", "out of memory"});
    return issues;
  }
  xmlDocPtr doc = xmlCtxtReadMemory(parser, document.data(), static_cast<int>(document.size()), nullptr, "UTF-8",
                                    XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if (!doc) {
    // The error belongs to the parser context, so its message is copied before the context is
    // freed.
    xmlErrorPtr error = xmlCtxtGetLastError(parser);
    issues.push_back({"", "", "not well-formed XML: " + one_line(error ? error->message : "")});
    xmlFreeParserCtxt(parser);
    return issues;
  }
  xmlFreeParserCtxt(parser);
  xmlSchemaValidCtxtPtr validator = xmlSchemaNewValidCtxt(compiled.schema);
  if (!validator) {
    xmlFreeDoc(doc);
    issues.push_back({"", "", "out of memory"});
    return issues;
  }
  xmlSchemaSetValidStructuredErrors(validator, collect_issue, &sink);
  int result = xmlSchemaValidateDoc(validator, doc);
  xmlSchemaFreeValidCtxt(validator);
  xmlFreeDoc(doc);
  // Covers a validator failure that reported no error; an empty list would otherwise read as a
  // valid document.
  if (result != 0 && issues.empty()) issues.push_back({"", "", "the document does not validate"});
  return issues;
}

}  // namespace kx::invoices
