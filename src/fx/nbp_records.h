// fx/nbp_records.h
//
// The national bank's exchange-rate tables, GET
// /api/exchangerates/tables/{table}?format=json, read from the reply bytes:
// a JSON array of tables (A and B are asked for).
#pragma once

#include <string>
#include <type_traits>
#include <vector>

#include "support/json/record.h"

namespace kx::fx {

struct NbpRate {
  std::string code;  // currency code
  double mid = 0;    // mid rate in PLN as published; an integer is converted
  bool operator==(const NbpRate&) const = default;
};
constexpr auto json_record(std::type_identity<NbpRate>) {
  using namespace kx::json;
  return record<NbpRate>("NbpRate", field("code", &NbpRate::code), field("mid", &NbpRate::mid));
}

struct NbpTable {
  std::string effective_date;  // kept as the bank sends it
  std::vector<NbpRate> rates;
  bool operator==(const NbpTable&) const = default;
};
constexpr auto json_record(std::type_identity<NbpTable>) {
  using namespace kx::json;
  return record<NbpTable>("NbpTable", field("effectiveDate", &NbpTable::effective_date),
                          field("rates", &NbpTable::rates));
}

}  // namespace kx::fx

KX_JSON_EXTERN_READERS(std::vector<kx::fx::NbpTable>);
