// A private CUPS scheduler for the integration tests, started on first use
// by private_cupsd.sh in a temporary folder and stopped when the test
// program ends (the script also stops it if the program dies). The process
// environment then points libcups at it alone: CUPS_SERVER (its socket),
// CUPS_SERVERROOT (an empty client.conf, so no system lpoptions) and HOME
// (no user lpoptions).
#pragma once

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <cups/cups.h>

extern char** environ;

namespace kx::testing {

class PrivateCups {
 public:
  // The running scheduler, or nullptr (with the reason) when it cannot start.
  static PrivateCups* instance(std::string* reason = nullptr) {
    static PrivateCups* started = start(reason_text());
    if (reason) *reason = reason_text();
    return started;
  }

  const std::filesystem::path& dir() const { return dir_; }
  std::filesystem::path out() const { return dir_ / "out"; }

  // The captured job files, oldest first.
  std::vector<std::filesystem::path> captured() const {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(out()))
      if (entry.path().extension() == ".pdf") files.push_back(entry.path());
    std::sort(files.begin(), files.end(), [](const auto& left, const auto& right) {
      return std::stoi(left.stem().string().substr(4)) < std::stoi(right.stem().string().substr(4));
    });
    return files;
  }

  // Waits until `count` job files exist (the filters run after the job was
  // handed over); false after 60 s.
  bool wait_for_captured(std::size_t count) const {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (captured().size() < count) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
  }

  static int run_script(const std::vector<std::string>& arguments) {
    std::vector<std::string> words{"/bin/bash", script()};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, "/bin/bash", nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {}
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  void stop() {
    if (!dir_.empty()) run_script({"stop", dir_.string()});
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
    dir_.clear();
  }

 private:
  static std::string& reason_text() {
    static std::string reason;
    return reason;
  }
  static std::string script() {
    return std::string(KX_SOURCE_DIR) + "/tests/infrastructure/print_engine/private_cupsd.sh";
  }

  static PrivateCups* start(std::string& reason) {
    std::string pattern = (std::filesystem::temp_directory_path() / "kx-cups-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
      reason = "cannot make a temporary folder";
      return nullptr;
    }
    auto* cups = new PrivateCups();
    cups->dir_ = pattern;
    int rc = run_script({"start", pattern, std::to_string(getpid())});
    if (rc != 0) {
      reason = "private_cupsd.sh start failed with status " + std::to_string(rc);
      return nullptr;
    }
    setenv("CUPS_SERVER", (cups->dir_ / "cups.sock").c_str(), 1);
    setenv("CUPS_SERVERROOT", (cups->dir_ / "client").c_str(), 1);
    setenv("HOME", (cups->dir_ / "home").c_str(), 1);
    unsetenv("LPDEST");
    unsetenv("PRINTER");
    cupsSetServer(nullptr);  // forget any earlier choice; read the variables again
    ::testing::AddGlobalTestEnvironment(new Stopper(cups));
    return cups;
  }

  class Stopper final : public ::testing::Environment {
   public:
    explicit Stopper(PrivateCups* cups) : cups_(cups) {}
    void TearDown() override { cups_->stop(); }

   private:
    PrivateCups* cups_;
  };

  std::filesystem::path dir_;
};

// The number of pages of a PDF file, read by pdfinfo; -1 when it fails.
inline int pdf_page_count(const std::filesystem::path& file) {
  std::string command = "pdfinfo '" + file.string() + "' 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return -1;
  char line[512];
  int pages = -1;
  while (fgets(line, sizeof line, pipe))
    if (std::sscanf(line, "Pages: %d", &pages) == 1) break;
  pclose(pipe);
  return pages;
}

// The first page's size in points as pdfinfo reports it ("298 x 420").
inline std::pair<double, double> pdf_page_size(const std::filesystem::path& file) {
  std::string command = "pdfinfo '" + file.string() + "' 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return {0, 0};
  char line[512];
  double width = 0, height = 0;
  while (fgets(line, sizeof line, pipe))
    if (std::sscanf(line, "Page size: %lf x %lf", &width, &height) == 2) break;
  pclose(pipe);
  return {width, height};
}

}  // namespace kx::testing
