// integrations/offer_transfer/transfer_options.cpp
#include "integrations/offer_transfer/transfer_options.h"

#include "integrations/offer_transfer/transfer_input.h"

#include "support/json/record_read.h"

// Pairs the KX_JSON_EXTERN_READERS lines of transfer_options.h with their KX_JSON_READERS lines
// and adds TransferOfferInput; a type listed there needs its entry here.
KX_JSON_READERS(kx::offer_transfer::TransferOptions);
KX_JSON_READERS(kx::offer_transfer::TransferImageMode);
KX_JSON_READERS(kx::offer_transfer::TransferDescriptionMode);
KX_JSON_READERS(kx::offer_transfer::TransferOfferInput);
