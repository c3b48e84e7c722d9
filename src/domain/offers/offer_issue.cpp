// domain/offers/offer_issue.cpp
#include "domain/offers/offer_issue.h"

#include "support/json/record_read.h"

// Defines the issue list's JSON readers that the header declares extern.
KX_JSON_READERS(std::vector<kx::offers::OfferIssue>);
