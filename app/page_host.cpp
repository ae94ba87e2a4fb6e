// The host functions of the server's page records: the page output of the
// page runner, status lines for the interpreter's messages, the process's
// environment as server variables, and the engine bridge's hooks on the
// document's engine state. The document is the record's hostContext, which
// the page runner hands every page record (CWebDoc::PageContext).
#include <cstdlib>
#include <cstring>

#include "interp.h"
#include "page_run.h"
#include "web_doc.h"

namespace {

CWebDoc* Document(GlobalData* g) { return g ? static_cast<CWebDoc*>(g->hostContext) : nullptr; }

EngineState* Engine(GlobalData* g) {
  CWebDoc* doc = Document(g);
  return doc ? doc->engine() : nullptr;
}

void MessageOutput(GlobalData* g, const char* text) {
  if (!g || !g->messages || !text) return;
  if (CWebDoc* doc = Document(g)) doc->StatusPrintf("%s\n", text);
}

// The bridge runs its host commands; every other line goes into the page.
int32_t Command(GlobalData* g, ZelString* line, uint32_t /*offset*/) {
  if (EngineState* e = Engine(g)) return RunHostCommand(e, g, line);
  if (line && line->text) UsrLineOutput(g, line->text);
  return 1;
}

void ServerVariable(GlobalData* /*g*/, const char* name, char* buffer, int size) {
  const char* value = name ? std::getenv(name) : nullptr;
  if (!value) return;
  std::strncpy(buffer, value, size_t(size) - 1);
  buffer[size - 1] = 0;
}

void Sources(GlobalData* g) {
  if (EngineState* e = Engine(g)) ListSources(e, g);
}

void Query(GlobalData* g) {
  if (EngineState* e = Engine(g)) RunQuery(e, g);
}

void Doc(GlobalData* g) {
  if (EngineState* e = Engine(g)) RunDoc(e, g);
}

}  // namespace

const HostFunctions kServerHost = {
    PageRun::LineOutput, MessageOutput, Command, ServerVariable, Sources, Query, Doc};
