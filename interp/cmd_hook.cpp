// The host-hook commands: the interpreter clears Error and hands the record
// to the host, which reads its parameters from symbols and answers in
// symbols and repeat tables. Text behind the command word is ignored.
#include "internal.h"

namespace {

int32_t Hook(GlobalData* g, const char* label, void (*call)(GlobalData*)) {
  return Guarded<int32_t>(g, label, 1, 1, [&]() -> int32_t {
    TabSymbAdd(g, "Error", nullptr, 0);
    if (call) call(g);
    return 1;
  });
}

}  // namespace

int32_t CmdLoadInfo(GlobalData* g, ZelString*, uint32_t, LoopState*, int) { return Hook(g, "CmdLoadInfo", LoadInfo); }
int32_t CmdQuery(GlobalData* g, ZelString*, uint32_t, LoopState*, int) { return Hook(g, "CmdQuery", UsrQuery); }
int32_t CmdBlockQuery(GlobalData* g, ZelString*, uint32_t, LoopState*, int) { return Hook(g, "CmdBlockQuery", UsrQuery); }
int32_t CmdDoc(GlobalData* g, ZelString*, uint32_t, LoopState*, int) { return Hook(g, "CmdDoc", UsrDoc); }
// The profile operations have no host function: the host leaves them empty.
int32_t CmdProfRemove(GlobalData* g, ZelString*, uint32_t, LoopState*, int) { return Hook(g, "CmdProfRemove", nullptr); }
int32_t CmdProfSave(GlobalData* g, ZelString*, uint32_t, LoopState*, int) { return Hook(g, "CmdProfSave", nullptr); }
int32_t CmdProfList(GlobalData* g, ZelString*, uint32_t, LoopState*, int) { return Hook(g, "CmdProfList", nullptr); }
