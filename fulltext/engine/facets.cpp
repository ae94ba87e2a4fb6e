// Counts of a search's results by collection, document type and age, from
// one pass of a match spy over every result.
#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <map>

#include "deadline.h"
#include "search.h"
#include "shards.h"

namespace vdk {
namespace {

// The ages a result can be filtered by, newest first, each with the number
// of days it reaches back; the last one holds everything older than a year.
struct Age {
  const char* name;
  int days;
};
constexpr Age kAges[] = {{"week", 7}, {"month", 31}, {"year", 365}};

// Tables kept mapped, of as many databases or revisions.
constexpr size_t kMaxTables = 8;

std::string DayBefore(time_t now, int days) {
  time_t then = now - static_cast<time_t>(days) * 86400;
  struct tm t {};
  localtime_r(&then, &t);
  char text[16];
  std::strftime(text, sizeof text, "%Y%m%d", &t);
  return text;
}

std::string Iso(const std::string& ymd) {
  return ymd.substr(0, 4) + "-" + ymd.substr(4, 2) + "-" + ymd.substr(6, 2);
}

// Calls each(value) with the value of `slot` of one result of each text
// (folded by the digest), from a match sorted by that value: its sort keys
// carry the values, so a remote database sends them with the result list
// and no document is read.
template <class Each>
void EachText(const Xapian::Database& db, const Xapian::Query& query, Xapian::valueno slot,
              Each each) {
  Xapian::Enquire enquire(db);
  enquire.set_query(query);
  enquire.set_weighting_scheme(Xapian::BoolWeight());
  enquire.set_collapse_key(kSlotDigest);
  enquire.set_sort_by_value(slot, false);
  const Xapian::MSet mset = enquire.get_mset(0, std::max<Xapian::doccount>(db.get_doccount(), 1));
  for (auto it = mset.begin(); it != mset.end(); ++it) each(it.get_sort_key());
}

// The counts of a database with remote shards, which run no spy of this
// engine: the texts with their days from one match, their types from two
// more (the results of a type of their own, then the others by mimetype).
// These matches take no time limit, as no remote match does.
void SpyByMatches(const Xapian::Database& db, const Xapian::Query& query, FacetSpy* spy) {
  spy->Clear();
  EachText(db, query, kSlotYmd, [&](const std::string& day) { spy->AddText(day); });
  if (spy->ByTypeAndDay()) {
    const Xapian::Query typed(Xapian::Query::OP_VALUE_GE, kSlotType, std::string(1, '\0'));
    EachText(db, Xapian::Query(Xapian::Query::OP_FILTER, query, typed), kSlotType,
             [&](const std::string& type) { spy->AddType(type); });
    EachText(db, Xapian::Query(Xapian::Query::OP_AND_NOT, query, typed), kSlotMime,
             [&](const std::string& mime) { spy->AddType(mime); });
  }
  spy->Finish();
}

// Runs the search's query with the spy over every result of `db`, within
// the search's time limit (counts cut by it are partial). The spy reads
// the value streams of a database of one shard (it is told the documents'
// numbers within their shards).
void Spy(const VdkSearchRec& search, const Xapian::Database& db, FacetSpy* spy, bool oneShard) {
  auto deadline = std::make_shared<MatchDeadline>(search.settings->timeLimit);
  Xapian::Enquire enquire(db);
  enquire.set_query(WithDeadline(search.query, db, deadline, 0.0));
  enquire.add_matchspy(spy);
  if (oneShard) spy->ReadStreams(db);
  for (int attempt = 0;; ++attempt) {
    spy->Clear();
    deadline->Arm();
    try {
      enquire.get_mset(0, 0, db.get_doccount());
      spy->Finish();
      return;
    } catch (const Xapian::UnimplementedError&) {
      // A remote database takes neither the deadline filter nor the spy.
      if (attempt > 0) return SpyByMatches(db, search.query, spy);
      enquire.set_query(search.query);
    }
  }
}

// A digest is 16 hexadecimal digits: kept as the number they write.
bool HexDigest(const std::string& digest, uint64_t* number) {
  if (digest.size() != 16) return false;
  uint64_t n = 0;
  for (char c : digest) {
    int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (d < 0) return false;
    n = n << 4 | static_cast<uint64_t>(d);
  }
  *number = n;
  return true;
}

struct FacetsOut {
  VdkFacets pub{};
  std::vector<std::string> texts;  // facet, value and filter of each count, in order
  std::vector<VdkFacetCount> counts;
};

}  // namespace

namespace {

// The array a thread's last match let go of, kept up to this many entries
// (16 bytes each).
constexpr size_t kMaxSpareEntries = size_t{1} << 20;
thread_local std::vector<DigestCounts::Entry> spareEntries;

// An array of `size` free entries, the thread's spare one where it is large
// enough.
std::vector<DigestCounts::Entry> FreeEntries(size_t size) {
  std::vector<DigestCounts::Entry> entries;
  if (spareEntries.capacity() >= size) entries = std::move(spareEntries);
  entries.assign(size, DigestCounts::Entry{0, 0});
  return entries;
}

void LetGo(std::vector<DigestCounts::Entry>&& entries) {
  if (entries.capacity() <= kMaxSpareEntries && entries.capacity() > spareEntries.capacity())
    spareEntries = std::move(entries);
}

}  // namespace

uint32_t DigestCounts::Add(uint64_t key) {
  if (key == 0) return ++zero_;
  if (2 * (used_ + 1) > entries_.size()) Grow();
  const size_t mask = entries_.size() - 1;
  for (size_t i = Slot(key);; i = (i + 1) & mask) {
    Entry& e = entries_[i];
    if (e.key == key) return ++e.count;
    if (e.key == 0) {
      e.key = key;
      ++used_;
      return e.count = 1;
    }
  }
}

uint32_t DigestCounts::Get(uint64_t key) const {
  if (key == 0) return zero_;
  if (entries_.empty()) return 0;
  const size_t mask = entries_.size() - 1;
  for (size_t i = Slot(key);; i = (i + 1) & mask) {
    if (entries_[i].key == key) return entries_[i].count;
    if (entries_[i].key == 0) return 0;
  }
}

void DigestCounts::Clear() {
  LetGo(std::move(entries_));
  entries_ = {};
  used_ = 0;
  shift_ = 64;
  zero_ = 0;
}

void DigestCounts::Reserve(size_t n) {
  if (n == 0 || used_ > 0) return;
  size_t size = 1024;
  while (size < 2 * (n + 1)) size *= 2;
  if (size <= entries_.size()) return;
  LetGo(std::move(entries_));
  entries_ = FreeEntries(size);
  shift_ = 64 - static_cast<unsigned>(__builtin_ctzll(size));
}

// Four times larger each time: a match of many results grows it a few
// times, not a dozen.
void DigestCounts::Grow() {
  std::vector<Entry> old = std::move(entries_);
  const size_t size = old.empty() ? 1024 : 4 * old.size();
  entries_ = FreeEntries(size);
  shift_ = 64 - static_cast<unsigned>(__builtin_ctzll(size));
  const size_t mask = size - 1;
  for (const Entry& e : old) {
    if (e.key == 0) continue;
    size_t i = Slot(e.key);
    while (entries_[i].key != 0) i = (i + 1) & mask;
    entries_[i] = e;
  }
  LetGo(std::move(old));
}

void FacetSpy::operator()(const Xapian::Document& doc, double) {
  ++seen;
  const Xapian::docid docid = doc.get_docid();
  const FacetRecord* r = table_ ? table_->At(docid) : nullptr;
  if (r == nullptr) return CountValues(doc);
  // A match of many results meets the next documents too: their counts are
  // fetched while this one is counted.
  if (const uint64_t next = table_->TextAhead(docid + 2)) hexDigests_.Prefetch(next);
  if (r->text != 0 && hexDigests_.Add(r->text) > 1) return;
  ++total;
  if (!byTypeAndDay_) return;
  ++typeCounts_[r->type];
  CountDayNumber(r->day);
}

std::string FacetSpy::Value(Stream& stream, Xapian::valueno slot, const Xapian::Document& doc) {
  if (!streams_) return doc.get_value(slot);
  const Xapian::docid docid = doc.get_docid();
  // A document before the last one read (no match met so far) is looked
  // up in the document.
  if (docid < stream.last) return doc.get_value(slot);
  if (!stream.open) {
    stream.at = db_.valuestream_begin(slot);
    stream.open = true;
  }
  stream.last = docid;
  const Xapian::ValueIterator end;
  if (stream.at == end) return std::string();
  if (stream.at.get_docid() < docid) stream.at.skip_to(docid);
  return stream.at != end && stream.at.get_docid() == docid ? *stream.at : std::string();
}

void FacetSpy::CountValues(const Xapian::Document& doc) {
  const std::string digest = Value(digestStream_, kSlotDigest, doc);
  if (!digest.empty()) {
    uint64_t n = 0;
    if (HexDigest(digest, &n)) {
      const Xapian::docid docid = doc.get_docid();
      if (!textOf_.empty() && textOf_.back().first > docid) sorted_ = false;
      textOf_.emplace_back(docid, n);
      if (hexDigests_.Add(n) > 1) return;
    } else if (!digests_.insert(digest).second) {
      return;
    }
  }
  ++total;
  if (!byTypeAndDay_) return;
  const std::string type = Value(typeStream_, kSlotType, doc);
  Count(&types, &lastType_, type.empty() ? Value(mimeStream_, kSlotMime, doc) : type);
  CountDay(Value(dayStream_, kSlotYmd, doc));
}

void FacetSpy::AddText(std::string day) {
  ++total;
  if (byTypeAndDay_) CountDay(std::move(day));
}

void FacetSpy::CountDay(std::string ymd) {
  uint32_t n = 0;
  bool number = ymd.size() == 8 && ymd[0] != '0';
  for (size_t i = 0; number && i < 8; ++i) {
    number = ymd[i] >= '0' && ymd[i] <= '9';
    n = n * 10 + static_cast<uint32_t>(ymd[i] - '0');
  }
  if (!number) return ymd.empty() ? void(++noDay_) : Count(&days_, &lastDay_, std::move(ymd));
  CountDayNumber(n);
}

namespace {
constexpr uint32_t kFirstIndexedYear = 1970;
constexpr uint32_t kIndexedYears = 130;
}  // namespace

void FacetSpy::CountDayNumber(uint32_t ymd) {
  if (ymd == 0) {
    ++noDay_;
    return;
  }
  const uint32_t year = ymd / 10000, month = ymd / 100 % 100, day = ymd % 100;
  if (year >= kFirstIndexedYear && year < kFirstIndexedYear + kIndexedYears && month >= 1 &&
      month <= 12 && day >= 1 && day <= 31) {
    if (dayYears_.empty()) dayYears_.resize(kIndexedYears);
    auto& counts = dayYears_[year - kFirstIndexedYear];
    if (!counts) counts = std::make_unique<std::array<int32_t, size_t{12} * 31>>();
    ++(*counts)[(month - 1) * 31 + day - 1];
    return;
  }
  if (lastDayCount_ == nullptr || ymd != lastDayNumber_) {
    lastDayCount_ = &dayNumbers_[ymd];
    lastDayNumber_ = ymd;
  }
  ++*lastDayCount_;
}

std::string FacetSpy::DayOfIndex(size_t year, size_t day) {
  char text[16];
  std::snprintf(text, sizeof text, "%04u%02u%02u", static_cast<unsigned>(kFirstIndexedYear + year),
                static_cast<unsigned>(day / 31 + 1), static_cast<unsigned>(day % 31 + 1));
  return text;
}

void FacetSpy::AddType(std::string type) { Count(&types, &lastType_, std::move(type)); }

void FacetSpy::Finish() {
  if (!table_) return;
  const std::vector<std::string>& names = table_->Types();
  for (size_t i = 0; i < typeCounts_.size() && i < names.size(); ++i)
    if (typeCounts_[i] > 0) types[names[i]] += typeCounts_[i];
}

bool FacetSpy::TextOf(Xapian::docid docid, uint64_t* text) {
  if (const FacetRecord* r = table_ ? table_->At(docid) : nullptr) {
    if (r->text == 0) return false;
    *text = r->text;
    return true;
  }
  if (!sorted_) {
    std::sort(textOf_.begin(), textOf_.end());
    sorted_ = true;
  }
  auto it = std::lower_bound(textOf_.begin(), textOf_.end(), std::make_pair(docid, uint64_t{0}));
  if (it == textOf_.end() || it->first != docid) return false;
  *text = it->second;
  return true;
}

// Documents come in the order they were indexed, so neighbours often share
// a type and a day: the count of the last one is kept at hand.
void FacetSpy::Count(std::map<std::string, int32_t>* counts, Last* last, std::string value) {
  if (last->count == nullptr || value != last->value) {
    last->count = &(*counts)[value];
    last->value = std::move(value);
  }
  ++*last->count;
}

void FacetSpy::Clear() {
  total = 0;
  seen = 0;
  lastType_ = Last{};
  lastDay_ = Last{};
  dayNumbers_.clear();
  lastDayCount_ = nullptr;
  dayYears_.clear();
  noDay_ = 0;
  types.clear();
  days_.clear();
  digests_.clear();
  hexDigests_.Clear();
  hexDigests_.Reserve(reserve_);
  textOf_.clear();
  sorted_ = true;
  // A match run again (over a reopened database) reads the streams anew.
  digestStream_ = typeStream_ = mimeStream_ = dayStream_ = Stream{};
  if (table_) typeCounts_.assign(table_->Types().size(), 0);
}

std::shared_ptr<const MappedFacetTable> FacetTableMemo::For(const std::string& folder,
                                                            const Xapian::Database& db,
                                                            const std::string& dbSignature) {
  if (dbSignature.empty()) return nullptr;
  {
    std::lock_guard<std::mutex> hold(mutex);
    for (auto it = kept.begin(); it != kept.end(); ++it) {
      if (it->first != dbSignature) continue;
      auto table = it->second;
      kept.erase(it);
      kept.emplace_back(dbSignature, table);
      return table;
    }
  }
  // (A database without a table is kept too, as null: it is not looked
  // for again until its next revision.)
  bool stale = false;
  std::shared_ptr<const MappedFacetTable> mapped = MappedFacetTable::Open(folder, db, &stale);
  if (stale) return nullptr;  // its writer brings it up in a moment: looked for again
  std::lock_guard<std::mutex> hold(mutex);
  for (const auto& [signature, table] : kept)
    if (signature == dbSignature) return table;  // mapped meanwhile on another thread
  if (kept.size() >= kMaxTables) kept.pop_front();
  kept.emplace_back(dbSignature, mapped);
  return mapped;
}

std::shared_ptr<const MappedFacetTable> FacetTableOf(VdkSearchRec* s, size_t i) {
  // For tests, the environment variable RORARO_ENGINE_FACET_TABLE_MAX=N
  // has only databases of fewer document numbers use their tables (0: none).
  const char* maxDocuments = std::getenv("RORARO_ENGINE_FACET_TABLE_MAX");
  if (i >= s->shardsUsed.size() || s->shardsUsed[i].size() != 1 || i >= s->generations.size())
    return nullptr;
  ShardSet& shards = SearchShards(s, i);
  const size_t k = s->shardsUsed[i][0];
  if (shards.Remote(k) || s->generations[i][0] != shards.Generation(k)) return nullptr;
  const Xapian::Database& db = shards.Db(k);
  if (maxDocuments != nullptr && db.get_lastdocid() >= std::strtoul(maxDocuments, nullptr, 10))
    return nullptr;
  const std::string signature = db.get_uuid() + ":" + std::to_string(db.get_revision()) + ":" +
                                std::to_string(shards.Generation(k));
  return RootSession(s->searchSession)->facetTables.For(shards.Path(k), db, signature);
}

}  // namespace vdk

using namespace vdk;

extern "C" {

VdkStatus VdkSearchGetFacets(VdkSearch search, const VdkFacetArg* arg, VdkFacets** facets) {
  if (facets != nullptr) *facets = nullptr;
  if (!IsKind(search, Kind::kSearch)) return VDK_ERR_HANDLE;
  const Settings& settings = *search->settings;
  if (facets == nullptr)
    return Fail(settings, VDK_ERR_ARGUMENT, "VdkSearchGetFacets: no place for the record");
  VDK_CHECK_BLOCK(&settings, arg, VdkFacetArg);
  return Guard(&settings, "VdkSearchGetFacets", [&]() -> VdkStatus {
    return OnLatestRevision(search, [&]() -> VdkStatus {
      const time_t now = arg->now != 0 ? static_cast<time_t>(arg->now) : std::time(nullptr);
      std::vector<std::string> thresholds;
      for (const Age& a : kAges) thresholds.push_back(DayBefore(now, a.days));
      // The counts the search's first match took, else a match of their own.
      FacetSpy own(true, search->colls.size() == 1 ? FacetTableOf(search, 0) : nullptr);
      const FacetSpy* counted = search->firstCounts.get();
      if (counted == nullptr) {
        Spy(*search, search->db, &own, search->shardOwner.size() == 1);
        counted = &own;
      }
      const FacetSpy& spy = *counted;
      std::vector<int32_t> ages(thresholds.size() + 1, 0);
      spy.ForEachDay([&](const std::string& ymd, int32_t n) {
        size_t age = 0;
        while (age < thresholds.size() && !(ymd >= thresholds[age])) ++age;
        // A result of the last week is also one of the last month and year.
        for (size_t a = age; a < thresholds.size(); ++a) ages[a] += n;
        if (age == thresholds.size()) ages[age] += n;
      });
      // Each collection on its own: the combined database gives a spy the
      // documents without saying which collection holds them. A search of
      // one collection counts it whole.
      std::vector<int32_t> perCollection;
      if (search->parts.size() == 1 && search->colls.size() == 1) {
        perCollection.push_back(spy.total);
      } else {
        for (size_t c = 0; c < search->parts.size(); ++c) {
          FacetSpy count(false, FacetTableOf(search, c));
          Spy(*search, search->parts[c], &count,
              c < search->shardsUsed.size() && search->shardsUsed[c].size() == 1);
          perCollection.push_back(count.total);
        }
      }
      auto rec = std::make_unique<FacetsOut>();
      std::vector<int32_t> numbers;
      auto add = [&](const char* facet, const std::string& value, const std::string& filter,
                     int32_t n) {
        rec->texts.push_back(facet);
        rec->texts.push_back(settings.charmap.FromUtf8(value));
        rec->texts.push_back(settings.charmap.FromUtf8(filter));
        numbers.push_back(n);
      };
      for (size_t c = 0; c < perCollection.size() && c < search->colls.size(); ++c) {
        if (perCollection[c] > 0)
          add("collection", search->colls[c]->path, search->colls[c]->path, perCollection[c]);
      }
      std::vector<std::pair<int32_t, std::string>> types;
      for (const auto& [type, n] : spy.types) types.emplace_back(-n, type);
      std::sort(types.begin(), types.end());
      for (const auto& [n, type] : types) add("type", type, "mimetype:" + type, -n);
      for (size_t a = 0; a < thresholds.size(); ++a) {
        if (ages[a] > 0) add("date", kAges[a].name, "date:" + Iso(thresholds[a]) + "..", ages[a]);
      }
      if (ages.back() > 0) {
        // Older than a year: up to the day before the year began.
        add("date", "older", "date:.." + Iso(DayBefore(now, kAges[std::size(kAges) - 1].days + 1)),
            ages.back());
      }
      for (size_t i = 0; i < numbers.size(); ++i) {
        rec->counts.push_back({rec->texts[3 * i].c_str(), rec->texts[3 * i + 1].c_str(),
                               rec->texts[3 * i + 2].c_str(), numbers[i]});
      }
      rec->pub.count = static_cast<int32_t>(rec->counts.size());
      rec->pub.counts = rec->counts.data();
      *facets = &rec.release()->pub;
      return VDK_OK;
    });
  });
}

void VdkFacetsFree(VdkFacets* facets) { delete reinterpret_cast<FacetsOut*>(facets); }

}  // extern "C"
