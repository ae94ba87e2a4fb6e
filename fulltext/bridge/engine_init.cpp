// The engine session and the collections: start-up on the engine start
// thread, opening and closing collections, bad-key files, and the two
// halves of the unload.
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine_state.h"
#include "interp.h"

namespace {

// Open mode and event mask of every collection open.
constexpr uint16_t kOpenMode = 1087;
constexpr uint16_t kEventMask = 0xE00;
// Session mode of the session block.
constexpr uint16_t kSessionMode = 21;

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  // The search goes on behind the inserted text, so a replacement that contains from is not
  // replaced again. An empty from would keep the loop from ending.
  for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
    text.replace(at, from.size(), to);
  return text;
}

std::string SlotKey(const char* prefix, int i) { return prefix + std::to_string(i); }

}  // namespace

namespace {

// How this thread holds the engine (EngineHold).
thread_local int tAlone = 0;
thread_local int tSearching = 0;

}  // namespace

EngineHold::EngineHold(EngineState* e, Mode mode) : e_(e), mode_(mode) {
  if (!e_) return;
  if (tAlone > 0) {
    ++tAlone;  // alone already: searching too
    mode_ = kAlone;
    return;
  }
  if (mode_ == kAlone) {
    // (A search runs no page lines, so no thread that searches comes here.)
    e_->owner->EngineLock().lock();
    owner_ = true;
    e_->useLock.lock();
    use_ = true;
    ++tAlone;
    return;
  }
  if (tSearching++ > 0) return;
  // The engine start holds the owner's lock until the state is made.
  { std::lock_guard<std::recursive_mutex> started(e_->owner->EngineLock()); }
  e_->useLock.lock_shared();
  use_ = true;
}

EngineHold::~EngineHold() {
  if (!e_) return;
  if (mode_ == kAlone) {
    --tAlone;
  } else {
    --tSearching;
  }
  if (use_) {
    if (mode_ == kAlone)
      e_->useLock.unlock();
    else
      e_->useLock.unlock_shared();
  }
  if (owner_) e_->owner->EngineLock().unlock();
}

CachedSearch::~CachedSearch() {
  std::lock_guard<std::recursive_mutex> hold(slot->lock);
  VdkSearchFree(search);
}

SearchSlot* SearchSlotOf(EngineState* e) {
  if (e->slots.empty()) return nullptr;
  // Each thread keeps the slot it was given first; the threads of the page
  // pool take the slots in turn.
  static std::atomic<unsigned> next{0};
  thread_local unsigned mine = next++;
  return e->slots[mine % e->slots.size()].get();
}

EngineState* EngineStateNew(EngineOwner* owner) { return new EngineState(owner); }
void EngineStateFree(EngineState* state) { delete state; }

void StatusPrintf(EngineState* e, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = ZelFormatV(format, args);
  va_end(args);
  e->owner->StatusMessage(text);
}

void DebugPrintf(EngineState* e, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = ZelFormatV(format, args);
  va_end(args);
  e->owner->DebugMessage(text);
}

VdkCollection CollectionHandle(const EngineState* e, const std::string& name) {
  // The lock covers only the lookup. The handle is used after its release, so the caller must see
  // to it that the collection is not closed meanwhile.
  std::lock_guard<std::mutex> lock(e->tablesLock);
  const VdkCollection* handle = e->collections.Find(name);
  return handle ? *handle : nullptr;
}

bool IsOpen(const EngineState* e, const std::string& name) {
  std::lock_guard<std::mutex> lock(e->tablesLock);
  return e->collections.Has(name);
}

// Copies the table so that callers can walk it without tablesLock, which is not recursive: calling
// CollectionHandle or IsOpen in such a loop would otherwise lock it twice.
std::vector<std::pair<std::string, VdkCollection>> OpenCollections(const EngineState* e) {
  std::vector<std::pair<std::string, VdkCollection>> out;
  std::lock_guard<std::mutex> lock(e->tablesLock);
  e->collections.ForEach(
      [&](const std::string& name, VdkCollection handle) { out.emplace_back(name, handle); });
  return out;
}

VdkStatus OpenCollection(EngineState* e, const std::string& name, const std::string& path) {
  if (!IsCollectionName(name)) return VDK_ERR_ARGUMENT;
  auto arg = VdkBlock<VdkCollectionOpenArg>();
  arg.path = path.c_str();
  arg.openMode = kOpenMode;
  arg.eventCallback = CollectionEvent;
  arg.eventContext = e;
  arg.eventMask = kEventMask;
  VdkCollection handle = nullptr;
  VdkStatus status = VdkCollectionOpen(e->session.get(), &handle, &arg);
  if (status != VDK_OK) return status;
  KeyTable saved;
  const bool haveSaved = ReadBadKeyFile(e, name, &saved);
  std::lock_guard<std::mutex> lock(e->tablesLock);
  e->collections.Set(name, handle);
  e->progressValue.Set(name, 0);
  e->progressRound.Set(name, 1);
  if (haveSaved) e->badKeys.Set(name, std::move(saved));
  return VDK_OK;
}

VdkStatus CloseCollection(EngineState* e, const std::string& name) {
  VdkStatus status = VdkCollectionClose(CollectionHandle(e, name));
  if (status != VDK_OK) return status;
  {
    std::lock_guard<std::mutex> lock(e->tablesLock);
    e->collections.Remove(name);
    e->badKeys.Remove(name);
    e->newBadKeys.Remove(name);
    e->badReasons.Remove(name);
    e->progressCounts.Remove(name);
    e->indexRuns.Remove(name);
  }
  RemoveBadKeyFile(e, name);
  return VDK_OK;
}

// Runs on the engine start thread while it holds the engine lock.
void InitEngine(EngineState* e) {
  EngineOwner* app = e->owner;
  e->programFolder = app->ProgramFolder();
  e->fields = app->SettingString("Templates", "Fields");

  std::string common = app->SettingString("Fulltext", "Common");
  const std::string locale = app->SettingString("Fulltext", "Locale");
  const std::string charmap = app->SettingString("Fulltext", "Charmap");
  const std::string dateIn = app->SettingString("Fulltext", "DateIn");
  const std::string resolved = ResolvePath(e->programFolder, common);
  if (!resolved.empty()) common = resolved;
  const std::string dateTemplate = LocaleDateTemplate();

  auto sessionArg = VdkBlock<VdkSessionArg>();
  sessionArg.common = common.c_str();
  sessionArg.dateIn = dateIn.c_str();
  sessionArg.dateTemplate = dateTemplate.c_str();
  sessionArg.messageSink = EngineMessage;
  sessionArg.messageContext = e;
  sessionArg.charmap = charmap.c_str();
  sessionArg.locale = locale.c_str();
  sessionArg.sessionMode = kSessionMode;
  // One heavy query must not hold the one request thread for long.
  sessionArg.searchTimeLimitMs = app->SettingInt("Fulltext", "SearchTimeLimit");
  sessionArg.wildcardLimit = app->SettingInt("Fulltext", "WildcardLimit");
  // A shard on a machine that is down must not hold the request thread long.
  sessionArg.remoteTimeoutMs = app->SettingInt("Fulltext", "RemoteTimeout");
  sessionArg.shardRetryMs = app->SettingInt("Fulltext", "RemoteRetry");
  // Indexing jobs: threads reading files (0: one per core), and what the
  // reading of one file may take (their rows keep them at least 0).
  sessionArg.indexThreads = app->SettingInt("Fulltext", "IndexThreads");
  sessionArg.extractSeconds = app->SettingInt("Fulltext", "ExtractTimeLimit");
  sessionArg.extractMemoryMB = app->SettingInt("Fulltext", "ExtractMemoryLimit");
  VdkSession session = nullptr;
  VdkStatus status = VdkSessionNew(&session, &sessionArg);
  e->session.reset(status == VDK_OK ? session : nullptr);
  if (status != VDK_OK) {
    StatusPrintf(e, "VdkSessionNew failed with code %d\n", status);
    return;
  }
  auto searchArg = VdkBlock<VdkSearchSessionArg>();
  VdkSession searchSession = nullptr;
  status = VdkSearchSessionNew(e->session.get(), &searchSession, &searchArg);
  e->searchSession.reset(status == VDK_OK ? searchSession : nullptr);
  if (status != VDK_OK) {
    StatusPrintf(e, "VdkSessionNew failed with code %d\n", status);
    return;
  }
  // A search slot for each thread pages run on, so that their searches go
  // on side by side; with one, every search is made in searchSession.
  int pageThreads = app->SettingInt("Server", "PageThreads");
  if (pageThreads == 0) pageThreads = int(std::thread::hardware_concurrency());
  e->slots.push_back(std::make_unique<SearchSlot>());
  e->slots.back()->session = e->searchSession.get();
  for (int i = 1; i < pageThreads; ++i) {
    VdkSession more = nullptr;
    if (VdkSearchSessionNew(e->session.get(), &more, &searchArg) != VDK_OK) break;
    auto slot = std::make_unique<SearchSlot>();
    slot->owned.reset(more);
    slot->session = more;
    e->slots.push_back(std::move(slot));
  }

  // The module calls run in a record of their own, made from pageProto:
  // pages on the main thread make their records from pageProto meanwhile, so
  // it is not written here. Its results go into pageProto from the main
  // thread once the start is over, and this record runs the Hidden template.
  GlobalDataPtr record(GlobalDataInit(app->PageProto()));
  GlobalData* proto = record.get();
  std::vector<std::pair<std::string, std::string>> results;
  auto keep = [&](const std::string& name, int32_t value) {
    const std::string text = std::to_string(value);
    if (proto) TabSymbAdd(proto, name.c_str(), text.c_str(), 0);
    results.emplace_back(name, text);
  };

  const int slots = app->SettingInt("Modules", "Count");
  for (int i = 1; i <= slots; ++i) {
    const std::string key = SlotKey("Load", i);
    const std::string call = app->SettingString("Modules", key.c_str());
    if (!call.empty()) keep(key, RunExternal(e, proto, call));
  }

  const int count = app->SettingInt("Fulltext", "CollectionCount");
  for (int i = 1; i <= count; ++i) {
    const std::string name = app->SettingString("Fulltext", SlotKey("Name", i).c_str());
    const std::string path = app->SettingString("Fulltext", SlotKey("Path", i).c_str());
    if (!IsCollectionName(name)) {
      StatusPrintf(e,
                   "Collection %d not opened: its name is no collection name (at most %d "
                   "bytes, no /, \\, .. or control characters)\n",
                   i, int(kCollectionNameMax));
      continue;
    }
    status = OpenCollection(e, name, path);
    if (status != VDK_OK) StatusPrintf(e, "VdkCollectionOpen failed with code %d\n", status);
  }
  WatchConfiguredCollections(e);

  for (const auto& [name, handle] : OpenCollections(e)) {
    const int openSlots = app->SettingInt("Modules", "Count");
    for (int i = 1; i <= openSlots; ++i) {
      const std::string key = SlotKey("Open", i);
      const std::string call = app->SettingString("Modules", key.c_str());
      if (!call.empty())
        keep(key + name, RunExternal(e, proto, ReplaceAll(call, "COLLNAME", name)));
    }
  }

  app->RunHiddenTemplate(proto ? proto : app->PageProto());
  if (!results.empty()) app->AddPrototypeSymbols(std::move(results));
}

void SaveBadKeysAndCloseModules(EngineState* e) {
  if (!e) return;
  std::vector<std::pair<std::string, KeyTable>> files;
  {
    std::lock_guard<std::mutex> lock(e->tablesLock);
    e->badKeys.ForEach([&](const std::string& name, const KeyTable& saved) {
      const KeyTable* fresh = e->newBadKeys.Find(name);
      files.emplace_back(name, fresh ? *fresh : saved);
    });
  }
  for (const auto& [name, keys] : files)
    if (!WriteBadKeyFile(e, name, keys))
      StatusPrintf(e, "Bad-key list of %s could not be written to %s\n", name.c_str(),
                   BadKeyFile(e, name).c_str());

  EngineOwner* app = e->owner;
  for (const auto& [name, handle] : OpenCollections(e)) {
    const int slots = app->SettingInt("Modules", "Count");
    for (int i = 1; i <= slots; ++i) {
      const std::string call = app->SettingString("Modules", SlotKey("Close", i).c_str());
      if (!call.empty()) RunExternal(e, app->PageProto(), ReplaceAll(call, "COLLNAME", name));
    }
  }
}

void UnloadEngine(EngineState* e) {
  if (!e) return;
  EngineOwner* app = e->owner;
  const int slots = app->SettingInt("Modules", "Count");
  for (int i = 1; i <= slots; ++i) {
    const std::string call = app->SettingString("Modules", SlotKey("UnLoad", i).c_str());
    if (!call.empty()) RunExternal(e, app->PageProto(), call);
  }
  // Releasing the sessions ends the collections, searches and indexing jobs;
  // the cached searches go first (outside searchLock: each takes its slot's
  // lock).
  EngineTable<std::shared_ptr<CachedSearch>> cached;
  {
    std::lock_guard<std::mutex> hold(e->searchLock);
    std::swap(cached, e->searchCache);
  }
  cached.Clear();
  e->slots.clear();
  e->searchSession.reset();
  e->session.reset();
  UnloadLibraries(e);
}
