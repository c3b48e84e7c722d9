/*
 * Starts a helper program and waits for it only up to a limit. An exit within the limit decides
 * the result; a helper still running at the deadline counts as success and is left to a detached
 * thread that reaps it.
 */
#include "platform/bounded_spawn.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

extern "C" char** environ;

namespace kx {
namespace {

std::string errno_text(int code) {
  return std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")";
}

}  // namespace

std::expected<void, std::string> spawn_bounded(const BoundedSpawn& spawn) {
  std::string program = spawn.program;
  std::vector<std::string> arguments = spawn.arguments;
  // argv points into the local string copies, because posix_spawnp wants mutable char pointers;
  // the strings must not change until the spawn returns.
  std::vector<char*> argv{program.data()};
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  pid_t pid = 0;
  // Returns the error code directly, not through errno.
  const int spawned = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return std::unexpected(errno_text(spawned));

  const auto deadline = std::chrono::steady_clock::now() + spawn.wait_limit;
  while (true) {
    int status = 0;
    // WNOHANG gives 0 while the helper runs. Polling before the deadline check means even a zero
    // limit gets one look.
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
      if (WIFEXITED(status))
        return std::unexpected(program + " exited with status " + std::to_string(WEXITSTATUS(status)));
      return std::unexpected(program + " ended by signal " + std::to_string(WTERMSIG(status)));
    }
    if (done < 0 && errno != EINTR) return std::unexpected(errno_text(errno));
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Still running: the helper has taken the request. Collect it whenever it
  // ends, so that it leaves no zombie behind.
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
  }).detach();
  return {};
}

}  // namespace kx
