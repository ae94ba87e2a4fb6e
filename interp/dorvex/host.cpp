// The template runner's host functions: page text goes to standard output as
// it is produced, messages to standard error when -m asked for them, host
// commands it does not know are written to the page unchanged.
#include "host.h"

#include <cstdio>
#include <cstdlib>

namespace {

void LineOutput(GlobalData*, const char* text) { std::fputs(text, stdout); }

void MessageOutput(GlobalData* g, const char* text) {
  if (!g || !g->messages) return;
  std::fputs(text, stderr);
  std::fputc('\n', stderr);
}

int32_t Command(GlobalData*, ZelString* line, uint32_t) {
  if (line && line->text) std::fputs(line->text, stdout);
  return 1;
}

// Server variables are the process's environment variables.
void ServerVariable(GlobalData*, const char* name, char* buffer, int size) {
  const char* value = name ? std::getenv(name) : nullptr;
  std::snprintf(buffer, size_t(size), "%s", value ? value : "");
}

}  // namespace

// The search hooks do nothing.
const HostFunctions kRunnerHost = {LineOutput, MessageOutput, Command, ServerVariable,
                                   nullptr,    nullptr,       nullptr};
