// fuzz/json_text_fuzz.cpp
//
// The text source: pages taken whole as text (broken UTF-8 replaced first,
// as a caller does) and the JSON the program stores itself.
#include <cstddef>
#include <cstdint>

#include "domain/invoices/fa3_extras.h"
#include "domain/offers/offer_issue.h"
#include "domain/print_replies/print_records.h"
#include "fuzz_support.h"
#include "integrations/allegro/records_checkout.h"
#include "integrations/allegro/records_command_status.h"
#include "integrations/allegro/records_shipping.h"
#include "integrations/inpost_merchant/records_orders.h"
#include "support/json/reply_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view body(reinterpret_cast<const char*>(data), size);
  using namespace kx;
  const std::string text = json::reply_text(body);
  // The replacement leaves text that needs none.
  if (json::reply_text(text) != text) fuzz::finding("replacement not idempotent", body);
  std::string_view input = text;
  fuzz::read_document_checked<allegro::CheckoutFormsPage>(input);
  fuzz::read_document_checked<allegro::ShipmentInfoRaw>(input);
  fuzz::read_document_checked<inpost_merchant::InpostOrdersPage>(input);
  fuzz::read_document_checked<std::vector<offers::OfferIssue>>(input);
  fuzz::read_document_checked<invoices::AdvancedFa3Data>(input);
  fuzz::read_document_checked<std::vector<invoices::AdditionalDescription>>(input);
  fuzz::read_document_checked<print_replies::PrintSettings>(input);
  fuzz::read_document_checked<allegro::CreateShipmentCommandStatus>(input);
  fuzz::read_document_checked<allegro::PickupCommandStatus>(input);
  return 0;
}
