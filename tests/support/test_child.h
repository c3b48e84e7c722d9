// A test of this test binary run in a child process, for the tests that
// kill a run part-way (SIGKILL) and look at what it left behind. The child
// runs one test by name (usually a DISABLED_ one that only its killing test
// starts), with variables added to the environment and its output sent to
// /dev/null.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

extern char** environ;

namespace kx::testing {

// The child's id, also written to `child` as soon as it is known (a killer
// thread reads it there); -1 when it could not be started.
inline pid_t spawn_test_child(std::string_view test_name,
                              const std::vector<std::pair<std::string, std::string>>& variables,
                              std::atomic<pid_t>& child) {
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  std::vector<std::string> arguments = {self, "--gtest_filter=" + std::string(test_name),
                                        "--gtest_also_run_disabled_tests"};
  std::vector<std::string> environment;
  for (const auto& [name, value] : variables) environment.push_back(name + "=" + value);
  for (char** entry = environ; *entry; ++entry) environment.emplace_back(*entry);
  std::vector<char*> argv, envp;
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  for (auto& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  child = pid;
  return pid;
}

// The child's wait status, or -1 when it cannot be waited for.
inline int wait_test_child(pid_t pid) {
  int status = 0;
  return waitpid(pid, &status, 0) == pid ? status : -1;
}

}  // namespace kx::testing
