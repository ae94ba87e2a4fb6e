/*
 * Lists the entries of one folder through the POSIX directory calls and matches file names against
 * wildcard patterns. DirOpen reads one entry ahead, so that a folder without entries can be
 * refused, and keeps it in the enumerator; the first DirNext delivers that entry and later calls
 * read on from the open stream. DirClose ends the walk. MatchPattern needs no enumerator.
 */
#include "qsdir.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cctype>
#include <cstring>
#include <string>

struct QsDir {
  DIR* dir;
  std::string path;   // the folder, with a trailing "/"
  std::string first;  // the entry found by DirOpen
  int firstKind;
  bool firstPending;  // the first entry has not been delivered yet
};

namespace {

int KindOf(const std::string& folder, const dirent* entry) {
  if (entry->d_type == DT_DIR) return kDirEntryDir;
  if (entry->d_type != DT_UNKNOWN && entry->d_type != DT_LNK) return kDirEntryOther;
  // Links and entries of unreported type need stat, which follows links; a link whose target is
  // gone fails here and counts as kDirEntryOther.
  struct stat st;
  std::string full = folder + entry->d_name;
  return stat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? kDirEntryDir : kDirEntryOther;
}

int Upper(char c) { return std::toupper(static_cast<unsigned char>(c)); }

}  // namespace

QsDir* DirOpen(const char* path) {
  if (!path) return nullptr;
  std::string folder = path;
  for (char& c : folder)
    if (c == '\\') c = '/';
  if (folder.empty() || folder.back() != '/') folder += '/';
  DIR* d = opendir(folder.c_str());
  if (!d) return nullptr;
  const dirent* entry = readdir(d);
  if (!entry) {
    closedir(d);
    return nullptr;
  }
  // The name is copied because a later readdir may overwrite the entry.
  auto* q = new QsDir{d, folder, entry->d_name, 0, true};
  q->firstKind = KindOf(folder, entry);
  return q;
}

int DirNext(QsDir* dir, char* name, size_t size) {
  if (!dir || !name || size == 0) return 0;
  std::string found;
  int kind;
  if (dir->firstPending) {
    dir->firstPending = false;
    found = dir->first;
    kind = dir->firstKind;
  } else {
    const dirent* entry = readdir(dir->dir);
    if (!entry) return 0;
    found = entry->d_name;
    kind = KindOf(dir->path, entry);
  }
  size_t n = found.size() < size - 1 ? found.size() : size - 1;
  std::memcpy(name, found.data(), n);
  name[n] = 0;
  return kind;
}

void DirClose(QsDir* dir) {
  if (!dir) return;
  closedir(dir->dir);
  delete dir;
}

bool MatchPattern(const char* name, const char* pattern) {
  if (!name || !pattern) return false;
  bool hasDot = std::strchr(name, '.') != nullptr;
  const char* n = name;
  const char* p = pattern;
  while (*p && *n) {
    if (*p == '*') {
      ++p;
      if (!*p) return true;
      while (*n && Upper(*n) != Upper(*p)) ++n;
    } else if (*p == '?' || Upper(*p) == Upper(*n)) {
      ++p;
      ++n;
    } else {
      break;
    }
  }
  if (*n) return false;
  if (!*p) return true;
  // "readme" against "*.*": the star runs off the name's end looking for ".", the dot is dropped
  // here and the last star is skipped, so it matches.
  if (!hasDot && *p == '.') ++p;
  while (*p == '*') ++p;
  return !*p;
}
