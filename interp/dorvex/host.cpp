// The template runner's host functions: page text goes to standard output as
// it is produced, messages to standard error when -m asked for them, host
// commands it does not know are written to the page unchanged.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "interp.h"

void UsrLineOutput(GlobalData*, const char* text) { std::fputs(text, stdout); }

void UsrMessageOutput(GlobalData* g, const char* text) {
  if (!g || !g->messages) return;
  std::fputs(text, stderr);
  std::fputc('\n', stderr);
}

int32_t UsrCommand(GlobalData*, ZelString* line, uint32_t) {
  if (line && line->text) std::fputs(line->text, stdout);
  return 1;
}

// Server variables are the process's environment variables.
void UsrGetServerVariable(GlobalData*, const char* name, char* buffer, int size) {
  if (!buffer || size <= 0) return;
  const char* value = name ? std::getenv(name) : nullptr;
  std::snprintf(buffer, size_t(size), "%s", value ? value : "");
}

void LoadInfo(GlobalData*) {}
void UsrQuery(GlobalData*) {}
void UsrDoc(GlobalData*) {}
