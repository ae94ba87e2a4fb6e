// What the engine's source files share: the handle records behind the C
// interface, the collection schema, and the text helpers.
#ifndef RORARO_VDK_INTERNAL_H
#define RORARO_VDK_INTERNAL_H

#include <sys/stat.h>
#include <sys/types.h>
#include <xapian.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "vdk.h"

namespace vdk {

// ---------------------------------------------------------------------------
// Schema of a collection
// ---------------------------------------------------------------------------

// Stored fields: value slot k holds field kFields[k] (UTF-8; numbers and
// times as decimal text). Slot kSortBase + k holds its sort key: folded text,
// or Xapian::sortable_serialise for numbers and dates. The order of this
// table is the order of the field list a collection reports.
struct FieldSpec {
  const char* name;
  int type;  // VDK_FIELD_...
};
inline constexpr FieldSpec kFields[] = {
    {"vdkvgwkey", VDK_FIELD_TEXT},  // the key: absolute path
    {"source", VDK_FIELD_TEXT},     // path relative to the indexed folder
    {"date", VDK_FIELD_DATE},       // modification time, seconds since 1970
    {"title", VDK_FIELD_TEXT},
    {"size", VDK_FIELD_NUMBER},  // bytes of the file
    {"mimetype", VDK_FIELD_TEXT},
    {"author", VDK_FIELD_TEXT},
    {"keywords", VDK_FIELD_TEXT},
    {"description", VDK_FIELD_TEXT},
    {"filename", VDK_FIELD_TEXT},    // the file's name without its
                                     // folder
    {"recipients", VDK_FIELD_TEXT},  // a mail's To and Cc
    {"container", VDK_FIELD_TEXT},   // the archive or mail that holds the document
};
inline constexpr int kFieldCount = sizeof(kFields) / sizeof(kFields[0]);
enum FieldSlot : Xapian::valueno {
  kSlotKey = 0,
  kSlotSource,
  kSlotDate,
  kSlotTitle,
  kSlotSize,
  kSlotMime,
  kSlotAuthor,
  kSlotKeywords,
  kSlotDescription,
  kSlotFilename,
  kSlotRecipients,
  kSlotContainer,
};
inline constexpr Xapian::valueno kSortBase = 20;
inline constexpr Xapian::valueno kSlotYmd = 40;     // YYYYMMDD, for date ranges
inline constexpr Xapian::valueno kSlotDigest = 41;  // a digest of the text: equal texts collapse
// The key of the file a document comes from (its own key, or the path of
// the archive, mailbox or mail that holds it), and that file's
// modification time and size when it was read ("mtime size").
inline constexpr Xapian::valueno kSlotFile = 42;
inline constexpr Xapian::valueno kSlotStamp = 43;
// The type a document is counted and filtered by when it is not its
// "mimetype" (kTypeArchiveMember for the members of archives).
inline constexpr Xapian::valueno kSlotType = 44;
inline constexpr const char* kTypeArchiveMember = "application/x-archive-member";
inline constexpr Xapian::valueno kSlotFileId = 45;  // "device:inode" of the file indexed
// Slot kSlotPieceBase + i holds piece i of the stored text (stored_text.h).
inline constexpr Xapian::valueno kSlotPieceBase = 1000;

// Term prefixes. Unprefixed terms are the folded words of title and text
// (with positions); "Z" marks stems, as Xapian does.
inline constexpr const char* kPrefixRaw = "XR";  // words as written, lower case
inline constexpr const char* kPrefixTitle = "S";
inline constexpr const char* kPrefixAuthor = "A";
inline constexpr const char* kPrefixKeywords = "K";
inline constexpr const char* kPrefixSource = "XP";
inline constexpr const char* kPrefixMime = "T";  // boolean
inline constexpr const char* kPrefixKey = "Q";   // boolean, unique per document
inline constexpr const char* kPrefixFile = "XF";  // boolean: the documents of one file
inline constexpr const char* kPrefixRecipients = "XTO";

// Metadata keys.
inline constexpr const char* kMetaFields = "roraro.fields";  // field names, space-separated
inline constexpr const char* kMetaFormat = "roraro.format";  // schema version
// When a writer last committed: seconds since 1970 (UTC), in decimal.
inline constexpr const char* kMetaCommitted = "roraro.committed";
inline constexpr const char* kFormatVersion = "1";
// The real paths of the folders and files a collection was indexed from,
// one a line (kept in every shard).
inline constexpr const char* kMetaRoots = "roraro.roots";

// "device:inode" of a file, as kSlotFileId holds it.
std::string FileIdText(dev_t device, ino_t inode);
// Whether the real path `real` is `root` or lies inside it.
bool PathInside(const std::string& real, const std::string& root);
// The real path of a path ("" when it cannot be resolved).
std::string RealPath(const std::string& path);
// Opens a regular file for reading by its real path, following no link
// once that is resolved, when it lies inside one of `roots` (real paths,
// one a line; empty: the path must be its own real path). -1 otherwise;
// *st is the opened file's.
int OpenInside(const std::string& path, const std::string& roots, struct stat* st);
inline constexpr const char* kMetaFolders = "roraro.folders";  // indexed folders, one a line
// The process that keeps the collection current by watching its folders:
// "PID PROGRAM" while it holds the collection's writer.
inline constexpr const char* kMetaWatcher = "roraro.watcher";

int FieldIndex(std::string_view name);  // case-insensitive; -1 when unknown
std::string KeyTerm(std::string_view key);
std::string FileTerm(std::string_view fileKey);

// ---------------------------------------------------------------------------
// Text helpers (text.cpp)
// ---------------------------------------------------------------------------

// Removes diacritics, keeping case and every other character, so that the
// folded text splits into the same words as the original.
std::string Fold(std::string_view utf8);
// Fold and lower case.
std::string FoldLower(std::string_view utf8);
std::string LowerUtf8(std::string_view utf8);
// Makes bytes valid UTF-8: invalid bytes are taken as ISO-8859-1.
std::string SanitizeUtf8(std::string_view bytes);
bool IsValidUtf8(std::string_view bytes);

// A word of a text: [begin, end) byte offsets.
struct WordSpan {
  size_t begin;
  size_t end;
};
// The words of a UTF-8 text, one at a time: runs of word characters, as
// the term generator sees them.
class WordScanner {
 public:
  explicit WordScanner(std::string_view utf8) : text_(utf8) {}
  bool Next(WordSpan* word);

 private:
  // The character at pos and its length; whether it is a word character,
  // and (*cjk) one of CJK text.
  bool WordCharAt(size_t pos, size_t* length, bool* cjk) const;
  std::string_view text_;
  size_t pos_ = 0;
};
std::vector<WordSpan> SplitWords(std::string_view utf8);
// Whether a character is of CJK text, which the term generator indexes as
// n-grams of one and two characters.
bool IsCjk(unsigned codepoint);

// Conversion between a character map and UTF-8 through iconv.
class Charmap {
 public:
  // Maps the engine's names ("utf8", "8859", "8859-2", "1250", "852") and
  // passes any other name to iconv. False when iconv does not know it.
  bool Set(const std::string& name);
  // Never fails: bytes that cannot be converted become "?" (or, for UTF-8,
  // are taken as ISO-8859-1).
  std::string ToUtf8(std::string_view text) const;
  std::string FromUtf8(std::string_view utf8) const;

 private:
  std::string iconvName_ = "UTF-8";
  bool utf8_ = true;
};

// The stored document text of earlier collections, and of each piece of a
// text stored in pieces (stored_text.h): deflated when that saves space.
// UnpackText gives "" for data of no known form.
std::string PackText(const std::string& utf8);
std::string UnpackText(std::string_view data);
// At least the first maxBytes of the text (all of it when shorter).
std::string UnpackTextPrefix(const std::string& data, size_t maxBytes);

// Writes a time with a date template (${d0} ${dd} ${dy} ${day} ${m0} ${mm}
// ${mon} ${month} ${yy} ${yyyy}), in local time.
std::string FormatDate(const std::string& dateTemplate, time_t when);

// ---------------------------------------------------------------------------
// Handle records
// ---------------------------------------------------------------------------

enum class Kind : uint32_t {
  kSession = 0x56534553,
  kSearchSession = 0x56535353,
  kCollection = 0x56434f4c,
  kSearch = 0x56534541,
  kStream = 0x56535452,
  kJob = 0x564a4f42,
};

struct Settings {
  Charmap charmap;
  std::string locale;
  // None when the locale has no stemmer. A stemmer keeps state while it
  // works: other threads make their own from stemLanguage.
  Xapian::Stem stemmer;
  std::string stemLanguage;
  bool stemmed = false;
  std::string dateIn = "MDY";
  std::string dateTemplate = "${yyyy}-${mm}-${dd}";
  double timeLimit = 2.0;  // seconds
  unsigned wildcardLimit = 1000;
  int remoteTimeoutMs = 10000;  // connecting to and waiting for a remote shard
  int shardRetryMs = 10000;     // first back-off of a shard that failed
  int indexThreads = 0;         // of an indexing job; 0: one per core
  int extractSeconds = 30;      // what the reading of one file may take
  int extractMemoryMB = 512;
  VdkMessageSink sink = nullptr;
  void* sinkContext = nullptr;
};

// Sends a failure text to the message sink and returns code.
VdkStatus Fail(const Settings& settings, VdkStatus code, const std::string& utf8Text);
VdkStatus FailNoSink(VdkStatus code);
// Sends a warning (something the engine mended on its own) to the sink.
void Notice(const Settings& settings, const std::string& utf8Text);

// The words of an index that begin as a stem does (HitRules::stemStarts), each with its
// stem: finding which words stem to a query's stem stems every word that
// begins like it, so the lists are kept for the searches that follow, as
// long as the index they came from has not changed. A list holds {stem,
// word} pairs in order, so that the words of a stem are looked up.
struct StemLists {
  std::string signature;  // the databases and their revisions; "" keeps nothing
  std::string language;
  std::map<std::string, std::vector<std::pair<std::string, std::string>>> byStart;
  std::deque<std::string> made;  // the starts of byStart, oldest first
  // The list of `start`, made when first asked for.
  const std::vector<std::pair<std::string, std::string>>& Of(const Xapian::Database& db,
                                                             const std::string& start,
                                                             const Settings& settings,
                                                             const std::string& dbSignature);
};

// The words of an index that begin with a wildcard's fixed part, each with
// the documents that hold it, as long as the index they came from has not
// changed: which of the documents read hold a word of the wildcard is then
// looked up here, not in a posting list of each of its words. Bounded in
// the words and postings of a list and in the postings of all; the list
// made first goes. Safe to use from several threads.
struct WildcardWords {
  std::vector<std::string> words;                   // sorted
  std::vector<std::vector<Xapian::docid>> holders;  // of each word, ascending
  bool tooMany = false;  // more words or postings than a list holds: none listed
};
struct WildcardLists {
  // The list of a wildcard's fixed part, made when first asked for; null
  // when nothing can be kept (no signature).
  std::shared_ptr<const WildcardWords> Of(const Xapian::Database& db, const std::string& prefix,
                                          const std::string& dbSignature);

 private:
  std::mutex mutex_;
  std::string signature_;
  std::map<std::string, std::shared_ptr<const WildcardWords>> byPrefix_;
  std::deque<std::string> made_;  // the prefixes of byPrefix_, oldest first
  size_t postings_ = 0;           // of the lists kept
};

// The spelling suggestions of the latest query texts, as long as the index
// they came from has not changed: the suggestion of a text reads the
// spelling lists for each of its words, though most are spelt as indexed.
struct SuggestionMemo {
  std::string signature;  // the databases and their revisions; "" keeps nothing
  std::map<std::string, std::string> byText;
  std::deque<std::string> made;  // the texts of byText, oldest first
  // The suggestion kept for `text`, or false.
  bool Find(const std::string& text, const std::string& dbSignature, std::string* suggestion);
  void Keep(const std::string& text, const std::string& dbSignature, const std::string& suggestion);
};

// The facet tables (facet_table.h) of the latest databases searched alone,
// mapped once for a session and its search sessions.
class MappedFacetTable;
struct FacetTableMemo {
  // The table of the database in `folder` (db, with this signature), mapped
  // when not kept; null when it has none or there is no signature.
  std::shared_ptr<const MappedFacetTable> For(const std::string& folder, const Xapian::Database& db,
                                              const std::string& dbSignature);
  // Safe to use from several threads: the list is looked at and changed
  // under `mutex`, and a table is mapped outside it (two threads may map the
  // same one; the one kept first stays).
  std::mutex mutex;
  std::deque<std::pair<std::string, std::shared_ptr<const MappedFacetTable>>> kept;  // newest last
};

// The documents that snippets and hit terms read lately, as long as the
// index they came from has not changed: each one's data, the layout of its
// stored text and the pieces of that text that were unpacked, so that a
// search that shows them again inflates none of it (search.h). Bounded in
// documents and bytes; the document read longest ago goes first. Safe to
// use from several threads.
struct DocumentMemoEntry;
struct DocumentMemo {
  // The entry of a document, or null.
  std::shared_ptr<const DocumentMemoEntry> Find(const std::string& dbSignature,
                                                Xapian::docid docid);
  // Keeps an entry in place of the document's earlier one.
  void Keep(const std::string& dbSignature, Xapian::docid docid,
            std::shared_ptr<const DocumentMemoEntry> entry);

 private:
  using Order = std::list<std::pair<Xapian::docid, std::shared_ptr<const DocumentMemoEntry>>>;
  void Drop(Order::iterator it);
  std::mutex mutex_;
  std::string signature_;  // the databases and their revisions; "" keeps nothing
  Order order_;            // the one used last first
  std::unordered_map<Xapian::docid, Order::iterator> byDoc_;
  size_t bytes_ = 0;
};

struct JobCore;
struct WatchCore;
struct CollectionState;
class ShardSet;

struct VdkSessionImpl;

}  // namespace vdk

struct VdkCollectionRec {
  vdk::Kind kind = vdk::Kind::kCollection;
  VdkSessionRec* session = nullptr;
  std::shared_ptr<vdk::CollectionState> state;
  VdkCollectionEventFn callback = nullptr;
  void* callbackContext = nullptr;
  uint16_t eventMask = VDK_EVENT_ALL;
  std::shared_ptr<vdk::JobCore> job;  // the latest indexing job
  std::shared_ptr<vdk::WatchCore> watch;  // while watched (watch.cpp)
};

namespace vdk {

struct CollectionState {
  std::string path;
  uint32_t serial = 0;  // unique within the session; high half of document ids
  std::vector<std::string> fieldNames;
  // The collection's own shards (its information, originals, document
  // parts), used by one call at a time under `lock`; searches read shards
  // of their search session's (SearchShards).
  std::shared_ptr<ShardSet> shards;
  std::mutex lock;
};

}  // namespace vdk

struct VdkSearchRec;
struct VdkDocStreamRec;

struct VdkSessionRec {
  vdk::Kind kind = vdk::Kind::kSession;
  std::shared_ptr<vdk::Settings> settings;
  VdkSessionRec* parent = nullptr;  // the session of a search session
  // Of a session: its collections (open ones) and search sessions.
  std::vector<VdkCollectionRec*> collections;
  std::vector<VdkSessionRec*> searchSessions;
  uint32_t nextSerial = 1;
  // Every collection handle ever opened, by serial, for document ids; the
  // handle values are kept only to be returned, never used after a close.
  std::map<uint32_t, VdkCollectionRec*> handlesBySerial;
  // Of a search session: its searches and streams.
  std::set<VdkSearchRec*> searches;
  std::set<VdkDocStreamRec*> streams;
  vdk::StemLists stemLists;
  vdk::WildcardLists wildcards;
  vdk::SuggestionMemo suggestions;
  vdk::FacetTableMemo facetTables;
  vdk::DocumentMemo documents;
  // Of a search session: the shards of each collection it has searched,
  // with connections of its own (SearchShards).
  std::vector<std::pair<std::weak_ptr<vdk::CollectionState>, std::shared_ptr<vdk::ShardSet>>>
      ownShardSets;
};

namespace vdk {

// The live handles (handles.cpp): a handle is remembered when it is made
// and forgotten just before its record is deleted.
void RememberHandle(const void* handle, Kind kind);
void ForgetHandle(const void* handle);
bool IsLiveHandle(const void* handle, Kind kind);

// Checks a handle's kind without reading its record; false for null and
// released handles.
template <class T>
bool IsKind(const T* handle, Kind kind) {
  return IsLiveHandle(handle, kind);
}

// Checks an argument block's size and version; reports through settings.
VdkStatus CheckBlock(const Settings* settings, const void* block, size_t expected,
                     const char* name);
#define VDK_CHECK_BLOCK(settings, arg, type)                                         \
  do {                                                                               \
    VdkStatus block_status_ = ::vdk::CheckBlock(settings, arg, sizeof(type), #type); \
    if (block_status_ != VDK_OK) return block_status_;                               \
  } while (0)

VdkSessionRec* RootSession(VdkSessionRec* s);

// The prologue of the entries that take a session (or a search session), a
// place for what they make and an argument block: *out is cleared, then the
// handle, the place and the block are checked in this order, the place's
// failure named "<entry>: no place for the <place>". On success *settings
// is the session's, or the root session's with `root`.
template <class Out>
VdkStatus EnterSession(VdkSessionRec* session, Out** out, const char* entry, const char* place,
                       const void* arg, size_t argSize, const char* argType,
                       const Settings** settings, bool root = false) {
  if (out != nullptr) *out = nullptr;
  if (!IsKind(session, Kind::kSearchSession) && !IsKind(session, Kind::kSession))
    return VDK_ERR_HANDLE;
  *settings = (root ? RootSession(session) : session)->settings.get();
  if (out == nullptr)
    return Fail(**settings, VDK_ERR_ARGUMENT, std::string(entry) + ": no place for the " + place);
  return CheckBlock(*settings, arg, argSize, argType);
}
#define VDK_ENTER_SESSION(session, out, entry, place, arg, type, settings, root)                   \
  do {                                                                                             \
    VdkStatus enter_status_ =                                                                      \
        ::vdk::EnterSession(session, out, entry, place, arg, sizeof(type), #type, settings, root); \
    if (enter_status_ != VDK_OK) return enter_status_;                                             \
  } while (0)

// Runs body, turning exceptions into statuses with a message.
template <class F>
VdkStatus Guard(const Settings* settings, const char* what, F&& body) {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return settings ? Fail(*settings, VDK_ERR_MEMORY, std::string(what) + ": memory exhausted")
                    : FailNoSink(VDK_ERR_MEMORY);
  } catch (const Xapian::DatabaseLockError& e) {
    return settings ? Fail(*settings, VDK_ERR_LOCKED,
                           std::string(what) +
                               ": collection is locked by another writer: " + e.get_msg())
                    : FailNoSink(VDK_ERR_LOCKED);
  } catch (const Xapian::Error& e) {
    return settings
               ? Fail(*settings, VDK_ERR_DATABASE, std::string(what) + ": " + e.get_description())
               : FailNoSink(VDK_ERR_DATABASE);
  } catch (const std::exception& e) {
    return settings ? Fail(*settings, VDK_ERR_INTERNAL, std::string(what) + ": " + e.what())
                    : FailNoSink(VDK_ERR_INTERNAL);
  } catch (...) {
    return settings ? Fail(*settings, VDK_ERR_INTERNAL, std::string(what) + ": unknown failure")
                    : FailNoSink(VDK_ERR_INTERNAL);
  }
}

// Ends a collection handle: cancels its job, removes it from its session.
void CloseCollectionRec(VdkCollectionRec* c);
void FreeSearchRec(VdkSearchRec* s);
void FreeStreamRec(VdkDocStreamRec* s);
void CancelAndJoin(JobCore* job);
bool JobRunning(const JobCore* job);
// Ends a collection's watch and waits for its thread (watch.cpp).
void StopWatch(VdkCollectionRec* c);
// Whether the collection is watched; a watch that ended on a failure is
// released first.
bool Watching(VdkCollectionRec* c);
// Gives a detached indexing run of a watched collection to its watch,
// which runs it between its own changes and follows its folders from then
// on (the run's flags are those of the watch: unchanged files skipped,
// vanished ones removed).
VdkStatus HandToWatch(VdkCollectionRec* c, const std::vector<std::string>& paths, int flags);

}  // namespace vdk

#endif  // RORARO_VDK_INTERNAL_H
