// support/json/command_lists.cpp
//
// The list readers of command arguments, compiled once. The generic lists
// (texts, bytes, JSON values) are here too: several services share them.
#include "support/json/command_lists.h"

#include "support/json/record_read.h"

KX_JSON_READERS(std::vector<kx::InvoiceItemInput>);
KX_JSON_READERS(std::vector<kx::ImportItem>);
KX_JSON_READERS(std::vector<kx::BulkItem>);
KX_JSON_READERS(std::vector<kx::ReturnItemInput>);
KX_JSON_READERS(kx::ReturnResolution);
KX_JSON_READERS(std::vector<std::string>);
KX_JSON_READERS(std::vector<std::uint8_t>);
KX_JSON_READERS(std::vector<nlohmann::json>);
