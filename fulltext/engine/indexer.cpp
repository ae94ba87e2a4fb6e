// Indexing jobs: scanning folders, reading files, building documents and
// committing them in batches on a background thread.
#include <dirent.h>
#include <malloc.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "collection_files.h"
#include "extract.h"
#include "index_pool.h"
#include "internal.h"
#include "shards.h"
#include "stored_text.h"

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
  int batchSize = 500;
  unsigned threads = 1;  // reading and extracting files
  ExtractLimits limits;

  std::thread thread;
  std::mutex joinMutex;
  std::atomic<bool> cancel{false};
  std::atomic<bool> running{true};

  VdkIndexReport report{};
  std::vector<std::string> failureKeys;
  std::vector<std::string> failureReasons;
  std::vector<VdkIndexFailure> failures;

  void Run();
};

}  // namespace vdk

struct VdkIndexJobRec {
  vdk::Kind kind = vdk::Kind::kJob;
  std::shared_ptr<vdk::JobCore> core;
};

namespace vdk {
namespace {

constexpr size_t kMaxRawWord = 64;
constexpr size_t kMaxSortKey = 100;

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
// to folders. Folders that cannot be read are added to unreadable.
void Scan(const std::string& root, std::vector<std::string>* files,
          std::vector<std::string>* unreadable, const std::atomic<bool>& cancel) {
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
        if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) files->push_back(path);
      }
    }
    closedir(d);
    for (auto it = subdirs.rbegin(); it != subdirs.rend(); ++it) pending.push_back(*it);
  }
  std::sort(files->begin(), files->end());
}

enum class ReadResult { kOk, kVanished, kTooLarge, kFailed };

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
      if (errno == EINTR) continue;
      *reason = std::string("cannot be read: ") + std::strerror(errno);
      close(fd);
      return ReadResult::kFailed;
    }
    if (n == 0) break;
    bytes->append(buffer, static_cast<size_t>(n));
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
  return doc;
}

class Indexing {
 public:
  Indexing(JobCore& job, ShardWriter& db) : job_(job), db_(db) {}

  // One round: the files of a folder (root non-empty) or files given alone.
  // Files are read and extracted on the job's pool of threads and written
  // here, in their order.
  void Round(const std::string& root, std::vector<std::string> files, bool explicitFiles) {
    Progress(VDK_PHASE_SCAN, 0);
    std::vector<std::string> unreadable;
    if (!root.empty()) Scan(root, &files, &unreadable, job_.cancel);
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
      FileTask task;
      task.path = files[i];
      task.key = SanitizeUtf8(files[i]);
      seen.insert(task.key);
      task.source = SanitizeUtf8(root.empty()  ? BaseName(files[i])
                                 : root == "/" ? files[i].substr(1)
                                               : files[i].substr(root.size() + 1));
      task.explicitFile = explicitFiles;
      if (Check(&task)) {
        tasks.push_back(std::move(task));
      } else {
        progress();
      }
    }
    RunInOrder<Prepared>(
        tasks.size(), job_.threads, 2 * static_cast<size_t>(job_.threads) + 4,
        [&](size_t t) { return Prepare(tasks[t]); },
        [&](size_t t, Prepared&& p) {
          Apply(tasks[t], std::move(p));
          if (pending_ >= job_.batchSize) Commit();
          progress();
        },
        [&] { return job_.cancel.load(); });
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
    std::string k = job_.settings->charmap.FromUtf8(job_.failureKeys.back());
    const char* keys[1] = {k.c_str()};
    const char* reasons[1] = {job_.failureReasons.back().c_str()};
    Emit(VDK_EVENT_BAD_KEYS, VDK_PHASE_INDEX, 0, 0, keys, 1, reasons);
  }

  void Commit() {
    if (pending_ == 0) return;
    if (FailAtStep("index-commit")) {
      throw Xapian::DatabaseError("cannot write the collection", ENOSPC);
    }
    db_.commit();
    // What the workers freed goes back to the system once a batch is
    // written: each thread's heap would otherwise keep its largest file's
    // worth.
    malloc_trim(0);
    pending_ = 0;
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
    job_.callback(job_.callbackContext, &e);
  }

  Xapian::docid Existing(const std::string& term) {
    Xapian::WritableDatabase& shard = db_.For(term);
    Xapian::PostingIterator p = shard.postlist_begin(term);
    return p == shard.postlist_end(term) ? 0 : *p;
  }

  void Remove(const std::string& term) {
    if (Existing(term) != 0) {
      db_.For(term).delete_document(term);
      job_.report.removed++;
      ++pending_;
    }
  }

  // A file to read: what the writer found of it before.
  struct FileTask {
    std::string path, key, source;
    bool explicitFile = false;
    bool existed = false;  // the collection holds documents of it
    struct stat st {};
  };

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

  // The first document of a file in the collection: its own, else one of
  // those inside it; 0 when none.
  std::pair<Xapian::WritableDatabase*, Xapian::docid> FirstOf(const std::string& key) {
    const std::string term = KeyTerm(key);
    if (Xapian::docid id = Existing(term)) return {&db_.For(term), id};
    const std::string fileTerm = FileTerm(key);
    for (size_t i = 0; i < db_.size(); ++i) {
      Xapian::WritableDatabase& shard = db_.Shard(i);
      Xapian::PostingIterator p = shard.postlist_begin(fileTerm);
      if (p != shard.postlist_end(fileTerm)) return {&shard, *p};
    }
    return {nullptr, 0};
  }

  // On the writer: whether the file is to be read (false: it is unchanged,
  // or gone and dealt with).
  bool Check(FileTask* task) {
    const std::string& key = task->key;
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
    auto [shard, existing] = FirstOf(key);
    task->existed = existing != 0;
    if (existing != 0 && !(job_.flags & VDK_INDEX_FORCE)) {
      Xapian::Document old = shard->get_document(existing);
      const std::string stamp = old.get_value(kSlotStamp);
      const bool same = stamp.empty()
                            ? old.get_value(kSlotDate) ==
                                      std::to_string(static_cast<long long>(task->st.st_mtime)) &&
                                  old.get_value(kSlotSize) ==
                                      std::to_string(static_cast<long long>(task->st.st_size))
                            : stamp == FileStamp(task->st);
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

  // On the writer: puts a file's documents in the collection.
  void Apply(const FileTask& task, Prepared&& p) {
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
    // The file's earlier documents go: members may be gone from it.
    if (task.existed) RemoveFile(key, false);
    // The file's documents are gone: a new one is added without looking
    // its key up, unless the file named it before (an archive may hold a
    // path twice).
    std::set<std::string> keys;
    for (Prepared::Doc& d : p.docs) {
      const std::string term = KeyTerm(d.key);
      Xapian::WritableDatabase& shard = db_.For(term);
      if (keys.insert(term).second) {
        shard.add_document(d.doc);
      } else {
        shard.replace_document(term, d.doc);
      }
      for (const std::string& word : d.spelling) shard.add_spelling(word);
      if (task.existed) {
        job_.report.updated++;
      } else {
        job_.report.added++;
      }
      ++pending_;
    }
    for (const PartFailure& f : p.partFailures) {
      Failure(f.part.empty() ? key : key + "#" + f.part, f.reason);
    }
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
      pending_ += static_cast<int>(n);
    }
    // A document written before documents named their file.
    if (count) {
      Remove(KeyTerm(key));
    } else if (Existing(KeyTerm(key)) != 0) {
      db_.For(KeyTerm(key)).delete_document(KeyTerm(key));
      ++pending_;
    }
  }

  void RemoveVanished(const std::string& root, const std::set<std::string>& seen) {
    std::string prefix = root == "/" ? root : SanitizeUtf8(root) + "/";
    std::vector<std::string> gone;
    for (size_t i = 0; i < db_.size(); ++i) {
      Xapian::WritableDatabase& shard = db_.Shard(i);
      for (auto p = shard.postlist_begin(""); p != shard.postlist_end(""); ++p) {
        const Xapian::Document doc = shard.get_document(*p);
        // A document inside a file goes with its file.
        std::string key = doc.get_value(kSlotFile);
        if (key.empty()) key = doc.get_value(kSlotKey);
        if (key.compare(0, prefix.size(), prefix) == 0 && seen.count(key) == 0) gone.push_back(key);
      }
    }
    std::sort(gone.begin(), gone.end());
    gone.erase(std::unique(gone.begin(), gone.end()), gone.end());
    for (const std::string& key : gone) RemoveFile(key);
  }

  JobCore& job_;
  ShardWriter& db_;
  int pending_ = 0;
};

}  // namespace

void JobCore::Run() {
  auto start = std::chrono::steady_clock::now();
  try {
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
  db.close();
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

void CancelAndJoin(JobCore* job) {
  job->cancel = true;
  std::lock_guard<std::mutex> lock(job->joinMutex);
  if (job->thread.joinable()) job->thread.join();
}

namespace {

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
  if (arg->threads < 0 || arg->extractSeconds < 0 || arg->extractMemoryMB < 0) {
    return Fail(settings, VDK_ERR_ARGUMENT,
                "VdkIndexStart: negative number of threads, seconds or megabytes");
  }
  for (uint16_t i = 0; i < arg->pathCount; ++i) {
    if (arg->paths[i] == nullptr || *arg->paths[i] == 0) {
      return Fail(settings, VDK_ERR_ARGUMENT,
                  "VdkIndexStart: path " + std::to_string(i) + " is empty");
    }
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
      if (!core->db.Open(core->dbPath, settings, &why)) {
        return Fail(settings, VDK_ERR_NOT_COLLECTION,
                    "VdkIndexStart: collection " + core->dbPath + " cannot be written: " + why);
      }
    } catch (const Xapian::DatabaseLockError&) {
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
  Join(job->core.get());
  if (report != nullptr) *report = &job->core->report;
  return job->core->report.status;
}

VdkStatus VdkIndexJobCancel(VdkIndexJob job) {
  if (!IsKind(job, Kind::kJob)) return VDK_ERR_HANDLE;
  job->core->cancel = true;
  return VDK_OK;
}

int VdkIndexJobRunning(VdkIndexJob job) {
  if (!IsKind(job, Kind::kJob)) return 0;
  return job->core->running ? 1 : 0;
}

void VdkIndexJobFree(VdkIndexJob job) {
  if (!IsKind(job, Kind::kJob)) return;
  CancelAndJoin(job->core.get());
  ForgetHandle(job);
  delete job;
}

}  // extern "C"
