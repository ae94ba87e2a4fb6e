// The files of a collection on disk: atomic replacement, the folders beside a
// collection that an interrupted run leaves, and a test seam that ends the
// process at a named step so that tests can stop a run at each one.
#ifndef RORARO_VDK_COLLECTION_FILES_H
#define RORARO_VDK_COLLECTION_FILES_H

#include <string>

#include "internal.h"

namespace vdk {

// Ends the process with _exit(kExitAtStepStatus) when the environment
// variable RORARO_ENGINE_EXIT_AT names this step ("step", or "step:N" for the
// Nth time it is reached). Without the variable it does nothing. The steps:
// create-started (the new tables are being made), create-written (the new
// collection is on disk beside its path), index-committed (after each
// commit of a job), compact-table (as each table is compacted),
// compact-written (the copy is on disk), compact-exchanged (the copy is in
// place, the old tables beside it), compact-removing (part of the old
// tables removed).
inline constexpr int kExitAtStepStatus = 86;
void ExitAtStep(const char* step);
// True when the environment variable RORARO_ENGINE_FAIL_AT names this step
// (read at each call): the caller then fails as a full disk would make it.
bool FailAtStep(const char* step);

// The path without trailing slashes (a collection folder is renamed by it).
std::string TrimCollectionPath(std::string path);

// fsync of every file directly in the folder and of the folder itself;
// false when any of them failed.
bool SyncFolderFiles(const std::string& folder);
bool SyncParentFolder(const std::string& path);

// The folder a new collection is built in by this process, and the folder a
// compaction writes to (and leaves the old tables in).
std::string CreationFolder(const std::string& path);
std::string CompactionFolder(const std::string& path);

// True for a folder that holds the lock file, table files and nothing else
// but temporary files: a first commit that never finished, so no revision
// was ever committed.
bool HoldsNoRevision(const std::string& path);

// Remove what interrupted runs left beside the collection at path, each
// with a warning through the session's message sink. Creation folders of
// processes that still run are left alone. The compaction folder may be
// removed only by a process that holds the collection's write lock.
void RemoveCreationLeftovers(const Settings& settings, const std::string& path);
// With earlierVersions, also the old tables an earlier version's compaction
// left at "<path>.old".
void RemoveCompactionLeftover(const Settings& settings, const std::string& path,
                              bool earlierVersions);
// When nothing is at path but an earlier version's "<path>.old" holds a
// collection, renames it back (with a warning); true when it did.
bool RecoverMovedAside(const Settings& settings, const std::string& path);

enum class ExchangeResult { kExchanged, kUnsupported, kFailed };
// Swaps two folders in one step (errno is kept on failure).
ExchangeResult ExchangeFolders(const std::string& a, const std::string& b);

}  // namespace vdk

#endif  // RORARO_VDK_COLLECTION_FILES_H
