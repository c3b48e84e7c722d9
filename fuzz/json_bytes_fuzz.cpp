// fuzz/json_bytes_fuzz.cpp
//
// The response-bytes source: the Allegro checkout form and the readers of
// other replies, plus the generic value against nlohmann's parser.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "fx/nbp_records.h"
#include "integrations/allegro/pickup_arguments.h"
#include "integrations/allegro/records_checkout.h"
#include "integrations/allegro/records_event_stats.h"
#include "integrations/allegro/records_events.h"
#include "integrations/allegro/records_me.h"
#include "integrations/allegro/records_shipping.h"
#include "integrations/inpost_shipx/records.h"
#include "server/account/token_records.h"

// There is no early return for input that is not JSON: malformed bytes must reach each reader,
// because its refusal has to name a line and a column.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The view borrows the fuzzer's buffer, which has no terminating NUL, so its length comes from
  // size alone and the readers must stay within it.
  std::string_view input(reinterpret_cast<const char*>(data), size);
  using namespace kx;
  // Input holding a NUL byte leaves this comparison early, but still goes through the readers
  // below.
  fuzz::compare_with_tree_parser(input);
  fuzz::read_document_checked<allegro::OrderForm>(input);
  fuzz::read_document_checked<allegro::OrderEventsList>(input);
  fuzz::read_document_checked<allegro::TrackingResp>(input);
  fuzz::read_document_checked<allegro::OrderShipmentsResp>(input);
  fuzz::read_document_checked<allegro::DeliveryServicesResp>(input);
  fuzz::read_document_checked<allegro::ProposalResp>(input);
  // The same record is read alone above and as a list here, so that both an object and an array at
  // the top level can get into its fields.
  fuzz::read_document_checked<std::vector<allegro::ProposalResp>>(input);
  fuzz::read_document_checked<allegro::ShipmentDetail>(input);
  fuzz::read_document_checked<allegro::DsResp>(input);
  fuzz::read_document_checked<allegro::OrderEventStats>(input);
  fuzz::read_document_checked<allegro::AllegroMe>(input);
  fuzz::read_document_checked<shipx::ShipxOrgList>(input);
  fuzz::read_document_checked<shipx::ShipxShipment>(input);
  fuzz::read_document_checked<shipx::ShipxShipmentList>(input);
  fuzz::read_document_checked<std::vector<fx::NbpTable>>(input);
  fuzz::read_document_checked<std::vector<account::TokenEntry>>(input);
  fuzz::read_document_checked<std::vector<account::IntegrationTokenError>>(input);
  return 0;
}
