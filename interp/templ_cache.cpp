// The template file cache: a template file read and prepared once, kept by
// path and reused while the file is unchanged.
//
// "Unchanged" is decided from one stat of the path: device, inode, size,
// modification and change time as they were when the file was read. The
// file system stamps times from a coarse clock, so two writes within one
// tick can leave the same times behind; an entry read less than a second
// after its file's last change is therefore never trusted, only re-read,
// until a read comes late enough to be sure no write of the same tick can
// follow it.
//
// A trusted entry whose path has no link on its way is also watched
// (inotify): the file itself, and every folder from the root down for the
// name that leads on. While no notice has come for any of them the path
// still leads to the same, unchanged file, and the entry is used without a
// stat. The kernel queues a notice before the call that made the change
// returns, and a record reads what is queued before its first template (and
// again once that is 10 ms old), so a change is seen by the next page, as
// with the stat. A notice lost to a full queue drops every watch; an entry
// no longer watched is stat'ed again.
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <mutex>
#include <new>
#include <set>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "internal.h"

namespace {

constexpr size_t kCachedEntriesMax = 256;
constexpr size_t kCachedBytesMax = size_t(32) << 20;  // of all cached texts together
constexpr size_t kCachedFileMax = size_t(4) << 20;    // larger files are read every time
constexpr int64_t kSettledNs = 1000000000;

struct FileStamp {
  dev_t device;
  ino_t inode;
  off_t size;
  int64_t modified;  // ns
  int64_t changed;   // ns

  bool operator==(const FileStamp&) const = default;
};

int64_t Ns(const timespec& t) { return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec; }

FileStamp StampOf(const struct stat& st) {
  return FileStamp{st.st_dev, st.st_ino, st.st_size, Ns(st.st_mtim), Ns(st.st_ctim)};
}

struct Entry {
  FileStamp stamp;
  bool trusted;
  std::shared_ptr<const PreparedTemplate> prepared;
  std::string real;          // the file's real path when it was read
  bool watched = false;      // no notice came since its watches were set and found it unchanged
  bool unwatchable = false;  // its path cannot be watched: stat'ed at every look-up
  uint64_t made = 0;         // the entry's number: the oldest goes first when room is short
};

// Records are made on more than one thread (pages on the main thread, the
// engine start's page on its own), so the table is shared under a lock; the
// prepared texts themselves are never changed once made.
std::mutex cacheLock;
size_t cachedBytes = 0;  // under cacheLock
uint64_t entriesMade = 0;  // under cacheLock
std::unordered_map<std::string, Entry>& Cache() {
  static auto* cache = new std::unordered_map<std::string, Entry>;  // lives until exit
  return *cache;
}

// Drops the entry (under cacheLock).
void Drop(std::unordered_map<std::string, Entry>::iterator entry) {
  cachedBytes -= entry->second.prepared->text.size();
  Cache().erase(entry);
}

// The watches, all under cacheLock. A watch is never removed by the cache;
// one the kernel removes (the file or folder went) says so with a notice.
constexpr uint32_t kFolderEvents = IN_ATTRIB | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                   IN_DELETE_SELF | IN_MOVE_SELF | IN_DONT_FOLLOW | IN_ONLYDIR;
constexpr uint32_t kFileEvents =
    IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF | IN_DONT_FOLLOW;
constexpr size_t kWatchesMax = 4096;
struct Watches {
  int fd = -1;
  bool made = false;  // fd was asked for (it stays -1 when refused)
  // The cached paths that a notice of a watch, with a name or of the
  // watched file or folder itself (no name), is about.
  std::map<int, std::map<std::string, std::set<std::string>, std::less<>>> byName;
  std::map<int, std::set<std::string>> byWatch;
};
Watches& Watched() {
  static auto* watches = new Watches;  // lives until exit
  return *watches;
}

void Unwatch(const std::set<std::string>& paths) {
  for (const std::string& path : paths)
    if (auto found = Cache().find(path); found != Cache().end()) found->second.watched = false;
}

// Reads the notices that arrived and unwatches the entries they concern.
void ReadNotices() {
  Watches& w = Watched();
  if (w.fd < 0) return;
  alignas(inotify_event) char buffer[16384];
  for (;;) {
    ssize_t n = read(w.fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // EAGAIN: nothing more queued
    for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      at += ssize_t(sizeof(inotify_event) + event->len);
      if (event->mask & IN_Q_OVERFLOW) {
        for (auto& [path, entry] : Cache()) entry.watched = false;
        continue;
      }
      const size_t nameLength = event->len ? strnlen(event->name, event->len) : 0;
      if (nameLength == 0) {
        if (auto found = w.byWatch.find(event->wd); found != w.byWatch.end())
          Unwatch(found->second);
        continue;
      }
      // A busy folder on the way (the temporary folder) sends many notices
      // of other names: they are looked up without a copy.
      auto folder = w.byName.find(event->wd);
      if (folder == w.byName.end()) continue;
      auto found = folder->second.find(std::string_view(event->name, nameLength));
      if (found != folder->second.end()) Unwatch(found->second);
    }
  }
}

// "/" followed by the path's names, without empty ones and ".": "" when
// the path is relative or names "..".
std::string PlainAbsolute(const std::string& path) {
  if (path.empty() || path[0] != '/') return "";
  std::string plain;
  for (size_t at = 0; at < path.size();) {
    size_t end = path.find('/', at);
    if (end == std::string::npos) end = path.size();
    const std::string_view name(path.data() + at, end - at);
    if (name == "..") return "";
    if (!name.empty() && name != ".") {
      plain += '/';
      plain += name;
    }
    at = end + 1;
  }
  return plain;
}

// Sets the watches of the entry at path (under cacheLock); false when it
// cannot be watched.
bool SetWatches(const std::string& path, const Entry& entry) {
  Watches& w = Watched();
  if (!w.made) {
    w.made = true;
    w.fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  }
  const std::string plain = PlainAbsolute(path);
  // A link on the way (the real path is another) would need the watches of
  // where it leads as well.
  if (w.fd < 0 || plain.empty() || plain != entry.real || w.byWatch.size() >= kWatchesMax)
    return false;
  std::vector<std::pair<int, std::string>> names;
  std::vector<int> watches;
  std::string folder = "/";
  for (size_t at = 1; at < plain.size();) {
    size_t end = plain.find('/', at);
    if (end == std::string::npos) end = plain.size();
    const int wd = inotify_add_watch(w.fd, folder.c_str(), kFolderEvents);
    if (wd < 0) return false;
    std::string name = plain.substr(at, end - at);
    folder = plain.substr(0, end);
    names.emplace_back(wd, std::move(name));
    watches.push_back(wd);
    at = end + 1;
  }
  const int wd = inotify_add_watch(w.fd, plain.c_str(), kFileEvents);
  if (wd < 0) return false;
  watches.push_back(wd);
  for (auto& [folderWatch, name] : names) w.byName[folderWatch][name].insert(path);
  for (int each : watches) w.byWatch[each].insert(path);
  return true;
}

// Whether the trusted entry at path, just found unchanged, is watched now
// (under cacheLock): its watches are set first, and only then is the path
// found leading to the same file, so that no change can fall between.
bool Watch(const std::string& path, Entry* entry) {
  if (entry->watched) return true;
  if (entry->unwatchable || !entry->trusted) return false;
  if (!SetWatches(path, *entry)) {
    entry->unwatchable = true;
    return false;
  }
  entry->watched = true;
  ReadNotices();  // may unwatch it again
  struct stat st {};
  char* real = realpath(path.c_str(), nullptr);
  const bool same = real && entry->real == real && stat(path.c_str(), &st) == 0 &&
                    S_ISREG(st.st_mode) && StampOf(st) == entry->stamp;
  std::free(real);
  if (!same) entry->watched = false;
  return entry->watched;
}

// Reads the file the way a text-mode read does (a carriage return directly
// before a line feed is dropped), at most its size plus 2 bytes, then joins
// the lines that end in a backslash and cuts the text into lines.
TemplateRead ReadAndPrepare(int fd, size_t size) {
  auto prepared = std::make_shared<PreparedTemplate>();
  std::string& text = prepared->text;
  text.resize(size + 2);
  size_t got = 0;
  while (got < text.size()) {
    ssize_t n = read(fd, text.data() + got, text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += size_t(n);
  }
  size_t out = 0;
  for (size_t i = 0; i < got; ++i) {
    if (text[i] == '\r' && i + 1 < got && text[i + 1] == '\n') continue;
    text[out++] = text[i];
  }
  text.resize(out);
  for (size_t i = 0; i + 1 < out; ++i)
    if (text[i] == '\\' && text[i + 1] == '\n') text[i] = text[i + 1] = ' ';
  prepared->lineStarts.push_back(0);
  for (size_t i = 0; i < out; ++i) {
    if (text[i] != '\n') continue;
    text[i] = 0;
    prepared->lineStarts.push_back(i + 1);
  }
  // The text is whole: its lines may point into it.
  prepared->lines = ZelListNewSized(int32_t(prepared->lineStarts.size()), 1000);
  bool split = prepared->lines != nullptr;
  for (size_t i = 0; split && i < prepared->lineStarts.size(); ++i)
    split = ZelListAppend(prepared->lines, text.data() + prepared->lineStarts[i]) >= 0;
  if (!split) return {nullptr, true};
  FindDefinitions(prepared.get());
  return {std::move(prepared), false};
}

// The real path of a template folder, kept while the folder is the same
// directory: a page reads a dozen templates of one folder, and each read
// checks that its file lies inside the folder. One stat of the folder
// tells it is the directory whose real path was resolved (device, inode,
// change time); a folder replaced, moved or made a link to another is
// resolved anew.
struct BoxReal {
  dev_t device = 0;
  ino_t inode = 0;
  int64_t changed = 0;
  std::string real;
};
std::mutex boxLock;
std::unordered_map<std::string, BoxReal>& Boxes() {
  static auto* boxes = new std::unordered_map<std::string, BoxReal>;  // lives until exit
  return *boxes;
}
constexpr size_t kBoxesMax = 64;

std::string ResolveBox(const std::string& folder) {
  char* resolved = realpath(folder.c_str(), nullptr);
  std::string real = resolved ? resolved : "";
  std::free(resolved);
  return real;
}

// fresh: resolve it now, whatever is kept.
std::string BoxRealPath(const std::string& box, bool fresh) {
  const std::string folder = box.empty() ? "." : box;
  struct stat st {};
  if (stat(folder.c_str(), &st) != 0) return ResolveBox(folder);
  if (!fresh) {
    std::lock_guard<std::mutex> guard(boxLock);
    auto found = Boxes().find(folder);
    if (found != Boxes().end() && found->second.device == st.st_dev &&
        found->second.inode == st.st_ino && found->second.changed == Ns(st.st_ctim))
      return found->second.real;
  }
  std::string real = ResolveBox(folder);
  // The folder may have changed since the stat: kept only when it is still
  // the directory that was resolved.
  struct stat after {};
  if (real.empty() || stat(real.c_str(), &after) != 0 || after.st_dev != st.st_dev ||
      after.st_ino != st.st_ino || Ns(after.st_ctim) != Ns(st.st_ctim))
    return real;
  try {
    std::lock_guard<std::mutex> guard(boxLock);
    if (Boxes().size() >= kBoxesMax) Boxes().clear();
    Boxes()[folder] = BoxReal{st.st_dev, st.st_ino, Ns(st.st_ctim), real};
  } catch (const std::bad_alloc&) {
    // Resolved again next time.
  }
  return real;
}

// Whether `real` lies inside the real path kept for the folder `box`,
// without a stat: a cached file whose stat is unchanged is the file that
// was checked, wherever the folder now leads.
bool InsideKeptBox(const std::string& box, const std::string& real) {
  std::lock_guard<std::mutex> guard(boxLock);
  auto found = box.empty() ? Boxes().find(".") : Boxes().find(box);
  return found != Boxes().end() && RealPathInside(real, found->second.real);
}

}  // namespace

bool TemplCacheWatches(const std::string& path) {
  std::lock_guard<std::mutex> guard(cacheLock);
  ReadNotices();
  auto found = Cache().find(path);
  return found != Cache().end() && found->second.watched;
}

bool RealPathInside(const std::string& real, const std::string& folderReal) {
  if (real.empty() || folderReal.empty()) return false;
  if (folderReal == "/") return real[0] == '/';
  return real.compare(0, folderReal.size(), folderReal) == 0 &&
         (real.size() == folderReal.size() || real[folderReal.size()] == '/');
}

std::string RealPathOfFd(int fd) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char target[kPathMax];
  ssize_t n = readlink(link, target, sizeof target);
  if (n <= 0 || size_t(n) >= sizeof target || target[0] != '/') return "";
  return std::string(target, size_t(n));
}

TemplateRead TemplCacheRead(const std::string& path, const std::string& box, int64_t* noticesRead) {
  try {
    struct stat st {};
    // The folder's real path: the folder itself may be a link. A file found
    // outside the real path kept is checked against the folder resolved
    // anew, so that a folder moved under a link never refuses its files.
    {
      std::unique_lock<std::mutex> guard(cacheLock);
      timespec now{};
      clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
      if (!noticesRead || Ns(now) - *noticesRead >= kNoticesFreshNs) {
        ReadNotices();
        if (noticesRead) *noticesRead = std::max<int64_t>(Ns(now), 1);
      }
      auto found = Cache().find(path);
      bool unchanged = found != Cache().end() && found->second.watched;
      if (!unchanged) {
        guard.unlock();
        if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
        guard.lock();
        found = Cache().find(path);
        unchanged =
            found != Cache().end() && found->second.trusted && found->second.stamp == StampOf(st);
        if (unchanged) Watch(path, &found->second);
      }
      if (unchanged) {
        std::shared_ptr<const PreparedTemplate> prepared = found->second.prepared;
        if (InsideKeptBox(box, found->second.real)) return {std::move(prepared), false};
        const std::string real = found->second.real;
        guard.unlock();
        if (!RealPathInside(real, BoxRealPath(box, true))) return {nullptr, false, true};
        return {std::move(prepared), false};
      }
    }
    std::string boxReal = BoxRealPath(box, false);
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // The file may have been replaced since the stat: what is kept is what
    // was read, under the stamp of the descriptor it was read from.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return {};
    TemplateRead result;
    const std::string real = RealPathOfFd(fd);
    if (!RealPathInside(real, boxReal)) boxReal = BoxRealPath(box, true);
    if (!RealPathInside(real, boxReal)) {
      close(fd);
      return {nullptr, false, true};
    }
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) result = ReadAndPrepare(fd, size_t(st.st_size));
    close(fd);
    if (!result.prepared || size_t(st.st_size) > kCachedFileMax) return result;
    FileStamp stamp = StampOf(st);
    bool trusted = Ns(now) - std::max(stamp.modified, stamp.changed) > kSettledNs;
    try {
      std::lock_guard<std::mutex> guard(cacheLock);
      auto& cache = Cache();
      if (auto old = cache.find(path); old != cache.end()) Drop(old);
      while (!cache.empty() && (cache.size() >= kCachedEntriesMax ||
                                cachedBytes + result.prepared->text.size() > kCachedBytesMax))
        Drop(std::min_element(cache.begin(), cache.end(), [](const auto& a, const auto& b) {
          return a.second.made < b.second.made;
        }));
      Entry entry{stamp, trusted, result.prepared, real};
      entry.made = ++entriesMade;
      cache.emplace(path, std::move(entry));
      cachedBytes += result.prepared->text.size();
    } catch (const std::bad_alloc&) {
      // Without room in the cache the text is read again next time.
    }
    return result;
  } catch (const std::bad_alloc&) {
    return {nullptr, true};
  }
}
