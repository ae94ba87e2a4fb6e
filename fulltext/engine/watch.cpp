// Watched collections: a thread per collection that holds its writer,
// follows its folders with inotify and applies what changed once it has
// been quiet, falling back to rescans at an interval where notices cannot
// be had.
#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "part_writers.h"
#include "shards.h"
#include "updater.h"

namespace vdk {

using Clock = std::chrono::steady_clock;

// Shared by the caller's thread and the watch's. VdkWatchStart fills in the settings before the
// thread starts; after that the two exchange data only through the mutexes, the atomics and
// wakeFd. On the thread, Run calls Follow, which waits out an earlier job, opens the writer and
// lends it to a Watcher that loops until stop is set. StopWatch sets the flags, wakes the thread
// and joins it before it drops the core, so the raw pointer the thread works with stays valid.
struct WatchCore {
  std::shared_ptr<Settings> settings;
  std::string dbPath;
  VdkCollectionRec* handle = nullptr;  // passed in events only
  VdkCollectionEventFn callback = nullptr;
  void* callbackContext = nullptr;
  std::shared_ptr<JobCore> job;  // an indexing job to let finish first
  std::vector<std::string> given;
  // A path is applied once its latest notice is this old. A quietMs of zero keeps this default.
  std::chrono::milliseconds quiet{500};
  // The interval of CheckFolders, which also runs while notices are at hand, since that check
  // finds a vanished folder that is back.
  std::chrono::milliseconds poll{60000};
  // Zero sets no limit here: AddTree then gives up only when the system refuses.
  size_t watchLimit = 0;
  int batchSize = 0;
  std::string program;
  uint16_t eventMask = VDK_EVENT_ALL;  // the collection's, for runs handed over

  // Indexing runs handed over (HandToWatch): paths and flags, oldest first.
  std::mutex runsMutex;
  // Filled by HandToWatch on the caller's thread, swapped out whole by RunHandedOver on the
  // watch's.
  std::vector<std::pair<std::vector<std::string>, int>> runs;

  std::thread thread;
  int wakeFd = -1;
  std::atomic<bool> stop{false};
  std::atomic<bool> running{true};  // false once the thread ends (stopped or failed)
  // The running updater's flag, so that a stop ends a long rescan.
  std::mutex cancelMutex;
  // Points into the Watcher's updater, null while there is none. The mutex keeps the updater from
  // being destroyed while StopWatch sets the flag.
  std::atomic<bool>* cancel = nullptr;
  mutable std::mutex infoMutex;
  VdkWatchInfo info{};

  ~WatchCore() {
    // Still -1 when VdkWatchStart failed before it made the descriptor.
    if (wakeFd >= 0) close(wakeFd);
  }
  void Run();

 private:
  void Follow();  // Run but for the end of the thread
};

namespace {

// inotify's notices of a folder that the watch needs.
constexpr uint32_t kMask = IN_CLOSE_WRITE | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                           IN_MODIFY | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR |
                           IN_EXCL_UNLINK;

// stat follows links, so a link to a folder counts as one. A failure of stat, a refused permission
// included, reads as no folder.
bool IsFolder(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Whether path is folder or lies under it.
bool Within(const std::string& path, const std::string& folder) {
  // The separator test below would fail for the root: in "/tmp" the character after "/" is 't'.
  if (folder == "/") return true;
  // The character after the prefix decides: "/data/ab" shares seven characters with "/data/a", but
  // the next is 'b', so it does not lie inside.
  return path.compare(0, folder.size(), folder) == 0 &&
         (path.size() == folder.size() || path[folder.size()] == '/');
}

std::string Absolute(const std::string& path) {
  // Works on the text alone: ".." is resolved without a look at the disk and links stay as
  // written. The trailing slash goes so that equal folders compare equal: "/srv/docs/" becomes
  // "/srv/docs", while "/" stays.
  std::string s = std::filesystem::absolute(path).lexically_normal().string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

// Lives on the watch's thread. Notices put paths into pending_ with their time, ApplyQuiet takes
// out those that have been quiet, and Applied commits. Once polling_ is set, pending_ stays empty
// and CheckFolders rescans the roots instead. Roots are added by handed-over runs and never taken
// out, only marked absent.
class Watcher {
 public:
  Watcher(WatchCore& core, ShardWriter& db)
      : core_(core),
        db_(db),
        updater_(core.settings, &db, core.handle, core.callback, core.callbackContext,
                 core.batchSize) {
    std::lock_guard<std::mutex> lock(core_.cancelMutex);
    core_.cancel = &updater_.Cancelled();
    // A StopWatch that came before the pointer was set found no flag to raise, but it had stored
    // stop already, so the stop is passed on here.
    if (core_.stop) *core_.cancel = true;
  }
  ~Watcher() {
    CloseNotices();
    // The updater is a member and is destroyed after this body, so the pointer has to be withdrawn
    // here, before its flag is gone.
    std::lock_guard<std::mutex> lock(core_.cancelMutex);
    core_.cancel = nullptr;
  }

  void Run() {
    // Every root begins as present, so that one missing at the start is told of by Vanished, which
    // is silent about roots already absent.
    for (const std::string& r : RecordedFolders(db_.Shard(0))) roots_.push_back({r, true});
    for (const std::string& g : core_.given) {
      if (std::none_of(roots_.begin(), roots_.end(), [&](const Root& r) { return r.path == g; }))
        roots_.push_back({g, true});
    }
    {
      std::lock_guard<std::mutex> lock(core_.infoMutex);
      core_.info.watched = 1;
      core_.info.folders = static_cast<int32_t>(roots_.size());
    }
    // The thread goes on without roots: a handed-over run can bring the first.
    if (roots_.empty()) {
      Tell(VDK_MSG_WARNING, "Collection " + core_.dbPath +
                                " records no folder it was indexed from: its watch waits for "
                                "a folder to follow");
    }
    // Non-blocking, so that ReadNotices can read until nothing is left and return.
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0) StartPolling(std::string("change notices cannot be had: ") + std::strerror(errno));
    // Brought up to date first: the folders changed while nobody watched.
    for (Root& r : roots_) {
      if (core_.stop) return;
      if (!IsFolder(r.path)) {
        Vanished(r);
        continue;
      }
      updater_.Rescan(r.path);
      if (!polling_ && !AddTree(r.path)) StartPolling(LimitReason());
    }
    Applied();
    nextCheck_ = Clock::now() + core_.poll;
    while (!core_.stop) {
      Wait();
      if (core_.stop) break;
      RunHandedOver();
      // Notices are read before quiet paths are applied: a path that changed again has its time
      // renewed and waits on.
      if (!polling_) ReadNotices();
      ApplyQuiet();
      if (Clock::now() >= nextCheck_) {
        CheckFolders();
        // Counted from the end of the check, so that a rescan longer than the interval is not
        // followed by another at once.
        nextCheck_ = Clock::now() + core_.poll;
      }
    }
  }

 private:
  struct Root {
    std::string path;
    // False from Vanished until CheckFolders finds the folder again; meanwhile ApplyQuiet drops
    // paths under it.
    bool present;
  };

  void Tell(int16_t type, const std::string& utf8Text) {
    if (core_.settings->sink == nullptr) return;
    // The engine's texts are UTF-8 and leave in the session's charmap. The message points into
    // this local string, so its text is valid during the call only.
    std::string text = core_.settings->charmap.FromUtf8(utf8Text);
    VdkMessage message{text.c_str(), type};
    core_.settings->sink(core_.settings->sinkContext, &message);
  }

  std::string LimitReason() const {
    // Has to be built before StartPolling clears wds_, as it is when passed as its argument.
    return "the limit of folders followed by change notices (" + std::to_string(wds_.size()) +
           ") is reached";
  }

  // Watches folder and every folder under it; false when the limit of
  // watched folders is reached.
  bool AddTree(const std::string& folder) {
    std::vector<std::string> pending{folder};
    while (!pending.empty()) {
      const std::string dir = pending.back();
      pending.pop_back();
      // Counts the folders of all roots together, not those of this tree.
      if (core_.watchLimit > 0 && wds_.size() >= core_.watchLimit) return false;
      // The watch is set before the folder is listed: a subfolder made in between is found by the
      // listing, by a notice or by both. inotify answers a folder it already watches with the same
      // number, so a second find only writes the entry again.
      int wd = inotify_add_watch(fd_, dir.c_str(), kMask);
      if (wd < 0) {
        // The system's own limit of watches or its memory is used up, which would meet the next
        // folder too; other errors concern this folder alone.
        if (errno == ENOSPC || errno == ENOMEM) return false;
        continue;  // gone meanwhile, or not readable: its files are not indexed either
      }
      wds_[wd] = dir;
      DIR* d = opendir(dir.c_str());
      if (d == nullptr) continue;
      while (dirent* e = readdir(d)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        const std::string path = (dir == "/" ? "" : dir) + "/" + e->d_name;
        bool sub = e->d_type == DT_DIR;
        // Some file systems leave the type out. lstat, like DT_DIR, does not take a link for a
        // folder, so links cannot lead the walk in circles.
        if (e->d_type == DT_UNKNOWN) {
          struct stat st {};
          sub = lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        }
        if (sub) pending.push_back(path);
      }
      closedir(d);
    }
    return true;
  }

  void CloseNotices() {
    // Closing the descriptor ends its watches in the kernel, so the map is emptied with it. The -1
    // makes a second call harmless and ends the loop in ReadNotices.
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    wds_.clear();
  }

  // From notices to rescans at an interval, with everything rescanned now.
  void StartPolling(const std::string& reason) {
    // Nothing sets polling_ back: the change holds for the life of the Watcher.
    if (polling_) return;
    polling_ = true;
    CloseNotices();
    // The rescans below cover these paths.
    pending_.clear();
    {
      std::lock_guard<std::mutex> lock(core_.infoMutex);
      core_.info.polling = 1;
    }
    Tell(VDK_MSG_WARNING, "Collection " + core_.dbPath + ": " + reason +
                              "; its folders are rescanned every " +
                              std::to_string(core_.poll.count() / 1000) + " s instead");
    for (Root& r : roots_) {
      if (core_.stop) return;
      // A rescan removes the documents of vanished files, and a missing root is to keep its own,
      // so it is left out.
      if (r.present && IsFolder(r.path)) updater_.Rescan(r.path);
    }
    Applied();
  }

  void Vanished(Root& r) {
    if (!r.present) return;
    r.present = false;
    Tell(VDK_MSG_WARNING, "Watched folder " + r.path + " of collection " + core_.dbPath +
                              " is gone; its documents are kept until it is back");
    // Notices of the files that went with the folder would be applied as removals, so they are
    // dropped.
    for (auto it = pending_.begin(); it != pending_.end();) {
      it = Within(it->first, r.path) ? pending_.erase(it) : std::next(it);
    }
  }

  // Sleeps until a notice, a stop, the next quiet path or the next check.
  void Wait() {
    auto until = nextCheck_;
    // With a check due in 40 s and one path noticed 200 ms ago, the default quiet of 500 ms puts
    // until 300 ms ahead, and poll gets about 301.
    for (const auto& [path, when] : pending_) until = std::min(until, when + core_.quiet);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    pollfd fds[2] = {{core_.wakeFd, POLLIN, 0}, {fd_, POLLIN, 0}};
    const nfds_t n = fd_ >= 0 ? 2 : 1;
    // The cast cuts off fractions of a millisecond; without the one added, poll could return just
    // before a path is due and the loop would turn for nothing. A moment already past is clamped
    // to 0, which makes poll return at once.
    poll(fds, n, static_cast<int>(std::clamp<long long>(ms + 1, 0, 60000)));
  }

  void ReadNotices() {
    // Notices vary in length, so they are read as bytes; the alignment allows them to be looked at
    // as structs in place.
    alignas(inotify_event) char buffer[64 * 1024];
    const auto now = Clock::now();
    while (fd_ >= 0) {
      ssize_t n = read(fd_, buffer, sizeof buffer);
      if (n <= 0) return;  // EAGAIN: all read
      for (char* p = buffer; p < buffer + n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(p);
        // Moved on before the notice is judged, so that each continue below reaches the next one.
        // len covers the name and its padding.
        p += sizeof(inotify_event) + e->len;
        // Notices were lost, and nothing tells for which paths, so only a rescan makes up for
        // them. The rest of the buffer is left, since StartPolling has cleared the map it would be
        // looked up in.
        if (e->mask & IN_Q_OVERFLOW) {
          StartPolling("the queue of change notices overflowed");
          return;
        }
        auto it = wds_.find(e->wd);
        if (it == wds_.end()) continue;
        // Copied, since AddTree and StartPolling change or clear the map it comes from.
        const std::string dir = it->second;
        // The last notice of a watch, sent once the kernel has removed it; its entry has no
        // further use.
        if (e->mask & IN_IGNORED) {
          wds_.erase(it);
          continue;
        }
        if (e->mask & (IN_DELETE_SELF | IN_MOVE_SELF)) {
          // A subfolder's going is told to its parent; a root's is not. A
          // root made again at once is another folder: followed anew.
          for (Root& r : roots_) {
            if (r.path != dir) continue;
            if (!IsFolder(r.path)) {
              Vanished(r);
            } else {
              // Queued under the root's own path, so that Update scans the new folder whole.
              pending_[r.path] = now;
              if (!AddTree(r.path)) {
                StartPolling(LimitReason());
                return;
              }
            }
          }
          continue;
        }
        // Without a name the notice is about the watched folder itself, such as a change of its
        // attributes.
        if (e->len == 0) continue;
        const std::string path = (dir == "/" ? "" : dir) + "/" + e->name;
        // Files put into a new folder before its watch stood send no notice. The folder's own
        // path, queued below, brings them in, as Update scans a folder with everything in it.
        if ((e->mask & IN_ISDIR) && (e->mask & (IN_CREATE | IN_MOVED_TO)) && !AddTree(path)) {
          StartPolling(LimitReason());
          return;
        }
        // A later notice overwrites the time, so a file written to over ten seconds is not applied
        // at each write but after the last one.
        pending_[path] = now;
      }
    }
  }

  // The indexing runs given to the watch, each with a job's events; their
  // folders are followed from then on.
  void RunHandedOver() {
    std::vector<std::pair<std::vector<std::string>, int>> runs;
    {
      std::lock_guard<std::mutex> lock(core_.runsMutex);
      // Taken out under the lock and run without it, so that HandToWatch never waits for an
      // indexing run.
      runs.swap(core_.runs);
    }
    for (const auto& [paths, flags] : runs) {
      if (core_.stop) return;
      // Xapian's errors pass from here up to Follow and end the watch.
      updater_.IndexRun(paths, core_.eventMask, flags);
      std::vector<std::string> folders;
      for (const std::string& p : paths) {
        const std::string folder = Absolute(p);
        // A file given alone is indexed by the run but not followed.
        if (!IsFolder(folder)) continue;
        folders.push_back(folder);
        if (std::any_of(roots_.begin(), roots_.end(),
                        [&](const Root& r) { return r.path == folder; }))
          continue;
        roots_.push_back({folder, true});
        if (!polling_ && !AddTree(folder)) StartPolling(LimitReason());
      }
      if (RecordFolders(db_, folders)) db_.commit();
      // Released at the end of each turn; Applied locks the same mutex after the loop.
      std::lock_guard<std::mutex> lock(core_.infoMutex);
      core_.info.folders = static_cast<int32_t>(roots_.size());
    }
    if (!runs.empty()) Applied();
  }

  // Applies the paths that have been quiet long enough, in one batch.
  void ApplyQuiet() {
    const auto now = Clock::now();
    std::vector<std::string> ready;
    for (auto it = pending_.begin(); it != pending_.end();) {
      if (now - it->second >= core_.quiet) {
        ready.push_back(it->first);
        it = pending_.erase(it);
      } else {
        ++it;
      }
    }
    if (ready.empty()) return;
    // A root that went (rm -r tells of every file first) keeps its documents.
    for (Root& r : roots_)
      if (r.present && !IsFolder(r.path)) Vanished(r);
    std::sort(ready.begin(), ready.end());
    std::string covered;  // a folder path applied, which covers what lies under it
    for (const std::string& path : ready) {
      if (core_.stop) return;
      // With "/d/a" just applied, "/d/a/x" is passed over, since the update of a folder takes in
      // what it holds.
      if (!covered.empty() && Within(path, covered)) continue;
      // The innermost root wins: with "/d" and "/d/a" both followed, "/d/a/x" is updated under
      // "/d/a".
      const Root* root = nullptr;
      for (const Root& r : roots_)
        if (Within(path, r.path) && (!root || r.path.size() > root->path.size())) root = &r;
      // Paths of an absent root can be dropped: CheckFolders rescans it whole once it is back.
      if (root == nullptr || !root->present) continue;
      updater_.Update(root->path, path);
      covered = path;
    }
    Applied();
  }

  // Polling: every folder rescanned. With notices: a vanished folder that is
  // back is rescanned and followed again.
  void CheckFolders() {
    for (Root& r : roots_) {
      if (core_.stop) return;
      const bool there = IsFolder(r.path);
      if (!there) {
        Vanished(r);
        continue;
      }
      const bool back = !r.present;
      if (back) {
        r.present = true;
        Tell(VDK_MSG_INFO,
             "Watched folder " + r.path + " of collection " + core_.dbPath + " is back");
      }
      if (polling_ || back) updater_.Rescan(r.path);
      // Followed anew, as the folder now there may be another than the one the old watches were
      // set on.
      if (!polling_ && back && !AddTree(r.path)) StartPolling(LimitReason());
    }
    Applied();
  }

  void Applied() {
    // Committed before the figures are set, so that info counts only what readers can find.
    // Changes is a running total, and lastChange moves only when it differs from the last one.
    updater_.Commit();
    const int changes = updater_.Changes();
    std::lock_guard<std::mutex> lock(core_.infoMutex);
    if (changes != core_.info.changes) core_.info.lastChange = time(nullptr);
    core_.info.changes = changes;
  }

  WatchCore& core_;
  ShardWriter& db_;
  // Works on the writer that Follow owns, which outlives this object.
  PathUpdater updater_;
  std::vector<Root> roots_;
  int fd_ = -1;
  std::unordered_map<int, std::string> wds_;  // watch -> folder
  bool polling_ = false;
  std::map<std::string, Clock::time_point> pending_;  // path -> its latest notice
  Clock::time_point nextCheck_;
};

// A sleep that a write to wakeFd cuts short.
void WaitFor(WatchCore& core, std::chrono::milliseconds ms) {
  pollfd fd{core.wakeFd, POLLIN, 0};
  poll(&fd, 1, static_cast<int>(ms.count()));
}

void SetMarker(ShardWriter& db, const std::string& value) {
  for (size_t i = 0; i < db.size(); ++i) db.Shard(i).set_metadata(kMetaWatcher, value);
  // Committed at once, so that other processes can read the marker while the watch runs.
  db.commit();
}

}  // namespace

// Owns the writer for as long as the watch lasts. Xapian's errors end here as messages to the
// sink, since an exception that left the thread's function would end the whole process.
void WatchCore::Follow() {
  auto tell = [&](int16_t type, const std::string& text) {
    if (settings->sink == nullptr) return;
    std::string t = settings->charmap.FromUtf8(text);
    VdkMessage message{t.c_str(), type};
    settings->sink(settings->sinkContext, &message);
  };
  while (!stop && job && JobRunning(job.get())) WaitFor(*this, std::chrono::milliseconds(50));
  job.reset();
  ShardWriter db;
  bool toldLocked = false;
  // A lock held elsewhere is tried again and told of once; other failures end the watch.
  while (!stop) {
    try {
      std::string why;
      if (!db.Open(dbPath, *settings, &why)) {
        tell(VDK_MSG_ERROR, "Collection " + dbPath + " cannot be watched: " + why);
        return;
      }
      break;
    } catch (const Xapian::DatabaseLockError&) {
      if (!toldLocked) {
        tell(VDK_MSG_WARNING, "Collection " + dbPath +
                                  " is written by another program: its watch begins when "
                                  "that one is done");
      }
      toldLocked = true;
      WaitFor(*this, std::chrono::milliseconds(1000));
    } catch (const Xapian::Error& e) {
      tell(VDK_MSG_ERROR, "Collection " + dbPath + " cannot be watched: " + e.get_msg());
      return;
    }
  }
  if (stop) return;
  try {
    // The parts a killed indexing run left join the collection first, as
    // the next run would merge them.
    if (db.size() == 1 && !db.Remote(0) && MergeLeftoverParts(*settings, dbPath, db.Shard(0))) {
      db.close();
      std::string why;
      if (!db.Open(dbPath, *settings, &why)) {
        tell(VDK_MSG_ERROR, "Collection " + dbPath + " cannot be watched: " + why);
        return;
      }
    }
    // The form VdkCollectionWatcher takes apart: process number, space, program, as in "4711
    // roraro".
    SetMarker(db, std::to_string(getpid()) + " " + program);
    if (RecordFolders(db, given)) db.commit();
    // The temporary is destroyed at the end of this statement, so its notices and cancel flag are
    // gone before the marker is cleared.
    Watcher(*this, db).Run();
    SetMarker(db, std::string());
  } catch (const Xapian::Error& e) {
    tell(VDK_MSG_ERROR, "Watching collection " + dbPath + " stopped: " + e.get_description());
  } catch (const std::exception& e) {
    tell(VDK_MSG_ERROR, "Watching collection " + dbPath + " stopped: " + e.what());
  }
  db.close();
}

void WatchCore::Run() {
  Follow();
  {
    std::lock_guard<std::mutex> lock(infoMutex);
    info.watched = 0;
  }
  // Set last: Watching joins the thread once it sees this, and nothing but the return is left by
  // then.
  running = false;
}

// The collection must have a watch, which is used here unchecked. VDK_OK says that the run is
// queued; how it went is told by its events.
VdkStatus HandToWatch(VdkCollectionRec* c, const std::vector<std::string>& paths, int flags) {
  {
    std::lock_guard<std::mutex> lock(c->watch->runsMutex);
    c->watch->runs.emplace_back(paths, flags);
  }
  uint64_t one = 1;
  if (write(c->watch->wakeFd, &one, sizeof one) < 0) {
    // Taken at the watch's next wake-up.
  }
  return VDK_OK;
}

// More than a question: a watch whose thread has ended is joined and dropped here, which makes
// room for a new one.
bool Watching(VdkCollectionRec* c) {
  if (c->watch && !c->watch->running) StopWatch(c);  // ended on a failure: released
  return c->watch != nullptr;
}

// The order matters: stop first, for an updater not yet made, then the flag of one at work, then
// the wake-up, and the core goes only after the join. The caller waits until the file being read
// is done.
void StopWatch(VdkCollectionRec* c) {
  if (!c->watch) return;
  c->watch->stop = true;
  {
    std::lock_guard<std::mutex> lock(c->watch->cancelMutex);
    if (c->watch->cancel) *c->watch->cancel = true;
  }
  uint64_t one = 1;
  if (write(c->watch->wakeFd, &one, sizeof one) < 0) {
    // The flag alone ends the thread at its next wake-up.
  }
  if (c->watch->thread.joinable()) c->watch->thread.join();
  c->watch.reset();
}

}  // namespace vdk

using namespace vdk;

extern "C" {

// The writer is opened on the new thread, so VDK_OK says only that the thread runs: a collection
// that is locked or cannot be opened is told of through the message sink.
VdkStatus VdkWatchStart(VdkCollection collection, const VdkWatchArg* arg) {
  if (!IsKind(collection, Kind::kCollection)) return VDK_ERR_HANDLE;
  const Settings& settings = *collection->session->settings;
  VDK_CHECK_BLOCK(&settings, arg, VdkWatchArg);
  if (arg->pathCount > 0 && arg->paths == nullptr)
    return Fail(settings, VDK_ERR_ARGUMENT, "VdkWatchStart: path count without paths");
  if (arg->quietMs < 0 || arg->pollMs < 0 || arg->watchLimit < 0 || arg->batchSize < 0)
    return Fail(settings, VDK_ERR_ARGUMENT, "VdkWatchStart: a negative setting");
  if (Watching(collection)) {
    return Fail(settings, VDK_ERR_BUSY,
                "VdkWatchStart: collection " + collection->state->path + " is watched already");
  }
  return Guard(&settings, "VdkWatchStart", [&]() -> VdkStatus {
    auto core = std::make_shared<WatchCore>();
    core->settings = collection->session->settings;
    core->dbPath = collection->state->path;
    core->handle = collection;
    core->callback = collection->callback;
    core->callbackContext = collection->callbackContext;
    core->eventMask =
        collection->eventMask ? collection->eventMask : static_cast<uint16_t>(VDK_EVENT_ALL);
    // Sharing the job keeps it alive until the thread has waited for its end.
    if (collection->job && JobRunning(collection->job.get())) core->job = collection->job;
    for (uint16_t i = 0; i < arg->pathCount; ++i) {
      if (arg->paths[i] == nullptr || *arg->paths[i] == 0) {
        return Fail(settings, VDK_ERR_ARGUMENT,
                    "VdkWatchStart: path " + std::to_string(i) + " is empty");
      }
      core->given.push_back(Absolute(arg->paths[i]));
    }
    if (arg->quietMs > 0) core->quiet = std::chrono::milliseconds(arg->quietMs);
    if (arg->pollMs > 0) core->poll = std::chrono::milliseconds(arg->pollMs);
    core->watchLimit = static_cast<size_t>(arg->watchLimit);
    core->batchSize = arg->batchSize;
    core->program = arg->program ? arg->program : "";
    core->wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (core->wakeFd < 0)
      return Fail(settings, VDK_ERR_INTERNAL,
                  std::string("VdkWatchStart: no event descriptor: ") + std::strerror(errno));
    // A raw pointer, since a thread that shared ownership could become the last owner and destroy
    // its own std::thread while still joinable.
    WatchCore* raw = core.get();
    core->thread = std::thread([raw] { raw->Run(); });
    collection->watch = core;
    return VDK_OK;
  });
}

// Succeeds without a watch too, and returns only when the thread has ended.
VdkStatus VdkWatchStop(VdkCollection collection) {
  if (!IsKind(collection, Kind::kCollection)) return VDK_ERR_HANDLE;
  StopWatch(collection);
  return VDK_OK;
}

VdkStatus VdkWatchGetInfo(VdkCollection collection, VdkWatchInfo* info) {
  if (!IsKind(collection, Kind::kCollection)) return VDK_ERR_HANDLE;
  if (info == nullptr) return VDK_ERR_ARGUMENT;
  *info = VdkWatchInfo{};
  // Without a watch the caller gets the block of zeros set above.
  if (!collection->watch) return VDK_OK;
  std::lock_guard<std::mutex> lock(collection->watch->infoMutex);
  *info = collection->watch->info;
  return VDK_OK;
}

// Opens the collection for reading only, so it can ask while another process holds the writer.
// VDK_OK with a pid of 0 means that nobody watches.
VdkStatus VdkCollectionWatcher(const char* path, int64_t* pid, char* program, size_t size) {
  if (path == nullptr || pid == nullptr) return VDK_ERR_ARGUMENT;
  *pid = 0;
  if (program != nullptr && size > 0) *program = 0;
  try {
    const std::string marker = Xapian::Database(path).get_metadata(kMetaWatcher);
    // atoll stops at the space, giving 4711 for "4711 roraro" and 0 for an empty marker. Signal 0
    // then only tests whether the process exists; EPERM means that it does, under another user.
    const long long id = std::atoll(marker.c_str());
    // A marker of a process that is gone (a crash) names no watcher.
    if (id <= 0 || (kill(static_cast<pid_t>(id), 0) != 0 && errno != EPERM)) return VDK_OK;
    *pid = id;
    const size_t space = marker.find(' ');
    const std::string name = space == std::string::npos ? "" : marker.substr(space + 1);
    if (program != nullptr && size > 0) {
      // strncpy writes no final zero when the name fills the space, so the next line sets it; a
      // longer name is cut.
      std::strncpy(program, name.c_str(), size - 1);
      program[size - 1] = 0;
    }
    return VDK_OK;
  } catch (const Xapian::Error&) {
    return VDK_ERR_NOT_COLLECTION;
  }
}

}  // extern "C"
