// Opening a file of a folder only when it lies inside that folder, where
// the path it is opened by may lead through links: only where it ends
// counts (links within the folder work, a link out of it is a missing
// file).
//
// The folder is kept open between calls, and a file below it is opened
// relative to it with the kernel's guarantee that its resolution never
// leaves the folder (openat2 with RESOLVE_BENEATH): one stat of the folder
// (that its path still names the directory kept open) instead of resolving
// the real paths of the folder and of the file for each file. A path the
// kernel will not resolve so (an absolute link, a ".." that leaves the
// folder, a kernel without openat2) is opened by its path and checked by
// the real paths, which gives the same answer.
//
// Large files stay open between requests (at most kKeptMax of them): a
// path that a stat finds naming the same file (device and inode) is
// answered with a copy of the kept descriptor, without opening it anew,
// and the stat's answer is the file's size and times. (The file was found
// inside the folder when it was opened; a file replaced, removed or made a
// link elsewhere is another file and is opened and checked anew.) The
// copies share one file position: their users read at explicit offsets.
//
// Main thread only (one per server).
#ifndef RORARO_HTTP_BOX_OPEN_H
#define RORARO_HTTP_BOX_OPEN_H

#include <sys/stat.h>
#include <sys/types.h>

#include <ctime>
#include <string>
#include <vector>

class BoxOpener {
 public:
  BoxOpener() = default;
  ~BoxOpener();
  BoxOpener(const BoxOpener&) = delete;
  BoxOpener& operator=(const BoxOpener&) = delete;

  enum Result {
    kOpened,
    kMissing,     // `path` names no regular file
    kOutside,     // it does, but outside the folder
    kUnopenable,  // it does, but cannot be opened (no right to read it)
  };
  // Opens `path` for reading (non-blocking, close-on-exec) when it names a
  // regular file whose real path lies inside the real path of `folder`,
  // and fills *st; else -1, and *result tells why. `inside` false: any
  // regular file at `path`.
  int Open(const std::string& folder, const std::string& path, bool inside, struct stat* st,
           Result* result);

  // Whether the open file `fd` lies inside the real path of `folder`.
  static bool OpenFileInside(int fd, const std::string& folder);

  // Files larger than this are kept open; those unused for `idleSeconds`
  // are closed by Trim (a file removed meanwhile frees its space then).
  static constexpr off_t kKeepAbove = off_t{64} * 1024;
  static constexpr size_t kKeptMax = 32;
  void Trim(time_t idleSeconds);
  size_t kept() const { return kept_.size(); }

 private:
  // The kept descriptor of `folder` when its path names that directory
  // now, else -1 (opened anew when the path names another one).
  int FolderFd(const std::string& folder);
  int OpenInside(const std::string& folder, const std::string& path, struct stat* st,
                 Result* result);
  void Forget();
  // A copy of the kept descriptor of `path` when the path names its file
  // now, with *st filled by the stat that says so; else -1.
  int FindKept(const std::string& folder, const std::string& path, struct stat* st);
  void Keep(const std::string& folder, const std::string& path, int fd, const struct stat& st);
  void Drop(size_t index);

  struct Kept {
    std::string folder;
    std::string path;
    dev_t device;
    ino_t inode;
    int fd;
    time_t used;
  };
  std::vector<Kept> kept_;

  std::string folder_;  // the path dirFd_ was opened by
  int dirFd_ = -1;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  bool beneathWorks_ = true;  // false once the kernel lacked openat2
};

#endif  // RORARO_HTTP_BOX_OPEN_H
