// The SOURCE listing of #LOADINFO and the engine's two callbacks.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "engine_state.h"
#include "interp.h"

namespace {

// When the collection at `path` last changed: the newest modification time
// of the folder and the files directly in it (a commit rewrites some of
// them), or of the stub file; 0 when none can be read.
time_t LastChange(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return 0;
  time_t newest = st.st_mtime;
  if (!S_ISDIR(st.st_mode)) return newest;
  if (DIR* dir = opendir(path.c_str())) {
    // Each file is looked up in the folder opened, not along the whole
    // path again; folders (".", "..") are no files of it.
    while (const dirent* entry = readdir(dir)) {
      if (entry->d_type == DT_DIR) continue;
      if (fstatat(dirfd(dir), entry->d_name, &st, 0) == 0 && S_ISREG(st.st_mode) &&
          st.st_mtime > newest)
        newest = st.st_mtime;
    }
    closedir(dir);
  }
  return newest;
}

// A local time written with a strftime format; "" for no time.
std::string LocalTime(time_t when, const char* format) {
  // Without this test a collection whose time could not be read would show a date at the start of
  // 1970.
  if (when == 0) return std::string();
  struct tm t {};
  localtime_r(&when, &t);
  char text[32];
  // strftime returns 0 when the result does not fit, and the buffer's contents are then
  // unspecified, so they must not be used.
  return strftime(text, sizeof text, format, &t) ? text : "";
}

}  // namespace

void ListSources(EngineState* e, GlobalData* g) {
  WaitEngine(e);
  if (!g || !g->tabRepeat) return;
  RepeatTab* tab = TabRepeatGetEmpty(g, "SOURCE");
  if (!tab) return;
  RepeatTabBuilder build(tab);
  // The first four columns are those every template knows; the others tell
  // a person what a collection holds.
  if (!build.Columns({"SourceName", "ProfileType", "SearchType", "SourceFields", "SourceDocuments",
                      "SourcePath", "SourceIndexedDate", "SourceIndexedTime", "SourceShardCount",
                      "SourceShardsAnswered", "SourceMissingShards", "SourceWatched",
                      "SourceWatchFolders", "SourceWatchPolling", "SourceChangeDate",
                      "SourceChangeTime"})) {
    UsrMessageOutput(g, "LoadInfo: Memory allocation error");
    return;
  }
  if (!e) return;
  const auto open = OpenCollections(e);
  for (const auto& [name, handle] : open) {
    auto arg = VdkBlock<VdkCollectionInfoArg>();
    arg.infoLevel = 11;
    VdkCollectionInfo* info = nullptr;
    if (VdkCollectionGetInfo(handle, &arg, &info) != VDK_OK) {
      UsrMessageOutput(g, "VdkCollection failed");
      return;
    }
    VdkCollectionInfoPtr hold(info);
    std::string fields;
    for (uint16_t i = 0; i < info->fieldCount; ++i) {
      fields += info->fields[i].name ? info->fields[i].name : "";
      fields += ' ';
    }
    const std::string documents = std::to_string(info->documentCount);
    const std::string path = info->path ? info->path : "";
    const std::string shardCount = std::to_string(info->shardCount);
    const std::string shardsAnswered = std::to_string(info->shardsAnswered);
    const std::string missing = info->missingShards ? info->missingShards : "";
    const time_t changed = LastChange(path);
    // The watch: whether it runs, its folders, and its last change.
    VdkWatchInfo watch{};
    VdkWatchGetInfo(handle, &watch);
    while (!fields.empty() && std::strchr(" \t\r\n", fields.back())) fields.pop_back();
    char** row = build.AddRow();
    if (!row || !build.Set(row, 0, name) || !build.Set(row, 1, "") ||
        !build.Set(row, 2, "Search") || !build.Set(row, 3, fields) ||
        !build.Set(row, 4, documents) || !build.Set(row, 5, path) ||
        !build.Set(row, 6, LocalTime(changed, "%Y-%m-%d")) ||
        !build.Set(row, 7, LocalTime(changed, "%H:%M")) || !build.Set(row, 8, shardCount) ||
        !build.Set(row, 9, shardsAnswered) || !build.Set(row, 10, missing) ||
        !build.Set(row, 11, std::to_string(watch.watched)) ||
        !build.Set(row, 12, std::to_string(watch.folders)) ||
        !build.Set(row, 13, std::to_string(watch.polling)) ||
        !build.Set(row, 14, LocalTime(time_t(watch.lastChange), "%Y-%m-%d")) ||
        !build.Set(row, 15, LocalTime(time_t(watch.lastChange), "%H:%M:%S"))) {
      UsrMessageOutput(g, "LoadInfo: Memory allocation error");
      return;
    }
  }
  build.ShowFirstRow(g);
}

void EngineMessage(void* context, const VdkMessage* message) {
  auto* e = static_cast<EngineState*>(context);
  if (!e || !message) return;
  const char* text = message->text ? message->text : "";
  switch (message->type) {
    case VDK_MSG_FATAL:
    case VDK_MSG_ERROR:
    case VDK_MSG_WARNING:
    // The engine's text goes in as an argument, never as the format, so a percent sign in it is
    // harmless.
    case VDK_MSG_INFO: StatusPrintf(e, "%s\n", text); break;
    case VDK_MSG_STATUS:
    case VDK_MSG_VERBOSE:
    case VDK_MSG_DEBUG: DebugPrintf(e, "%s\n", text); break;
    default: break;
  }
}

// Called on an indexing job's thread (and inside collection opening).
int16_t CollectionEvent(void* context, const VdkCollectionEvent* event) {
  auto* e = static_cast<EngineState*>(context);
  if (!e || !event) return 0;
  std::unique_lock<std::mutex> lock(e->tablesLock);
  std::string name;
  bool found = false;
  e->collections.ForEach([&](const std::string& key, VdkCollection handle) {
    if (!found && handle == event->collection) {
      name = key;
      found = true;
    }
  });
  if (event->flags & VDK_EVENT_JOB_END) {
    if (!found) return 0;
    if (event->status == VDK_OK) {
      e->indexFailure.Remove(name);
      return 0;
    }
    const std::string why = event->reason ? event->reason : VdkStatusText(event->status);
    e->indexFailure.Set(name, why);
    lock.unlock();  // the status output is not called with the tables locked
    StatusPrintf(e, "Indexing %s failed: %s\n", name.c_str(), why.c_str());
    return 0;
  }
  if (found) {
    e->progressCounts.Set(
        name, {event->indexed, event->unchanged, event->skipped, event->failed, event->removed});
    e->indexRuns.Set(name, 1);
  }
  if ((event->flags & 0xC00) && (event->phase == 0 || event->phase == 1)) {
    if (!found) return 0;
    if (event->progressKind == VDK_PROGRESS_VALUE)
      e->progressValue.Set(name, event->progressValue);
    else if (event->progressKind == VDK_PROGRESS_ROUND)
      e->progressRound.GetOrAdd(name) += 1;
    return 0;
  }
  if (event->flags & VDK_EVENT_BAD_KEYS) {
    if (!found) return 0;
    KeyTable& saved = e->badKeys.GetOrAdd(name);
    KeyTable& fresh = e->newBadKeys.GetOrAdd(name);
    EngineTable<std::string>& reasons = e->badReasons.GetOrAdd(name);
    for (uint16_t i = 0; i < event->badKeyCount; ++i) {
      if (!event->badKeys || !event->badKeys[i]) continue;
      const std::string key = event->badKeys[i];
      fresh.Set(key, saved.Has(key) ? 0 : 1);
      if (event->badReasons && event->badReasons[i]) reasons.Set(key, event->badReasons[i]);
    }
  }
  return 0;
}
