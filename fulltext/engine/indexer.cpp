// Indexing jobs: scanning folders, reading files, building documents and
// committing them in batches on a background thread.
#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <unordered_map>

#include "collection_files.h"
#include "commit_policy.h"
#include "extract.h"
#include "index_pool.h"
#include "index_streams.h"
#include "internal.h"
#include "part_writers.h"
#include "shards.h"
#include "stored_text.h"
#include "updater.h"

namespace vdk {

struct JobCore {
  std::string dbPath;
  ShardWriter db;  // opened by VdkIndexStart, used by the job's thread only
  std::shared_ptr<Settings> settings;
  Xapian::Stem stemmer;                // the job's own: a stemmer is not shared between threads
  VdkCollectionRec* handle = nullptr;  // passed in events only
  VdkCollectionEventFn callback = nullptr;
  void* callbackContext = nullptr;
  uint16_t eventMask = VDK_EVENT_ALL;
  std::vector<std::string> paths;
  int flags = 0;
  int batchSize = 0;     // documents per commit at most; 0: as CommitPolicy sizes a batch
  unsigned threads = 1;  // reading and extracting files
  // Part writers a round that adds many documents may use (1: the
  // collection's writer alone); with `partsAlways` a round that adds a
  // tenth of the collection uses them however few its files.
  unsigned writers = 1;
  bool partsAlways = false;
  std::unique_ptr<PartWriters> parts;  // made by the first round that uses them
  std::set<std::string> partFiles;     // keys of the files whose documents they hold
  ExtractLimits limits;

  std::thread thread;
  // Guards the joinable-then-join pair, so that two threads waiting for the same job do not both
  // join it: the second finds the thread no longer joinable.
  std::mutex joinMutex;
  std::atomic<bool> cancel{false};
  // True from construction, so the job does not look finished in the moment before its thread
  // begins.
  std::atomic<bool> running{true};

  VdkIndexReport report{};
  // Runs parallel to failureReasons: entry i of each describes one failure, so both must grow
  // together. The entries of failures point into these strings.
  std::vector<std::string> failureKeys;
  std::vector<std::string> failureReasons;
  std::vector<VdkIndexFailure> failures;

  void Run();
  void MergeLeftovers();
  void MergeRun();
  void RecordRoots(const std::vector<std::string>& roots, const std::vector<std::string>& files);
};

}  // namespace vdk

// The handle given to the caller. It shares the core with the collection record, so freeing the
// handle does not pull the core away from a collection that still refers to it.
struct VdkIndexJobRec {
  vdk::Kind kind = vdk::Kind::kJob;
  std::shared_ptr<vdk::JobCore> core;
};

namespace vdk {
namespace {

constexpr size_t kMaxRawWord = 64;
constexpr size_t kMaxSortKey = 100;

// Makes the path absolute and resolves "." and ".." by text alone, without looking at links.
// Trailing slashes go, so "/data/docs/" becomes "/data/docs", but "/" stays. Round counts on this
// form when it cuts root.size() + 1 characters off a file's path.
std::string AbsolutePath(const std::string& path) {
  std::filesystem::path p = std::filesystem::absolute(path).lexically_normal();
  std::string s = p.string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

std::string BaseName(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Lists the regular files under root, recursively, without following links
// to folders. A link to a file is listed when the file's real path lies
// inside the root's real path; the others are counted in *linksOut.
// Folders that cannot be read are added to unreadable.
void Scan(const std::string& root, std::vector<std::string>* files,
          std::vector<std::string>* unreadable, int32_t* linksOut,
          const std::atomic<bool>& cancel) {
  const std::string rootReal = RealPath(root);
  std::vector<std::string> pending{root};
  while (!pending.empty() && !cancel) {
    std::string dir = pending.back();
    pending.pop_back();
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) {
      unreadable->push_back(dir);
      continue;
    }
    std::vector<std::string> subdirs;
    while (dirent* e = readdir(d)) {
      if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
      std::string path = (dir == "/" ? "" : dir) + "/" + e->d_name;
      unsigned char type = e->d_type;
      if (type == DT_UNKNOWN) {
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0) continue;
        type = S_ISDIR(st.st_mode)   ? DT_DIR
               : S_ISLNK(st.st_mode) ? DT_LNK
               : S_ISREG(st.st_mode) ? DT_REG
                                     : DT_UNKNOWN;
      }
      if (type == DT_DIR) {
        subdirs.push_back(path);
      } else if (type == DT_REG) {
        files->push_back(path);
      } else if (type == DT_LNK) {
        struct stat st {};
        if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        if (PathInside(RealPath(path), rootReal))
          files->push_back(path);
        else
          ++*linksOut;
      }
    }
    closedir(d);
    for (auto it = subdirs.rbegin(); it != subdirs.rend(); ++it) pending.push_back(*it);
  }
  std::sort(files->begin(), files->end());
}

enum class ReadResult { kOk, kVanished, kTooLarge, kFailed };

// Appends to bytes, so the caller passes an empty string. The reason is set for kFailed only; for
// kVanished and kTooLarge the caller words it.
ReadResult ReadFile(const std::string& path, std::string* bytes, std::string* reason) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return ReadResult::kVanished;
    *reason = std::string("cannot be opened: ") + std::strerror(errno);
    return ReadResult::kFailed;
  }
  char buffer[65536];
  while (true) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0) {
      // A signal interrupted the read before any data came; the same read is tried again.
      if (errno == EINTR) continue;
      *reason = std::string("cannot be read: ") + std::strerror(errno);
      close(fd);
      return ReadResult::kFailed;
    }
    if (n == 0) break;
    bytes->append(buffer, static_cast<size_t>(n));
    // Checked while reading, since a file may have grown after the caller's stat. At most one
    // buffer beyond the limit is held in memory.
    if (bytes->size() > kMaxFileBytes) {
      close(fd);
      return ReadResult::kTooLarge;
    }
  }
  close(fd);
  return ReadResult::kOk;
}

std::string SortKeyText(const std::string& value) {
  std::string key = FoldLower(value);
  if (key.size() > kMaxSortKey) {
    // Steps back while the first byte to be dropped is a UTF-8 continuation byte, so no character
    // is split. With a two-byte character at offsets 99 and 100, cut goes from 100 to 99 and the
    // whole character is left out.
    size_t cut = kMaxSortKey;
    while (cut > 0 && (static_cast<unsigned char>(key[cut]) & 0xC0) == 0x80) --cut;
    key.resize(cut);
  }
  return key;
}

// 64 bits of FNV-1a over the text, in hexadecimal: equal texts, and
// practically only they, have equal digests.
std::string TextDigest(const std::string& text) {
  uint64_t h = 14695981039346656037ull;
  for (unsigned char c : text) {
    h ^= c;
    h *= 1099511628211ull;
  }
  // Sixteen digits, padded with zeros, and the terminating null.
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
  return hex;
}

// The words of the title and the start of the text go into the spelling
// data, each once per document, folded as the query parser sees them, so
// that a search can suggest the word the user probably meant.
std::set<std::string> SpellingWords(const Extracted& x) {
  constexpr size_t kSpellingBytes = 64u << 10;
  std::set<std::string> words;
  for (const std::string* part : {&x.title, &x.text}) {
    const std::string folded = FoldLower(std::string_view(*part).substr(0, kSpellingBytes));
    for (const WordSpan& w : SplitWords(folded)) {
      if (w.end - w.begin < 3 || w.end - w.begin > 24) continue;
      std::string word = folded.substr(w.begin, w.end - w.begin);
      // A CJK character is a word of its own here: no spelling to suggest.
      if (IsCjk(*Xapian::Utf8Iterator(word))) continue;
      bool letters = true;
      for (unsigned char c : word) letters = letters && (std::isalpha(c) || c >= 0x80);
      if (letters) words.insert(std::move(word));
    }
  }
  return words;
}

// What identifies the state of a file: its modification time and size.
std::string FileStamp(const struct stat& st) {
  return std::to_string(static_cast<long long>(st.st_mtime)) + " " +
         std::to_string(static_cast<long long>(st.st_size));
}

// `key` is the document's key (the file's path, or with "#" and the part a
// document inside the file), fileKey the file's.
Xapian::Document BuildDocument(const Settings& settings, const Xapian::Stem& stemmer,
                               const std::string& key, const std::string& fileKey,
                               const std::string& source, const struct stat& st,
                               const Extracted& x) {
  Xapian::Document doc;
  Xapian::TermGenerator tg;
  tg.set_flags(Xapian::TermGenerator::FLAG_CJK_NGRAM);
  if (settings.stemmed) {
    tg.set_stemmer(stemmer);
    tg.set_stemming_strategy(Xapian::TermGenerator::STEM_SOME);
  } else {
    tg.set_stemming_strategy(Xapian::TermGenerator::STEM_NONE);
  }
  tg.set_document(doc);
  std::string title = Fold(x.title);
  tg.index_text(title, 1, kPrefixTitle);
  tg.index_text(title);
  tg.increase_termpos();
  // The text is indexed a step at a time, each step cut after a blank:
  // the terms and positions are those of the whole text, and the stored
  // text knows where each step's positions begin.
  StoredTextWriter stored;
  for (size_t at = 0; at < x.text.size();) {
    const size_t end = StoredTextWriter::StepEnd(x.text, at);
    const std::string_view step = std::string_view(x.text).substr(at, end - at);
    stored.Add(step, tg.get_termpos() + 1);
    tg.index_text(Fold(step));
    at = end;
  }
  stored.Finish(&doc, tg.get_termpos() + 1);
  tg.index_text_without_positions(Fold(x.description));
  tg.index_text_without_positions(Fold(x.author), 1, kPrefixAuthor);
  tg.index_text_without_positions(Fold(x.keywords), 1, kPrefixKeywords);
  tg.index_text_without_positions(Fold(source), 1, kPrefixSource);
  tg.index_text_without_positions(Fold(x.to), 1, kPrefixRecipients);
  for (const std::string* part : {&x.title, &x.text}) {
    for (const WordSpan& w : SplitWords(*part)) {
      if (w.end - w.begin > kMaxRawWord) continue;
      doc.add_term(kPrefixRaw +
                   LowerUtf8(std::string_view(*part).substr(w.begin, w.end - w.begin)));
    }
  }
  // An archive's members are of the type "archive member", counted and
  // filtered as that; their mimetype field stays their own.
  std::string typeTerm = kPrefixMime;
  typeTerm += x.inArchive ? std::string_view(kTypeArchiveMember) : std::string_view(x.mime);
  doc.add_boolean_term(typeTerm);
  if (x.inArchive) doc.add_value(kSlotType, kTypeArchiveMember);
  doc.add_boolean_term(KeyTerm(key));
  doc.add_boolean_term(FileTerm(fileKey));
  doc.add_value(kSlotFile, fileKey);
  doc.add_value(kSlotStamp, FileStamp(st));

  const time_t when = x.date != 0 ? x.date : st.st_mtime;
  const long long bytes = x.size >= 0 ? x.size : static_cast<long long>(st.st_size);
  const std::string date = std::to_string(static_cast<long long>(when));
  const std::string size = std::to_string(bytes);
  const std::string values[kFieldCount] = {
      key,    source,      date,       x.title,       size,
      x.mime, x.author,    x.keywords, x.description, BaseName(x.part.empty() ? key : x.part),
      x.to,   x.container,
  };
  for (int k = 0; k < kFieldCount; ++k) {
    auto slot = static_cast<Xapian::valueno>(k);
    if (!values[k].empty()) doc.add_value(slot, values[k]);
    if (kFields[k].type == VDK_FIELD_TEXT) {
      doc.add_value(kSortBase + slot, SortKeyText(values[k]));
    }
  }
  doc.add_value(kSortBase + kSlotDate, Xapian::sortable_serialise(static_cast<double>(when)));
  doc.add_value(kSortBase + kSlotSize, Xapian::sortable_serialise(static_cast<double>(bytes)));
  struct tm t {};
  time_t mtime = when;
  localtime_r(&mtime, &t);
  char ymd[16];
  strftime(ymd, sizeof ymd, "%Y%m%d", &t);
  doc.add_value(kSlotYmd, ymd);
  if (!x.text.empty()) doc.add_value(kSlotDigest, TextDigest(x.text));
  doc.add_value(kSlotFileId, FileIdText(st.st_dev, st.st_ino));
  return doc;
}

// Whether the collection at path holds documents; true when that cannot be
// told (the safe answer: its commits are then each written through) and for
// a stub, whose shards are not opened for it.
bool HoldsDocuments(const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::is_directory(path, ec)) return true;
  try {
    return Xapian::Database(path).get_doccount() > 0;
  } catch (const Xapian::Error&) {
    return true;
  }
}

uint64_t Documents(ShardWriter& db) {
  uint64_t n = 0;
  for (size_t i = 0; i < db.size(); ++i) n += db.Shard(i).get_doccount();
  return n;
}

}  // namespace

class Indexing {
 public:
  Indexing(JobCore& job, ShardWriter& db)
      : job_(job), db_(db), policy_(job.batchSize, Documents(db)) {}

  // For the watcher (PathUpdater::Update): what stands at path now.
  void Path(const std::string& root, const std::string& path) {
    const std::string key = SanitizeUtf8(path);
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) {
      RemoveFile(key);
      RemoveVanished(path, {});  // a folder that went, or was renamed away
      return;
    }
    std::vector<std::string> files;
    std::vector<std::string> unreadable;
    struct stat target {};
    // A link is followed to a file, not to a folder, as a round does; one
    // that leads nowhere any more is a file gone.
    if (S_ISLNK(st.st_mode) && stat(path.c_str(), &target) != 0) return RemoveFile(key);
    if (S_ISLNK(st.st_mode) && !S_ISREG(target.st_mode)) return;
    if (S_ISDIR(st.st_mode)) {
      Scan(path, &files, &unreadable, &job_.report.linksOut, job_.cancel);
      for (const std::string& dir : unreadable) Failure(dir, "folder cannot be read");
    } else if (!S_ISLNK(st.st_mode) || PathInside(RealPath(path), RealPath(root))) {
      files.push_back(path);  // a link is read only when it leads inside the folder
    } else {
      ++job_.report.linksOut;
      RemoveFile(key);  // a file replaced by a link out is no longer its document
      return;
    }
    std::set<std::string> seen;
    for (size_t i = 0; i < files.size(); ++i) {
      if (job_.cancel) return;
      FileTask task = TaskOf(root, files[i], false);
      seen.insert(task.key);
      if (Check(&task)) Apply(task, Prepare(task));
      if (policy_.Due()) Commit();
    }
    if (S_ISDIR(st.st_mode) && unreadable.empty()) RemoveVanished(path, seen);
  }

  // One round: the files of a folder (root non-empty) or files given alone.
  // Files are read and extracted on the job's pool of threads and written
  // here, in their order.
  void Round(const std::string& root, std::vector<std::string> files, bool explicitFiles) {
    Progress(VDK_PHASE_SCAN, 0);
    std::vector<std::string> unreadable;
    if (!root.empty()) Scan(root, &files, &unreadable, &job_.report.linksOut, job_.cancel);
    for (const std::string& dir : unreadable) Failure(dir, "folder cannot be read");
    Progress(VDK_PHASE_INDEX, 0);
    std::set<std::string> seen;
    int lastValue = 0;
    std::vector<FileTask> tasks;
    size_t done = 0;  // files checked unchanged, then files written
    auto progress = [&] {
      ++done;
      int value = static_cast<int>(done * 1000 / files.size());
      if (value >= 1000) value = 999;  // 1000 is sent once committed
      if (value - lastValue >= 10) {
        Progress(VDK_PHASE_INDEX, value);
        lastValue = value;
      }
    };
    // Which files changed is decided here, from the collection; the pool
    // reads only those.
    for (size_t i = 0; i < files.size() && !job_.cancel; ++i) {
      if (i % kKnownChunk == 0 && db_.AnyRemote()) LearnRemote(files, i);
      FileTask task = TaskOf(root, files[i], explicitFiles);
      seen.insert(task.key);
      if (Check(&task)) {
        tasks.push_back(std::move(task));
      } else {
        progress();
      }
    }
    known_.reset();  // the writes below change what the shards hold
    std::vector<size_t> order;  // the tasks in the order they are written
    std::vector<int> partOf;    // each task's part writer; -1: the collection's writer
    PlanWriters(tasks, &order, &partOf);
    auto make = [&](size_t i) { return Prepare(tasks[order[i]]); };
    auto take = [&](size_t i, Prepared&& p) {
      Apply(tasks[order[i]], std::move(p), partOf[order[i]]);
      if (policy_.Due()) Commit();
      progress();
    };
    auto stop = [&] { return job_.cancel.load(); };
    const size_t window = 2 * static_cast<size_t>(job_.threads) + 4;
    if (!job_.parts) {
      RunInOrder<Prepared>(order.size(), job_.threads, window, make, take, stop);
    } else {
      // Each writer's files in their order, the collection's writer's too; a
      // large file holds back its own writer only.
      const unsigned streams = job_.parts->size() + 1;
      std::vector<unsigned> streamOf(order.size());
      for (size_t i = 0; i < order.size(); ++i)
        streamOf[i] = static_cast<unsigned>(partOf[order[i]] + 1);
      // The bytes of the files read and not yet written are bounded: a
      // large file's document takes many times its size while it is made
      // and written.
      PartWriters& parts = *job_.parts;
      auto cost = [&](size_t i) { return static_cast<size_t>(tasks[order[i]].st.st_size); };
      RunInStreams<Prepared>(
          streamOf, streams, job_.threads, std::max<size_t>(3, window / streams), make,
          [&](size_t i, Prepared&& p) {
            // The collection's writer is done with a file once it is taken,
            // a part writer once it wrote it.
            const bool toPart =
                partOf[order[i]] >= 0 && p.failure.empty() && !p.vanished && !p.notDocument;
            take(i, std::move(p));
            if (!toPart) parts.Release(cost(i));
          },
          stop, [&parts](unsigned s) { return s == 0 ? size_t{0} : parts.Queued(s - 1); },
          [&](size_t i) { return parts.InFlight() + cost(i) <= kReadBudget; },
          [&](size_t i) { parts.Hold(cost(i)); });
    }
    if (!root.empty() && !job_.cancel && !(job_.flags & VDK_INDEX_NO_REMOVE) &&
        unreadable.empty()) {
      RemoveVanished(root, seen);
    }
    Commit();
    Progress(VDK_PHASE_INDEX, 1000);
  }

  void NextRound() { Emit(VDK_EVENT_PROGRESS, VDK_PHASE_SCAN, VDK_PROGRESS_ROUND, 0, nullptr); }

  void Failure(const std::string& key, const std::string& reason) {
    job_.failureKeys.push_back(SanitizeUtf8(key));
    job_.failureReasons.push_back(reason);
    job_.report.failed++;
    // A named copy in the caller's character map; the event's pointers into it hold only while the
    // callback runs.
    std::string k = job_.settings->charmap.FromUtf8(job_.failureKeys.back());
    const char* keys[1] = {k.c_str()};
    const char* reasons[1] = {job_.failureReasons.back().c_str()};
    Emit(VDK_EVENT_BAD_KEYS, VDK_PHASE_INDEX, 0, 0, keys, 1, reasons);
  }

  void Commit() {
    if (!policy_.Pending()) return;
    if (FailAtStep("index-commit")) {
      throw Xapian::DatabaseError("cannot write the collection", ENOSPC);
    }
    db_.commit();
    // What the workers freed goes back to the system once a batch is
    // written: each thread's heap would otherwise keep its largest file's
    // worth.
    malloc_trim(0);
    policy_.Committed();
    ExitAtStep("index-committed");
  }

 private:
  void Progress(int phase, int value) {
    Emit(VDK_EVENT_PROGRESS, phase, VDK_PROGRESS_VALUE, value, nullptr);
  }

  void Emit(uint16_t flags, int phase, int kind, int value, const char* const* keys,
            uint16_t keyCount = 0, const char* const* reasons = nullptr) {
    if (job_.callback == nullptr || (job_.eventMask & flags) == 0) return;
    VdkCollectionEvent e{};
    e.collection = job_.handle;
    e.flags = flags;
    e.phase = phase;
    e.progressKind = kind;
    e.progressValue = static_cast<int16_t>(value);
    e.badKeyCount = keyCount;
    e.badKeys = keys;
    e.badReasons = reasons;
    e.indexed = job_.report.added + job_.report.updated;
    e.unchanged = job_.report.unchanged;
    e.skipped = job_.report.skipped;
    e.failed = job_.report.failed;
    e.linksOut = job_.report.linksOut;
    e.removed = job_.report.removed;
    job_.callback(job_.callbackContext, &e);
  }

  // The key term is unique to a document, so the first posting is the only one. Xapian numbers
  // documents from 1, which leaves 0 free to mean "none".
  Xapian::docid Existing(const std::string& term) {
    Xapian::WritableDatabase& shard = db_.For(term);
    Xapian::PostingIterator p = shard.postlist_begin(term);
    return p == shard.postlist_end(term) ? 0 : *p;
  }

  void Remove(const std::string& term) {
    if (Existing(term) != 0) {
      db_.For(term).delete_document(term);
      job_.report.removed++;
      policy_.Removed(1);
    }
  }

  // A file to read: what the writer found of it before.
  struct FileTask {
    std::string path, key, source;
    bool explicitFile = false;
    bool existed = false;  // the collection holds documents of it
    struct stat st {};
  };

  // The task of a file of a round over root ("" for files given alone).
  static FileTask TaskOf(const std::string& root, const std::string& file, bool explicitFile) {
    FileTask task;
    task.path = file;
    task.key = SanitizeUtf8(file);
    task.source = SanitizeUtf8(root.empty()  ? BaseName(file)
                               : root == "/" ? file.substr(1)
                                             : file.substr(root.size() + 1));
    task.explicitFile = explicitFile;
    return task;
  }

  // What a worker made of a file.
  struct Prepared {
    std::string failure;  // why the file could not be read; "" else
    bool vanished = false;
    bool notDocument = false;
    struct Doc {
      std::string key;
      Xapian::Document doc;
      std::set<std::string> spelling;
    };
    std::vector<Doc> docs;
    std::vector<PartFailure> partFailures;
  };

  // What the remote shards hold of the files a round is about to check,
  // asked in a few matches per chunk of files instead of a few requests
  // per file: each file's own document with its stamp and file id, and
  // the files that documents inside them name.
  static constexpr size_t kKnownChunk = 1000;
  struct KnownDoc {
    size_t shard = 0;
    Xapian::docid docid = 0;
    std::string stamp, fileId;
  };
  struct Known {
    std::unordered_map<std::string, KnownDoc> own;                            // by key
    std::unordered_map<std::string, std::pair<size_t, Xapian::docid>> parts;  // by file key
  };

  // Runs query over a remote shard: each result's docid with the value of
  // collapseSlot (one result per value) and the value of sortSlot.
  template <class Each>
  static void EachKnown(Xapian::WritableDatabase& shard, const Xapian::Query& query,
                        Xapian::valueno collapseSlot, Xapian::valueno sortSlot, Each each) {
    Xapian::Enquire enquire(shard);
    enquire.set_query(query);
    enquire.set_weighting_scheme(Xapian::BoolWeight());
    enquire.set_collapse_key(collapseSlot);
    enquire.set_sort_by_value(sortSlot, false);
    const Xapian::MSet mset =
        enquire.get_mset(0, std::max<Xapian::doccount>(shard.get_doccount(), 1));
    for (auto it = mset.begin(); it != mset.end(); ++it)
      each(*it, it.get_collapse_key(), it.get_sort_key());
  }

  void LearnRemote(const std::vector<std::string>& files, size_t from) {
    known_ = std::make_unique<Known>();
    const size_t to = std::min(files.size(), from + kKnownChunk);
    std::vector<std::vector<Xapian::Query>> ownTerms(db_.size());
    std::vector<Xapian::Query> fileTerms;
    for (size_t i = from; i < to; ++i) {
      const std::string key = SanitizeUtf8(files[i]);
      const std::string term = KeyTerm(key);
      ownTerms[ShardOfTerm(term, db_.size())].emplace_back(term);
      fileTerms.emplace_back(FileTerm(key));
    }
    const Xapian::Query inside(Xapian::Query::OP_OR, fileTerms.begin(), fileTerms.end());
    for (size_t s = 0; s < db_.size(); ++s) {
      if (!db_.Remote(s)) continue;
      Xapian::WritableDatabase& shard = db_.Shard(s);
      if (!ownTerms[s].empty()) {
        const Xapian::Query own(Xapian::Query::OP_OR, ownTerms[s].begin(), ownTerms[s].end());
        EachKnown(shard, own, kSlotKey, kSlotStamp,
                  [&](Xapian::docid id, const std::string& key, const std::string& stamp) {
                    known_->own[key] = {s, id, stamp, std::string()};
                  });
        EachKnown(shard, own, kSlotKey, kSlotFileId,
                  [&](Xapian::docid, const std::string& key, const std::string& fileId) {
                    auto at = known_->own.find(key);
                    if (at != known_->own.end()) at->second.fileId = fileId;
                  });
      }
      EachKnown(shard, inside, kSlotFile, kSlotFile,
                [&](Xapian::docid id, const std::string& file, const std::string&) {
                  known_->parts.emplace(file, std::make_pair(s, id));
                });
    }
  }

  // The first document of a file in the collection: its own, else one of
  // those inside it; 0 when none. *doc gets what a remote shard told of
  // it beforehand (null: the document is to be read).
  std::pair<Xapian::WritableDatabase*, Xapian::docid> FirstOf(const std::string& key,
                                                              const KnownDoc** doc = nullptr) {
    const std::string term = KeyTerm(key);
    const size_t own = ShardOfTerm(term, db_.size());
    if (known_ && db_.Remote(own)) {
      auto at = known_->own.find(key);
      if (at != known_->own.end()) {
        if (doc != nullptr) *doc = &at->second;
        return {&db_.Shard(own), at->second.docid};
      }
    } else if (Xapian::docid id = Existing(term)) {
      return {&db_.Shard(own), id};
    }
    const std::string fileTerm = FileTerm(key);
    for (size_t i = 0; i < db_.size(); ++i) {
      Xapian::WritableDatabase& shard = db_.Shard(i);
      if (known_ && db_.Remote(i)) {
        auto at = known_->parts.find(key);
        if (at != known_->parts.end() && at->second.first == i) return {&shard, at->second.second};
        continue;
      }
      Xapian::PostingIterator p = shard.postlist_begin(fileTerm);
      if (p != shard.postlist_end(fileTerm)) return {&shard, *p};
    }
    return {nullptr, 0};
  }

  // Whether the round's files go to part writers: a round that adds many
  // documents to a local collection of one folder, a tenth of what it will
  // hold or more (a run the compaction after it rewrites whole anyway).
  bool WantParts(const std::vector<FileTask>& tasks) const {
    if (job_.writers < 2 || db_.size() != 1 || db_.Remote(0)) return false;
    std::error_code ec;
    if (!std::filesystem::is_directory(job_.dbPath, ec)) return false;
    const auto fresh = static_cast<size_t>(
        std::count_if(tasks.begin(), tasks.end(), [](const FileTask& t) { return !t.existed; }));
    if (fresh == 0 || (!job_.partsAlways && fresh < kMinPartFiles)) return false;
    const size_t held = db_.Shard(0).get_doccount() + job_.partFiles.size();
    return fresh * kPartShare >= held + fresh;
  }

  // The order the round's tasks are written in, and the writer of each.
  // With part writers, the new files are cut into as many stretches of
  // about equal bytes, in their order, and stretch k goes to writer k; the
  // stretches are taken side by side, each as far through its own bytes as
  // the others, so that every writer has work all along. The merge joins
  // the parts in their order: the documents are numbered as one writer
  // would have numbered them.
  void PlanWriters(const std::vector<FileTask>& tasks, std::vector<size_t>* order,
                   std::vector<int>* partOf) {
    const size_t n = tasks.size();
    order->resize(n);
    for (size_t i = 0; i < n; ++i) (*order)[i] = i;
    partOf->assign(n, -1);
    if (!WantParts(tasks)) return;
    if (!job_.parts) {
      // (A part's batches are counted in documents: 500 a run, shared.)
      const int runBatch = job_.batchSize > 0 ? job_.batchSize : 500;
      const int batch =
          (runBatch + static_cast<int>(job_.writers) - 1) / static_cast<int>(job_.writers);
      job_.parts = std::make_unique<PartWriters>(job_.dbPath, job_.writers, batch);
    }
    const unsigned parts = job_.parts->size();
    // A file costs its bytes and about as much as 4 KiB more of its own.
    auto weight = [&](size_t i) { return static_cast<double>(tasks[i].st.st_size) + 4096.0; };
    double total = 0;
    for (size_t i = 0; i < n; ++i)
      if (!tasks[i].existed) total += weight(i);
    std::vector<double> at(n);  // how far through its stretch a task begins
    double before = 0;
    for (size_t i = 0; i < n; ++i) {
      if (tasks[i].existed) {
        at[i] = static_cast<double>(i) / static_cast<double>(n);
        continue;
      }
      const double x = before / total * parts;
      const auto k = std::min(static_cast<unsigned>(x), parts - 1);
      (*partOf)[i] = static_cast<int>(k);
      at[i] = x - k;
      before += weight(i);
    }
    std::stable_sort(order->begin(), order->end(),
                     [&](size_t a, size_t b) { return at[a] < at[b]; });
  }

  // On the writer: whether the file is to be read (false: it is unchanged,
  // or gone and dealt with).
  bool Check(FileTask* task) {
    const std::string& key = task->key;
    // Read by an earlier round of this run, into a part.
    if (job_.partFiles.count(key) != 0) {
      job_.report.unchanged++;
      return false;
    }
    if (stat(task->path.c_str(), &task->st) != 0) {
      RemoveFile(key);
      Failure(key, task->explicitFile && errno == ENOENT ? "file does not exist"
                                                         : "file vanished during indexing");
      return false;
    }
    if (!S_ISREG(task->st.st_mode)) {
      Failure(key, "not a regular file");
      return false;
    }
    const KnownDoc* known = nullptr;
    auto [shard, existing] = FirstOf(key, &known);
    task->existed = existing != 0;
    if (existing != 0 && !(job_.flags & VDK_INDEX_FORCE)) {
      // A document without a stamp is told by its date and size: read.
      if (known != nullptr && known->stamp.empty()) known = nullptr;
      Xapian::Document old = known != nullptr
                                 ? Xapian::Document()
                                 : shard->get_document(existing, Xapian::DOC_ASSUME_VALID);
      const std::string stamp = known != nullptr ? known->stamp : old.get_value(kSlotStamp);
      // (Another file put at the path, with the same size and time, is
      // read: its document records the new file.)
      const std::string oldId = known != nullptr ? known->fileId : old.get_value(kSlotFileId);
      const bool same =
          (stamp.empty() ? old.get_value(kSlotDate) ==
                                   std::to_string(static_cast<long long>(task->st.st_mtime)) &&
                               old.get_value(kSlotSize) ==
                                   std::to_string(static_cast<long long>(task->st.st_size))
                         : stamp == FileStamp(task->st)) &&
          (oldId.empty() || oldId == FileIdText(task->st.st_dev, task->st.st_ino));
      if (same) {
        job_.report.unchanged++;
        return false;
      }
    }
    return true;
  }

  // On a worker: reads, extracts and builds the file's documents.
  Prepared Prepare(const FileTask& task) {
    Prepared p;
    std::string bytes;
    std::string reason;
    ReadResult read = static_cast<size_t>(task.st.st_size) > kMaxFileBytes
                          ? ReadResult::kTooLarge
                          : ReadFile(task.path, &bytes, &reason);
    if (read == ReadResult::kVanished) {
      p.vanished = true;
      return p;
    }
    if (read == ReadResult::kTooLarge) {
      p.failure = "file larger than " + std::to_string(kMaxFileBytes >> 20) + " MB";
      return p;
    }
    if (read != ReadResult::kOk) {
      p.failure = reason;
      return p;
    }
    std::vector<Extracted> docs;
    ExtractResult r =
        ExtractDocumentsLimited(task.path, bytes, job_.limits, &docs, &p.partFailures, &reason);
    if (r == ExtractResult::kFailed) {
      p.failure = reason;
      return p;
    }
    if (r == ExtractResult::kNotDocument) {
      p.notDocument = true;
      return p;
    }
    // A stemmer keeps state while it works: each worker has its own.
    thread_local std::string language;
    thread_local Xapian::Stem stemmer;
    if (job_.settings->stemmed && language != job_.settings->stemLanguage) {
      stemmer = Xapian::Stem(job_.settings->stemLanguage);
      language = job_.settings->stemLanguage;
    }
    for (const Extracted& x : docs) {
      Prepared::Doc d;
      d.key = x.part.empty() ? task.key : task.key + "#" + x.part;
      std::string source = x.part.empty() ? task.source : task.source + "#" + x.part;
      d.doc = BuildDocument(*job_.settings, stemmer, d.key, task.key, source, task.st, x);
      d.spelling = SpellingWords(x);
      p.docs.push_back(std::move(d));
    }
    return p;
  }

  // On the writer: puts a file's documents in the collection, or gives
  // them to part writer `part` (a file the collection holds nothing of).
  void Apply(const FileTask& task, Prepared&& p, int part = -1) {
    const std::string& key = task.key;
    if (p.vanished || !p.failure.empty() || p.notDocument) {
      if (task.existed) RemoveFile(key);
      if (p.vanished) {
        Failure(key, "file vanished during indexing");
      } else if (!p.failure.empty()) {
        Failure(key, p.failure);
      } else if (task.explicitFile) {
        Failure(key, "not a document of a format read here");
      } else {
        job_.report.skipped++;
      }
      return;
    }
    if (task.existed && part < 0 && RewriteInPlace(key, p)) return;
    // The file's earlier documents go: members may be gone from it.
    if (task.existed) RemoveFile(key, false);
    if (part >= 0) {
      std::vector<PartDocument> docs;
      for (Prepared::Doc& d : p.docs) {
        docs.push_back({KeyTerm(d.key), std::move(d.doc), std::move(d.spelling)});
        job_.report.added++;
      }
      job_.parts->Add(static_cast<unsigned>(part), std::move(docs),
                      static_cast<size_t>(task.st.st_size));
      job_.partFiles.insert(key);
      for (const PartFailure& f : p.partFailures) {
        Failure(f.part.empty() ? key : key + "#" + f.part, f.reason);
      }
      return;
    }
    // The file's documents are gone: a new one is added without looking
    // its key up, unless the file named it before (an archive may hold a
    // path twice).
    try {
      AddDocuments(task, p);
    } catch (const Xapian::Error&) {
      // None of a file's documents stays when not all of them were added:
      // what is pending may still be committed (a writer that closes does),
      // and the next run must see the file as not indexed, not as
      // unchanged with members missing.
      try {
        for (size_t i = 0; i < db_.size(); ++i) db_.Shard(i).delete_document(FileTerm(key));
      } catch (const Xapian::Error&) {
      }
      throw;
    }
    for (const PartFailure& f : p.partFailures) {
      Failure(f.part.empty() ? key : key + "#" + f.part, f.reason);
    }
  }

  // Adds a file's documents (Apply).
  void AddDocuments(const FileTask& task, Prepared& p) {
    std::set<std::string> keys;
    for (Prepared::Doc& d : p.docs) {
      if (&d != &p.docs.front() && FailAtStep("index-later-document")) {
        throw Xapian::DatabaseError("cannot write the collection", ENOSPC);
      }
      const std::string term = KeyTerm(d.key);
      Xapian::WritableDatabase& shard = db_.For(term);
      // The earlier one goes and this one gets a new number (an automatic
      // flush may commit between the two).
      if (!keys.insert(term).second) shard.delete_document(term);
      policy_.Added(d.doc.termlist_count());
      shard.add_document(d.doc);
      for (const std::string& word : d.spelling) db_.AddSpelling(term, word);
      if (task.existed) {
        job_.report.updated++;
      } else {
        job_.report.added++;
      }
    }
  }

  // A file that was one document and still is one: its document is
  // written in place, under its number, which costs the commit only the
  // terms that changed (a deletion and a new document would touch the
  // postings of every term of both). False when the file is not such a
  // file; nothing was written then.
  bool RewriteInPlace(const std::string& key, Prepared& p) {
    if (p.docs.size() != 1 || p.docs[0].key != key) return false;
    const std::string term = KeyTerm(key);
    Xapian::WritableDatabase& shard = db_.For(term);
    const Xapian::docid id = Existing(term);
    if (id == 0) return false;
    // Its file's only document (no members, nothing in another shard).
    const std::string fileTerm = FileTerm(key);
    for (size_t i = 0; i < db_.size(); ++i) {
      Xapian::WritableDatabase& other = db_.Shard(i);
      const Xapian::doccount n = other.get_termfreq(fileTerm);
      if (n == 0) continue;
      if (&other != &shard || n != 1 || *other.postlist_begin(fileTerm) != id) return false;
    }
    Prepared::Doc& d = p.docs[0];
    policy_.Added(d.doc.termlist_count());
    shard.replace_document(id, d.doc);
    db_.Rewritten(term, id);
    for (const std::string& word : d.spelling) db_.AddSpelling(term, word);
    job_.report.updated++;
    for (const PartFailure& f : p.partFailures) {
      Failure(f.part.empty() ? key : key + "#" + f.part, f.reason);
    }
    return true;
  }

  // Removes the documents of a file: its own and those inside it.
  void RemoveFile(const std::string& key, bool count = true) {
    const std::string fileTerm = FileTerm(key);
    for (size_t i = 0; i < db_.size(); ++i) {
      Xapian::WritableDatabase& shard = db_.Shard(i);
      const Xapian::doccount n = shard.get_termfreq(fileTerm);
      if (n == 0) continue;
      shard.delete_document(fileTerm);
      if (count) job_.report.removed += static_cast<int32_t>(n);
      policy_.Removed(n);
    }
    // A document written before documents named their file.
    if (count) {
      Remove(KeyTerm(key));
    } else if (Existing(KeyTerm(key)) != 0) {
      db_.For(KeyTerm(key)).delete_document(KeyTerm(key));
      policy_.Removed(1);
    }
  }

  // Whether a key names a document inside a file the run saw (a member of
  // an archive, a message of a mailbox: its file's key, "#" and its name
  // within it).
  static bool InSeenFile(const std::string& key, const std::set<std::string>& seen) {
    for (size_t at = key.find('#'); at != std::string::npos; at = key.find('#', at + 1))
      if (seen.count(key.substr(0, at)) != 0) return true;
    return false;
  }

  // The key of the file a document comes from.
  static std::string FileOf(const Xapian::Document& doc) {
    std::string file = doc.get_value(kSlotFile);
    return file.empty() ? doc.get_value(kSlotKey) : file;
  }

  // Removes the documents of files under root that the run did not see.
  // The keys of one folder are one stretch of the key terms, so they are
  // listed from the term list without reading a document; only a key too
  // long to be a term (named by its start and a hash) is read from its
  // document.
  void RemoveVanished(const std::string& root, const std::set<std::string>& seen) {
    const std::string prefix = root == "/" ? root : SanitizeUtf8(root) + "/";
    const std::string plain = kPrefixKey + prefix;
    const std::string hashed =
        std::string(kPrefixKey) + "#" + prefix.substr(0, std::min<size_t>(prefix.size(), 150));
    std::vector<std::string> gone;  // keys of files
    for (size_t i = 0; i < db_.size(); ++i) {
      Xapian::WritableDatabase& shard = db_.Shard(i);
      for (auto t = shard.allterms_begin(plain); t != shard.allterms_end(plain); ++t) {
        const std::string term = *t;
        const std::string key = term.substr(std::strlen(kPrefixKey));
        if (seen.count(key) != 0 || InSeenFile(key, seen)) continue;
        Xapian::PostingIterator p = shard.postlist_begin(term);
        if (p != shard.postlist_end(term)) gone.push_back(FileOf(shard.get_document(*p)));
      }
      for (auto t = shard.allterms_begin(hashed); t != shard.allterms_end(hashed); ++t) {
        const std::string term = *t;
        for (auto p = shard.postlist_begin(term); p != shard.postlist_end(term); ++p) {
          const Xapian::Document doc = shard.get_document(*p);
          const std::string key = doc.get_value(kSlotKey);
          if (key.compare(0, prefix.size(), prefix) == 0 && seen.count(key) == 0 &&
              !InSeenFile(key, seen))
            gone.push_back(FileOf(doc));
        }
      }
    }
    std::sort(gone.begin(), gone.end());
    gone.erase(std::unique(gone.begin(), gone.end()), gone.end());
    for (const std::string& key : gone) RemoveFile(key);
  }

  // With part writers, files of up to this many bytes in all are read and
  // not yet written at a time (or one file, however large).
  static constexpr size_t kReadBudget = 48u << 20;
  // Part writers pay for their merge in a run of this many new files.
  static constexpr size_t kMinPartFiles = 1000;
  // And when the run adds this share of the collection or more: 1/kPartShare.
  static constexpr size_t kPartShare = 10;

  JobCore& job_;
  ShardWriter& db_;
  CommitPolicy policy_;
  std::unique_ptr<Known> known_;  // while a round checks its files
};

namespace {

// The record of indexed folders: one absolute path a line.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    if (end > at) lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

}  // namespace

// Adds the real paths of the folders and files of this job to those the
// collection was indexed from (committed with the job's first batch).
void JobCore::RecordRoots(const std::vector<std::string>& roots,
                          const std::vector<std::string>& files) {
  for (size_t i = 0; i < db.size(); ++i) {
    Xapian::WritableDatabase& shard = db.Shard(i);
    std::istringstream old(shard.get_metadata(kMetaRoots));
    std::set<std::string> all;
    for (std::string line; std::getline(old, line);)
      if (!line.empty()) all.insert(line);
    const size_t before = all.size();
    for (const auto* list : {&roots, &files})
      for (const std::string& path : *list) {
        const std::string real = RealPath(path);
        if (!real.empty()) all.insert(real);
      }
    if (all.size() == before) continue;
    std::string text;
    for (const std::string& root : all) text += root + "\n";
    shard.set_metadata(kMetaRoots, text);
  }
}

std::vector<std::string> RecordedFolders(const Xapian::Database& db) {
  return SplitLines(db.get_metadata(kMetaFolders));
}

bool RecordFolders(ShardWriter& db, const std::vector<std::string>& folders) {
  bool recorded = false;
  for (size_t i = 0; i < db.size(); ++i) {
    Xapian::WritableDatabase& shard = db.Shard(i);
    std::vector<std::string> known = SplitLines(shard.get_metadata(kMetaFolders));
    bool grown = false;
    for (const std::string& folder : folders) {
      if (std::find(known.begin(), known.end(), folder) != known.end()) continue;
      known.push_back(folder);
      grown = true;
    }
    if (!grown) continue;
    std::string text;
    for (const std::string& folder : known) text += folder + "\n";
    shard.set_metadata(kMetaFolders, text);
    recorded = true;
  }
  return recorded;
}

PathUpdater::PathUpdater(std::shared_ptr<Settings> settings, ShardWriter* db,
                         VdkCollectionRec* handle, VdkCollectionEventFn callback,
                         void* callbackContext, int batchSize)
    : job_(std::make_unique<JobCore>()) {
  job_->settings = std::move(settings);
  if (job_->settings->stemmed) job_->stemmer = Xapian::Stem(job_->settings->stemLanguage);
  job_->handle = handle;
  job_->callback = callback;
  job_->callbackContext = callbackContext;
  job_->eventMask = VDK_EVENT_BAD_KEYS;  // no job runs: no progress, no end
  if (batchSize > 0) job_->batchSize = batchSize;
  indexing_ = std::make_unique<Indexing>(*job_, *db);
}

PathUpdater::~PathUpdater() = default;

void PathUpdater::Rescan(const std::string& root) { indexing_->Round(root, {}, false); }

void PathUpdater::Update(const std::string& root, const std::string& path) {
  indexing_->Path(root, path);
}

void PathUpdater::IndexRun(const std::vector<std::string>& paths, uint16_t eventMask, int flags) {
  // The events count the run alone; the watch's counts go on after it.
  const VdkIndexReport before = job_->report;
  job_->report = VdkIndexReport{};
  auto restore = [&] {
    job_->eventMask = VDK_EVENT_BAD_KEYS;
    job_->flags = 0;
    job_->report.added += before.added;
    job_->report.updated += before.updated;
    job_->report.removed += before.removed;
    job_->report.unchanged += before.unchanged;
    job_->report.failed += before.failed;
    job_->report.skipped += before.skipped;
  };
  job_->eventMask = eventMask;
  job_->flags = flags;
  VdkCollectionEvent end{};
  end.collection = job_->handle;
  end.flags = VDK_EVENT_JOB_END;
  end.phase = VDK_PHASE_END;
  std::string reason;
  try {
    std::vector<std::string> roots;
    std::vector<std::string> files;
    for (const std::string& p : paths) {
      const std::string abs = AbsolutePath(p);
      struct stat st {};
      (stat(abs.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? roots : files).push_back(abs);
    }
    bool first = true;
    for (const std::string& root : roots) {
      if (!first) indexing_->NextRound();
      first = false;
      indexing_->Round(root, {}, false);
    }
    if (!files.empty()) {
      if (!first) indexing_->NextRound();
      indexing_->Round(std::string(), files, true);
    }
    indexing_->Commit();
  } catch (const Xapian::Error& e) {
    end.status = VDK_ERR_DATABASE;
    reason = job_->settings->charmap.FromUtf8("collection failed: " + e.get_msg());
    end.reason = reason.c_str();
    if (job_->callback != nullptr && (eventMask & VDK_EVENT_JOB_END))
      job_->callback(job_->callbackContext, &end);
    restore();
    throw;
  }
  if (job_->callback != nullptr && (eventMask & VDK_EVENT_JOB_END))
    job_->callback(job_->callbackContext, &end);
  restore();
}

void PathUpdater::Commit() { indexing_->Commit(); }

std::atomic<bool>& PathUpdater::Cancelled() { return job_->cancel; }

int PathUpdater::Changes() const {
  return job_->report.added + job_->report.updated + job_->report.removed;
}

// Before a run writes: what part writers of an interrupted run committed
// joins the collection.
void JobCore::MergeLeftovers() {
  if (db.size() != 1 || db.Remote(0)) return;
  if (!MergeLeftoverParts(*settings, dbPath, db.Shard(0))) return;
  db.close();
  std::string why;
  if (!db.Open(dbPath, *settings, &why)) throw Xapian::DatabaseOpeningError(why);
}

// After a run: the part writers' documents join the collection, which is
// left compacted.
void JobCore::MergeRun() {
  parts->Finish();
  db.commit();
  std::string why;
  if (!MergeParts(
          dbPath, parts->Folders(), [this] { db.close(); }, &why)) {
    // The parts stay: the next run merges them.
    throw Xapian::DatabaseError(why);
  }
  parts.reset();
  partFiles.clear();
  report.compacted = 1;
}

void JobCore::Run() {
  auto start = std::chrono::steady_clock::now();
  try {
    MergeLeftovers();
    Indexing indexing(*this, db);
    std::vector<std::string> files;
    std::vector<std::string> roots;
    for (const std::string& p : paths) {
      std::string abs = AbsolutePath(p);
      struct stat st {};
      if (stat(abs.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        roots.push_back(abs);
      } else {
        files.push_back(abs);
      }
    }
    RecordRoots(roots, files);
    bool first = true;
    for (const std::string& root : roots) {
      if (cancel) break;
      if (!first) indexing.NextRound();
      first = false;
      indexing.Round(root, {}, false);
    }
    if (!files.empty() && !cancel) {
      if (!first) indexing.NextRound();
      indexing.Round(std::string(), files, true);
    }
    indexing.Commit();
    // The folders are kept with the collection, for a watcher to follow.
    if (!cancel && RecordFolders(db, roots)) db.commit();
    if (parts) MergeRun();
  } catch (const Xapian::DatabaseError& e) {
    report.status = VDK_ERR_DATABASE;
    failureKeys.push_back(dbPath);
    // The system's reason (a full disk) is kept apart from the message.
    const char* why = e.get_error_string();
    failureReasons.push_back("collection failed: " + e.get_msg() +
                             (why != nullptr && *why ? std::string(": ") + why : std::string()));
  } catch (const std::bad_alloc&) {
    report.status = VDK_ERR_MEMORY;
    failureKeys.push_back(dbPath);
    failureReasons.push_back("memory exhausted");
  } catch (const Xapian::Error& e) {
    report.status = VDK_ERR_DATABASE;
    failureKeys.push_back(dbPath);
    failureReasons.push_back("collection failed: " + e.get_description());
  } catch (const std::exception& e) {
    report.status = VDK_ERR_INTERNAL;
    failureKeys.push_back(dbPath);
    failureReasons.push_back(e.what());
  }
  parts.reset();  // what they committed stays for the next run
  db.close();
  // What the run committed is on the disk before it is reported done,
  // also when it failed later.
  bool synced = true;
  if (FailAtStep("index-sync")) {
    synced = false;
    errno = EIO;
  } else {
    synced = db.SyncLocal();
  }
  if (!synced && report.status == VDK_OK) {
    report.status = VDK_ERR_IO;
    failureKeys.push_back(dbPath);
    failureReasons.push_back(std::string("collection cannot be written to the disk: ") +
                             std::strerror(errno));
  }
  report.cancelled = cancel ? 1 : 0;
  report.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  for (size_t i = 0; i < failureKeys.size(); ++i) {
    failures.push_back({failureKeys[i].c_str(), failureReasons[i].c_str()});
  }
  report.failureCount = static_cast<int32_t>(failures.size());
  report.failures = failures.data();
  if (callback != nullptr && (eventMask & VDK_EVENT_JOB_END)) {
    std::string reason;
    if (report.status != VDK_OK && !failureReasons.empty()) {
      reason = settings->charmap.FromUtf8(failureReasons.back());
    }
    VdkCollectionEvent e{};
    e.collection = handle;
    e.flags = VDK_EVENT_JOB_END;
    e.phase = VDK_PHASE_END;
    e.status = report.status;
    e.reason = report.status != VDK_OK ? reason.c_str() : nullptr;
    callback(callbackContext, &e);
  }
  running = false;
}

bool JobRunning(const JobCore* job) { return job->running; }

// Sets the flag before waiting, so the job stops at its next check, between two files or folders;
// the file in hand is finished first. Join waits without asking the job to stop.
void CancelAndJoin(JobCore* job) {
  job->cancel = true;
  std::lock_guard<std::mutex> lock(job->joinMutex);
  if (job->thread.joinable()) job->thread.join();
}

namespace {

constexpr int kMaxWriters = 64;

// Part writers for a run on `threads` threads: the reading threads keep
// about two writers busy each, and past eight the merge and the disk
// bound the run.
unsigned DefaultWriters(unsigned threads) { return std::clamp(threads / 2, 1u, 8u); }

void Join(JobCore* job) {
  std::lock_guard<std::mutex> lock(job->joinMutex);
  if (job->thread.joinable()) job->thread.join();
}

}  // namespace
}  // namespace vdk

using namespace vdk;

extern "C" {

VdkStatus VdkIndexStart(VdkCollection collection, const VdkIndexArg* arg, VdkIndexJob* job) {
  if (job != nullptr) *job = nullptr;
  if (!IsKind(collection, Kind::kCollection)) return VDK_ERR_HANDLE;
  const Settings& settings = *collection->session->settings;
  VDK_CHECK_BLOCK(&settings, arg, VdkIndexArg);
  if (arg->pathCount == 0 || arg->paths == nullptr) {
    return Fail(settings, VDK_ERR_ARGUMENT, "VdkIndexStart: no folder or file to index");
  }
  if (arg->batchSize < 0) {
    return Fail(settings, VDK_ERR_ARGUMENT, "VdkIndexStart: negative batch size");
  }
  if (arg->threads < 0 || arg->extractSeconds < 0 || arg->extractMemoryMB < 0 || arg->writers < 0) {
    return Fail(settings, VDK_ERR_ARGUMENT,
                "VdkIndexStart: negative number of threads, writers, seconds or megabytes");
  }
  if (arg->writers > kMaxWriters) {
    return Fail(settings, VDK_ERR_ARGUMENT,
                "VdkIndexStart: more than " + std::to_string(kMaxWriters) + " writers");
  }
  for (uint16_t i = 0; i < arg->pathCount; ++i) {
    if (arg->paths[i] == nullptr || *arg->paths[i] == 0) {
      return Fail(settings, VDK_ERR_ARGUMENT,
                  "VdkIndexStart: path " + std::to_string(i) + " is empty");
    }
  }
  if (Watching(collection)) {
    // The watch is the collection's one writer: a detached run is its.
    if (job == nullptr) {
      std::vector<std::string> paths(arg->paths, arg->paths + arg->pathCount);
      return HandToWatch(collection, paths, arg->flags);
    }
    return Fail(settings, VDK_ERR_BUSY,
                "VdkIndexStart: collection " + collection->state->path +
                    " is watched: its folders are kept current by the watch");
  }
  if (collection->job && collection->job->running) {
    return Fail(
        settings, VDK_ERR_BUSY,
        "VdkIndexStart: collection " + collection->state->path + " is already being indexed");
  }
  return Guard(&settings, "VdkIndexStart", [&]() -> VdkStatus {
    if (collection->job) Join(collection->job.get());
    auto core = std::make_shared<JobCore>();
    core->dbPath = collection->state->path;
    try {
      std::string why;
      // Into an empty collection a run's batches do not wait for the disk,
      // its end does (Run): a system crash can only cost that run. A
      // collection that holds documents keeps every commit durable.
      if (!core->db.Open(core->dbPath, settings, &why, HoldsDocuments(core->dbPath))) {
        return Fail(settings, VDK_ERR_NOT_COLLECTION,
                    "VdkIndexStart: collection " + core->dbPath + " cannot be written: " + why);
      }
    } catch (const Xapian::DatabaseLockError&) {
      // The lock cannot be taken where the folder cannot be written at all:
      // that is no other writer.
      if (!IsRemoteForm(core->dbPath) &&
          faccessat(AT_FDCWD, core->dbPath.c_str(), W_OK, AT_EACCESS) != 0 &&
          (errno == EACCES || errno == EROFS || errno == EPERM)) {
        return Fail(settings, VDK_ERR_IO,
                    "VdkIndexStart: collection " + core->dbPath +
                        " cannot be written: " + std::strerror(errno));
      }
      return Fail(settings, VDK_ERR_LOCKED,
                  "VdkIndexStart: collection " + core->dbPath + " is locked by another writer");
    } catch (const Xapian::DatabaseError& e) {
      return Fail(
          settings, VDK_ERR_NOT_COLLECTION,
          "VdkIndexStart: collection " + core->dbPath + " cannot be written: " + e.get_msg());
    } catch (const Xapian::NetworkError& e) {
      // Every shard takes a share of the documents: indexing needs them all.
      return Fail(settings, VDK_ERR_NOT_COLLECTION,
                  "VdkIndexStart: a shard of collection " + core->dbPath +
                      " cannot be reached for writing: " + e.get_msg());
    }
    // The write lock is held: what an interrupted compaction left is unused.
    RemoveCompactionLeftover(settings, TrimCollectionPath(core->dbPath), false);
    core->settings = collection->session->settings;
    if (settings.stemmed) core->stemmer = Xapian::Stem(settings.stemLanguage);
    core->handle = collection;
    core->callback = collection->callback;
    core->callbackContext = collection->callbackContext;
    core->eventMask = collection->eventMask;
    for (uint16_t i = 0; i < arg->pathCount; ++i) core->paths.emplace_back(arg->paths[i]);
    core->flags = arg->flags;
    if (arg->batchSize > 0) core->batchSize = arg->batchSize;
    const int threads = arg->threads > 0 ? arg->threads : settings.indexThreads;
    core->threads = threads > 0 ? static_cast<unsigned>(threads)
                                : std::max(1u, std::thread::hardware_concurrency());
    core->writers =
        arg->writers > 0 ? static_cast<unsigned>(arg->writers) : DefaultWriters(core->threads);
    core->partsAlways = arg->writers > 1;
    core->limits.seconds = arg->extractSeconds > 0 ? arg->extractSeconds : settings.extractSeconds;
    core->limits.memoryBytes =
        size_t(arg->extractMemoryMB > 0 ? arg->extractMemoryMB : settings.extractMemoryMB) << 20;
    std::unique_ptr<VdkIndexJobRec> rec;
    if (job != nullptr) {
      rec = std::make_unique<VdkIndexJobRec>();
      rec->core = core;
    }
    JobCore* raw = core.get();
    core->thread = std::thread([raw] { raw->Run(); });
    collection->job = core;
    if (job != nullptr) {
      RememberHandle(rec.get(), Kind::kJob);
      *job = rec.release();
    }
    return VDK_OK;
  });
}

VdkStatus VdkIndexJobWait(VdkIndexJob job, const VdkIndexReport** report) {
  if (report != nullptr) *report = nullptr;
  if (!IsKind(job, Kind::kJob)) return VDK_ERR_HANDLE;
  // May be called again after the job has ended: Join then finds nothing to wait for and the same
  // report is returned.
  Join(job->core.get());
  // Points into the core, so it must not be used after the handle is freed unless something else
  // still holds the core.
  if (report != nullptr) *report = &job->core->report;
  return job->core->report.status;
}

VdkStatus VdkIndexJobCancel(VdkIndexJob job) {
  if (!IsKind(job, Kind::kJob)) return VDK_ERR_HANDLE;
  // Only asks: the call returns at once, and VdkIndexJobWait tells when the job has really
  // stopped.
  job->core->cancel = true;
  return VDK_OK;
}

int VdkIndexJobRunning(VdkIndexJob job) {
  if (!IsKind(job, Kind::kJob)) return 0;
  return job->core->running ? 1 : 0;
}

void VdkIndexJobFree(VdkIndexJob job) {
  if (!IsKind(job, Kind::kJob)) return;
  // Freeing a running job cancels it and waits for it, so the call can last as long as the file in
  // hand.
  CancelAndJoin(job->core.get());
  ForgetHandle(job);
  delete job;
}

}  // extern "C"
