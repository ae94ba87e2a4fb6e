// The search record, shared by the search and the result operations.
#ifndef RORARO_VDK_SEARCH_H
#define RORARO_VDK_SEARCH_H

#include <array>
#include <deque>
#include <optional>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

#include "deadline.h"
#include "facet_table.h"
#include "internal.h"
#include "stored_text.h"

namespace vdk {

// Which words of a document text are hits: a word is a hit when its folded,
// lower-case form is a positive term of the query, stems to a positive stem
// of it, or starts with the fixed part of one of its wildcards.
struct HitRules {
  std::set<std::string> exact;
  std::set<std::string> stems;
  std::vector<std::string> prefixes;
  // Where the words of every stem begin (its first three characters, two of
  // a stem of three or less): stemming keeps the start of a word, so only
  // words that begin so are stemmed.
  std::set<std::string> stemStarts;
  // The words of each phrase of the query, in order: a phrase is a hit
  // only where its words follow each other, and is then one hit.
  std::vector<std::vector<std::string>> phrases;
  std::set<std::string> phraseWords;  // the words of all phrases
  // The bytes a hit or the first word of a phrase can begin with (folded,
  // lower case): a word that begins with another ASCII character is none.
  std::array<bool, 256> firstBytes{};
  void Finish();
  // Whether a word that begins with this byte may be a hit or begin a
  // phrase; true for every byte that is not ASCII.
  bool MayBegin(unsigned char c) const {
    if (c >= 0x80) return true;
    if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c - 'A' + 'a');
    return firstBytes[c];
  }
  bool empty() const {
    return exact.empty() && stems.empty() && prefixes.empty() && phrases.empty();
  }
  bool IsHit(const std::string& foldedLower, const Xapian::Stem& stemmer, bool stemmed) const;
  // Whether a phrase begins with the word `first` (folded, lower case) of
  // `text`, whose scanner stands just behind it; then *whole spans the
  // phrase and the scanner has moved past it.
  bool PhraseAt(std::string_view text, const std::string& first, WordSpan firstSpan,
                WordScanner* scanner, WordSpan* whole) const;
};

// The terms of the index that are hits of a search: every word of the
// text whose term is one of them is a hit (or a word of a phrase), so the
// position lists of these terms say where a document's hits are without
// reading its text.
struct IndexHitTerms {
  bool usable = false;             // false: too many terms (many stems); read the text
  std::vector<std::string> terms;  // sorted, up to `sorted`; then the documents' own
  std::vector<bool> isHit;         // IsHit; else only a word of a phrase
  size_t sorted = 0;
  // The phrases of HitRules, in its order, as indices into terms; a phrase
  // with a word the index does not hold is left out, as it occurs nowhere.
  std::vector<std::vector<uint32_t>> phrases;
  // Wildcards whose words the index holds too many of to list them all:
  // each document read adds the words of these it holds itself (from its
  // term list) to terms, so that a wildcard costs what the documents shown
  // hold, not what the index holds.
  std::vector<std::string> perDocPrefixes;          // sorted
  std::unordered_map<std::string, uint32_t> added;  // the terms added so, by index
  // Of each of the first `sorted` terms, the documents that hold it when a
  // wildcard list tells them (null: look at its postings), and the lists.
  std::vector<const std::vector<Xapian::docid>*> holders;
  std::vector<std::shared_ptr<const WildcardWords>> lists;
};
IndexHitTerms FindIndexHitTerms(const HitRules& rules, const Settings& settings,
                                const Xapian::Database& db, StemLists* stems,
                                WildcardLists* wildcards, const std::string& dbSignature);

// Where the hit terms stand in a document's text: (position, term index)
// pairs in ascending order. `first` holds each term's first position in
// the text, `prefix` every position in the first prefixBytes of the text.
struct DocHitPositions {
  std::vector<std::pair<Xapian::termpos, uint32_t>> first;
  std::vector<std::pair<Xapian::termpos, uint32_t>> prefix;
};
struct DocReading;
// Reads the positions of the documents' texts (stored in pieces) and marks
// them positioned; prefixBytes as in DocHitPositions.
// Adds the words of terms.perDocPrefixes that the documents hold to terms.
void ReadHitPositions(const Xapian::Database& db, const std::vector<DocReading*>& docs,
                      size_t prefixBytes, IndexHitTerms& terms);

// Counts by digest in one open-addressed array (facets.cpp): each result
// of a match looks its text up here, in a few cache lines at the most.
class DigestCounts {
 public:
  DigestCounts() = default;
  DigestCounts(const DigestCounts&) = delete;
  DigestCounts& operator=(const DigestCounts&) = delete;
  ~DigestCounts() { Clear(); }
  // Adds one to the count of key and returns the new count.
  uint32_t Add(uint64_t key);
  uint32_t Get(uint64_t key) const;
  void Clear();
  // Makes room for about n keys at once (none are added).
  void Reserve(size_t n);
  // Asks the processor for the place of a key that is likely to come next.
  void Prefetch(uint64_t key) const {
    if (!entries_.empty()) __builtin_prefetch(&entries_[Slot(key)]);
  }
  struct Entry {
    uint64_t key;  // 0: free (the key 0 is counted apart)
    uint32_t count;
  };

 private:
  void Grow();
  size_t Slot(uint64_t key) const { return (key * 0x9E3779B97F4A7C15ull) >> shift_; }
  // The array of a match of many results is large and made anew at every
  // search: a thread keeps the largest it let go of for the next one.
  std::vector<Entry> entries_;
  size_t used_ = 0;
  unsigned shift_ = 64;
  uint32_t zero_ = 0;
};

// Counts of a match's results by type and day (facets.cpp). It sees every
// result before equal texts are folded together: a text is counted once,
// at its first document, as the result list shows it. It also keeps which
// text each result holds, so that the search can fold the result list
// itself instead of having the match do it. With the facet table of the one
// database searched it looks each result up there, in document order as
// the match meets them; a result the table does not hold, and every one
// without a table, has its values read from the index.
class FacetSpy : public Xapian::MatchSpy {
 public:
  explicit FacetSpy(bool byTypeAndDay, std::shared_ptr<const MappedFacetTable> table = nullptr)
      : byTypeAndDay_(byTypeAndDay), table_(std::move(table)) {
    Clear();
  }
  FacetSpy(const FacetSpy&) = delete;  // it points into its own counts
  FacetSpy& operator=(const FacetSpy&) = delete;
  void operator()(const Xapian::Document& doc, double) override;
  // Forgets what a match that failed half way counted.
  void Clear();
  // The match is to meet about this many results at the most: the counts
  // are made that large at once (and by every later Clear).
  void Reserve(size_t results) {
    reserve_ = results;
    hexDigests_.Reserve(results);
  }
  // Reads the values from the index from now on: the database was reopened
  // and may be another one than the table's.
  void DropTable() {
    table_.reset();
    typeCounts_.clear();
  }
  // The values are read from db's value streams, in the order of the
  // documents as a match meets them, instead of from each result's
  // document (which looks its values up one by one).
  void ReadStreams(const Xapian::Database& db) {
    db_ = db;
    streams_ = true;
  }
  // Makes types of what a match counted; call once it is done.
  void Finish();
  // Counts a result that a match named without the spy (a remote database
  // runs no spy of this engine): one text of that day, and its type.
  void AddText(std::string day);
  void AddType(std::string type);
  bool ByTypeAndDay() const { return byTypeAndDay_; }
  int32_t total = 0;
  int32_t seen = 0;                      // results met, copies included (not AddText's)
  std::map<std::string, int32_t> types;  // by MIME type
  // Calls fn(YYYYMMDD, results) for each day results are of ("" for none;
  // a day may come more than once).
  template <class Fn>
  void ForEachDay(Fn fn) const {
    for (const auto& [day, n] : days_) fn(day, n);
    for (const auto& [day, n] : dayNumbers_) fn(std::to_string(day), n);
    for (size_t y = 0; y < dayYears_.size(); ++y) {
      if (!dayYears_[y]) continue;
      for (size_t d = 0; d < dayYears_[y]->size(); ++d)
        if ((*dayYears_[y])[d] > 0) fn(DayOfIndex(y, d), (*dayYears_[y])[d]);
    }
    if (noDay_ > 0) fn(std::string(), noDay_);
  }

  // Whether TextOf can answer: every text was told by a digest of 16
  // hexadecimal digits, as the indexer writes them.
  bool Folds() const { return digests_.empty(); }
  // The text a result holds; false for a result without a digest (never
  // folded) or one the match did not reach.
  bool TextOf(Xapian::docid docid, uint64_t* text);
  // How many results hold the text.
  uint32_t Copies(uint64_t text) const { return hexDigests_.Get(text); }

 private:
  // The count of the value met last, of types or days.
  struct Last {
    std::string value;
    int32_t* count = nullptr;
  };
  static void Count(std::map<std::string, int32_t>* counts, Last* last, std::string value);
  // One slot's values, read forwards.
  struct Stream {
    bool open = false;
    Xapian::ValueIterator at;
    Xapian::docid last = 0;
  };
  std::string Value(Stream& stream, Xapian::valueno slot, const Xapian::Document& doc);
  Xapian::Database db_;
  bool streams_ = false;
  Stream digestStream_, typeStream_, mimeStream_, dayStream_;
  std::map<std::string, int32_t> days_;  // by YYYYMMDD, read from the index
  // Days of eight digits, not starting with 0, by their number: counted
  // without comparing texts.
  std::unordered_map<uint32_t, int32_t> dayNumbers_;
  uint32_t lastDayNumber_ = 0;
  int32_t* lastDayCount_ = nullptr;
  void CountDay(std::string ymd);
  void CountDayNumber(uint32_t ymd);
  void CountValues(const Xapian::Document& doc);
  // Days from 1970 to 2099 counted in an array of each year met (31 days a
  // month); others by dayNumbers_.
  static std::string DayOfIndex(size_t year, size_t day);
  std::vector<std::unique_ptr<std::array<int32_t, size_t{12} * 31>>> dayYears_;
  int32_t noDay_ = 0;
  bool byTypeAndDay_;
  Last lastType_;
  Last lastDay_;
  DigestCounts hexDigests_;                  // results of each text
  size_t reserve_ = 0;
  std::unordered_set<std::string> digests_;  // digests of another form
  // (document, text) of every result with a digest read from the index,
  // sorted by document once TextOf is first asked.
  std::vector<std::pair<Xapian::docid, uint64_t>> textOf_;
  bool sorted_ = true;
  // With a table: the counts by the table's type numbers.
  std::shared_ptr<const MappedFacetTable> table_;
  std::vector<int32_t> typeCounts_;
};

// What was read of one document of a result list for its snippet, kept
// for the hit terms that are asked for next.
struct DocReading {
  Xapian::docid docid = 0;
  Xapian::Document doc;
  std::string data;
  StoredText text;
  bool inPieces = false;    // text holds the stored text
  bool positioned = false;  // positions hold those of the search's hit terms
  DocHitPositions positions;
  // The databases it was read from (DatabaseSignature), and how many
  // pieces of its text the session's document memo holds (-1: no entry).
  std::string signature;
  ptrdiff_t memoPieces = -1;
};

// What the document memo keeps of a document: its data, and the layout and
// unpacked pieces of a text stored in pieces (DocumentMemo).
struct DocumentMemoEntry {
  std::string data;
  std::shared_ptr<const StoredText::Layout> layout;  // null: not stored in pieces
  std::vector<StoredText::PieceText> pieces;         // null for a piece not unpacked
  size_t Bytes() const;
};

// Keeps what was read of a document in the session's document memo, when
// more of it was unpacked than the memo holds.
void RememberReading(VdkSearchRec* s, DocReading& r);

// What a search is made of, as given (in the character map), so that it
// can be made again.
struct SearchRecipe {
  std::optional<std::string> query;
  std::optional<std::string> sourceQuery;
  std::optional<std::string> sortSpec;
  bool keyed = false;             // keys were given: only their documents
  std::vector<std::string> keys;  // the given ones, in order
  int32_t minScore = 0;
  int32_t maxDocs = 0;
  bool anyWords = false;  // words with no operator between them: any may match
  std::optional<std::string> similarTo;  // the key of the document to find the like of
};

// One document of a result list.
struct RankedDoc {
  Xapian::docid docid;  // in the search's combined database
  int percent;
  uint32_t collapsed = 0;  // documents of the same text left out for this one
};

// About 200 characters of the text around its best hits (the passage with
// the most distinct hit words), blanks collapsed, each hit between
// kSnippetHitOn and kSnippetHitOff; the start of the text when nothing in it
// is a hit.
inline constexpr char kSnippetHitOn[] = "\x02";
inline constexpr char kSnippetHitOff[] = "\x03";
std::string Snippet(const std::string& text, const HitRules& hits, const Settings& settings);
// The same snippet of the first scanBytes of a text stored in pieces, from
// the positions of its hits (DocHitPositions::prefix): only the pieces
// whose hits could make the best passage are unpacked.
std::string SnippetFromPieces(const StoredText& text, size_t scanBytes,
                              const std::vector<std::pair<Xapian::termpos, uint32_t>>& positions,
                              const IndexHitTerms& terms, const HitRules& rules,
                              const Settings& settings);

// The search for documents like the one of keyTerm (similar.cpp): the most
// significant words of its text, any of them, without the document and its
// copies; nothing when no document has the key.
Xapian::Query SimilarQuery(const Xapian::Database& db, const std::string& keyTerm);

// What a query means that the parser would take otherwise: a query of
// "-word"s only excludes them, and date:X or size:X alone is the range X..X.
std::string RewriteQuery(const std::string& utf8);

// A date: or size: range endpoint that is no date or size, or a range that
// ends before it begins.
struct RangeError : std::runtime_error {
  RangeError(const std::string& field, const std::string& text,
             const std::string& what = "cannot be read")
      : std::runtime_error(field + " \"" + text + "\" " + what) {}
};

// date:A..B over the YYYYMMDD value: A and B are years, months or days as
// RewriteQuery's callers show them (2023, 2023-05, 2023-05-25, 25.5.2023,
// slashes in DateIn order); either may be left out.
class DateRange : public Xapian::RangeProcessor {
 public:
  DateRange(Xapian::valueno slotNumber, std::string dateIn)
      : Xapian::RangeProcessor(slotNumber, "date:"), dateIn_(std::move(dateIn)) {}
  Xapian::Query operator()(const std::string& begin, const std::string& end) override;

 private:
  std::string dateIn_;
};

// size:A..B in bytes, with k, M and G (powers of 1024): size:10k..2M.
class SizeRange : public Xapian::RangeProcessor {
 public:
  explicit SizeRange(Xapian::valueno slotNumber) : Xapian::RangeProcessor(slotNumber, "size:") {}
  Xapian::Query operator()(const std::string& begin, const std::string& end) override;
};

}  // namespace vdk

struct VdkSearchRec {
  vdk::Kind kind = vdk::Kind::kSearch;
  VdkSessionRec* searchSession = nullptr;
  std::shared_ptr<vdk::Settings> settings;
  std::vector<std::shared_ptr<vdk::CollectionState>> colls;
  Xapian::Database db;
  // A collection may be a stub of several databases: shard i of db belongs
  // to collection shardOwner[i] and is its shard number shardLocal[i].
  std::vector<size_t> shardOwner;
  std::vector<size_t> shardLocal;
  std::vector<size_t> shardsOf;         // shards of each collection
  std::vector<Xapian::Database> parts;  // each collection alone, for its counts
  // The shards of each collection that db holds (the others did not answer).
  std::vector<std::vector<size_t>> shardsUsed;
  std::vector<std::vector<uint64_t>> generations;  // of shardsUsed, as attached
  vdk::SearchRecipe recipe;                        // what the search was made of
  std::string missingShards;                       // their names, space-separated, UTF-8
  // The names of the shards it used that failed after it was made (a
  // document of theirs could not be read).
  std::vector<std::string> failedShards;
  int32_t shardCount = 0;
  std::unique_ptr<Xapian::Enquire> enquire;  // made once the database is known
  std::unique_ptr<Xapian::KeyMaker> sorter;
  // The time limit of every match; null where it cannot be used (a remote
  // database cannot run the engine's own filter).
  std::shared_ptr<vdk::MatchDeadline> deadline;
  // Its postings bound the cost of a match far below the time limit: a
  // count of its results runs without the deadline filter.
  bool bounded = false;
  uint64_t reopens = 0;  // times ReopenSearch brought the databases on
  Xapian::Query query;  // without the deadline
  vdk::HitRules hits;
  std::optional<vdk::IndexHitTerms> indexHits;  // found when first needed
  // The documents the last listing read, newest last (cleared by the next
  // listing and when the database is reopened).
  std::deque<std::shared_ptr<vdk::DocReading>> readings;
  // The facet counts the first match took on its way, when it saw every
  // result within the time limit.
  std::unique_ptr<vdk::FacetSpy> firstCounts;
  // The first window was folded from the texts the spy named (a search of
  // one database); its counts then also give later windows their copies.
  bool folded = false;
  std::string suggestion;  // UTF-8; the query with its words spelt as indexed, or ""
  int32_t merged = 0;
  int32_t retrieved = 0;
  int32_t processed = 0;
  bool exact = true;
  // The time limit stopped a match. When it stopped the first one, the
  // result list is what that match found, kept whole in the window, and is
  // never matched again (another match would reach other documents).
  bool cutShort = false;
  bool frozen = false;
  // The window of the result list read last.
  Xapian::doccount windowFirst = 0;
  std::vector<vdk::RankedDoc> window;

  // The document of a rank (0 .. retrieved-1); false when the result list
  // turned out shorter. Throws Xapian errors.
  bool At(int32_t rank, vdk::RankedDoc* doc);
  // Runs the match of `e` (the search's own, or one for counting) within
  // the time limit; notes a cut in cutShort and exact.
  Xapian::MSet Match(Xapian::Enquire& e, Xapian::doccount first, Xapian::doccount count,
                     Xapian::doccount checkAtLeast = 0, vdk::FacetSpy* spy = nullptr);
  // The collection index and the document's number inside that collection.
  size_t CollectionOf(Xapian::docid docid, Xapian::docid* inner) const;
  Xapian::Document Document(Xapian::docid docid);
  vdk::IndexHitTerms& IndexHits();
  // The document and where its hits are, read once for a snippet and the
  // hit terms.
  vdk::DocReading& Reading(Xapian::docid docid);
  // Makes the readings of several documents at once (no more than are
  // kept), each part in the order the index keeps it.
  void ReadAhead(std::vector<Xapian::docid> docids);
  // Keeps the documents of an MSet, from the window's first rank on.
  void FillWindow(const Xapian::MSet& mset);
};

namespace vdk {

// The shards of the search's collection i as its search session reads
// them: the session's copy of the collection's (ShardSet::OpenLike), made
// when first asked for.
ShardSet& SearchShards(VdkSearchRec* s, size_t i);
// The facet table of the search's collection i when the search reads it as
// one local database, else null (facets.cpp).
std::shared_ptr<const MappedFacetTable> FacetTableOf(VdkSearchRec* s, size_t i);
// Puts the shards of the search's collections that answer into its
// database (shards.cpp).
void AttachShards(VdkSearchRec* s, const Settings& settings);
// After a network failure of a search over these shards: marks the shards
// that no longer answer as missing; false when none was (the failure is
// then not a shard's).
bool DropFailedShards(VdkSearchRec* s, const Settings& settings, const std::string& reason);
// Whether a shard the search covers has been marked missing since; checks
// that its remote shards still answer.
bool SearchIsStale(VdkSearchRec* s, const Settings& settings);
// The names of the shards the search used that failed since it was made,
// or are now missing: their results may be gone from its pages.
std::vector<std::string> FailedShardsOf(const VdkSearchRec& s);
// Brings the search's databases to the latest revision of its shards, as a
// new search would find them; false when it cannot be done in place (a
// shard was replaced, by a compaction for one, or stopped answering): the
// search must then be made again (RunAgain). What the search kept of the
// old revision (readings, hit terms) is forgotten. Throws Xapian's errors.
bool ReopenSearch(VdkSearchRec* s, const Settings& settings);
// Makes the search again from what it was made of, over the shards as they
// stand, in the same record (search.cpp). Throws on a failure.
void RunAgain(VdkSearchRec* s);
// Runs a read of a search's databases. When a writer has discarded the
// revision it reads, the search reads the latest one (made again over it
// when it cannot be reopened) and the read runs once more.
template <class F>
auto OnLatestRevision(VdkSearchRec* s, F&& read) -> decltype(read()) {
  try {
    return read();
  } catch (const Xapian::DatabaseModifiedError&) {
    if (!ReopenSearch(s, *s->settings)) RunAgain(s);
    return read();
  }
}
// The databases of the search as they stand, each with its revision and
// opening: a commit, another shard or a shard opened anew makes another
// one. "" when a shard (a remote one) tells no revision, or when the
// search reads an earlier opening of a shard than its set holds now.
std::string DatabaseSignature(const VdkSearchRec& s);

}  // namespace vdk

namespace vdk {

// Finds the search of a block: it must belong to the search session.
VdkSearchRec* SearchOf(VdkSessionRec* searchSession, VdkSearch search);

}  // namespace vdk

#endif  // RORARO_VDK_SEARCH_H
