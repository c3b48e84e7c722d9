// packaging/shell_run.h
//
// Runs a shell command line for the packaging tests and keeps its exit
// status and its output (standard output and error, as the line directs).
#pragma once

#include <stdio.h>
#include <sys/wait.h>

#include <string>
#include <string_view>

namespace kx::testing_packaging {

struct ShellRun {
  int status = -1;  // the exit status; -1 when the command could not run or was killed
  std::string output;
};

inline ShellRun run_shell(const std::string& command) {
  ShellRun run;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return run;
  char buffer[4096];
  std::size_t read = 0;
  while ((read = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, read);
  const int status = ::pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// One word for sh: single-quoted, with each ' written as '\''.
inline std::string shell_word(std::string_view text) {
  std::string word = "'";
  for (char c : text) {
    if (c == '\'') {
      word += "'\\''";
    } else {
      word += c;
    }
  }
  return word + "'";
}

}  // namespace kx::testing_packaging
