// The calls the interpreter makes to its host, through the record's table
// of host functions (see HostFunctions in interp.h).
#include "internal.h"

namespace {

// Each call below gets the table here and then tests its own entry, so a null record, table or
// entry ends in that call's default, not a jump through null.
const HostFunctions* Host(GlobalData* g) { return g ? g->hostFunctions : nullptr; }

}  // namespace

void UsrLineOutput(GlobalData* g, const char* text) {
  if (const HostFunctions* h = Host(g); h && h->lineOutput) h->lineOutput(g, text);
}

void UsrMessageOutput(GlobalData* g, const char* text) {
  if (const HostFunctions* h = Host(g); h && h->messageOutput) h->messageOutput(g, text);
}

int32_t UsrCommand(GlobalData* g, ZelString* line, uint32_t offset) {
  const HostFunctions* h = Host(g);
  // The default is 1, line done: 0 would make the loop examine the same unchanged line again.
  return h && h->command ? h->command(g, line, offset) : 1;
}

void UsrGetServerVariable(GlobalData* g, const char* name, char* buffer, int size) {
  if (!buffer || size <= 0) return;
  // Cleared first, so the caller reads a terminated empty text even when no host function fills
  // the buffer.
  buffer[0] = 0;
  if (const HostFunctions* h = Host(g); h && h->getServerVariable)
    h->getServerVariable(g, name, buffer, size);
}

void LoadInfo(GlobalData* g) {
  if (const HostFunctions* h = Host(g); h && h->loadInfo) h->loadInfo(g);
}

void UsrQuery(GlobalData* g) {
  if (const HostFunctions* h = Host(g); h && h->query) h->query(g);
}

void UsrDoc(GlobalData* g) {
  if (const HostFunctions* h = Host(g); h && h->doc) h->doc(g);
}
