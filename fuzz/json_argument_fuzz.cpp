// fuzz/json_argument_fuzz.cpp
//
// The argument-value source: the input is parsed as the interface's
// argument value would be, then read as each list argument.
#include <cstddef>
#include <cstdint>

#include "domain/offers/offer_arguments.h"
#include "domain/orders/order_arguments.h"
#include "domain/returns/return_arguments.h"
#include "domain/shipments/shipment_arguments.h"
#include "fuzz_support.h"
#include "integrations/allegro/pickup_arguments.h"
#include "integrations/allegro/records_shipping.h"
#include "integrations/erli/parcel_request.h"
#include "integrations/inpost_merchant/shipment_request.h"
#include "integrations/inpost_shipx/allegro_shipment.h"
#include "integrations/offer_transfer/transfer_input.h"
#include "integrations/offer_transfer/transfer_options.h"
#include "support/json/command_lists.h"

// The input is parsed once and every reader gets that same const tree, so a difference between
// types comes from their readers and not from the parse. A reader may refuse the tree, and with
// unrelated record types this is ordinary; the run aborts there only when the refusal carries an
// empty message.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  auto tree = kx::fuzz::parse_tree(input);
  // Input that is not JSON has no argument value to read: for the bytes [1, the parse is
  // discarded, the tree is nullopt and no reader below runs.
  if (!tree) return 0;
  using namespace kx;
  fuzz::read_tree_checked<std::vector<InvoiceItemInput>>(*tree);
  fuzz::read_tree_checked<std::vector<ImportItem>>(*tree);
  fuzz::read_tree_checked<std::vector<BulkItem>>(*tree);
  fuzz::read_tree_checked<std::vector<ReturnItemInput>>(*tree);
  fuzz::read_tree_checked<ReturnResolution>(*tree);
  fuzz::read_tree_checked<std::vector<std::string>>(*tree);
  fuzz::read_tree_checked<std::vector<std::uint8_t>>(*tree);
  fuzz::read_tree_checked<std::vector<allegro::BulkOrderRef>>(*tree);
  fuzz::read_tree_checked<allegro::CreatePickupRequest>(*tree);
  fuzz::read_tree_checked<orders::OrdersQuery>(*tree);
  fuzz::read_tree_checked<shipments::ShipmentsQuery>(*tree);
  fuzz::read_tree_checked<offers::OfferListQuery>(*tree);
  fuzz::read_tree_checked<offers::OfferStatus>(*tree);
  fuzz::read_tree_checked<offers::SaveOfferInput>(*tree);
  fuzz::read_tree_checked<offers::UploadMarketplaceOfferImageInput>(*tree);
  fuzz::read_tree_checked<offers::UploadMarketplaceOfferAttachmentInput>(*tree);
  fuzz::read_tree_checked<offers::SaveMarketplaceSizeTableInput>(*tree);
  fuzz::read_tree_checked<offers::SaveMarketplaceGpsrPartyInput>(*tree);
  fuzz::read_tree_checked<offer_transfer::TransferOptions>(*tree);
  fuzz::read_tree_checked<offer_transfer::TransferOfferInput>(*tree);
  fuzz::read_tree_checked<inpost_merchant::CreateInpostMerchantShipmentRequest>(*tree);
  fuzz::read_tree_checked<erli::CreateErliParcelRequest>(*tree);
  fuzz::read_tree_checked<shipx::CreateInpostShipmentRequest>(*tree);
  fuzz::read_tree_checked<returns::CreateReturnLabelRequest>(*tree);
  fuzz::read_tree_checked<returns::ReturnLabelAddress>(*tree);
  // A list argument reads the same from the argument value as from its text
  // when the text repeats no key.
  std::vector<InvoiceItemInput> from_tree, from_text;
  std::string tree_error, text_error;
  // Both reads run whatever the other gives, each into its own list and error, and the results are
  // weighed together afterwards.
  bool tree_ok = json::read_tree(*tree, from_tree, tree_error);
  bool text_ok = json::read_document(input, from_text, text_error);
  // The check goes one way. For a text such as [{"a":1,"a":2}] nlohmann keeps the last value, so
  // the tree may read where the text is refused, and that is no finding. Once the text reads, the
  // tree must read too; a failed tree read is a finding by itself, and the lists are compared only
  // when both succeeded.
  if (text_ok && (!tree_ok || from_tree != from_text)) fuzz::finding("text and argument value differ", input);
  // These repeat the one-way comparison through the helper, which reads each record afresh from
  // both sources. A type added here needs a default constructor and an equality operator that
  // covers its fields, since a field left out of it could differ unnoticed.
  fuzz::same_from_text_and_tree<orders::OrdersQuery>(input, *tree);
  fuzz::same_from_text_and_tree<offers::SaveOfferInput>(input, *tree);
  fuzz::same_from_text_and_tree<offer_transfer::TransferOptions>(input, *tree);
  fuzz::same_from_text_and_tree<offer_transfer::TransferOfferInput>(input, *tree);
  fuzz::same_from_text_and_tree<returns::CreateReturnLabelRequest>(input, *tree);
  return 0;
}
