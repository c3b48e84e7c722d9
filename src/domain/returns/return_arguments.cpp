// domain/returns/return_arguments.cpp
#include "domain/returns/return_arguments.h"

#include "support/json/record_read.h"

// Supplies the JSON readers that return_arguments.h declares extern for its three argument
// records.
KX_JSON_READERS(kx::returns::SaveReturnInput);
KX_JSON_READERS(kx::returns::ReturnLabelAddress);
KX_JSON_READERS(kx::returns::CreateReturnLabelRequest);
