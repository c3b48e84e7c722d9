// fx/nbp_records.cpp
#include "fx/nbp_records.h"

#include "support/json/record_read.h"

// Counterpart of KX_JSON_EXTERN_READERS in the header; both must name the same type.
KX_JSON_READERS(std::vector<kx::fx::NbpTable>);
