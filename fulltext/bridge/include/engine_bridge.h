// The full-text bridge as its owner sees it: the host side of the engine
// for template pages (sessions, open collections, searches, document text,
// the host commands, module calls) and the engine's share of start-up and
// shutdown.
//
// Layers: the bridge builds on the interpreter and the engine library and
// knows nothing of the application; the application implements EngineOwner
// and puts the hooks below into its table of host functions.
//
// Threads. InitEngine runs on the engine start thread while that thread
// holds the owner's engine lock; pages (on the workers of the page pool or
// on the main thread) hold the lock while they use the engine, so no page
// sees the state half made and one page at a time uses its sessions. Indexing
// jobs report from engine threads; the bridge guards what they change.
#ifndef RORARO_FULLTEXT_BRIDGE_ENGINE_BRIDGE_H
#define RORARO_FULLTEXT_BRIDGE_ENGINE_BRIDGE_H

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

struct GlobalData;
struct ZelString;
struct EngineState;

// What the bridge asks of its owner.
class EngineOwner {
 public:
  virtual ~EngineOwner() = default;

  // A setting of the stores (any thread), with the default and bounds of
  // the owner's settings table; numbered keys such as "Name3" too.
  virtual int SettingInt(const char* section, const char* key) const = 0;
  virtual std::string SettingString(const char* section, const char* key) const = 0;
  // The folder module libraries are loaded from (no trailing "/").
  virtual std::string ProgramFolder() const = 0;
  // The folder the collections' bad-key files are kept in (no trailing
  // "/"); made when a file is first written.
  virtual std::string BadKeyFolder() const = 0;

  // Status output (any thread; complete lines end with "\n").
  virtual void StatusMessage(const std::string& text) = 0;
  virtual void DebugMessage(const std::string& text) = 0;
  // The status lines, oldest first, and the Clear command (#printerrors,
  // #clearerrors).
  virtual std::vector<std::string> StatusLines() const = 0;
  virtual void ClearStatusLines() = 0;

  // The only lock of the program; its owner may take it again.
  virtual std::recursive_mutex& EngineLock() = 0;
  // The record every page record is made from (main thread).
  virtual GlobalData* PageProto() const = 0;
  // On the engine start thread: runs the Hidden template in a record made
  // from `proto`, its output thrown away.
  virtual void RunHiddenTemplate(GlobalData* proto) = 0;
  // On the engine start thread: symbols for the prototype record (results of
  // the module calls of the start), to be set from the main thread.
  virtual void AddPrototypeSymbols(std::vector<std::pair<std::string, std::string>> symbols) = 0;
  // A processor fault inside a module function: "ERROR", "Exception in call".
  virtual void FaultNotice(const std::string& title, const std::string& text) = 0;
  // Adds the collection to the settings of the engine (Fulltext
  // CollectionCount, Name<i>, Path<i>) so that it opens at the next start;
  // true when it is there (also when it already was).
  virtual bool RememberCollection(const std::string& name, const std::string& path) = 0;
  // Marks the collection of that name in the settings as watched
  // (Watch<i>=1); false when it is not there or cannot be written.
  virtual bool RememberWatched(const std::string& name) = 0;
};

// The original file of the document `key` of the open collections, opened
// for reading while it is the file that was indexed (VdkOriginalOpen); -1
// otherwise, with *changed set when a file is at the key's path but it is
// not that one (any thread; holds the engine lock).
int OpenIndexedOriginal(EngineState* e, const std::string& key, bool* changed);
// The decoded bytes of a document of the open collections that is no file
// of its own (VdkDocPartRead): true with the fields set; false for a plain
// file, or with *failed set when its file no longer gives it (any thread;
// holds the engine lock).
bool ReadDocumentPart(EngineState* e, const std::string& key, std::string* file, std::string* bytes,
                      std::string* name, std::string* mime, bool* failed);

// The engine state; made before the engine start, released after unloading.
EngineState* EngineStateNew(EngineOwner* owner);
void EngineStateFree(EngineState* state);
struct EngineStateDeleter {
  void operator()(EngineState* state) const { EngineStateFree(state); }
};
using EngineStatePtr = std::unique_ptr<EngineState, EngineStateDeleter>;

// --- Start-up and shutdown ------------------------------------------------------
// On the engine start thread, holding the engine lock: sessions, module Load
// and Open calls, the configured collections, the Hidden template.
void InitEngine(EngineState* e);
// Bad-key files and module Close calls: the first step of the shutdown.
void SaveBadKeysAndCloseModules(EngineState* e);
// Module UnLoad calls, the sessions, the module libraries.
void UnloadEngine(EngineState* e);

// --- The hooks of the host table (any thread; each holds the lock) ---------------
int32_t RunHostCommand(EngineState* e, GlobalData* g, ZelString* line);  // UsrCommand
void ListSources(EngineState* e, GlobalData* g);                         // LoadInfo
void RunQuery(EngineState* e, GlobalData* g);                            // UsrQuery
void RunDoc(EngineState* e, GlobalData* g);                              // UsrDoc

#endif  // RORARO_FULLTEXT_BRIDGE_ENGINE_BRIDGE_H
