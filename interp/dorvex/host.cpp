// The template runner's host functions: page text goes to standard output as
// it is produced, messages to standard error when -m asked for them, host
// commands it does not know are written to the page unchanged.
#include <cstdio>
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

void UsrGetServerVariable(GlobalData*, const char*, char* buffer, int size) {
  if (buffer && size > 0) buffer[0] = 0;
}

void LoadInfo(GlobalData*) {}
void UsrQuery(GlobalData*) {}
void UsrDoc(GlobalData*) {}
