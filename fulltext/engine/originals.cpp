// The original file of a document: opened only while it is the file that
// was indexed, inside what the collection was indexed from.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "internal.h"
#include "shards.h"

namespace vdk {

// Joins the two numbers with a colon, so device 5 and inode 12 give "5:12". The result is compared
// as text with the id stored in the index, so changing this format would make stored ids stop
// matching.
std::string FileIdText(dev_t device, ino_t inode) {
  return std::to_string(static_cast<unsigned long long>(device)) + ":" +
         std::to_string(static_cast<unsigned long long>(inode));
}

// Compares text only, so both paths must already be resolved. The character after the prefix must
// be a slash: with root "/data/a", "/data/a/x" is inside but "/data/ab" is not.
bool PathInside(const std::string& real, const std::string& root) {
  if (real.empty() || root.empty()) return false;
  if (root == "/") return real[0] == '/';
  return real.compare(0, root.size(), root) == 0 &&
         (real.size() == root.size() || real[root.size()] == '/');
}

// Gives "" when the path cannot be resolved, for example because the file is gone.
std::string RealPath(const std::string& path) {
  char* resolved = realpath(path.c_str(), nullptr);
  std::string real = resolved ? resolved : "";
  std::free(resolved);
  return real;
}

namespace {

// Where the open file really is (through /proc/self/fd).
std::string RealPathOfFd(int fd) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char target[PATH_MAX];
  ssize_t n = readlink(link, target, sizeof target);
  // readlink adds no terminator and cuts a long target silently, so a full buffer counts as
  // failure. A pipe or socket has a target without a leading slash and gives "" too.
  if (n <= 0 || static_cast<size_t>(n) >= sizeof target || target[0] != '/') return "";
  return std::string(target, static_cast<size_t>(n));
}

struct Recorded {
  bool found = false;
  std::string roots;   // kMetaRoots of the document's shard
  std::string fileId;  // "" for a document indexed before it was kept
  std::string size;
};

// The first usable local shard holding the term wins. The values are copied into the result while
// the collection's lock is held.
Recorded FindDocument(VdkSessionRec* root, const Settings& settings, const std::string& term) {
  Recorded r;
  for (VdkCollectionRec* c : root->collections) {
    std::lock_guard<std::mutex> hold(c->state->lock);
    ShardSet& shards = *c->state->shards;
    for (size_t i : shards.Usable(settings)) {
      if (shards.Remote(i)) continue;  // its files are another machine's
      Xapian::Database& db = shards.Db(i);
      Xapian::PostingIterator p = db.postlist_begin(term);
      if (p == db.postlist_end(term)) continue;
      Xapian::Document doc = db.get_document(*p);
      r.found = true;
      r.roots = db.get_metadata(kMetaRoots);
      r.fileId = doc.get_value(kSlotFileId);
      r.size = doc.get_value(kSlotSize);
      return r;
    }
  }
  return r;
}

// Roots are stored one per line; an empty line matches nothing, since PathInside refuses an empty
// root.
bool InsideOneOf(const std::string& real, const std::string& roots) {
  std::istringstream lines(roots);
  std::string root;
  while (std::getline(lines, root))
    if (PathInside(real, root)) return true;
  return false;
}

}  // namespace

// Returns a descriptor the caller must close, or -1. The path can change between resolving and
// opening, so the checks are made on the open file itself. Without recorded roots, the file must
// sit at exactly the given path, so one reached through a link is refused.
int OpenInside(const std::string& path, const std::string& roots, struct stat* st) {
  const std::string real = RealPath(path);
  if (real.empty()) return -1;
  // No link is followed from here: the path has none left.
  int f = open(real.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (f < 0) return -1;
  const std::string opened = RealPathOfFd(f);
  if (fstat(f, st) != 0 || !S_ISREG(st->st_mode) ||
      !(roots.empty() ? opened == path : InsideOneOf(opened, roots))) {
    close(f);
    return -1;
  }
  return f;
}

}  // namespace vdk

using namespace vdk;

extern "C" VdkStatus VdkOriginalOpen(VdkSession searchSession, const VdkOriginalArg* arg, int* fd) {
  // Set before any check, so every error return leaves -1 in the caller's variable.
  if (fd != nullptr) *fd = -1;
  if (!IsKind(searchSession, Kind::kSearchSession) && !IsKind(searchSession, Kind::kSession))
    return VDK_ERR_HANDLE;
  if (arg == nullptr || arg->size != sizeof(VdkOriginalArg)) return VDK_ERR_BLOCK_SIZE;
  if (arg->version != VDK_VERSION) return VDK_ERR_VERSION;
  if (fd == nullptr || arg->key == nullptr || arg->key[0] != '/') return VDK_ERR_ARGUMENT;
  const Settings& settings = *searchSession->settings;
  try {
    const std::string key = arg->key;  // the path, as bytes
    const Recorded r =
        FindDocument(RootSession(searchSession), settings, KeyTerm(settings.charmap.ToUtf8(key)));
    if (!r.found) return VDK_ERR_NOT_FOUND;
    struct stat st {};
    int f = OpenInside(key, r.roots, &st);
    if (f < 0) return VDK_ERR_CHANGED;
    // The recorded size is decimal text: 1200 bytes must match "1200". Without a recorded id, size
    // alone decides.
    bool same = std::to_string(static_cast<long long>(st.st_size)) == r.size &&
                (r.fileId.empty() || FileIdText(st.st_dev, st.st_ino) == r.fileId);
    if (!same) {
      close(f);
      return VDK_ERR_CHANGED;
    }
    *fd = f;
    return VDK_OK;
  } catch (const std::exception&) {
    return VDK_ERR_INTERNAL;
  } catch (const Xapian::Error&) {
    // Xapian::Error does not derive from std::exception, so it needs its own handler.
    return VDK_ERR_DATABASE;
  }
}
