// When an indexing run commits, and how durably.
//
// A commit merges the batch's postings into the tables: it touches a block
// of the posting and position tables for nearly every distinct term of the
// batch, so its cost grows with the tables it merges into, while what a
// batch holds in memory until then grows with its postings. A batch ends
// once its postings reach a budget that grows with the collection (small
// batches are cheapest while the tables are small) up to a bound on the
// memory it holds, or at the number of documents the caller asked for.
//
// A run's batches are written without waiting for the disk; its last
// commit is made durable before the run reports its end. A killed run
// leaves the collection at its last commit either way.
#ifndef RORARO_VDK_COMMIT_POLICY_H
#define RORARO_VDK_COMMIT_POLICY_H

#include <cstdint>

namespace vdk {

class CommitPolicy {
 public:
  // The postings a batch may hold: at least kMinPostings, at most
  // kMaxPostings (with them the indexer holds about 130 MB), and in
  // between a 128th of the collection's.
  static constexpr uint64_t kMinPostings = uint64_t(1) << 16;
  static constexpr uint64_t kMaxPostings = uint64_t(1) << 18;
  // A batch never holds more documents than this (Xapian would commit
  // on its own at 10,000 changes).
  static constexpr uint64_t kMaxDocuments = 8192;

  // maxDocuments > 0: a batch also ends at that many documents added or
  // removed. collectionDocuments: what the collection holds at the start.
  CommitPolicy(int maxDocuments, uint64_t collectionDocuments)
      : maxDocuments_(maxDocuments), collection_(collectionDocuments) {}

  // A document of `postings` distinct terms added to the batch.
  void Added(uint64_t postings) {
    ++documents_;
    ++batchAdded_;
    postings_ += postings;
    added_ += 1;
    addedPostings_ += postings;
  }
  // n documents removed: their postings are taken out at the commit, each
  // document counted as one of the run's added ones, on average.
  void Removed(uint64_t n) {
    documents_ += n;
    batchRemoved_ += n;
    postings_ += n * PerDocument();
  }

  bool Pending() const { return documents_ > 0; }
  bool Due() const;
  // The postings the batch may hold now.
  uint64_t Budget() const;
  // After a commit: the batch's documents are the collection's.
  void Committed();

 private:
  // Postings per document, from the documents this run added (a removal
  // before any is counted as a document of 128 terms).
  uint64_t PerDocument() const { return added_ > 0 ? addedPostings_ / added_ : 128; }

  int maxDocuments_;
  uint64_t collection_;         // documents committed, about
  uint64_t documents_ = 0;      // added or removed since the last commit
  uint64_t batchAdded_ = 0;     // of them added
  uint64_t batchRemoved_ = 0;   // and removed
  uint64_t postings_ = 0;       // of the documents added since then
  uint64_t added_ = 0;          // documents added by the run
  uint64_t addedPostings_ = 0;  // and their postings
};

}  // namespace vdk

#endif  // RORARO_VDK_COMMIT_POLICY_H
