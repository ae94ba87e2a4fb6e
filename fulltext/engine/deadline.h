// The search time limit: a filter that matches every document until the
// deadline has passed and then ends, which ends the match.
#ifndef RORARO_VDK_DEADLINE_H
#define RORARO_VDK_DEADLINE_H

#include <xapian.h>

#include <atomic>
#include <chrono>
#include <memory>

namespace vdk {

// One deadline per search, shared by the filter's clones (one per database
// of the search). Arm it before each match; Passed() then tells whether the
// match was cut short.
// For tests, the environment variable RORARO_ENGINE_CUT_AFTER=N (read when
// the deadline is made) lets the deadline pass once N documents were
// reached, whatever the clock says.
class MatchDeadline {
 public:
  explicit MatchDeadline(double seconds);
  void Arm();
  bool Passed() const { return passed_.load(std::memory_order_relaxed); }
  // True once the deadline has passed; notes that it did.
  bool Check();
  // Whether Check must be asked at every document (a test counts them);
  // otherwise a filter may ask at every kCheckEvery-th (the clock costs a
  // match of common words a twentieth of its time).
  bool CountsDocuments() const { return cutAfter_ >= 0; }
  static constexpr unsigned kCheckEvery = 64;

 private:
  using Clock = std::chrono::steady_clock;
  const std::chrono::duration<double> limit_;
  std::atomic<Clock::rep> until_{0};
  std::atomic<bool> passed_{false};
  long cutAfter_ = -1;  // documents; -1: the clock decides
  std::atomic<long> reached_{0};
};

// The query with the deadline as a filter: matches what `query` matches, as
// `query` weighs it, until the deadline passes. *bounded (when given) tells
// whether a match of the query cannot come near `seconds` (terms, their
// AND, OR and NOT, and value ranges, over few enough postings for the
// limit): a count of its results may then run without the filter, which
// costs such a match a fifth of its time. (The filter stays in the matches
// that weigh: Xapian counts it as a subquery every result matches, and the
// percentages it gives are those of the query with it.)
Xapian::Query WithDeadline(const Xapian::Query& query, const Xapian::Database& db,
                           const std::shared_ptr<MatchDeadline>& deadline, double seconds,
                           bool* bounded = nullptr);

}  // namespace vdk

#endif  // RORARO_VDK_DEADLINE_H
