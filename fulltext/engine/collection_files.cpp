// The files of a collection on disk: replacing a collection so that a kill
// at any moment leaves a whole collection at its path, and cleaning up what
// an interrupted run left beside it.
//
// A new collection is made in a folder "<path>.creating.<pid>" beside the
// collection and renamed to <path> once its first commit is on disk. A
// compacted copy is written to "<path>.compacting" and exchanged with the
// collection in one renameat2(RENAME_EXCHANGE); the old tables then sit at
// "<path>.compacting" until they are removed. So whatever a kill leaves
// beside a collection is never needed, and the next writer removes it.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "collection_files.h"

namespace vdk {
namespace {

bool SyncPath(const std::string& path, int flags) {
  int fd = open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = fsync(fd) == 0;
  close(fd);
  return ok;
}

std::string Parent(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string Base(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool IsFolder(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool EndsWith(const std::string& s, const char* tail) {
  size_t n = std::strlen(tail);
  return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

}  // namespace

void ExitAtStep(const char* step) {
  // "RORARO_ENGINE_EXIT_AT=step" or "step:N" (the Nth time the step is reached).
  static const char* const wanted = getenv("RORARO_ENGINE_EXIT_AT");
  if (wanted == nullptr) return;
  static std::atomic<int> reached{0};
  size_t n = std::strlen(step);
  if (std::strncmp(wanted, step, n) != 0) return;
  int times = 1;
  if (wanted[n] == ':') {
    times = std::atoi(wanted + n + 1);
  } else if (wanted[n] != 0) {
    return;
  }
  if (++reached == times) _exit(kExitAtStepStatus);
}

bool FailAtStep(const char* step) {
  const char* wanted = getenv("RORARO_ENGINE_FAIL_AT");
  return wanted != nullptr && std::strcmp(wanted, step) == 0;
}

std::string TrimCollectionPath(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

bool SyncFolderFiles(const std::string& folder) {
  DIR* d = opendir(folder.c_str());
  if (d == nullptr) return false;
  bool ok = true;
  while (dirent* e = readdir(d)) {
    std::string file = folder + "/" + e->d_name;
    struct stat st {};
    if (lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ok = SyncPath(file, O_RDONLY) && ok;
  }
  closedir(d);
  return SyncPath(folder, O_RDONLY | O_DIRECTORY) && ok;
}

bool SyncParentFolder(const std::string& path) {
  return SyncPath(Parent(path), O_RDONLY | O_DIRECTORY);
}

std::string CreationFolder(const std::string& path) {
  return path + ".creating." + std::to_string(static_cast<long>(getpid()));
}

std::string CompactionFolder(const std::string& path) { return path + ".compacting"; }

bool HoldsNoRevision(const std::string& path) {
  DIR* d = opendir(path.c_str());
  if (d == nullptr) return false;
  bool tablesOnly = true;
  bool lock = false;
  bool tables = false;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    // A committed revision has its version file; without one the folder
    // holds only the lock, table and temporary files of a first commit cut
    // short. Anything else may be the user's.
    lock = lock || name == "flintlock";
    tables = tables || EndsWith(name, ".glass");
    if (name == "iamglass" ||
        !(name == "flintlock" || EndsWith(name, ".glass") || EndsWith(name, ".tmp"))) {
      tablesOnly = false;
      break;
    }
  }
  closedir(d);
  return tablesOnly && lock && tables;
}

void RemoveCreationLeftovers(const Settings& settings, const std::string& path) {
  const std::string parent = Parent(path);
  const std::string prefix = Base(path) + ".creating.";
  std::vector<std::string> stale;
  if (DIR* d = opendir(parent.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string name = e->d_name;
      if (name.compare(0, prefix.size(), prefix) != 0) continue;
      char* end = nullptr;
      long pid = std::strtol(name.c_str() + prefix.size(), &end, 10);
      if (end == name.c_str() + prefix.size() || *end != 0) continue;
      // A process that still runs is making the collection right now.
      if (pid != static_cast<long>(getpid()) && pid > 0 && kill(static_cast<pid_t>(pid), 0) == 0) {
        continue;
      }
      stale.push_back(parent + "/" + name);
    }
    closedir(d);
  }
  for (const std::string& folder : stale) {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    Notice(settings, "Removed " + folder + ", left by an interrupted creation of " + path);
  }
}

void RemoveCompactionLeftover(const Settings& settings, const std::string& path,
                              bool earlierVersions) {
  std::vector<std::string> folders{CompactionFolder(path)};
  // "<path>.old" is where earlier versions kept the old tables, and removed
  // them at the next compaction; only a collection there is taken for them.
  if (earlierVersions && IsFolder(path + ".old")) {
    try {
      Xapian::Database(path + ".old").get_doccount();
      folders.push_back(path + ".old");
    } catch (const Xapian::Error&) {
    }
  }
  for (const std::string& folder : folders) {
    std::error_code ec;
    if (!std::filesystem::exists(folder, ec)) continue;
    std::filesystem::remove_all(folder, ec);
    Notice(settings, "Removed " + folder + ", left by an interrupted compaction of " + path);
  }
}

bool RecoverMovedAside(const Settings& settings, const std::string& path) {
  // Earlier versions moved the collection to "<path>.old" before putting the
  // compacted copy in its place; a kill between the two left no collection.
  const std::string old = path + ".old";
  std::error_code ec;
  if (std::filesystem::exists(path, ec) || !IsFolder(old)) return false;
  try {
    Xapian::Database check(old);
    check.get_doccount();
  } catch (const Xapian::Error&) {
    return false;
  }
  if (rename(old.c_str(), path.c_str()) != 0) return false;
  SyncParentFolder(path);
  Notice(settings, "Recovered the collection " + path + " from " + old +
                       ", left by an interrupted compaction");
  return true;
}

ExchangeResult ExchangeFolders(const std::string& a, const std::string& b) {
  if (renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) {
    return ExchangeResult::kExchanged;
  }
  if (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)
    return ExchangeResult::kUnsupported;
  return ExchangeResult::kFailed;
}

}  // namespace vdk
