// The deadline filter. The matcher walks the documents in id order and asks
// a filter of an AND for the next document at or after the one the rest of
// the query offers; once this filter reports its end, the AND ends and so
// does the match, with the best documents of those it reached. A match
// decider could only refuse documents one by one, after the query had paid
// for finding them (phrase checks included).
#include "deadline.h"

#include <cstdlib>
#include <string>

namespace vdk {

MatchDeadline::MatchDeadline(double seconds) : limit_(std::chrono::duration<double>(seconds)) {
  if (const char* n = std::getenv("RORARO_ENGINE_CUT_AFTER")) cutAfter_ = std::atol(n);
}

void MatchDeadline::Arm() {
  passed_ = false;
  reached_ = 0;
  until_ = (Clock::now() + std::chrono::duration_cast<Clock::duration>(limit_))
               .time_since_epoch()
               .count();
}

bool MatchDeadline::Check() {
  if (passed_.load(std::memory_order_relaxed)) return true;
  if (cutAfter_ >= 0) {
    if (++reached_ <= cutAfter_) return false;
    passed_ = true;
    return true;
  }
  if (Clock::now().time_since_epoch().count() < until_.load(std::memory_order_relaxed))
    return false;
  passed_ = true;
  return true;
}

namespace {

// It matches every document number up to the database's last, whether a
// document has it or not: under the AND only numbers the query offers are
// asked for, so the filter needs no list of its own to walk.
class DeadlineSource : public Xapian::PostingSource {
 public:
  explicit DeadlineSource(std::shared_ptr<MatchDeadline> deadline)
      : deadline_(std::move(deadline)) {}

  void init(const Xapian::Database& db) override {
    last_ = db.get_lastdocid();
    current_ = 0;
    ended_ = false;
    calls_ = 0;
    Xapian::doccount n = db.get_doccount();
    set_maxweight(0);
    termfreq_est_ = n;
    termfreq_max_ = n;
  }
  Xapian::doccount get_termfreq_min() const override { return 0; }
  Xapian::doccount get_termfreq_est() const override { return termfreq_est_; }
  Xapian::doccount get_termfreq_max() const override { return termfreq_max_; }

  void next(double) override {
    ++current_;
    ended_ = current_ > last_ || Passed();
  }
  void skip_to(Xapian::docid did, double) override {
    if (did > current_) current_ = did;
    ended_ = current_ > last_ || Passed();
  }
  bool at_end() const override { return ended_; }
  Xapian::docid get_docid() const override { return current_; }
  DeadlineSource* clone() const override { return new DeadlineSource(deadline_); }
  std::string get_description() const override { return "DeadlineSource"; }

 private:
  // The clock is read at the first document and then at every
  // kCheckEvery-th: a limit of a second is passed by microseconds at most.
  bool Passed() {
    if (!deadline_->CountsDocuments() && calls_++ % MatchDeadline::kCheckEvery != 0)
      return deadline_->Passed();
    return deadline_->Check();
  }
  std::shared_ptr<MatchDeadline> deadline_;
  unsigned calls_ = 0;
  Xapian::docid last_ = 0;
  Xapian::docid current_ = 0;
  bool ended_ = false;
  Xapian::doccount termfreq_est_ = 0;
  Xapian::doccount termfreq_max_ = 0;
};

}  // namespace

namespace {

// The postings a match of q reads at the most, or -1 when its cost is not
// bounded by its postings (positions, wildcards, sources of their own).
double Postings(const Xapian::Query& q, const Xapian::Database& db) {
  switch (q.get_type()) {
    case Xapian::Query::LEAF_TERM: {
      auto t = q.get_terms_begin();
      return t == q.get_terms_end() ? 0 : static_cast<double>(db.get_termfreq(*t));
    }
    case Xapian::Query::LEAF_MATCH_NOTHING: return 0;
    case Xapian::Query::LEAF_MATCH_ALL:
    case Xapian::Query::OP_VALUE_RANGE:
    case Xapian::Query::OP_VALUE_GE:
    case Xapian::Query::OP_VALUE_LE: return static_cast<double>(db.get_doccount());
    case Xapian::Query::OP_AND:
    case Xapian::Query::OP_OR:
    case Xapian::Query::OP_AND_NOT:
    case Xapian::Query::OP_XOR:
    case Xapian::Query::OP_AND_MAYBE:
    case Xapian::Query::OP_FILTER:
    case Xapian::Query::OP_SYNONYM:
    case Xapian::Query::OP_MAX:
    case Xapian::Query::OP_SCALE_WEIGHT: {
      double sum = 0;
      for (size_t i = 0; i < q.get_num_subqueries(); ++i) {
        const double n = Postings(q.get_subquery(i), db);
        if (n < 0) return -1;
        sum += n;
      }
      return sum;
    }
    default: return -1;
  }
}

// What a match pays per posting at the most, with a wide margin (a few
// tens of nanoseconds on a desktop machine).
constexpr double kSecondsPerPosting = 200e-9;

}  // namespace

Xapian::Query WithDeadline(const Xapian::Query& query, const Xapian::Database& db,
                           const std::shared_ptr<MatchDeadline>& deadline, double seconds,
                           bool* bounded) {
  if (bounded != nullptr) {
    const double postings = deadline->CountsDocuments() ? -1 : Postings(query, db);
    *bounded = postings >= 0 && postings * kSecondsPerPosting < seconds / 4;
  }
  Xapian::Query filter((new DeadlineSource(deadline))->release());
  return Xapian::Query(Xapian::Query::OP_FILTER, query, filter);
}

}  // namespace vdk
