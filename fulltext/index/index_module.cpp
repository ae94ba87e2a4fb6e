// The indexing module for #external: functions that take the page record and
// the argument array and return a 32-bit result.
//
//   #external(roraro-indexer.so, IndexFolder, VDKSESSION, VDKCOLLECTION[data], /some/folder)
//     starts indexing the folder into the open collection in the background
//     and returns at once; the collection's event callback receives the
//     progress and bad-key events (#getprogress, #getbadkeys).
//   #external(roraro-indexer.so, CreateCollection, VDKSESSION, ./newcoll)
//     creates an empty collection to open with #opencoll.
//
// Results: 0 success; 1 no session; 2 collection not open; 3 no folder or
// path; any other value is the engine's failure status (negative), whose
// text the engine's message sink has received.
#include <cstdint>

#include "interp.h"
#include "vdk.h"

namespace {

constexpr int32_t kNoSession = 1;
constexpr int32_t kNoCollection = 2;
constexpr int32_t kNoPath = 3;

}  // namespace

extern "C" {

// args: session, collection handle (null when not open), folder. The array
// ends with a null slot, and a collection that is not open is a null slot
// too, so nothing after a null slot is read.
__attribute__((visibility("default"))) int32_t IndexFolder(GlobalData* /*g*/, void** args) {
  if (args == nullptr || args[0] == nullptr) return kNoSession;
  if (args[1] == nullptr) return kNoCollection;
  const char* folder = static_cast<const char*>(args[2]);
  if (folder == nullptr || *folder == 0) return kNoPath;
  auto collection = static_cast<VdkCollection>(args[1]);
  const char* paths[] = {folder};
  auto arg = VdkBlock<VdkIndexArg>();
  arg.pathCount = 1;
  arg.paths = paths;
  return VdkIndexStart(collection, &arg, nullptr);
}

// args: session, collection path.
__attribute__((visibility("default"))) int32_t CreateCollection(GlobalData* /*g*/, void** args) {
  if (args == nullptr || args[0] == nullptr) return kNoSession;
  const char* path = static_cast<const char*>(args[1]);
  if (path == nullptr || *path == 0) return kNoPath;
  auto arg = VdkBlock<VdkCollectionCreateArg>();
  arg.path = path;
  return VdkCollectionCreate(static_cast<VdkSession>(args[0]), &arg);
}

}  // extern "C"
