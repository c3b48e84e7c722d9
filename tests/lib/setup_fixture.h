// A headless set-up in a temporary data folder, for the core's tests. The
// uploader is not started; its starts are counted.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>

#include "lib/app_context.h"
#include "lib/lib_fixture.h"
#include "lib/setup.h"
#include "reporting/reporter.h"
#include "support/fatal_probe.h"

namespace kx::testing {

class HeadlessSetup : public ::testing::Test {
 protected:
  HeadlessSetup() { reporter_reset_for_test(); }
  ~HeadlessSetup() override { reporter_reset_for_test(); }

  SetupOptions options() {
    SetupOptions options;
    options.start_uploader = [this](AppContext&) { ++uploader_starts; };
    options.folders = FolderEnvironment{};  // only KARTONIX_DATA_DIR counts
    return options;
  }

  static AppContext context_for(const std::filesystem::path& data_dir) {
    AppContext context;
    context.settings = AppSettings::from_environment({{"KARTONIX_DATA_DIR", data_dir.string()}});
    return context;
  }

  // The queue file's lines, parsed.
  static std::vector<nlohmann::json> queued_reports(const std::filesystem::path& data_dir) {
    std::vector<nlohmann::json> reports;
    std::ifstream file(data_dir / "error-reports.jsonl");
    for (std::string line; std::getline(file, line);)
      if (!line.empty()) reports.push_back(nlohmann::json::parse(line));
    return reports;
  }

  // Runs SQL on the context's database (test set-up only).
  static void exec(AppContext& context, const char* sql) {
    auto locked = context.database->lock();
    char* error = nullptr;
    ASSERT_EQ(sqlite3_exec(locked.connection, sql, nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
  }

  FatalProbe probe;  // installed before any set-up, so it is the handler the hook keeps
  TempFolder temp;
  int uploader_starts = 0;
};

}  // namespace kx::testing
