// Small static files kept in memory between requests, so that an unchanged
// file costs one stat of its path instead of an open, a stat, a read and a
// close.
//
// "Unchanged" is decided as for templates: device, inode, size,
// modification and change time as they were when the file was read. The
// file system stamps times from a coarse clock, so two writes within one
// tick can leave the same times behind; a copy read less than a second
// after its file's last change is never used, only read again, until a read
// comes late enough that no write of the same tick can follow it.
//
// Main thread only.
#ifndef RORARO_HTTP_FILE_CACHE_H
#define RORARO_HTTP_FILE_CACHE_H

#include <sys/stat.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <unordered_map>

class FileCache {
 public:
  // Files larger than `fileMax` bytes are never kept; all copies together
  // stay within `bytesMax`. `settledNs`: how long after its last change a
  // file's copy is trusted.
  explicit FileCache(size_t fileMax, size_t bytesMax = size_t(8) << 20,
                     int64_t settledNs = 1000000000);

  struct Copy {
    std::string body;
    int64_t size;
    time_t modified;
  };
  // The copy of `path` when it is the file as that path names it now, else
  // null (the file is to be read, and the copy is dropped if it is stale).
  // Valid until the next call of Keep.
  const Copy* Find(const std::string& path);
  // Keeps `body`, read from the file whose descriptor gave `st`, as the
  // copy of `path`; `readStart` is the wall-clock time taken before the
  // file was opened. Nothing is kept of a file too large or not regular.
  void Keep(const std::string& path, const struct stat& st, const std::string& body,
            const timespec& readStart);
  size_t size() const { return copies_.size(); }

 private:
  struct Stamp {
    dev_t device;
    ino_t inode;
    off_t size;
    int64_t modified;  // ns
    int64_t changed;   // ns
    bool operator==(const Stamp&) const = default;
  };
  struct Entry {
    Stamp stamp;
    bool trusted;
    Copy copy;
  };
  static Stamp StampOf(const struct stat& st);

  size_t fileMax_;
  size_t bytesMax_;
  int64_t settledNs_;
  size_t bytes_ = 0;
  std::unordered_map<std::string, Entry> copies_;
};

#endif  // RORARO_HTTP_FILE_CACHE_H
