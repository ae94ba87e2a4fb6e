// Counts of a search's results by collection, document type and age, from
// one pass of a match spy over every result.
#include <algorithm>
#include <ctime>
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

// Sees every result before equal texts are folded together: a text is
// counted once, at its first document, as the result list shows it.
class FacetSpy : public Xapian::MatchSpy {
 public:
  explicit FacetSpy(std::vector<std::string> thresholds)
      : thresholds_(std::move(thresholds)), ages_(thresholds_.size() + 1, 0) {}

  void operator()(const Xapian::Document& doc, double) override {
    const std::string digest = doc.get_value(kSlotDigest);
    if (!digest.empty() && !digests_.insert(digest).second) return;
    ++total_;
    if (thresholds_.empty()) return;
    ++types_[doc.get_value(kSlotMime)];
    const std::string ymd = doc.get_value(kSlotYmd);
    size_t age = 0;
    while (age < thresholds_.size() && !(ymd >= thresholds_[age])) ++age;
    // A result of the last week is also one of the last month and year.
    for (size_t a = age; a < thresholds_.size(); ++a) ++ages_[a];
    if (age == thresholds_.size()) ++ages_[age];
  }

  // Forgets what a match that failed half way counted.
  void Clear() {
    total_ = 0;
    types_.clear();
    std::fill(ages_.begin(), ages_.end(), 0);
    digests_.clear();
  }

  int32_t total_ = 0;
  std::map<std::string, int32_t> types_;
  std::vector<std::string> thresholds_;
  std::vector<int32_t> ages_;
  std::set<std::string> digests_;
};

// Runs the search's query with the spy over every result of `db`, within
// the search's time limit (counts cut by it are partial).
void Spy(const VdkSearchRec& search, Xapian::Database db, FacetSpy* spy) {
  auto deadline = std::make_shared<MatchDeadline>(search.settings->timeLimit);
  Xapian::Enquire enquire(db);
  enquire.set_query(WithDeadline(search.query, deadline));
  enquire.set_collapse_key(kSlotDigest);
  enquire.add_matchspy(spy);
  for (int attempt = 0;; ++attempt) {
    deadline->Arm();
    try {
      enquire.get_mset(0, 0, db.get_doccount());
      return;
    } catch (const Xapian::DatabaseModifiedError&) {
      if (attempt > 0) throw;
      db.reopen();
    } catch (const Xapian::UnimplementedError&) {
      if (attempt > 0) throw;
      enquire.set_query(search.query);  // a remote database takes no deadline filter
    }
    spy->Clear();
  }
}

struct FacetRecord {
  VdkFacets pub{};
  std::vector<std::string> texts;  // facet, value and filter of each count, in order
  std::vector<VdkFacetCount> counts;
};

}  // namespace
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
    const time_t now = arg->now != 0 ? static_cast<time_t>(arg->now) : std::time(nullptr);
    std::vector<std::string> thresholds;
    for (const Age& a : kAges) thresholds.push_back(DayBefore(now, a.days));
    FacetSpy spy(thresholds);
    Spy(*search, search->db, &spy);
    // Each collection on its own: the combined database gives a spy the
    // documents without saying which collection holds them.
    std::vector<int32_t> perCollection;
    for (const Xapian::Database& part : search->parts) {
      FacetSpy count({});
      Spy(*search, part, &count);
      perCollection.push_back(count.total_);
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
    for (const auto& [type, n] : spy.types_) types.emplace_back(-n, type);
    std::sort(types.begin(), types.end());
    for (const auto& [n, type] : types) add("type", type, "mimetype:" + type, -n);
    for (size_t a = 0; a < thresholds.size(); ++a) {
      if (spy.ages_[a] > 0)
        add("date", kAges[a].name, "date:" + Iso(thresholds[a]) + "..", spy.ages_[a]);
    }
    if (spy.ages_.back() > 0) {
      // Older than a year: up to the day before the year began.
      add("date", "older", "date:.." + Iso(DayBefore(now, kAges[std::size(kAges) - 1].days + 1)),
          spy.ages_.back());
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
}

void VdkFacetsFree(VdkFacets* facets) { delete reinterpret_cast<FacetRecord*>(facets); }

}  // extern "C"
