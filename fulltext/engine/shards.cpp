// Shards of a collection: reading collection paths and stub files, keeping
// track of remote shards that fail and come back, and routing documents to
// writable shards.
#include "shards.h"

#include "collection_files.h"
#include "search.h"

#include <sys/stat.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

namespace vdk {
namespace {

using Clock = std::chrono::steady_clock;

// Used both to recognise a remote path and to build a shard's name, so the name of a remote shard
// can itself be given as a collection path.
constexpr const char* kTcpScheme = "tcp://";
// A writer's operations (a commit of a large batch) may take far longer than
// a search; its time-out is never shorter than this.
constexpr int kMinWriteTimeoutMs = 60000;

// Fail and Notice fix the kind of message; here the caller chooses it, since shard news may be a
// warning, a status or plain information.
void Tell(const Settings& settings, int16_t type, const std::string& utf8Text) {
  if (settings.sink == nullptr) return;
  std::string text = settings.charmap.FromUtf8(utf8Text);
  VdkMessage message{text.c_str(), type};
  settings.sink(settings.sinkContext, &message);
}

// "HOST:PORT" or "[V6]:PORT".
bool ParseHostPort(const std::string& text, std::string* host, unsigned* port) {
  // The last colon parts the port from the host, because a bracketed IPv6 host holds colons of its
  // own. A text without a host before it or a port behind it is refused.
  size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 >= text.size()) return false;
  std::string h = text.substr(0, colon);
  if (h.front() == '[') {
    // Three characters are the least: two brackets and something between them. The host is kept
    // without brackets, and RemoteAddress adds them again for the name.
    if (h.size() < 3 || h.back() != ']') return false;
    h = h.substr(1, h.size() - 2);
  } else if (h.find(':') != std::string::npos) {
    return false;  // an IPv6 address must be bracketed
  }
  unsigned long p = 0;
  for (size_t i = colon + 1; i < text.size(); ++i) {
    // Only digits pass, so signs, blanks and trailing text are refused. The limit is tested after
    // each digit, so p cannot overflow however long the text is: 65536 is refused at its last
    // digit.
    if (text[i] < '0' || text[i] > '9') return false;
    p = p * 10 + static_cast<unsigned>(text[i] - '0');
    if (p > 65535) return false;
  }
  // Port 0 is no address to connect to. The results are written only after this last test, so a
  // failure leaves the caller's values alone.
  if (p == 0) return false;
  *host = h;
  *port = static_cast<unsigned>(p);
  return true;
}

ShardAddress RemoteAddress(const std::string& host, unsigned port) {
  ShardAddress s;
  s.remote = true;
  s.host = host;
  s.port = port;
  bool v6 = host.find(':') != std::string::npos;
  // A colon in the host marks an IPv6 address, which needs its brackets back so that the port can
  // be told from it.
  s.name = std::string(kTcpScheme) + (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
  return s;
}

ShardAddress LocalAddress(const std::string& path) {
  ShardAddress s;
  s.path = path;
  s.name = path;
  return s;
}

// The carriage return counts as blank, so stub files with Windows line ends read like others. A
// text of blanks alone gives an empty string.
std::string Trim(const std::string& text) {
  size_t b = text.find_first_not_of(" \t\r");
  if (b == std::string::npos) return std::string();
  size_t e = text.find_last_not_of(" \t\r");
  return text.substr(b, e - b + 1);
}

// The wait doubles with each failure in a row, up to 16 times the configured one. With
// shardRetryMs at 1000 the failures 1 to 6 wait 1, 2, 4, 8, 16 and 16 seconds.
std::chrono::milliseconds Backoff(const Settings& settings, int failures) {
  int64_t ms = settings.shardRetryMs;
  for (int i = 1; i < failures && ms < 16LL * settings.shardRetryMs; ++i) ms *= 2;
  return std::chrono::milliseconds(ms);
}

// How long a search waits for a new connection to a remote shard before
// it goes on without it (the connection is still made, on its own thread):
// a tenth of the time-out, from 50 ms to 1 s. A shard that answers at all
// answers a new connection far sooner.
std::chrono::milliseconds QuickAnswer(const Settings& settings) {
  return std::chrono::milliseconds(std::clamp(settings.remoteTimeoutMs / 10, 50, 1000));
}

std::string Seconds(std::chrono::milliseconds ms) {
  char buf[32];
  snprintf(buf, sizeof buf, "%.1f", static_cast<double>(ms.count()) / 1000.0);
  return buf;
}

}  // namespace

// A path shorter than the scheme simply compares unequal. Case counts: anything but the lower-case
// scheme is taken as a path in the file system.
bool IsRemoteForm(const std::string& path) {
  return path.compare(0, std::strlen(kTcpScheme), kTcpScheme) == 0;
}

// Stops at the first line it cannot use. Shards are appended in the order of the lines, and that
// order becomes their numbers, by which ShardOfTerm picks one: moving or adding lines sends
// existing keys to other shards. The list is not cleared here, so after a failure it may hold the
// lines before the bad one.
bool ParseStub(const std::string& text, const std::string& stubFolder,
               std::vector<ShardAddress>* shards, std::string* error) {
  std::istringstream in(text);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    // Counted before blank and comment lines are skipped, so that an error names the line as an
    // editor shows it.
    ++number;
    line = Trim(line);
    if (line.empty() || line[0] == '#') continue;
    size_t space = line.find_first_of(" \t");
    std::string type = line.substr(0, space);
    // A line of one word has no rest; substr from npos would throw.
    std::string rest = space == std::string::npos ? std::string() : Trim(line.substr(space));
    const std::string where = "line " + std::to_string(number) + ": ";
    if (type == "auto" || type == "glass" || type == "chert") {
      if (rest.empty()) {
        *error = where + "\"" + type + "\" names no database";
        return false;
      }
      // A relative path is meant from the folder of the stub file, not from the working directory:
      // "db1" in a stub in /data is /data/db1.
      shards->push_back(LocalAddress(rest[0] == '/' ? rest : stubFolder + "/" + rest));
    } else if (type == "remote") {
      // Tested before ParseHostPort, so that the message can say what to write instead of merely
      // calling the text malformed.
      if (!rest.empty() && rest[0] == ':') {
        *error = where +
                 "program shards (\"remote :program\") are not supported; serve the "
                 "database with a TCP server and write \"remote HOST:PORT\"";
        return false;
      }
      std::string host;
      unsigned port = 0;
      if (!ParseHostPort(rest, &host, &port)) {
        *error = where + "\"" + rest + "\" is not HOST:PORT";
        return false;
      }
      shards->push_back(RemoteAddress(host, port));
    } else {
      *error = where + "unknown database type \"" + type + "\"";
      return false;
    }
  }
  // A file of nothing but blank and comment lines gets here without an error, yet a collection
  // needs at least one shard.
  if (shards->empty()) {
    *error = "the stub file lists no database";
    return false;
  }
  return true;
}

bool ParseCollectionPath(const std::string& path, std::vector<ShardAddress>* shards,
                         std::string* error) {
  shards->clear();
  if (IsRemoteForm(path)) {
    std::string host;
    unsigned port = 0;
    if (!ParseHostPort(path.substr(std::strlen(kTcpScheme)), &host, &port)) {
      *error = "\"" + path + "\" is not tcp://HOST:PORT";
      return false;
    }
    shards->push_back(RemoteAddress(host, port));
    return true;
  }
  struct stat st {};
  if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    // True when the file could not be opened. An empty file passes and is refused by ParseStub as
    // listing no database.
    if (!in) {
      *error = "the stub file cannot be read";
      return false;
    }
    size_t slash = path.rfind('/');
    // The folder of "/data/all" is "/data", that of "/all" is "/", and a bare "all" lies in the
    // working directory.
    std::string folder = slash == std::string::npos ? "."
                         : slash == 0               ? "/"
                                                    : path.substr(0, slash);
    if (!ParseStub(text.str(), folder, shards, error)) {
      *error = "stub file " + path + ", " + *error;
      return false;
    }
    return true;
  }
  shards->push_back(LocalAddress(path));
  return true;
}

// The shard follows from the bytes of the term and the number of shards alone, so every process
// finds a document where another put it. With a hash of 10, four shards give shard 2 but three
// give shard 1: a changed number of shards moves terms. The test for 0 avoids a division by zero.
size_t ShardOfTerm(const std::string& uniqueTerm, size_t n) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : uniqueTerm) h = (h ^ c) * 1099511628211ull;
  return n == 0 ? 0 : static_cast<size_t>(h % n);
}

// --- ShardSet -------------------------------------------------------------

bool ShardSet::Connect(Shard& s, const Settings& settings, std::string* error) {
  ++s.generation;
  try {
    if (s.address.remote) {
      auto ms = static_cast<useconds_t>(settings.remoteTimeoutMs);
      s.db = Xapian::Remote::open(s.address.host, s.address.port, ms, ms);
    } else {
      // Noted before the open: a folder exchanged in between is then seen
      // as another one at the next search, never the other way round.
      struct stat st {};
      s.device = stat(s.address.path.c_str(), &st) == 0 ? st.st_dev : 0;
      s.inode = s.device != 0 ? st.st_ino : 0;
      s.db = Xapian::Database(s.address.path);
    }
    s.db.get_doccount();
    return true;
  } catch (const Xapian::NetworkError& e) {
    if (!s.address.remote) throw;
    *error = e.get_msg();
    s.db = Xapian::Database();
    return false;
  }
}

struct ShardSet::Probe {
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  bool ok = false;
  Xapian::Database db;
  std::string why;
};

std::shared_ptr<ShardSet::Probe> ShardSet::StartProbe(const Shard& s, const Settings& settings) {
  auto probe = std::make_shared<Probe>();
  const auto ms = static_cast<useconds_t>(settings.remoteTimeoutMs);
  std::thread([probe, host = s.address.host, port = s.address.port, ms] {
    Xapian::Database db;
    std::string why;
    bool ok = false;
    try {
      db = Xapian::Remote::open(host, port, ms, ms);
      db.get_doccount();
      ok = true;
    } catch (const Xapian::Error& e) {
      why = e.get_msg();
    } catch (const std::exception& e) {
      why = e.what();
    }
    std::lock_guard<std::mutex> lock(probe->mutex);
    probe->db = std::move(db);
    probe->ok = ok;
    probe->why = std::move(why);
    probe->done = true;
    probe->finished.notify_all();
  }).detach();
  return probe;
}

bool ShardSet::Wait(Probe& probe, Clock::time_point until) {
  std::unique_lock<std::mutex> lock(probe.mutex);
  return probe.finished.wait_until(lock, until, [&] { return probe.done; });
}

bool ShardSet::Adopt(Shard& s, std::string* why) {
  std::shared_ptr<Probe> probe = std::move(s.probe);
  std::lock_guard<std::mutex> lock(probe->mutex);
  if (!probe->ok) {
    *why = probe->why;
    return false;
  }
  ++s.generation;
  s.db = std::move(probe->db);
  return true;
}

bool ShardSet::Resting(const Shard& s) {
  std::lock_guard<std::mutex> hold(health_->lock);
  const Health::Entry& h = health_->entries[size_t(&s - shards_.data())];
  return h.down && Clock::now() < h.retryAt;
}

bool ShardSet::Back(const Shard& s) {
  std::lock_guard<std::mutex> hold(health_->lock);
  Health::Entry& h = health_->entries[size_t(&s - shards_.data())];
  const bool was = h.down;
  h.down = false;
  h.failures = 0;
  return was;
}

bool ShardSet::Returned(Shard& s, const Settings& settings) {
  if (s.probe == nullptr) {
    if (Resting(s)) return false;
    s.probe = StartProbe(s, settings);
    if (!Wait(*s.probe, Clock::now() + QuickAnswer(settings))) return false;
  } else if (!Wait(*s.probe, Clock::now())) {
    return false;
  }
  std::string why;
  if (Adopt(s, &why)) return true;
  MarkDown(s, settings, why);
  return false;
}

void ShardSet::MarkDown(Shard& s, const Settings& settings, const std::string& reason,
                        bool opening) {
  s.up = false;
  s.db = Xapian::Database();
  bool wasUp;
  int failures;
  std::chrono::milliseconds wait;
  {
    std::lock_guard<std::mutex> hold(health_->lock);
    Health::Entry& h = health_->entries[size_t(&s - shards_.data())];
    if (h.down && Clock::now() < h.retryAt) return;
    wasUp = !h.down;
    h.down = true;
    failures = ++h.failures;
    wait = Backoff(settings, failures);
    h.retryAt = Clock::now() + wait;
  }
  // At the opening the collection may be opened to be written: nothing is
  // said of searches.
  const std::string text =
      opening
          ? "Shard " + s.address.name + " of collection " + path_ + " cannot be reached: " + reason
          : "Shard " + s.address.name + " of collection " + path_ +
                (wasUp || failures == 1 ? " failed: " : " still fails: ") + reason +
                "; searching the other shards, next try in " + Seconds(wait) + " s";
  // The first failure is news; the failed retries after it are not.
  Tell(settings, wasUp || failures == 1 ? VDK_MSG_WARNING : VDK_MSG_STATUS, text);
}

bool ShardSet::Replaced(const Shard& s) const {
  if (s.address.remote || s.device == 0) return false;
  struct stat st {};
  // A folder that cannot be looked at now is read as it was opened.
  if (stat(s.address.path.c_str(), &st) != 0) return false;
  return st.st_dev != s.device || st.st_ino != s.inode;
}

void ShardSet::OpenLike(const ShardSet& shared) {
  path_ = shared.path_;
  health_ = shared.health_;
  shards_.clear();
  for (const Shard& other : shared.shards_) {
    Shard s;
    s.address = other.address;
    shards_.push_back(std::move(s));
  }
}

bool ShardSet::Open(const std::string& path, const Settings& settings, std::string* error) {
  path_ = path;
  std::vector<ShardAddress> addresses;
  if (!ParseCollectionPath(path, &addresses, error)) return false;
  shards_.clear();
  for (ShardAddress& address : addresses) {
    Shard s;
    s.address = std::move(address);
    shards_.push_back(std::move(s));
  }
  health_ = std::make_shared<Health>();
  health_->entries.resize(shards_.size());
  for (Shard& s : shards_) {
    std::string why;
    try {
      if (Connect(s, settings, &why)) {
        s.up = true;
      } else {
        MarkDown(s, settings, why, true);
      }
    } catch (const Xapian::Error& e) {
      *error =
          (shards_.size() > 1 ? "shard " + s.address.name + ": " : std::string()) + e.get_msg();
      shards_.clear();
      return false;
    }
  }
  return true;
}

std::vector<size_t> ShardSet::Usable(const Settings& settings) {
  std::vector<size_t> usable;
  for (size_t i = 0; i < shards_.size(); ++i) {
    Shard& s = shards_[i];
    std::string why;
    if (s.up) {
      try {
        if (Replaced(s)) {
          Connect(s, settings, &why);
        } else {
          s.db.reopen();  // for a remote shard also the check that it still answers
        }
      } catch (const Xapian::NetworkTimeoutError& e) {
        // It hangs: the search goes on without it at once.
        MarkDown(s, settings, e.get_msg());
        continue;
      } catch (const Xapian::NetworkError& e) {
        // The server may only have closed an idle connection: one new one,
        // waited for a short while.
        s.probe = StartProbe(s, settings);
        if (!Wait(*s.probe, Clock::now() + QuickAnswer(settings)) || !Adopt(s, &why)) {
          MarkDown(s, settings, why.empty() ? e.get_msg() : why);
          continue;
        }
      } catch (const Xapian::DatabaseError&) {
        if (s.address.remote) throw;
        Connect(s, settings, &why);  // replaced, by a compaction for one
      }
    } else {
      if (!s.address.remote || (s.generation == 0 && !Resting(s))) {
        // A local shard, or one this set has never connected to while the
        // other sets find it answering: connected here and now.
        if (Resting(s)) continue;
        if (!Connect(s, settings, &why)) {
          MarkDown(s, settings, why);
          continue;
        }
      } else if (!Returned(s, settings)) {
        continue;
      }
      s.up = true;
      if (Back(s))
        Tell(settings, VDK_MSG_INFO,
             "Shard " + s.address.name + " of collection " + path_ + " answers again");
    }
    usable.push_back(i);
  }
  return usable;
}

bool ShardSet::DropFailed(const std::vector<size_t>& used, const Settings& settings,
                          const std::string& reason, std::vector<std::string>* dropped) {
  std::vector<size_t> tried;
  for (size_t i : used) {
    Shard& s = shards_[i];
    if (!s.up || !s.address.remote) continue;
    s.probe = StartProbe(s, settings);
    tried.push_back(i);
  }
  // All at once: the wait is one short while, however many shards.
  const auto until = Clock::now() + QuickAnswer(settings);
  bool any = false;
  for (size_t i : tried) {
    Shard& s = shards_[i];
    std::string why;
    if (Wait(*s.probe, until) && Adopt(s, &why)) continue;
    // A probe still under way stays the shard's: its answer counts.
    MarkDown(s, settings, reason);
    if (dropped != nullptr) dropped->push_back(s.address.name);
    any = true;
  }
  return any;
}

std::string ShardSet::MissingNames() const {
  std::string names;
  for (const Shard& s : shards_) {
    if (s.up) continue;
    if (!names.empty()) names += ' ';
    names += s.address.name;
  }
  return names;
}

size_t ShardSet::UpCount() const {
  size_t n = 0;
  for (const Shard& s : shards_) n += s.up ? 1 : 0;
  return n;
}

// --- The shards of a search -------------------------------------------------

ShardSet& SearchShards(VdkSearchRec* s, size_t i) {
  const std::shared_ptr<CollectionState>& c = s->colls[i];
  VdkSessionRec* session = s->searchSession;
  if (!session) return *c->shards;
  auto& kept = session->ownShardSets;
  // The sets of collections gone are dropped first, so that a set found is
  // that of this very collection.
  kept.erase(std::remove_if(kept.begin(), kept.end(),
                            [](const auto& entry) { return entry.first.expired(); }),
             kept.end());
  for (auto& [owner, set] : kept)
    if (!owner.owner_before(c) && !c.owner_before(owner)) return *set;
  auto set = std::make_shared<ShardSet>();
  set->OpenLike(*c->shards);
  kept.emplace_back(c, set);
  return *set;
}

void AttachShards(VdkSearchRec* s, const Settings& settings) {
  s->db = Xapian::Database();
  s->shardOwner.clear();
  s->shardLocal.clear();
  s->shardsOf.clear();
  s->shardsUsed.clear();
  s->generations.clear();
  s->parts.clear();
  s->shardCount = 0;
  std::string missing;
  for (size_t i = 0; i < s->colls.size(); ++i) {
    ShardSet& shards = SearchShards(s, i);
    std::vector<size_t> usable = shards.Usable(settings);
    // Shard numbers count every shard of the collection, so that a
    // document keeps its number while another shard is missing.
    Xapian::Database part;
    for (size_t k : usable) {
      s->shardOwner.push_back(i);
      s->shardLocal.push_back(k);
      s->db.add_database(shards.Db(k));
      part.add_database(shards.Db(k));
    }
    if (usable.empty()) part = Xapian::Database(std::string(), Xapian::DB_BACKEND_INMEMORY);
    s->parts.push_back(part);
    s->shardsOf.push_back(shards.size());
    std::vector<uint64_t> generations;
    for (size_t k : usable) generations.push_back(shards.Generation(k));
    s->generations.push_back(std::move(generations));
    s->shardsUsed.push_back(std::move(usable));
    s->shardCount += static_cast<int32_t>(shards.size());
    std::string names = shards.MissingNames();
    if (!names.empty()) missing += (missing.empty() ? "" : " ") + names;
  }
  s->missingShards = missing;
  // No shard answers: the search runs over an empty database and finds nothing.
  if (s->shardOwner.empty()) s->db = Xapian::Database(std::string(), Xapian::DB_BACKEND_INMEMORY);
}

bool DropFailedShards(VdkSearchRec* s, const Settings& settings, const std::string& reason) {
  bool dropped = false;
  for (size_t i = 0; i < s->colls.size() && i < s->shardsUsed.size(); ++i) {
    ShardSet& shards = SearchShards(s, i);
    dropped = shards.DropFailed(s->shardsUsed[i], settings, reason, &s->failedShards) || dropped;
  }
  return dropped;
}

bool SearchIsStale(VdkSearchRec* s, const Settings& settings) {
  // A shard known to be missing costs no wait on its connection.
  if (!s->failedShards.empty()) return true;
  for (size_t i = 0; i < s->colls.size() && i < s->shardsUsed.size(); ++i) {
    for (size_t k : s->shardsUsed[i]) {
      if (!SearchShards(s, i).Up(k)) return true;
    }
  }
  try {
    s->db.keep_alive();  // its remote shards still answer on this search's connections
  } catch (const Xapian::NetworkError& e) {
    DropFailedShards(s, settings, e.get_msg());
    return true;
  }
  return false;
}

std::vector<std::string> FailedShardsOf(const VdkSearchRec& s) {
  std::vector<std::string> names = s.failedShards;
  for (size_t i = 0; i < s.colls.size() && i < s.shardsUsed.size(); ++i) {
    const ShardSet& shards = SearchShards(const_cast<VdkSearchRec*>(&s), i);
    for (size_t k : s.shardsUsed[i]) {
      if (shards.Up(k) || !shards.Remote(k)) continue;
      if (std::find(names.begin(), names.end(), shards.Name(k)) == names.end())
        names.push_back(shards.Name(k));
    }
  }
  return names;
}

bool ReopenSearch(VdkSearchRec* s, const Settings& settings) {
  for (size_t i = 0; i < s->colls.size() && i < s->shardsUsed.size(); ++i) {
    ShardSet& shards = SearchShards(s, i);
    shards.Usable(settings);  // as a new search finds them
    for (size_t n = 0; n < s->shardsUsed[i].size(); ++n) {
      const size_t k = s->shardsUsed[i][n];
      if (!shards.Up(k) || shards.Generation(k) != s->generations[i][n]) return false;
    }
  }
  s->db.reopen();  // shares its shards with the sets: mostly done above
  ++s->reopens;
  for (Xapian::Database& part : s->parts) part.reopen();
  s->readings.clear();
  s->indexHits.reset();
  return true;
}

std::string DatabaseSignature(const VdkSearchRec& s) {
  std::string signature;
  try {
    for (size_t i = 0; i < s.colls.size() && i < s.shardsUsed.size(); ++i) {
      // (Only finds the set the search was attached to: nothing is opened.)
      ShardSet& shards = SearchShards(const_cast<VdkSearchRec*>(&s), i);
      for (size_t n = 0; n < s.shardsUsed[i].size(); ++n) {
        const size_t k = s.shardsUsed[i][n];
        // A search over an earlier opening of a shard reads another
        // database than the set's: nothing of it is kept.
        if (i >= s.generations.size() || s.generations[i][n] != shards.Generation(k))
          return std::string();
        const Xapian::Database& shard = shards.Db(k);
        signature += shard.get_uuid() + ":" + std::to_string(shard.get_revision()) + ":" +
                     std::to_string(shards.Generation(k)) + " ";
      }
    }
  } catch (const Xapian::Error&) {
    return std::string();
  }
  return signature;
}

// --- ShardWriter ------------------------------------------------------------

bool ShardWriter::Open(const std::string& path, const Settings& settings, std::string* error,
                       bool syncEachCommit) {
  std::vector<ShardAddress> addresses;
  if (!ParseCollectionPath(path, &addresses, error)) return false;
  shards_.clear();
  remote_.clear();
  folders_.clear();
  tableBehind_.clear();
  const int localFlags = Xapian::DB_OPEN | (syncEachCommit ? 0 : Xapian::DB_NO_SYNC);
  auto connect = static_cast<useconds_t>(settings.remoteTimeoutMs);
  auto timeout = static_cast<useconds_t>(std::max(settings.remoteTimeoutMs, kMinWriteTimeoutMs));
  for (const ShardAddress& address : addresses) {
    Xapian::WritableDatabase db =
        address.remote ? Xapian::Remote::open_writable(address.host, address.port, timeout, connect)
                       : Xapian::WritableDatabase(address.path, localFlags);
    if (db.get_metadata(kMetaFields).empty()) {
      std::string fields;
      for (const auto& f : kFields) fields += std::string(fields.empty() ? "" : " ") + f.name;
      db.set_metadata(kMetaFields, fields);
      db.set_metadata(kMetaFormat, kFormatVersion);
    }
    // A table missing or behind (a collection of an earlier version, a
    // commit whose table was not written) is made now, not at the next
    // commit, which a run with nothing to change never makes.
    tableBehind_.push_back(!address.remote &&
                           !UpdateFacetTable(address.path, db, db.get_metadata(kFacetStampKey)));
    shards_.push_back(std::move(db));
    remote_.push_back(address.remote);
    folders_.push_back(address.remote ? std::string() : address.path);
  }
  spelling_.assign(shards_.size(), {});
  rewritten_.assign(shards_.size(), {});
  return true;
}

// A term leads to the same shard each time, so a document is replaced or deleted where it was
// added. Open must have succeeded before: without shards there is nothing to refer to.
Xapian::WritableDatabase& ShardWriter::For(const std::string& uniqueTerm) {
  return shards_[ShardOfTerm(uniqueTerm, shards_.size())];
}

void ShardWriter::AddSpelling(const std::string& uniqueTerm, const std::string& word) {
  ++spelling_[ShardOfTerm(uniqueTerm, shards_.size())][word];
}

void ShardWriter::Rewritten(const std::string& uniqueTerm, Xapian::docid id) {
  const size_t i = ShardOfTerm(uniqueTerm, shards_.size());
  if (!folders_[i].empty()) rewritten_[i].push_back(id);
}

void ShardWriter::commit() {
  const std::string now = std::to_string(static_cast<long long>(std::time(nullptr)));
  for (size_t i = 0; i < shards_.size(); ++i) {
    Xapian::WritableDatabase& db = shards_[i];
    for (const auto& [word, n] : spelling_[i]) db.add_spelling(word, n);
    spelling_[i].clear();
    db.set_metadata(kMetaCommitted, now);
    std::string previousStamp;
    if (!folders_[i].empty()) {
      previousStamp = db.get_metadata(kFacetStampKey);
      db.set_metadata(kFacetStampKey, NewFacetStamp());
      db.set_metadata(kFacetRewroteKey, !rewritten_[i].empty() || tableBehind_[i] ? "1" : "");
    }
    db.commit();
    if (!folders_[i].empty())
      tableBehind_[i] = !UpdateFacetTable(folders_[i], db, previousStamp, rewritten_[i]);
    rewritten_[i].clear();
  }
}

bool ShardWriter::SyncLocal() const {
  for (const std::string& folder : folders_)
    if (!folder.empty() && !SyncFolderFiles(folder)) return false;
  return true;
}

void ShardWriter::close() {
  for (size_t i = 0; i < shards_.size(); ++i) {
    Xapian::WritableDatabase& db = shards_[i];
    try {
      // Closing writes what is pending: the spelling data with it. Records
      // of documents written in place are not brought up to it here: a new
      // stamp has the next writer write the facet table anew.
      for (const auto& [word, n] : spelling_[i]) db.add_spelling(word, n);
      if (!rewritten_[i].empty()) {
        db.set_metadata(kFacetStampKey, NewFacetStamp());
        db.set_metadata(kFacetRewroteKey, "1");
      }
      db.close();
    } catch (const Xapian::Error&) {
    }
  }
  shards_.clear();
  remote_.clear();
  spelling_.clear();
  rewritten_.clear();
  tableBehind_.clear();
}

}  // namespace vdk
