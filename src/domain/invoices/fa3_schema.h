// domain/invoices/fa3_schema.h
//
// The official FA(3) schema (version 1-0E) that every stored or handed-out
// invoice document is checked against. The schema files and their offline
// catalog are carried inside the program (resources/schemas/ksef, packed at
// build time); the schema's import of the base types by an absolute http
// address is resolved through that catalog onto the packed copies, so
// nothing is ever fetched. The schema is compiled once per process, on first
// use, and shared by every check (checks may run on several threads).
//
// libxml2 stays inside fa3_schema.cpp.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/app_error.h"

namespace kx::invoices {

// One file carried inside the program: its path below resources/schemas/ksef
// ("catalog.xml", "fa3/schemat_FA(3)_v1-0E.xsd", ...) and its bytes.
struct EmbeddedFile {
  const char* name;
  const char* data;
  std::size_t size;
  std::string_view bytes() const { return {data, size}; }
};
std::span<const EmbeddedFile> ksef_schema_files();

// One refusal of the schema: where (the element path from the root, with the
// position of repeated elements, e.g. "Faktura/Fa/FaWiersz[3]/P_12"), the
// element's own name, and libxml2's message (one line).
struct Fa3SchemaIssue {
  std::string path;
  std::string element;
  std::string message;
};

// Checks a whole document. Empty: the document is valid. The schema failing
// to compile, or the text not being well-formed XML, is one issue with an
// empty element name. At most `limit` issues are collected.
std::vector<Fa3SchemaIssue> fa3_schema_issues(std::string_view document, std::size_t limit = 8);

// Compiles the schema if it has not been yet; a schema that does not compile
// fails with Invoice "invoice.fa3.schema_load" and libxml2's reason.
[[nodiscard]] Status fa3_schema_ready();

}  // namespace kx::invoices
