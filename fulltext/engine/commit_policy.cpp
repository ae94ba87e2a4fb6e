/*
 * Tells when a batch is full; each commit folds its counts into the collection size behind the
 * next budget.
 */
#include "commit_policy.h"

#include <algorithm>

namespace vdk {

uint64_t CommitPolicy::Budget() const {
  // The collection's postings, estimated from the documents of this run.
  const uint64_t collection = (collection_ + batchAdded_) * PerDocument();
  // At 128 postings per document, the minimum holds up to 65,536 documents and the maximum from
  // 262,144.
  return std::clamp(collection / 128, kMinPostings, kMaxPostings);
}

bool CommitPolicy::Due() const {
  if (maxDocuments_ > 0 && documents_ >= static_cast<uint64_t>(maxDocuments_)) return true;
  if (documents_ >= kMaxDocuments) return true;
  return postings_ >= Budget();
}

void CommitPolicy::Committed() {
  collection_ += batchAdded_;
  // Capped so that the unsigned count cannot wrap below zero.
  collection_ -= std::min(collection_, batchRemoved_);
  batchAdded_ = 0;
  batchRemoved_ = 0;
  documents_ = 0;
  postings_ = 0;
}

}  // namespace vdk
