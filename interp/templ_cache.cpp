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
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <new>
#include <unordered_map>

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
  std::string real;  // the file's real path when it was read
};

// Records are made on more than one thread (pages on the main thread, the
// engine start's page on its own), so the table is shared under a lock; the
// prepared texts themselves are never changed once made.
std::mutex cacheLock;
size_t cachedBytes = 0;  // under cacheLock
std::unordered_map<std::string, Entry>& Cache() {
  static auto* cache = new std::unordered_map<std::string, Entry>;  // lives until exit
  return *cache;
}

// Drops the entry (under cacheLock).
void Drop(std::unordered_map<std::string, Entry>::iterator entry) {
  cachedBytes -= entry->second.prepared->text.size();
  Cache().erase(entry);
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

TemplateRead TemplCacheRead(const std::string& path, const std::string& box) {
  try {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
    // The folder's real path: the folder itself may be a link. A file found
    // outside the real path kept is checked against the folder resolved
    // anew, so that a folder moved under a link never refuses its files.
    {
      std::unique_lock<std::mutex> guard(cacheLock);
      auto found = Cache().find(path);
      if (found != Cache().end() && found->second.trusted && found->second.stamp == StampOf(st)) {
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
        Drop(cache.begin());
      cache.emplace(path, Entry{stamp, trusted, result.prepared, real});
      cachedBytes += result.prepared->text.size();
    } catch (const std::bad_alloc&) {
      // Without room in the cache the text is read again next time.
    }
    return result;
  } catch (const std::bad_alloc&) {
    return {nullptr, true};
  }
}
