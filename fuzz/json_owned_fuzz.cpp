// fuzz/json_owned_fuzz.cpp
//
// The owned-value source: Erli order lines and KSeF submissions read from a
// generic value parsed before.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "integrations/erli/order_records.h"
#include "integrations/erli/records.h"
#include "server/ksef/submission_records.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  auto tree = kx::fuzz::parse_tree(input);
  if (!tree) return 0;
  kx::fuzz::read_tree_checked<std::vector<kx::erli::ErliItem>>(*tree);
  kx::fuzz::read_tree_checked<std::vector<kx::ksef::KsefSubmission>>(*tree);
  kx::fuzz::read_tree_checked<kx::erli::ErliOrder>(*tree);
  kx::fuzz::read_tree_checked<std::vector<kx::erli::ErliOrder>>(*tree);
  return 0;
}
