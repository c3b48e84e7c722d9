// bench/support/log_text_bench.cpp
//
// The cost the log adds to each message (log_text: remembered secret values,
// shape rules, control bytes, the bound), beside the floor of copying the
// message and looking for control bytes, which any logger pays:
//  - a typical message (~150 bytes) with no values remembered and with a
//    full registry of 256 values;
//  - a 5 MB reply body, of which the log scans only the first kLogScanBound
//    bytes (the time must not grow with the body).
// Target: the typical message within a few microseconds with a full registry;
// the body within a millisecond.
#include <benchmark/benchmark.h>

#include <string>

#include "support/bounded_text.h"
#include "support/log.h"
#include "support/secret_values.h"

namespace {

const std::string kTypical =
    "order_events_failed login=sklep_jan status=400 attempt=2 url=https://api.example.test/order/events?from=123 "
    "detail=bad request";

void fill_registry(std::int64_t count) {
  kx::forget_secret_values_for_test();
  for (std::int64_t index = 0; index < count; ++index)
    kx::remember_secret_value("eyJhbGciOiJSUzI1NiJ9." + std::to_string(index * 7919) + ".signature");
}

void BM_FloorCopyTypical(benchmark::State& state) {
  for (auto _ : state) {
    std::string copy = kTypical;
    benchmark::DoNotOptimize(kx::has_control_bytes(copy));
    benchmark::DoNotOptimize(copy);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kTypical.size()));
}
BENCHMARK(BM_FloorCopyTypical);

void BM_LogTextTypical(benchmark::State& state) {
  fill_registry(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(kx::log_text(kTypical));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kTypical.size()));
  kx::forget_secret_values_for_test();
}
BENCHMARK(BM_LogTextTypical)->Arg(0)->Arg(256);

void BM_LogTextHugeBody(benchmark::State& state) {
  fill_registry(state.range(0));
  const std::string body = "order_events_failed status=400 body=" + std::string(5'000'000, 'x');
  for (auto _ : state) benchmark::DoNotOptimize(kx::log_text(body));
  kx::forget_secret_values_for_test();
}
BENCHMARK(BM_LogTextHugeBody)->Arg(0)->Arg(256);

}  // namespace

BENCHMARK_MAIN();
