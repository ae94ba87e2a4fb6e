// The databases behind one collection path: a local folder, a remote
// database ("tcp://host:port"), or a stub file that lists several of either.
// A collection searches the shards that answer; a remote shard that fails is
// left out until its back-off has passed, then tried again.
#ifndef RORARO_VDK_SHARDS_H
#define RORARO_VDK_SHARDS_H

#include <sys/types.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <unordered_map>

#include "internal.h"

namespace vdk {

struct ShardAddress {
  bool remote = false;
  std::string path;   // local: the database folder
  std::string host;   // remote
  unsigned port = 0;  // remote
  std::string name;   // as status lines and pages show it: the path or tcp://host:port
};

// Reads a collection path into its shards. "tcp://HOST:PORT" (HOST may be
// written [v6-address]) is one remote shard; an existing regular file is a
// stub; anything else one local folder. False with a reason for a stub
// that cannot be read or holds a line this engine does not take.
bool ParseCollectionPath(const std::string& path, std::vector<ShardAddress>* shards,
                         std::string* error);
// The lines of a stub: "auto|glass|chert PATH" (relative to stubFolder
// unless absolute) and "remote HOST:PORT"; blank lines and lines starting
// with "#" are skipped. Program shards ("remote :program") are refused: a
// collection path never starts a program.
bool ParseStub(const std::string& text, const std::string& stubFolder,
               std::vector<ShardAddress>* shards, std::string* error);
// Whether a path names a remote database directly.
bool IsRemoteForm(const std::string& path);

// The shards of an open collection and whether each answers. Used by one
// thread at a time (the shards' connections are not shared between
// threads); sets made with OpenLike share only whether each shard answers.
class ShardSet {
 public:
  // Opens every shard. A remote shard that cannot be reached is noted as
  // missing (reported through the settings' sink) and does not fail the
  // open; a local one that cannot be read does: false with a reason.
  bool Open(const std::string& path, const Settings& settings, std::string* error);
  // The same shards as `shared` (an open set), with connections of this
  // set's own, for a search session on another thread. Whether a shard
  // answers is shared with `shared` and every set made like it: a failure
  // is reported once, and a shard that came back once. Connects nothing
  // yet (Usable does).
  void OpenLike(const ShardSet& shared);

  size_t size() const { return shards_.size(); }
  bool Up(size_t i) const { return shards_[i].up; }
  bool Remote(size_t i) const { return shards_[i].address.remote; }
  const std::string& Path(size_t i) const { return shards_[i].address.path; }  // local
  // The shards a search may use now, refreshed to their latest revision: the
  // ones that answer, plus missing ones whose back-off has passed and that
  // answer again. Failures and returns are reported through the sink.
  std::vector<size_t> Usable(const Settings& settings);
  Xapian::Database& Db(size_t i) { return shards_[i].db; }
  // Counts the times shard i was opened anew (a folder replaced by a
  // compaction, a new connection): a search made over an earlier opening
  // must not reopen that one, which may read files that are gone.
  uint64_t Generation(size_t i) const { return shards_[i].generation; }
  // Called when a search over `used` met a network failure: each used
  // remote shard is given a new connection (the failure may have left an
  // answer unread on the old one), and every one that does not answer on
  // it within a short while is marked missing and its name added to
  // `dropped`. A shard that hangs thus costs a search the one time-out it
  // met, not one more per check. Returns whether one was dropped.
  bool DropFailed(const std::vector<size_t>& used, const Settings& settings,
                  const std::string& reason, std::vector<std::string>* dropped);
  const std::string& Name(size_t i) const { return shards_[i].address.name; }
  // Space-separated names of the missing shards ("" when every one answers).
  std::string MissingNames() const;
  size_t UpCount() const;

 private:
  // A new connection to a remote shard, made on a thread of its own so
  // that no search waits on a shard that hangs longer than it chooses to.
  struct Probe;
  struct Shard {
    ShardAddress address;
    std::shared_ptr<Probe> probe;  // a connection being made, for a missing shard
    Xapian::Database db;
    bool up = false;          // this set's connection answers
    uint64_t generation = 0;  // 0: never connected in this set
    // The local folder as opened: a writer that puts another folder in its
    // place (a compaction) leaves the revision number as it was, so only
    // the folder tells that the database is another one.
    dev_t device = 0;
    ino_t inode = 0;
  };
  // Whether each shard answers, as the sets of one collection share it.
  struct Health {
    std::mutex lock;
    struct Entry {
      bool down = false;
      int failures = 0;  // in a row; doubles the back-off
      std::chrono::steady_clock::time_point retryAt{};
    };
    std::vector<Entry> entries;  // under lock, one per shard
  };
  // Whether the shard is down and its back-off has not passed.
  bool Resting(const Shard& s);
  // The shard answers (again): true when it had been down.
  bool Back(const Shard& s);
  // Opens the shard (again): a new generation.
  bool Connect(Shard& s, const Settings& settings, std::string* error);
  // Whether another folder stands at a local shard's path than was opened.
  bool Replaced(const Shard& s) const;
  // A shard that another set found down meanwhile (its back-off has not
  // passed) is only left out here: that set said so.
  void MarkDown(Shard& s, const Settings& settings, const std::string& reason,
                bool opening = false);
  static std::shared_ptr<Probe> StartProbe(const Shard& s, const Settings& settings);
  // Waits for the probe until `until`; true once it is done.
  static bool Wait(Probe& probe, std::chrono::steady_clock::time_point until);
  // Takes the probe's connection, when it answered: a new generation. The
  // probe is done then; false with its reason when it failed.
  bool Adopt(Shard& s, std::string* why);
  // A missing remote shard whose back-off has passed is tried on a probe,
  // waited for a short while; a probe still under way is only looked at.
  // True when the shard answers again.
  bool Returned(Shard& s, const Settings& settings);
  std::string path_;
  std::vector<Shard> shards_;
  std::shared_ptr<Health> health_;
};

// The shards of a collection path opened for writing. Every shard must
// answer. A document goes to the shard that a stable hash of its unique term
// picks, so the updates of one file land on the shard that holds it as long
// as the list of shards stays the same.
class ShardWriter {
 public:
  // Throws Xapian's errors (DatabaseLockError for a locked shard,
  // NetworkError for one that cannot be reached); false with a reason for a
  // path that names no shard. A shard without the collection's metadata (a
  // fresh database that a remote server made) gets it.
  // syncEachCommit false: local shards' commits do not wait for the disk
  // (a killed process still leaves the last commit whole); SyncLocal makes
  // what they wrote durable.
  bool Open(const std::string& path, const Settings& settings, std::string* error,
            bool syncEachCommit = true);
  // Writes what the local shards committed to the disk; false with errno
  // set when that fails. Also after close.
  bool SyncLocal() const;
  size_t size() const { return shards_.size(); }
  Xapian::WritableDatabase& For(const std::string& uniqueTerm);
  Xapian::WritableDatabase& Shard(size_t i) { return shards_[i]; }
  bool Remote(size_t i) const { return remote_[i]; }
  bool AnyRemote() const {
    return std::find(remote_.begin(), remote_.end(), true) != remote_.end();
  }
  // Adds a word to the spelling data of the shard that holds uniqueTerm's
  // document; the words are written at the commit, each once with its
  // count (for a remote shard one message per word and commit, not one
  // per word and document).
  void AddSpelling(const std::string& uniqueTerm, const std::string& word);
  // The document `id` of the shard that holds uniqueTerm's document was
  // written in place: its record in the facet table is written anew at the
  // commit.
  void Rewritten(const std::string& uniqueTerm, Xapian::docid id);
  // Writes the spelling data and the commit's time, then commits each shard
  // (and brings a local one's facet table up to the commit).
  void commit();
  void close();

 private:
  std::vector<Xapian::WritableDatabase> shards_;
  std::vector<bool> remote_;
  // Of the local shards, "" for a remote one; kept after close, for SyncLocal.
  std::vector<std::string> folders_;
  std::vector<std::unordered_map<std::string, Xapian::termcount>> spelling_;
  std::vector<std::vector<Xapian::docid>> rewritten_;  // since the last commit
  std::vector<bool> tableBehind_;  // its facet table could not be brought up to date
};

// Which of n shards a unique term belongs to: FNV-1a of its bytes, mod n.
size_t ShardOfTerm(const std::string& uniqueTerm, size_t n);

}  // namespace vdk

#endif  // RORARO_VDK_SHARDS_H
