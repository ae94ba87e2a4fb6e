// The documents read lately, kept between the searches of a session.
#include "search.h"

namespace vdk {
namespace {

// A page of results is ten to a hundred documents; their data and the
// pieces read of them are a few kilobytes each.
constexpr size_t kMemoDocuments = 512;
constexpr size_t kMemoBytes = 16u << 20;

}  // namespace

size_t DocumentMemoEntry::Bytes() const {
  size_t n = sizeof(*this) + data.size() + pieces.size() * sizeof(StoredText::PieceText);
  if (layout) {
    n += layout->pieces.size() * sizeof(StoredText::Piece) +
         layout->stepBegin.size() * (sizeof(size_t) + sizeof(Xapian::termpos));
  }
  for (const StoredText::PieceText& p : pieces)
    if (p) n += p->size();
  return n;
}

std::shared_ptr<const DocumentMemoEntry> DocumentMemo::Find(const std::string& dbSignature,
                                                            Xapian::docid docid) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (dbSignature.empty() || dbSignature != signature_) return nullptr;
  auto it = byDoc_.find(docid);
  if (it == byDoc_.end()) return nullptr;
  order_.splice(order_.begin(), order_, it->second);
  return it->second->second;
}

void DocumentMemo::Drop(Order::iterator it) {
  bytes_ -= it->second->Bytes();
  byDoc_.erase(it->first);
  order_.erase(it);
}

void DocumentMemo::Keep(const std::string& dbSignature, Xapian::docid docid,
                        std::shared_ptr<const DocumentMemoEntry> entry) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (dbSignature != signature_) {
    order_.clear();
    byDoc_.clear();
    bytes_ = 0;
    signature_ = dbSignature;
  }
  if (dbSignature.empty() || !entry) return;
  const size_t bytes = entry->Bytes();
  if (bytes > kMemoBytes / 4) return;  // one document would push out a page of others
  auto it = byDoc_.find(docid);
  if (it != byDoc_.end()) Drop(it->second);
  order_.emplace_front(docid, std::move(entry));
  byDoc_.emplace(docid, order_.begin());
  bytes_ += bytes;
  while (order_.size() > kMemoDocuments || bytes_ > kMemoBytes) Drop(std::prev(order_.end()));
}

}  // namespace vdk
