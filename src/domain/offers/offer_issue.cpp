// domain/offers/offer_issue.cpp
#include "domain/offers/offer_issue.h"

KX_JSON_READERS(std::vector<kx::offers::OfferIssue>);
