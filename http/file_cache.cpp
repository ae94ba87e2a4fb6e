#include "file_cache.h"

#include <algorithm>
#include <new>

namespace {

constexpr size_t kCopiesMax = 1024;

int64_t Ns(const timespec& t) { return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec; }

}  // namespace

FileCache::FileCache(size_t fileMax, size_t bytesMax, int64_t settledNs)
    : fileMax_(fileMax), bytesMax_(bytesMax), settledNs_(settledNs) {}

FileCache::Stamp FileCache::StampOf(const struct stat& st) {
  return Stamp{st.st_dev, st.st_ino, st.st_size, Ns(st.st_mtim), Ns(st.st_ctim)};
}

// Only a path that has a copy costs the stat: any other file is opened
// straight away, as without the cache.
const FileCache::Copy* FileCache::Find(const std::string& path) {
  auto found = copies_.find(path);
  if (found == copies_.end()) return nullptr;
  struct stat st {};
  if (found->second.trusted && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
      found->second.stamp == StampOf(st))
    return &found->second.copy;
  // Stale, or not yet trusted: the read that follows keeps a new copy.
  bytes_ -= found->second.copy.body.size();
  copies_.erase(found);
  return nullptr;
}

void FileCache::Keep(const std::string& path, const struct stat& st, const std::string& body,
                     const timespec& readStart) {
  if (!S_ISREG(st.st_mode) || body.size() != size_t(st.st_size) || body.size() > fileMax_ ||
      body.size() > bytesMax_)
    return;
  const Stamp stamp = StampOf(st);
  const bool trusted = Ns(readStart) - std::max(stamp.modified, stamp.changed) > settledNs_;
  try {
    if (auto old = copies_.find(path); old != copies_.end()) {
      bytes_ -= old->second.copy.body.size();
      copies_.erase(old);
    }
    // (Any copy makes room: the files a site serves fit many times over.)
    while (!copies_.empty() && (copies_.size() >= kCopiesMax || bytes_ + body.size() > bytesMax_)) {
      bytes_ -= copies_.begin()->second.copy.body.size();
      copies_.erase(copies_.begin());
    }
    copies_.emplace(path, Entry{stamp, trusted, Copy{body, int64_t(st.st_size), st.st_mtime}});
    bytes_ += body.size();
  } catch (const std::bad_alloc&) {
    // Without room for the copy the file is read again next time.
  }
}
