// domain/invoices/fa3_extras.cpp
#include "domain/invoices/fa3_extras.h"

#include "support/json/record_read.h"

// Matches the two KX_JSON_EXTERN_READERS lines that close fa3_extras.h, type for type.
KX_JSON_READERS(kx::invoices::AdvancedFa3Data);
KX_JSON_READERS(std::vector<kx::invoices::AdditionalDescription>);
