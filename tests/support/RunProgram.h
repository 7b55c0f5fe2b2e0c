#pragma once
// Runs the built reelwick program as a user would, capturing its output.
#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Result {
  int exitCode;
  std::string output;  // stdout and stderr
};

inline std::string Quote(const std::string& word) {
  std::string quoted = "'";
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

inline Result Reelwick(const std::vector<std::string>& args) {
  std::string command = "env -u REELWICK_SCRIPT_CIPHER_KEY " + Quote(REELWICK_BINARY_DIR "/reelwick");
  for (const std::string& arg : args) command += " " + Quote(arg);
  command += " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return {-1, "popen failed"};
  std::string output;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  int status = pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

}  // namespace
