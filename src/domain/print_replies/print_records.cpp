// domain/print_replies/print_records.cpp
#include "domain/print_replies/print_records.h"

#include "support/json/record_read.h"

// Supplies the JSON readers that print_records.h declares extern for both print records.
KX_JSON_READERS(kx::print_replies::PrintSettings);
KX_JSON_READERS(kx::print_replies::PrintTarget);
