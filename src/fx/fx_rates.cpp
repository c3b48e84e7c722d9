// fx/fx_rates.cpp
#include "fx/fx_rates.h"

#include "fx/nbp_records.h"
#include "support/json/json.h"

namespace kx::fx {

// The rates come from a std::map, so codes are written in ascending order whatever order the bank
// sent.
void write_fx_rates_json(const FxRatesResult& result, json::ReplyWriter& out) {
  out.begin_object();
  json::json_map_entry_str(out, "base", result.base);
  json::json_map_entry_str(out, "date", result.date);
  out.key("rates");
  out.begin_object();
  for (const auto& [code, rate] : result.rates) json::json_entry_f64(out, code, rate);
  out.end_object();
  out.end_object();
}

std::optional<FxRatesResult> fx_fetch_rates(const HttpClient& client, std::string_view base_url) {
  FxRatesResult result;
  // Seeded before the fetch, so a size of 1 later means that no other currency arrived.
  result.rates["PLN"] = 1.0;
  for (std::string_view letter : {"A", "B"}) {
    HttpRequest request;
    request.url = std::string(base_url) + "/api/exchangerates/tables/" + std::string(letter) + "?format=json";
    auto response = client.send(request);
    // Skips to the next letter, so a failed table A still leaves table B its turn.
    if (!response || (response->status >= 400 && response->status <= 599)) continue;
    auto tables = json::from_bytes<std::vector<NbpTable>>(response->body);
    if (!tables || tables->empty()) continue;
    const NbpTable& table = tables->front();
    // Plain assignment makes the later value win, which is why A must be fetched before B.
    for (const auto& rate : table.rates) result.rates[rate.code] = rate.mid;
    if (letter == "A") result.date = table.effective_date;
  }
  // PLN alone counts as 1; one foreign code makes 2 and is enough.
  if (result.rates.size() < 2) return std::nullopt;
  return result;
}

}  // namespace kx::fx
