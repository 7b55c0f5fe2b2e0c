/*
 * Builds a shell command from quoted words, runs it through popen and reads the pipe to its end
 * before pclose yields the status. One runner merges standard error into the output, while the
 * other sends it to a temporary file and reads that back afterwards. Both unset
 * REELWICK_SCRIPT_CIPHER_KEY first, so a value in the caller's environment does not reach the
 * program by itself.
 */
#pragma once
// Runs the built reelwick program as a user would, capturing its output.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Result {
  // -1 when popen fails or the process it started did not exit normally.
  int exitCode;
  std::string output;  // stdout and stderr
};

inline std::string Quote(const std::string& word) {
  std::string quoted = "'";
  // Nothing can be escaped inside single quotes, so a quote closes the string, adds \' and reopens
  // it: it's becomes 'it'\''s'.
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

struct SplitResult {
  int exitCode;
  std::string out;  // standard output
  std::string err;  // standard error
};

// As Reelwick, with standard error kept apart, run from `workingDir` (when given) with
// `environment` ("NAME=value" sets, "-NAME" unsets) applied on top of this process's.
inline SplitResult ReelwickSplit(const std::vector<std::string>& args, const std::vector<std::string>& environment = {},
                                 const std::string& workingDir = {}) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/reelwick-stderr-XXXXXX";
  // mkstemp replaces the X's in place, so pattern names the real file from here on. The descriptor
  // is closed because the shell opens the file by name.
  int fd = mkstemp(pattern.data());
  if (fd < 0) return {-1, "", "mkstemp failed"};
  close(fd);
  std::string command = "env -u REELWICK_SCRIPT_CIPHER_KEY";
  for (const std::string& e : environment)
    command += e[0] == '-' ? " -u " + Quote(e.substr(1)) : " " + Quote(e);
  command += " " + Quote(REELWICK_BINARY_DIR "/reelwick");
  for (const std::string& arg : args) command += " " + Quote(arg);
  command += " 2>" + Quote(pattern);
  // When cd fails, && skips the program and exitCode is the shell's own.
  if (!workingDir.empty()) command = "cd " + Quote(workingDir) + " && " + command;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return {-1, "", "popen failed"};
  std::string out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  // Waits for the command to end, so the error file is read only after that.
  int status = pclose(pipe);
  std::string err;
  if (FILE* f = std::fopen(pattern.c_str(), "rb")) {
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) err.append(buffer, n);
    std::fclose(f);
  }
  std::remove(pattern.c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out, err};
}

}  // namespace
