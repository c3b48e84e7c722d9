// domain/offers/offer_arguments.cpp
#include "domain/offers/offer_arguments.h"

#include "support/json/record_read.h"

// Expands the reader macro once for each argument record, pairing with the extern declarations in
// the header; a record declared there needs its line here.
KX_JSON_READERS(kx::offers::OfferListQuery);
KX_JSON_READERS(kx::offers::OfferStatus);
KX_JSON_READERS(kx::offers::SaveOfferInput);
KX_JSON_READERS(kx::offers::UploadMarketplaceOfferImageInput);
KX_JSON_READERS(kx::offers::UploadMarketplaceOfferAttachmentInput);
KX_JSON_READERS(kx::offers::SaveMarketplaceSizeTableInput);
KX_JSON_READERS(kx::offers::SaveMarketplaceGpsrPartyInput);
