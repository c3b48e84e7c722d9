// bench/json/json_record_bench.cpp
//
// The JSON record engine against nlohmann's tree parser:
//  - a typical Allegro checkout form (~7 KB) read from bytes into OrderForm,
//    against nlohmann::json::parse of the same bytes (target: at most 1.5
//    times nlohmann's time; the ratio is printed at the end);
//  - a 20 MB file sent over the bridge as a JSON array of numbers, read as a
//    byte list from the text without a tree, with its peak heap, beside the
//    tree that nlohmann would build for it;
//  - a reply of 1,000 records written from their declaration
//    (record_writer.h) beside the same members written by hand, for a record
//    of texts (an offer's validation issues) and one of mixed members.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>

#include "domain/offers/offer_issue.h"
#include "integrations/allegro/records_checkout.h"
#include "json/heap_meter.h"
#include "support/json/json.h"
#include "support/json/record_writer.h"

namespace {

std::string checkout_form_text() {
  std::ifstream file(std::string(KX_SOURCE_DIR) + "/tests/integrations/allegro/data/checkout_form.json");
  std::stringstream buffer;
  buffer << file.rdbuf();
  return buffer.str();
}

void BM_CheckoutFormFromBytes(benchmark::State& state) {
  const std::string text = checkout_form_text();
  for (auto _ : state) {
    auto form = kx::json::from_bytes<kx::allegro::OrderForm>(text);
    if (!form) state.SkipWithError(form.error().c_str());
    benchmark::DoNotOptimize(form);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_CheckoutFormFromBytes);

void BM_CheckoutFormNlohmannParse(benchmark::State& state) {
  const std::string text = checkout_form_text();
  for (auto _ : state) {
    auto tree = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(tree);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_CheckoutFormNlohmannParse);

// {"pdfBytes":[...]} with 20 MiB of random bytes written as numbers.
constexpr std::size_t kFileBytes = 20u << 20;

const std::string& byte_list_text() {
  static const std::string text = [] {
    std::mt19937 random(7);
    std::string out = "{\"pdfBytes\":[";
    out.reserve(kFileBytes * 4 + 32);
    for (std::size_t i = 0; i < kFileBytes; ++i) {
      if (i) out += ',';
      out += std::to_string(random() & 0xFF);
    }
    out += "]}";
    return out;
  }();
  return text;
}

struct PdfArgs {
  std::vector<std::uint8_t> pdf_bytes;
};
constexpr auto json_record(std::type_identity<PdfArgs>) {
  using namespace kx::json;
  return record<PdfArgs>("PdfArgs", field("pdfBytes", &PdfArgs::pdf_bytes));
}

void BM_ByteList20MiBFromText(benchmark::State& state) {
  const std::string& text = byte_list_text();
  std::size_t peak = 0;
  for (auto _ : state) {
    kx::bench::HeapWindow window;
    auto args = kx::json::from_text<PdfArgs>(text);
    if (!args || args->pdf_bytes.size() != kFileBytes) state.SkipWithError("byte list not read");
    peak = window.peak();
    benchmark::DoNotOptimize(args);
  }
  state.counters["input_MiB"] = static_cast<double>(text.size()) / (1 << 20);
  state.counters["peak_heap_MiB"] = static_cast<double>(peak) / (1 << 20);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ByteList20MiBFromText)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ByteList20MiBNlohmannTree(benchmark::State& state) {
  const std::string& text = byte_list_text();
  std::size_t peak = 0;
  for (auto _ : state) {
    kx::bench::HeapWindow window;
    auto tree = nlohmann::json::parse(text);
    peak = window.peak();
    benchmark::DoNotOptimize(tree);
  }
  state.counters["peak_heap_MiB"] = static_cast<double>(peak) / (1 << 20);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ByteList20MiBNlohmannTree)->Unit(benchmark::kMillisecond)->Iterations(1);

// The argument-value path: the tree is already there; the list reserves at
// most 1 MiB up front and grows as elements are read.
void BM_ByteList20MiBFromArgument(benchmark::State& state) {
  const nlohmann::json tree = nlohmann::json::parse(byte_list_text())["pdfBytes"];
  std::size_t peak = 0;
  for (auto _ : state) {
    kx::bench::HeapWindow window;
    auto bytes = kx::json::from_argument<std::vector<std::uint8_t>>(tree);
    if (!bytes || bytes->size() != kFileBytes) state.SkipWithError("byte list not read");
    peak = window.peak();
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["peak_heap_MiB"] = static_cast<double>(peak) / (1 << 20);
}
BENCHMARK(BM_ByteList20MiBFromArgument)->Unit(benchmark::kMillisecond)->Iterations(3);

// --- reply writing: from the declaration against by hand -------------------

constexpr std::size_t kReplyRecords = 1000;

std::vector<kx::offers::OfferIssue> offer_issues() {
  std::vector<kx::offers::OfferIssue> issues;
  for (std::size_t i = 0; i < kReplyRecords; ++i) {
    issues.push_back(
        {"missing_" + std::to_string(i % 17), i % 3 ? "warning" : "error",
         "offer_issue_missing_field_" + std::to_string(i % 23),
         i % 4 ? std::optional<std::string>("parameters[" + std::to_string(i % 9) + "].value") : std::nullopt});
  }
  return issues;
}

void BM_OfferIssuesWrittenByHand(benchmark::State& state) {
  const auto issues = offer_issues();
  for (auto _ : state) {
    kx::json::ReplyWriter out;
    out.begin_array();
    for (const auto& issue : issues) {
      out.begin_object();
      kx::json::json_map_entry_str(out, "code", issue.code);
      kx::json::json_map_entry_str(out, "severity", issue.severity);
      kx::json::json_map_entry_str(out, "messageKey", issue.message_key);
      kx::json::json_map_entry_opt_str(out, "path", issue.path);
      out.end_object();
    }
    out.end_array();
    benchmark::DoNotOptimize(out.text().data());
  }
}
BENCHMARK(BM_OfferIssuesWrittenByHand);

void BM_OfferIssuesFromDeclaration(benchmark::State& state) {
  const auto issues = offer_issues();
  for (auto _ : state) {
    std::string text = kx::json::record_list_json_text(issues);
    benchmark::DoNotOptimize(text.data());
  }
}
BENCHMARK(BM_OfferIssuesFromDeclaration);

// A row of the kinds a list reply holds: an id, texts, an optional text, a
// count, a flag and an amount.
struct ListRow {
  std::int64_t id = 0;
  std::string title;
  std::optional<std::string> buyer;
  std::string status;
  std::uint32_t quantity = 0;
  bool paid = false;
  double amount = 0;
  std::string created_at;
};
constexpr auto json_record(std::type_identity<ListRow>) {
  using namespace kx::json;
  return record<ListRow>("ListRow", field("id", &ListRow::id), field("title", &ListRow::title),
                         field("buyer", &ListRow::buyer), field("status", &ListRow::status),
                         field("quantity", &ListRow::quantity), field("paid", &ListRow::paid),
                         field("amount", &ListRow::amount), field("createdAt", &ListRow::created_at));
}

std::vector<ListRow> list_rows() {
  std::vector<ListRow> rows;
  for (std::size_t i = 0; i < kReplyRecords; ++i) {
    rows.push_back({static_cast<std::int64_t>(100000 + i), "Koszulka bawełniana rozmiar " + std::to_string(i % 7),
                    i % 5 ? std::optional<std::string>("kupujący_" + std::to_string(i)) : std::nullopt,
                    i % 2 ? "do_wyslania" : "wyslane", static_cast<std::uint32_t>(i % 4 + 1), i % 3 != 0,
                    19.99 + static_cast<double>(i % 50), "2024-05-0" + std::to_string(i % 9 + 1) + "T10:15:00Z"});
  }
  return rows;
}

void BM_ListRowsWrittenByHand(benchmark::State& state) {
  const auto rows = list_rows();
  for (auto _ : state) {
    kx::json::ReplyWriter out;
    out.begin_array();
    for (const auto& row : rows) {
      out.begin_object();
      kx::json::json_entry_i64(out, "id", row.id);
      kx::json::json_map_entry_str(out, "title", row.title);
      kx::json::json_map_entry_opt_str(out, "buyer", row.buyer);
      kx::json::json_map_entry_str(out, "status", row.status);
      kx::json::json_entry_u64(out, "quantity", row.quantity);
      kx::json::json_entry_bool(out, "paid", row.paid);
      kx::json::json_entry_f64(out, "amount", row.amount);
      kx::json::json_map_entry_str(out, "createdAt", row.created_at);
      out.end_object();
    }
    out.end_array();
    benchmark::DoNotOptimize(out.text().data());
  }
}
BENCHMARK(BM_ListRowsWrittenByHand);

void BM_ListRowsFromDeclaration(benchmark::State& state) {
  const auto rows = list_rows();
  for (auto _ : state) {
    std::string text = kx::json::record_list_json_text(rows);
    benchmark::DoNotOptimize(text.data());
  }
}
BENCHMARK(BM_ListRowsFromDeclaration);

// Prints the checkout-form ratio after the usual console table.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) times_[run.benchmark_name()] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    auto ours = times_.find("BM_CheckoutFormFromBytes");
    auto theirs = times_.find("BM_CheckoutFormNlohmannParse");
    if (ours != times_.end() && theirs != times_.end() && theirs->second > 0) {
      std::printf("checkout form: record reader / nlohmann::json::parse = %.2f (target <= 1.50)\n",
                  ours->second / theirs->second);
    }
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
