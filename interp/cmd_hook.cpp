// The host-hook commands: the interpreter clears Error and hands the record
// to the host, which reads its parameters from symbols and answers in
// symbols and repeat tables. Text behind the command word is ignored.
#include "internal.h"

namespace {

int32_t Hook(GlobalData* g, void (*call)(GlobalData*)) {
  TabSymbAdd(g, "Error", nullptr, 0);
  if (call) call(g);
  return 1;
}

}  // namespace

int32_t CmdLoadInfo(GlobalData* g, CmdCall*) { return Hook(g, LoadInfo); }
int32_t CmdQuery(GlobalData* g, CmdCall*) { return Hook(g, UsrQuery); }
int32_t CmdBlockQuery(GlobalData* g, CmdCall*) { return Hook(g, UsrQuery); }
int32_t CmdDoc(GlobalData* g, CmdCall*) { return Hook(g, UsrDoc); }
// The profile operations have no host function: the host leaves them empty.
int32_t CmdProfRemove(GlobalData* g, CmdCall*) { return Hook(g, nullptr); }
int32_t CmdProfSave(GlobalData* g, CmdCall*) { return Hook(g, nullptr); }
int32_t CmdProfList(GlobalData* g, CmdCall*) { return Hook(g, nullptr); }
