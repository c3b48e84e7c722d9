// server/ksef/submission_records.cpp
#include "server/ksef/submission_records.h"

#include "support/json/record_read.h"

// Defines the JSON readers for submission lists that the header declares.
KX_JSON_READERS(std::vector<kx::ksef::KsefSubmission>);
