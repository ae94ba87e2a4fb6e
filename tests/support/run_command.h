// Runs a shell command of a test to its end.
#ifndef RORARO_TESTS_SUPPORT_RUN_COMMAND_H
#define RORARO_TESTS_SUPPORT_RUN_COMMAND_H

#include <sys/wait.h>

#include <cstdio>
#include <string>

// The command's exit status (-1 when it could not be started or did not
// exit), with what it wrote to standard output in *out, and to standard
// error too unless withErrors is false (then it is dropped).
inline int RunCommand(const std::string& command, std::string* out, bool withErrors = true) {
  out->clear();
  FILE* p = popen((command + (withErrors ? " 2>&1" : " 2>/dev/null")).c_str(), "r");
  if (p == nullptr) return -1;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out->append(buffer, n);
  const int status = pclose(p);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

#endif  // RORARO_TESTS_SUPPORT_RUN_COMMAND_H
