// Counts of a search's results by collection, document type and age, from
// one pass of a match spy over every result.
#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <map>

#include "deadline.h"
#include "search.h"

namespace vdk {
namespace {

// The ages a result can be filtered by, newest first, each with the number
// of days it reaches back; the last one holds everything older than a year.
struct Age {
  const char* name;
  int days;
};
constexpr Age kAges[] = {{"week", 7}, {"month", 31}, {"year", 365}};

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

// Runs the search's query with the spy over every result of `db`, within
// the search's time limit (counts cut by it are partial).
void Spy(const VdkSearchRec& search, Xapian::Database db, FacetSpy* spy) {
  auto deadline = std::make_shared<MatchDeadline>(search.settings->timeLimit);
  Xapian::Enquire enquire(db);
  enquire.set_query(WithDeadline(search.query, deadline));
  enquire.add_matchspy(spy);
  for (int attempt = 0;; ++attempt) {
    spy->Clear();
    deadline->Arm();
    try {
      enquire.get_mset(0, 0, db.get_doccount());
      spy->Finish();
      return;
    } catch (const Xapian::UnimplementedError&) {
      if (attempt > 0) throw;
      enquire.set_query(search.query);  // a remote database takes no deadline filter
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

struct FacetRecord {
  VdkFacets pub{};
  std::vector<std::string> texts;  // facet, value and filter of each count, in order
  std::vector<VdkFacetCount> counts;
};

}  // namespace

void FacetSpy::operator()(const Xapian::Document& doc, double) {
  if (table_ && !stale_) {
    const Xapian::docid docid = doc.get_docid();
    if (docid < table_->text.size()) {
      const uint32_t text = table_->text[docid];
      if (text != 0 && copies_[text]++ > 0) return;
      ++total;
      if (!byTypeAndDay_) return;
      ++typeCounts_[table_->type[docid]];
      ++dayCounts_[table_->day[docid]];
      return;
    }
    stale_ = true;
  }
  CountValues(doc);
}

void FacetSpy::CountValues(const Xapian::Document& doc) {
  const std::string digest = doc.get_value(kSlotDigest);
  if (!digest.empty()) {
    uint64_t n = 0;
    if (HexDigest(digest, &n)) {
      const Xapian::docid docid = doc.get_docid();
      if (!textOf_.empty() && textOf_.back().first > docid) sorted_ = false;
      textOf_.emplace_back(docid, n);
      if (++hexDigests_[n] > 1) return;
    } else if (!digests_.insert(digest).second) {
      return;
    }
  }
  ++total;
  if (!byTypeAndDay_) return;
  const std::string type = doc.get_value(kSlotType);
  Count(&types, &lastType_, type.empty() ? doc.get_value(kSlotMime) : type);
  Count(&days_, &lastDay_, doc.get_value(kSlotYmd));
}

void FacetSpy::Finish() {
  if (!table_) return;
  for (size_t i = 0; i < typeCounts_.size(); ++i)
    if (typeCounts_[i] > 0) types[table_->types[i]] += typeCounts_[i];
}

bool FacetSpy::TextOf(Xapian::docid docid, uint64_t* text) {
  if (table_) {
    if (stale_ || docid >= table_->text.size() || table_->text[docid] == 0) return false;
    *text = table_->text[docid];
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

uint32_t FacetSpy::Copies(uint64_t text) const {
  if (table_) return text < copies_.size() ? copies_[text] : 0;
  auto it = hexDigests_.find(text);
  return it == hexDigests_.end() ? 0 : it->second;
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
  lastType_ = Last{};
  lastDay_ = Last{};
  types.clear();
  days_.clear();
  digests_.clear();
  hexDigests_.clear();
  textOf_.clear();
  sorted_ = true;
  stale_ = false;
  if (table_) {
    copies_.assign(table_->texts + 1, 0);
    typeCounts_.assign(table_->types.size(), 0);
    dayCounts_.assign(table_->days.size(), 0);
  }
}

namespace {

// A table is made for a database of at most this many document numbers
// (about 10 bytes each; made in some 50 ms at the most, once per revision
// of the database), and so many are kept.
constexpr Xapian::docid kMaxTableDocuments = 1u << 17;
constexpr size_t kMaxTables = 4;

// Numbers the values of one slot, in table order, into `names`.
template <class Number>
bool NumberValues(const Xapian::Database& db, Xapian::valueno slot, std::vector<Number>* numbers,
                  std::vector<std::string>* names) {
  std::unordered_map<std::string, Number> known;
  for (auto it = db.valuestream_begin(slot); it != db.valuestream_end(slot); ++it) {
    const Xapian::docid docid = it.get_docid();
    if (docid >= numbers->size()) continue;
    auto [at, fresh] = known.emplace(*it, static_cast<Number>(names->size()));
    if (fresh) {
      if (names->size() > std::numeric_limits<Number>::max()) return false;
      names->push_back(*it);
    }
    (*numbers)[docid] = at->second;
  }
  return true;
}

// A table is made for a match expected to hold at least this share of
// the documents (1/16).
constexpr Xapian::doccount kResultsPerTableShare = 16;

// For tests, the environment variable RORARO_ENGINE_FACET_TABLE_MAX=N
// lowers the bound (0: no tables).
Xapian::docid MaxTableDocuments() {
  if (const char* n = std::getenv("RORARO_ENGINE_FACET_TABLE_MAX"))
    return std::min<Xapian::docid>(kMaxTableDocuments, std::strtoul(n, nullptr, 10));
  return kMaxTableDocuments;
}

// Numbers the texts by their digests, equal digests alike; *count gets the
// number of texts.
void NumberTexts(const Xapian::Database& db, std::vector<uint32_t>* numbers, uint32_t* count) {
  std::vector<std::pair<uint64_t, Xapian::docid>> byDigest;
  std::unordered_map<std::string, uint32_t> others;  // digests of another form
  *count = 0;
  for (auto it = db.valuestream_begin(kSlotDigest); it != db.valuestream_end(kSlotDigest); ++it) {
    const Xapian::docid docid = it.get_docid();
    if (docid >= numbers->size()) continue;
    uint64_t n = 0;
    if (HexDigest(*it, &n)) {
      byDigest.emplace_back(n, docid);
    } else {
      auto [at, fresh] = others.emplace(*it, *count + 1);
      if (fresh) ++*count;
      (*numbers)[docid] = at->second;
    }
  }
  std::sort(byDigest.begin(), byDigest.end());
  for (size_t i = 0; i < byDigest.size(); ++i) {
    if (i == 0 || byDigest[i].first != byDigest[i - 1].first) ++*count;
    (*numbers)[byDigest[i].second] = *count;
  }
}

// Null for a database of more documents than a table is made for.
std::shared_ptr<const FacetTable> MakeFacetTable(const Xapian::Database& db) {
  const Xapian::docid last = db.get_lastdocid();
  if (last >= MaxTableDocuments()) return nullptr;
  auto table = std::make_shared<FacetTable>();
  table->text.assign(last + 1, 0);
  table->type.assign(last + 1, 0);
  table->day.assign(last + 1, 0);
  NumberTexts(db, &table->text, &table->texts);
  // A document's own type, where it has one, stands over its mimetype.
  if (!NumberValues(db, kSlotMime, &table->type, &table->types) ||
      !NumberValues(db, kSlotType, &table->type, &table->types) ||
      !NumberValues(db, kSlotYmd, &table->day, &table->days)) {
    return nullptr;
  }
  return table;
}

}  // namespace

std::shared_ptr<const FacetTable> FacetTableMemo::Kept(const std::string& dbSignature) {
  if (dbSignature.empty()) return nullptr;
  for (auto it = kept.begin(); it != kept.end(); ++it) {
    if (it->first != dbSignature) continue;
    auto table = it->second;
    kept.erase(it);
    kept.emplace_back(dbSignature, table);
    return table;
  }
  return nullptr;
}

std::shared_ptr<const FacetTable> FacetTableMemo::For(const Xapian::Database& db,
                                                      const std::string& dbSignature,
                                                      Xapian::doccount expectedResults) {
  if (dbSignature.empty() || MaxTableDocuments() == 0) return nullptr;
  if (auto table = Kept(dbSignature)) return table;
  // Making a table reads three values of every document in their order,
  // a spy reads them of each result from the documents: a table pays for
  // a match of more than a share of the documents (and for the searches of
  // the same revision that follow), not for a word of few.
  if (expectedResults < db.get_doccount() / kResultsPerTableShare) return nullptr;
  auto table = MakeFacetTable(db);
  if (table == nullptr) return nullptr;
  if (kept.size() >= kMaxTables) kept.pop_front();
  kept.emplace_back(dbSignature, table);
  return table;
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
      FacetSpy own(true);
      const FacetSpy* counted = search->firstCounts.get();
      if (counted == nullptr) {
        Spy(*search, search->db, &own);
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
        for (const Xapian::Database& part : search->parts) {
          FacetSpy count(false);
          Spy(*search, part, &count);
          perCollection.push_back(count.total);
        }
      }
      auto rec = std::make_unique<FacetRecord>();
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

void VdkFacetsFree(VdkFacets* facets) { delete reinterpret_cast<FacetRecord*>(facets); }

}  // extern "C"
