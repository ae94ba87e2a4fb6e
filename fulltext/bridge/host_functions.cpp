// The host functions the interpreter calls, all in one object: whichever of
// them a program references, the linker takes this file and with it the
// rest of the bridge. Its initialisation hands the engine's share of
// start-up and shutdown to the document before main() runs.
#include <cstdlib>
#include <cstring>

#include "client.h"
#include "engine_state.h"
#include "interp.h"
#include "web_doc.h"

namespace {

const bool kInstalled = [] {
  EngineHooks hooks;
  hooks.start = InitEngine;
  hooks.closeCollections = SaveBadKeysAndCloseModules;
  hooks.unload = UnloadEngine;
  SetEngineHooks(hooks);
  return true;
}();

void MessageOutput(GlobalData* g, const char* text) {
  if (!g || !g->messages || !text) return;
  if (CWebDoc* doc = DocumentOf(g)) doc->StatusPrintf("%s\n", text);
}

int32_t Command(GlobalData* g, ZelString* line, uint32_t /*offset*/) {
  return RunHostCommand(g, line);
}

void ServerVariable(GlobalData* /*g*/, const char* name, char* buffer, int size) {
  if (!buffer || size <= 0) return;
  buffer[0] = 0;
  const char* value = name ? std::getenv(name) : nullptr;
  if (!value) return;
  std::strncpy(buffer, value, size_t(size) - 1);
  buffer[size - 1] = 0;
}

void Sources(GlobalData* g) {
  (void)kInstalled;
  ListSources(g);
}

}  // namespace

const HostFunctions kServerHost = {ClientLineOutput, MessageOutput, Command, ServerVariable,
                                   Sources, RunQuery, RunDoc};
