// Updates of a collection for paths that changed, for the watcher
// (watch.cpp): the same reading, skipping of unchanged files and removing
// of vanished ones as an indexing run, path by path. Implemented beside
// the indexing jobs (indexer.cpp).
#ifndef RORARO_VDK_UPDATER_H
#define RORARO_VDK_UPDATER_H

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "internal.h"
#include "shards.h"

namespace vdk {

// The folders a collection was indexed from, as its runs recorded them
// (absolute paths, in the order first indexed).
std::vector<std::string> RecordedFolders(const Xapian::Database& db);
// Adds folders to that record of a writer's shards, to be committed;
// false when it held them all.
bool RecordFolders(ShardWriter& db, const std::vector<std::string>& folders);

class Indexing;
struct JobCore;

// Used by one thread, with a writer it does not own. Files that cannot be
// read are reported as bad keys through the collection's event callback.
class PathUpdater {
 public:
  PathUpdater(std::shared_ptr<Settings> settings, ShardWriter* db, VdkCollectionRec* handle,
              VdkCollectionEventFn callback, void* callbackContext, int batchSize);
  ~PathUpdater();
  PathUpdater(const PathUpdater&) = delete;
  PathUpdater& operator=(const PathUpdater&) = delete;

  // A round over the folder root as an indexing run makes it: changed and
  // new files read, the documents of vanished ones removed.
  void Rescan(const std::string& root);
  // What stands at path (under the watched folder root) now: a file is
  // read unless unchanged, a folder scanned with everything in it, and a
  // path where nothing is has its document and those under it removed.
  void Update(const std::string& root, const std::string& path);
  // An indexing run handed to the watch (VdkIndexStart on a watched
  // collection): rounds over the folders and the files given alone, with
  // the progress events and the end event of a job (eventMask says which
  // reach the callback); the folders are recorded. Throws Xapian's errors
  // after the end event told of them.
  // Its counts in the events are the run's own; flags as VdkIndexArg's.
  void IndexRun(const std::vector<std::string>& paths, uint16_t eventMask, int flags);
  // Commits what is pending. Throws Xapian's errors.
  void Commit();
  // Documents added, updated and removed so far.
  int Changes() const;
  // Set from any thread, it stops a rescan or update after the current
  // file.
  std::atomic<bool>& Cancelled();

 private:
  std::unique_ptr<JobCore> job_;
  std::unique_ptr<Indexing> indexing_;
};

}  // namespace vdk

#endif  // RORARO_VDK_UPDATER_H
