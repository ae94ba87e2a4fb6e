// Part writers and the merge of their parts into the collection.
#include "part_writers.h"

#include <malloc.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <unordered_map>

#include "collection_files.h"
#include "facet_table.h"

namespace vdk {
namespace {

// The parts hold only documents no other database holds, so no metadata
// is met twice; should one be, the collection's own stands.
class MergeCompactor : public Xapian::Compactor {
 public:
  void set_status(const std::string&, const std::string&) override { ExitAtStep("merge-table"); }
  std::string resolve_duplicate_metadata(const std::string&, size_t,
                                         const std::string tags[]) override {
    return tags[0];
  }
};

// A link to the collection stays a link: the folder it names is replaced.
std::string FolderOf(const std::string& collection) {
  std::string path = TrimCollectionPath(collection);
  std::error_code ec;
  if (std::filesystem::is_symlink(path, ec)) {
    std::string target = std::filesystem::canonical(path, ec).string();
    if (!ec) path = target;
  }
  return path;
}

std::string PartName(unsigned i) {
  char name[16];
  std::snprintf(name, sizeof name, "part-%03u", i);
  return name;
}

// The terms of db that start with prefix.
std::vector<std::string> TermsWith(const Xapian::Database& db, const std::string& prefix) {
  std::vector<std::string> terms;
  for (auto t = db.allterms_begin(prefix); t != db.allterms_end(prefix); ++t) terms.push_back(*t);
  return terms;
}

}  // namespace

std::string PartsFolder(const std::string& collection) { return FolderOf(collection) + "/parts"; }

bool MergeParts(const std::string& collection, const std::vector<std::string>& parts,
                const std::function<void()>& closeWriter, std::string* error) {
  const std::string path = FolderOf(collection);
  const std::string fresh = CompactionFolder(path);
  std::error_code ec;
  std::filesystem::remove_all(fresh, ec);
  try {
    Xapian::Database all(path);
    for (const std::string& part : parts) all.add_database(Xapian::Database(part));
    MergeCompactor compactor;
    all.compact(fresh, 0, 0, compactor);
    // The merged copy is another database: its facet table is written with it.
    const Xapian::Database copy(fresh);
    UpdateFacetTable(fresh, copy, copy.get_metadata(kFacetStampKey));
  } catch (const Xapian::Error& e) {
    std::filesystem::remove_all(fresh, ec);
    *error = "cannot merge the parts into " + path + ": " + e.get_msg();
    return false;
  }
  if (!SyncFolderFiles(fresh)) {
    *error = "cannot write " + fresh + " to disk: " + std::strerror(errno);
    std::filesystem::remove_all(fresh, ec);
    return false;
  }
  ExitAtStep("merge-written");
  const ExchangeResult swapped = ExchangeFolders(fresh, path);
  if (swapped != ExchangeResult::kExchanged) {
    *error = swapped == ExchangeResult::kUnsupported
                 ? "the file system of " + path + " cannot exchange folders in one step"
                 : "cannot put the merged " + path + " in place: " + std::strerror(errno);
    std::filesystem::remove_all(fresh, ec);
    return false;
  }
  SyncParentFolder(path);
  ExitAtStep("merge-exchanged");
  closeWriter();
  // The old tables, with the parts folder inside them.
  std::filesystem::remove_all(fresh, ec);
  return true;
}

bool MergeLeftoverParts(const Settings& settings, const std::string& collection,
                        Xapian::WritableDatabase& writer) {
  const std::string folder = PartsFolder(collection);
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec)) return false;
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  std::vector<std::string> parts;
  Xapian::doccount documents = 0;
  for (const std::string& name : names) {
    const std::string part = folder + "/" + name;
    try {
      // What the collection holds now stands: its writer may have written
      // a file since (the watch) that a part holds too.
      Xapian::WritableDatabase db(part, Xapian::DB_OPEN | Xapian::DB_NO_SYNC);
      for (const char* prefix : {kPrefixFile, kPrefixKey})
        for (const std::string& term : TermsWith(db, prefix))
          if (writer.term_exists(term)) db.delete_document(term);
      db.commit();
      if (db.get_doccount() == 0) continue;
      documents += db.get_doccount();
      parts.push_back(part);
    } catch (const Xapian::Error&) {
      // A part that never committed holds nothing of the run.
    }
  }
  bool merged = false;
  if (!parts.empty()) {
    writer.commit();
    std::string why;
    merged = MergeParts(
        collection, parts, [&] { writer.close(); }, &why);
    if (merged) {
      Notice(settings, "Merged " + std::to_string(documents) +
                           " documents that an interrupted run wrote into " +
                           TrimCollectionPath(collection));
      return true;  // the parts folder went with the old tables
    }
    Notice(settings,
           "The documents an interrupted run wrote into " + folder + " are left out: " + why);
  }
  std::filesystem::remove_all(folder, ec);
  Notice(settings, "Removed " + folder + ", left by an interrupted indexing run");
  return merged;
}

PartWriters::PartWriters(const std::string& collection, unsigned count, int batch)
    : batch_(std::max(1, batch)) {
  const std::string folder = PartsFolder(collection);
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  std::filesystem::create_directory(folder, ec);
  if (ec) throw Xapian::DatabaseCreateError("cannot make " + folder, ec.value());
  // A part is read by nobody before the merge, and a part a kill leaves is
  // read at its last commit: it is not synced (the merged copy is).
  for (unsigned i = 0; i < count; ++i) {
    auto w = std::make_unique<Writer>();
    w->folder = folder + "/" + PartName(i);
    w->db =
        Xapian::WritableDatabase(w->folder, Xapian::DB_CREATE_OR_OVERWRITE | Xapian::DB_NO_SYNC);
    writers_.push_back(std::move(w));
  }
  for (auto& w : writers_) {
    Writer* raw = w.get();
    w->thread = std::thread([this, raw] { Work(*raw); });
  }
}

PartWriters::~PartWriters() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& w : writers_) w->queue.clear();
  }
  Stop();
  for (auto& w : writers_) {
    try {
      w->db.close();
    } catch (const Xapian::Error&) {
    }
  }
}

void PartWriters::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ending_ = true;
    changed_.notify_all();
  }
  for (auto& w : writers_)
    if (w->thread.joinable()) w->thread.join();
}

void PartWriters::ThrowFailure() {
  if (failure_) std::rethrow_exception(failure_);
}

void PartWriters::Add(unsigned part, std::vector<PartDocument>&& docs, size_t bytes) {
  Writer& w = *writers_.at(part);
  std::lock_guard<std::mutex> lock(mutex_);
  ThrowFailure();
  ++w.queued;
  w.queue.emplace_back(std::move(docs), bytes);
  changed_.notify_all();
}

void PartWriters::Finish() {
  Stop();
  ThrowFailure();
  for (auto& w : writers_) w->db.close();
}

std::vector<std::string> PartWriters::Folders() const {
  std::vector<std::string> folders;
  for (const auto& w : writers_) folders.push_back(w->folder);
  return folders;
}

void PartWriters::Work(Writer& w) {
  std::unordered_map<std::string, Xapian::termcount> spelling;
  int pending = 0;
  size_t pendingBytes = 0;
  auto commit = [&] {
    if (FailAtStep("index-commit")) {
      throw Xapian::DatabaseError("cannot write the collection", ENOSPC);
    }
    for (const auto& [word, n] : spelling) w.db.add_spelling(word, n);
    spelling.clear();
    w.db.commit_transaction();
    pending = 0;
    pendingBytes = 0;
    malloc_trim(0);
    ExitAtStep("part-committed");
    w.db.begin_transaction();
  };
  try {
    // Each batch is a transaction: a writer that fails or is stopped
    // midway leaves its part as it last committed it (closing a writer
    // would otherwise commit what it holds, part of a file perhaps).
    w.db.begin_transaction();
    while (true) {
      std::vector<PartDocument> docs;
      size_t bytes = 0;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return ending_ || failure_ || !w.queue.empty(); });
        if (failure_) return;
        if (w.queue.empty()) break;  // ending, and nothing left to write
        docs = std::move(w.queue.front().first);
        bytes = w.queue.front().second;
        w.queue.pop_front();
        changed_.notify_all();
      }
      // An archive may hold a path twice: the later member stands.
      std::set<std::string> keys;
      for (PartDocument& d : docs) {
        if (!keys.insert(d.keyTerm).second) w.db.delete_document(d.keyTerm);
        w.db.add_document(d.doc);
        for (const std::string& word : d.spelling) ++spelling[word];
        ++pending;
      }
      docs.clear();
      pendingBytes += bytes;
      if (pending >= batch_ || pendingBytes >= kCommitBytes) commit();
      --w.queued;
      inFlight_ -= bytes;
    }
    if (pending > 0) commit();
    w.db.cancel_transaction();  // the empty one the last commit began
  } catch (...) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!failure_) failure_ = std::current_exception();
    failed_ = true;
    changed_.notify_all();
  }
}

}  // namespace vdk
