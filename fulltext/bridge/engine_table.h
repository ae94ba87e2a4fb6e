// A table keyed by text, with case-sensitive keys, walked in a fixed order.
//
// Templates see the walking order (the rows of SOURCE and BADKEYS, the
// module calls per collection), so it is part of the behaviour: 17 buckets;
// the hash of a key is h = h * 33 + c over its bytes taken as signed 8-bit
// values, in unsigned 32-bit arithmetic from 0; the bucket is h % 17; buckets
// are walked in ascending order and, within a bucket, the most recently
// inserted key comes first. Setting a key that is present replaces its
// value where it stands.
//
// Not thread-safe: the engine state guards its tables itself.
#ifndef RORARO_FULLTEXT_BRIDGE_ENGINE_TABLE_H
#define RORARO_FULLTEXT_BRIDGE_ENGINE_TABLE_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <list>
#include <string>
#include <utility>

template <class V>
class EngineTable {
 public:
  static constexpr uint32_t kBuckets = 17;

  static uint32_t Bucket(const std::string& key) {
    uint32_t h = 0;
    for (char c : key) h = h * 33 + uint32_t(int32_t(static_cast<signed char>(c)));
    return h % kBuckets;
  }

  V* Find(const std::string& key) {
    for (auto& entry : buckets_[Bucket(key)])
      if (entry.first == key) return &entry.second;
    return nullptr;
  }
  const V* Find(const std::string& key) const { return const_cast<EngineTable*>(this)->Find(key); }
  bool Has(const std::string& key) const { return Find(key) != nullptr; }

  V& Set(const std::string& key, V value) {
    if (V* old = Find(key)) {
      *old = std::move(value);
      return *old;
    }
    auto& bucket = buckets_[Bucket(key)];
    bucket.emplace_front(key, std::move(value));
    ++size_;
    return bucket.front().second;
  }

  // The value of `key`, made with V{} when absent.
  V& GetOrAdd(const std::string& key) {
    if (V* old = Find(key)) return *old;
    return Set(key, V{});
  }

  bool Remove(const std::string& key) {
    auto& bucket = buckets_[Bucket(key)];
    for (auto it = bucket.begin(); it != bucket.end(); ++it)
      if (it->first == key) {
        bucket.erase(it);
        --size_;
        return true;
      }
    return false;
  }

  void Clear() {
    for (auto& bucket : buckets_) bucket.clear();
    size_ = 0;
  }

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  // Calls visit(key, value) for every entry in table order.
  template <class F>
  void ForEach(F visit) const {
    for (const auto& bucket : buckets_)
      for (const auto& entry : bucket) visit(entry.first, entry.second);
  }
  template <class F>
  void ForEach(F visit) {
    for (auto& bucket : buckets_)
      for (auto& entry : bucket) visit(entry.first, entry.second);
  }

 private:
  std::array<std::list<std::pair<std::string, V>>, kBuckets> buckets_;
  size_t size_ = 0;
};

#endif  // RORARO_FULLTEXT_BRIDGE_ENGINE_TABLE_H
