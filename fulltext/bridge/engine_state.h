// The engine state and the operations the parts of the bridge share.
// Internal to fulltext/bridge.
//
// Threads. The engine start thread builds the state while it holds the
// owner's engine lock; pages (on the workers of the page pool, or on the
// main thread) use it while they hold that lock (EngineHold), so no page
// sees it half made and no two pages use a session or the search cache at
// once. Indexing jobs run on
// threads of the engine and report through CollectionEvent, which changes
// the collection tables; those tables are therefore guarded by tablesLock.
// tablesLock is never held across an engine call: closing a collection waits
// for its indexing job, which may be waiting in CollectionEvent for the lock.
#ifndef RORARO_FULLTEXT_BRIDGE_ENGINE_STATE_H
#define RORARO_FULLTEXT_BRIDGE_ENGINE_STATE_H

#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

#include "bridge_text.h"
#include "engine_bridge.h"
#include "engine_table.h"
#include "vdk.h"

// Bad keys of one collection: key -> flag (1: not in the saved set).
using KeyTable = EngineTable<int>;

// One search session and the lock of its use: a page's searches go through
// the slot of its thread (SearchSlotOf), a search of the cache through the
// slot it was made in.
struct SearchSlot {
  std::recursive_mutex lock;
  VdkSession session = nullptr;  // the first slot's is EngineState::searchSession
  VdkSessionPtr owned;           // the others' own
};

// A search of the search cache. Released (under its slot's lock) when the
// cache and the last page using it let it go.
struct CachedSearch {
  CachedSearch(SearchSlot* s, VdkSearch h) : slot(s), search(h) {}
  ~CachedSearch();
  CachedSearch(const CachedSearch&) = delete;
  CachedSearch& operator=(const CachedSearch&) = delete;
  SearchSlot* slot;
  VdkSearch search;
};

struct EngineState {
  explicit EngineState(EngineOwner* o) : owner(o) {}
  EngineState(const EngineState&) = delete;
  EngineState& operator=(const EngineState&) = delete;

  EngineOwner* owner;
  std::string programFolder;
  std::string fields;  // the fields of RESULT when a page names none

  // Guards the fields marked "locked": the collection event callback
  // changes them from indexing threads.
  mutable std::mutex tablesLock;
  EngineTable<KeyTable> newBadKeys;  // locked; keys reported since #initindex
  EngineTable<KeyTable> badKeys;     // locked; the saved bad keys
  // locked; why the bad keys reported since the start could not be read
  // (the bad-key files keep no reasons)
  EngineTable<EngineTable<std::string>> badReasons;
  // The fields below that are not locked belong to whichever thread holds
  // the engine alone (EngineHold): the start thread during the start, a
  // page after.
  long lastSearchTick = 0;                 // under searchLock; of the newest search id
  EngineTable<VdkCollection> collections;  // locked; the open collections
  VdkSessionPtr session;
  VdkSessionPtr searchSession;         // released before session
  // Pages use the engine shared while they search, alone otherwise
  // (EngineHold).
  std::shared_mutex useLock;
  // The search slots: one per page thread (made by the engine start), the
  // first on searchSession. Fixed once the start is over.
  std::vector<std::unique_ptr<SearchSlot>> slots;
  // Guards searchCache and lastSearchTick; held only to look up, add or
  // take out an entry.
  std::mutex searchLock;
  // search id -> search, at most 6; declared behind the sessions and the
  // slots so that it goes before them (a session ends its searches, and an
  // entry is released under its slot's lock), and emptied by UnloadEngine
  // before it releases them
  EngineTable<std::shared_ptr<CachedSearch>> searchCache;
  EngineTable<int32_t> progressRound;  // locked
  EngineTable<int32_t> progressValue;  // locked
  // locked; the counts of the latest event of a collection's indexing job:
  // indexed, unchanged, skipped, failed, links out of the folder left out
  EngineTable<std::vector<int32_t>> progressCounts;
  EngineTable<std::string> indexFailure;  // locked; why the last indexing job failed
  // locked; the collections with an indexing run since they were opened
  // (#initindex, or any event of a job)
  EngineTable<int32_t> indexRuns;
  EngineTable<void*> libraries;  // library path -> dlopen handle
};

// The engine as a page (or the event loop) uses it, for the whole of a
// hook. Searching and listing the collections hold it shared: the searches
// of pages on other threads go on meanwhile, each on its own search slot.
// Everything else (host commands, originals, document parts) holds it
// alone, with the owner's engine lock, and so also waits for the engine
// start. A thread
// that holds it already (the Hidden template of the start, a hook inside a
// hook) only counts.
class EngineHold {
 public:
  enum Mode { kAlone, kSearching };
  explicit EngineHold(EngineState* e, Mode mode = kAlone);
  ~EngineHold();
  EngineHold(const EngineHold&) = delete;
  EngineHold& operator=(const EngineHold&) = delete;

 private:
  EngineState* e_;
  Mode mode_;
  bool owner_ = false;  // the owner's engine lock is held
  bool use_ = false;    // useLock is held (alone or shared, by mode_)
};
// The search slot of the calling thread (null before the engine started).
SearchSlot* SearchSlotOf(EngineState* e);
// printf-style status and debug lines through the owner.
void StatusPrintf(EngineState* e, const char* format, ...) __attribute__((format(printf, 2, 3)));
void DebugPrintf(EngineState* e, const char* format, ...) __attribute__((format(printf, 2, 3)));

// --- Collections (engine_init.cpp) ------------------------------------------
VdkStatus OpenCollection(EngineState* e, const std::string& name, const std::string& path);
// The caller has checked that the collection is open.
VdkStatus CloseCollection(EngineState* e, const std::string& name);
VdkCollection CollectionHandle(const EngineState* e, const std::string& name);  // null: not open
bool IsOpen(const EngineState* e, const std::string& name);
// The open collections in table order, taken under tablesLock.
std::vector<std::pair<std::string, VdkCollection>> OpenCollections(const EngineState* e);

// --- Collection names and bad-key files (bad_keys.cpp) --------------------------
// A collection name is never a path: at most this many bytes, no "/", "\",
// "..", or control character.
inline constexpr size_t kCollectionNameMax = 64;
bool IsCollectionName(const std::string& name);
// `name` with every byte but letters, digits, "-" and "_" written %XX.
std::string EncodedFileName(const std::string& name);
// The bad-key file of a collection: in the owner's BadKeyFolder, under the
// encoded name + ".bad".
std::string BadKeyFile(const EngineState* e, const std::string& name);
// The keys of the collection's bad-key file, one per line, trimmed; false
// when there is none. A list that an earlier version kept as "<name>.bad"
// in the folder the server runs in is moved into the folder first (a
// status line says so).
bool ReadBadKeyFile(EngineState* e, const std::string& name, KeyTable* keys);
// Writes the keys in table order, one per line, through a temporary file
// renamed over the old one (the folder is made when missing); false when
// it cannot be written.
bool WriteBadKeyFile(EngineState* e, const std::string& name, const KeyTable& keys);
void RemoveBadKeyFile(EngineState* e, const std::string& name);

// --- Watched collections (watching.cpp) ---------------------------------------
// Starts the watch of an open collection with the settings' WatchQuiet
// (ms), WatchPoll (s) and WatchLimit (folders).
VdkStatus WatchCollection(EngineState* e, const std::string& name);
// Watches the open collections whose Watch<i> is 1.
void WatchConfiguredCollections(EngineState* e);

// --- Module calls (external.cpp) ----------------------------------------------
// Runs the #external command on the argument list of `line` in record g:
// writes the error comment on failure and returns the call's result (1 on
// an error before the call, or after a processor fault in the call).
int32_t RunExternal(EngineState* e, GlobalData* g, const std::string& line);
// Frees every loaded module library.
void UnloadLibraries(EngineState* e);
// Writes "<!--\n", echo, text, "-->\n" into the page.
void ErrorComment(GlobalData* g, const std::string& echo, const std::string& text);

// --- Host commands (host_commands.cpp) ------------------------------------------
// The argument list of a host command line, with the arguments written
// "$name" replaced by the values of those symbols of g.
CommandArgs ReadCommandArgs(GlobalData* g, const std::string& line);

// --- Engine callbacks (hooks.cpp) -----------------------------------------------
void EngineMessage(void* context, const VdkMessage* message);
int16_t CollectionEvent(void* context, const VdkCollectionEvent* event);

#endif  // RORARO_FULLTEXT_BRIDGE_ENGINE_STATE_H
