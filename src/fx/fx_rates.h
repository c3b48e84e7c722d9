// fx/fx_rates.h
//
// The national bank's current average rates against the złoty, fetched anew
// on every call from its tables A and then B (nothing is stored). A table
// that cannot be had (no connection, a time-out, a status from 400 to 599,
// a body that is not an array of tables, an empty array) adds nothing and is
// not logged; the fetch fails only when neither table added a rate.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "support/http_client.h"
#include "support/json/reply_writer.h"

namespace kx::fx {

struct FxRatesResult {
  std::string base = "PLN";
  std::string date;                     // table A's effective date; empty when table A gave no table
  std::map<std::string, double> rates;  // currency code -> mid rate, "PLN" = 1 included
  bool operator==(const FxRatesResult&) const = default;
};

// {"base":"PLN","date":"...","rates":{"CODE":rate,...}}
void write_fx_rates_json(const FxRatesResult& result, json::ReplyWriter& out);

// GET {base}/api/exchangerates/tables/{A,B}?format=json, one after the other.
// A code in both tables keeps table B's rate; within a table the last
// occurrence wins; only the first table of a reply counts. None: no table
// added a rate.
std::optional<FxRatesResult> fx_fetch_rates(const HttpClient& client, std::string_view base_url);

}  // namespace kx::fx
