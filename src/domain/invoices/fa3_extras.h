// domain/invoices/fa3_extras.h
//
// The FA(3) extras stored with a sales invoice as JSON text
// (fa3_payload_json, "{}" by default): a footer and free key/value
// descriptions. Both records refuse keys they do not declare, so a stored
// text with a misspelt key fails instead of silently losing data. The
// document builder checks the values themselves (count, blanks, lengths).
#pragma once

#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "support/json/record.h"

namespace kx::invoices {

struct AdditionalDescription {
  std::string key;  // the description's label
  std::string value;
  bool operator==(const AdditionalDescription&) const = default;
};
constexpr auto json_record(std::type_identity<AdditionalDescription>) {
  using namespace kx::json;
  using R = AdditionalDescription;
  return record<R>("AdditionalDescription", field("key", &R::key), field("value", &R::value)).refuse_unknown_keys();
}

struct AdvancedFa3Data {
  std::vector<AdditionalDescription> additional_descriptions;  // absent: none
  std::optional<std::string> footer;
  bool operator==(const AdvancedFa3Data&) const = default;
};
constexpr auto json_record(std::type_identity<AdvancedFa3Data>) {
  using namespace kx::json;
  using R = AdvancedFa3Data;
  return record<R>("AdvancedFa3Data", defaulted("additionalDescriptions", &R::additional_descriptions),
                   field("footer", &R::footer))
      .refuse_unknown_keys();
}

}  // namespace kx::invoices

KX_JSON_EXTERN_READERS(kx::invoices::AdvancedFa3Data);
KX_JSON_EXTERN_READERS(std::vector<kx::invoices::AdditionalDescription>);
