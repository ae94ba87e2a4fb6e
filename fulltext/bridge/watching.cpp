// Watched collections on the server's side: which collections are watched
// (Watch<i> in [Fulltext]) and the watch's settings.
#include <string>

#include "engine_state.h"

VdkStatus WatchCollection(EngineState* e, const std::string& name) {
  VdkCollection handle = CollectionHandle(e, name);
  if (handle == nullptr) return VDK_ERR_HANDLE;
  EngineOwner* app = e->owner;
  auto arg = VdkBlock<VdkWatchArg>();
  // A file saved is searched within about a second; a burst of files is
  // one batch.
  arg.quietMs = app->SettingInt("Fulltext", "WatchQuiet");
  arg.pollMs = app->SettingInt("Fulltext", "WatchPoll") * 1000;
  arg.watchLimit = app->SettingInt("Fulltext", "WatchLimit");
  arg.program = "roraro";
  return VdkWatchStart(handle, &arg);
}

void WatchConfiguredCollections(EngineState* e) {
  EngineOwner* app = e->owner;
  const int count = app->SettingInt("Fulltext", "CollectionCount");
  for (int i = 1; i <= count; ++i) {
    if (app->SettingInt("Fulltext", ("Watch" + std::to_string(i)).c_str()) != 1) continue;
    const std::string name = app->SettingString("Fulltext", ("Name" + std::to_string(i)).c_str());
    if (!IsOpen(e, name)) continue;
    const VdkStatus status = WatchCollection(e, name);
    if (status != VDK_OK) StatusPrintf(e, "VdkWatchStart failed with code %d\n", status);
  }
}
