// fuzz/json_argument_fuzz.cpp
//
// The argument-value source: the input is parsed as the interface's
// argument value would be, then read as each list argument.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "integrations/allegro/records_shipping.h"
#include "support/json/command_lists.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  auto tree = kx::fuzz::parse_tree(input);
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
  // A list argument reads the same from the argument value as from its text
  // when the text repeats no key.
  std::vector<InvoiceItemInput> from_tree, from_text;
  std::string tree_error, text_error;
  bool tree_ok = json::read_tree(*tree, from_tree, tree_error);
  bool text_ok = json::read_document(input, from_text, text_error);
  if (text_ok && (!tree_ok || from_tree != from_text)) fuzz::finding("text and argument value differ", input);
  return 0;
}
