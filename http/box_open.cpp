#include "box_open.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <new>

namespace {

// O_NONBLOCK: opening a FIFO must not wait for a writer.
constexpr int kOpenFlags = O_RDONLY | O_NONBLOCK | O_CLOEXEC;

// `path` below `folder` as a path relative to it, when `path` is spelled
// as the folder's path, a "/" and the rest; else empty.
std::string RelativeTo(const std::string& folder, const std::string& path) {
  if (folder.empty() || path.size() <= folder.size() || path.compare(0, folder.size(), folder) != 0)
    return std::string();
  size_t at = folder.size();
  if (folder.back() != '/') {
    if (path[at] != '/') return std::string();
    ++at;
  }
  while (at < path.size() && path[at] == '/') ++at;
  return path.substr(at);
}

// The file `fd` opened by `path` (or -1 and errno as the open left them),
// kept when it is a regular file (a folder opens fine).
int KeepRegular(int fd, const std::string& path, struct stat* st, BoxOpener::Result* result) {
  if (fd < 0) {
    // A file there that cannot be read is told from one that is not there
    // (or lies in a folder that may not be searched) by its stat.
    struct stat there {};
    const bool missing = errno == ENOENT || errno == ENOTDIR || stat(path.c_str(), &there) != 0 ||
                         !S_ISREG(there.st_mode);
    *result = missing ? BoxOpener::kMissing : BoxOpener::kUnopenable;
    return -1;
  }
  if (fstat(fd, st) != 0 || !S_ISREG(st->st_mode)) {
    ::close(fd);
    *result = BoxOpener::kMissing;
    return -1;
  }
  *result = BoxOpener::kOpened;
  return fd;
}

}  // namespace

BoxOpener::~BoxOpener() {
  Forget();
  while (!kept_.empty()) Drop(kept_.size() - 1);
}

void BoxOpener::Drop(size_t index) {
  ::close(kept_[index].fd);
  kept_.erase(kept_.begin() + std::ptrdiff_t(index));
}

int BoxOpener::FindKept(const std::string& folder, const std::string& path, struct stat* st) {
  for (size_t i = 0; i < kept_.size(); ++i) {
    if (kept_[i].path != path || kept_[i].folder != folder) continue;
    struct stat now {};
    if (stat(path.c_str(), &now) != 0 || !S_ISREG(now.st_mode) || now.st_dev != kept_[i].device ||
        now.st_ino != kept_[i].inode) {
      Drop(i);
      return -1;
    }
    const int fd = fcntl(kept_[i].fd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return -1;
    kept_[i].used = std::time(nullptr);
    *st = now;
    return fd;
  }
  return -1;
}

void BoxOpener::Keep(const std::string& folder, const std::string& path, int fd,
                     const struct stat& st) {
  const int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return;
  try {
    if (kept_.size() >= kKeptMax) {
      size_t oldest = 0;
      for (size_t i = 1; i < kept_.size(); ++i)
        if (kept_[i].used < kept_[oldest].used) oldest = i;
      Drop(oldest);
    }
    kept_.push_back(Kept{folder, path, st.st_dev, st.st_ino, copy, std::time(nullptr)});
  } catch (const std::bad_alloc&) {
    ::close(copy);
  }
}

void BoxOpener::Trim(time_t idleSeconds) {
  const time_t now = std::time(nullptr);
  for (size_t i = kept_.size(); i-- > 0;)
    if (now - kept_[i].used >= idleSeconds) Drop(i);
}

void BoxOpener::Forget() {
  if (dirFd_ >= 0) ::close(dirFd_);
  dirFd_ = -1;
  folder_.clear();
}

int BoxOpener::FolderFd(const std::string& folder) {
  struct stat now {};
  if (stat(folder.c_str(), &now) != 0 || !S_ISDIR(now.st_mode)) {
    Forget();
    return -1;
  }
  if (dirFd_ >= 0 && folder == folder_ && now.st_dev == device_ && now.st_ino == inode_)
    return dirFd_;
  Forget();
  const int fd = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  struct stat opened {};
  if (fd < 0) return -1;
  // The path may have changed between the stat and the open: the
  // descriptor's own identity is kept.
  if (fstat(fd, &opened) != 0) {
    ::close(fd);
    return -1;
  }
  dirFd_ = fd;
  folder_ = folder;
  device_ = opened.st_dev;
  inode_ = opened.st_ino;
  return dirFd_;
}

int BoxOpener::Open(const std::string& folder, const std::string& path, bool inside,
                    struct stat* st, Result* result) {
  if (!inside) return KeepRegular(open(path.c_str(), kOpenFlags), path, st, result);
  const int kept = FindKept(folder, path, st);
  if (kept >= 0) {
    *result = kOpened;
    return kept;
  }
  const int fd = OpenInside(folder, path, st, result);
  if (fd >= 0 && st->st_size > kKeepAbove) Keep(folder, path, fd, *st);
  return fd;
}

int BoxOpener::OpenInside(const std::string& folder, const std::string& path, struct stat* st,
                          Result* result) {
  const std::string relative = beneathWorks_ ? RelativeTo(folder, path) : std::string();
  const int dir = relative.empty() ? -1 : FolderFd(folder);
  if (dir >= 0) {
    open_how how{};
    how.flags = kOpenFlags;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    long fd;
    do {
      fd = syscall(SYS_openat2, dir, relative.c_str(), &how, sizeof how);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0) return KeepRegular(int(fd), path, st, result);
    // Missing is missing, however it is opened.
    if (errno == ENOENT || errno == ENOTDIR) return KeepRegular(-1, path, st, result);
    if (errno == ENOSYS) beneathWorks_ = false;
  }
  int fd = KeepRegular(open(path.c_str(), kOpenFlags), path, st, result);
  if (fd >= 0 && !OpenFileInside(fd, folder)) {
    *result = kOutside;
    ::close(fd);
    fd = -1;
  }
  return fd;
}

bool BoxOpener::OpenFileInside(int fd, const std::string& folder) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char target[PATH_MAX];
  ssize_t n = readlink(link, target, sizeof target);
  if (n <= 0 || size_t(n) >= sizeof target || target[0] != '/') return false;
  const std::string real(target, size_t(n));
  char* resolved = realpath(folder.c_str(), nullptr);
  if (!resolved) return false;
  const std::string box = resolved;
  std::free(resolved);
  if (box == "/") return true;
  return real.compare(0, box.size(), box) == 0 && real.size() > box.size() &&
         real[box.size()] == '/';
}
