// integrations/offer_transfer/transfer_input.h
//
// The `input` argument of `transfer_offer_to_platform`: the source offer,
// the target platform, the accounts to copy to (one copy per entry, in
// order, duplicates kept) and the options. Every member is required; read
// from an object (other keys ignored) or an array in this order.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "integrations/offer_transfer/transfer_options.h"
#include "support/json/record.h"

namespace kx::offer_transfer {

struct TransferOfferInput {
  std::int64_t source_id = 0;
  std::string target_platform;
  std::vector<std::string> target_accounts;
  TransferOptions options;
  bool operator==(const TransferOfferInput&) const = default;
};
constexpr auto json_record(std::type_identity<TransferOfferInput>) {
  using namespace kx::json;
  using R = TransferOfferInput;
  return record<R>("TransferOfferInput", field("sourceId", &R::source_id), field("targetPlatform", &R::target_platform),
                   field("targetAccounts", &R::target_accounts), field("options", &R::options));
}

}  // namespace kx::offer_transfer

KX_JSON_EXTERN_READERS(kx::offer_transfer::TransferOfferInput);
