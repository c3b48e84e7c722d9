// The set-up step's database part on an up-to-date file of 100,000 orders:
// open, busy time-out, pragmas and the whole migration check (target: under
// 30 ms).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include "db/seed_database.h"

namespace {

std::filesystem::path seeded_file() {
  static std::filesystem::path file = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "kx-bench-db-XXXXXX").string();
    std::filesystem::path folder = mkdtemp(pattern.data());
    std::filesystem::path path = folder / "dorvantel.db";
    auto counts = kx::bench::seed_orders(path, 100000);
    std::fprintf(stderr, "seeded %ld orders, %ld lines, %ld shipments\n", counts.orders, counts.lines,
                 counts.shipments);
    return path;
  }();
  return file;
}

void BM_SetupOnUpToDateDatabase(benchmark::State& state) {
  auto file = seeded_file();
  for (auto _ : state) {
    auto database = kx::db_open_and_migrate(file);
    if (!database) state.SkipWithError(database.error().detail.c_str());
    bool enabled = kx::db_read_error_reporting_switch(**database);
    benchmark::DoNotOptimize(enabled);
    // Closing (the last connection folds the log in) is not part of the
    // set-up step.
    state.PauseTiming();
    if (database) database->reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_SetupOnUpToDateDatabase)->Unit(benchmark::kMillisecond)->Iterations(50);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  std::error_code ignored;
  std::filesystem::remove_all(seeded_file().parent_path(), ignored);
  return 0;
}
