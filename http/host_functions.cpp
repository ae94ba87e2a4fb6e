// The host functions the interpreter calls, except the page output
// (UsrLineOutput, beside the template requests): messages, unknown command
// words, server variables and the search hooks, for a build without the
// full-text engine: the search hooks do nothing. The engine bridge
// (fulltext/bridge) supplies the real ones.
#include <cstdlib>
#include <cstring>

#include "client.h"
#include "interp.h"
#include "web_doc.h"

namespace {

CWebDoc* DocumentOf(GlobalData* g) {
  if (g && g->host) return static_cast<CClient*>(g->host)->owner;
  return CWebDoc::Instance();
}

void MessageOutput(GlobalData* g, const char* text) {
  if (!g || !g->messages || !text) return;
  if (CWebDoc* doc = DocumentOf(g)) doc->StatusPrintf("%s\n", text);
}

// The host's own template commands join here; every other line is written
// into the page unchanged, without a line feed.
int32_t Command(GlobalData* g, ZelString* line, uint32_t /*offset*/) {
  if (line && line->text) ClientLineOutput(g, line->text);
  return 1;
}

void ServerVariable(GlobalData* /*g*/, const char* name, char* buffer, int size) {
  if (!buffer || size <= 0) return;
  buffer[0] = 0;
  const char* value = name ? std::getenv(name) : nullptr;
  if (!value) return;
  std::strncpy(buffer, value, size_t(size) - 1);
  buffer[size - 1] = 0;
}

}  // namespace

const HostFunctions kServerHost = {ClientLineOutput, MessageOutput, Command, ServerVariable,
                                   nullptr, nullptr, nullptr};
