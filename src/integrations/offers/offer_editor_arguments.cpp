// integrations/offers/offer_editor_arguments.cpp
#include "integrations/offers/offer_editor_arguments.h"

#include "support/json/record_read.h"

// Supplies the JSON readers that the header declares extern for both argument records.
KX_JSON_READERS(kx::commerce::CreateMarketplaceOfferDraftInput);
KX_JSON_READERS(kx::commerce::SaveMarketplaceOfferDetailsInput);
