// ZelHash: a chained hash table from texts to pointers, hashed with
// CRC-16/ARC. Templates see the walk order of the symbol table (#DUMP ALL),
// so the hash, the bucket count and the front insertion are all fixed.
#include <array>
#include <cstdlib>
#include <cstring>

#include "internal.h"

namespace {

// Keys are reduced to a 16-bit hash, the hash picks a bucket, and nodes that share a bucket form a
// chain. A bitmap beside the bucket array records which buckets are in use; lookups, walks,
// rebuilds and release consult it before they read a bucket. Inserting may replace the table with
// a larger one, so callers must go on with the returned pointer. Nodes come either from the
// table's arena, released as a whole, or from single allocations freed one by one.
constexpr int32_t kMaxBuckets = 65535;

constexpr std::array<uint16_t, 256> MakeCrcTable() {
  std::array<uint16_t, 256> table{};
  for (int i = 0; i < 256; ++i) {
    uint16_t crc = uint16_t(i);
    // Eight shifts per byte, applying the polynomial whenever a one falls out at the right: entry
    // 1 goes from 0x0001 to 0xA001, then 0xF001, and ends as 0xC0C1.
    for (int bit = 0; bit < 8; ++bit)
      crc = (crc & 1) ? uint16_t((crc >> 1) ^ 0xA001) : uint16_t(crc >> 1);
    table[size_t(i)] = crc;
  }
  return table;
}
constexpr std::array<uint16_t, 256> kCrcTable = MakeCrcTable();

size_t BitmapWords(int32_t bucketCount) { return (size_t(bucketCount) + 63) / 64; }

bool Occupied(const ZelHash* table, uint32_t bucket) {
  return (table->occupied[bucket / 64] >> (bucket % 64)) & 1;
}

// Calls visit(bucket) for each occupied bucket in order; visit may not
// change the bitmap.
template <typename Visit>
void ForEachOccupied(const ZelHash* table, Visit&& visit) {
  size_t words = BitmapWords(table->bucketCount);
  // Clearing the lowest set bit each round gives ascending buckets: bit 3 of word 1 is bucket 67.
  for (size_t w = 0; w < words; ++w)
    for (uint64_t bits = table->occupied[w]; bits; bits &= bits - 1)
      visit(int32_t(w * 64 + size_t(__builtin_ctzll(bits))));
}

// Puts a node at the front of its bucket; returns whether the bucket was
// occupied.
bool Link(ZelHash* table, ZelHashNode* node, uint16_t crc) {
  uint32_t bucket = crc % uint32_t(table->bucketCount);
  bool occupied = Occupied(table, bucket);
  // The bucket array starts uninitialised, so the old head counts only if the bit is set;
  // otherwise the chain must end here.
  node->next = occupied ? table->buckets[bucket] : nullptr;
  table->buckets[bucket] = node;
  table->occupied[bucket / 64] |= uint64_t(1) << (bucket % 64);
  return occupied;
}

// Rebuilds the table with more buckets; null when memory ran out (the old
// table stays as it was).
ZelHash* Grow(ZelHash* table) {
  int32_t count = table->bucketCount + table->growth;
  if (count > kMaxBuckets || count < table->bucketCount) count = kMaxBuckets;
  ZelHash* bigger = ZelHashNew(count, table->growth, table->threshold);
  if (!bigger) return nullptr;
  // The arena changes owner with the nodes, so the old table is freed below without releasing it.
  bigger->arena = table->arena;
  ForEachOccupied(table, [&](int32_t b) {
    for (ZelHashNode* node = table->buckets[b]; node;) {
      // Linking overwrites next, so it is read first. Front insertion also reverses the relative
      // order of chain mates that meet again in a new bucket.
      ZelHashNode* next = node->next;
      if (Link(bigger, node, ZelHashCrc16(node->key))) ++bigger->collisions;
      node = next;
    }
  });
  std::free(table->buckets);
  std::free(table);
  return bigger;
}

}  // namespace

const uint16_t kZelCrc16Table[256] = {
#define ROW(i)                                                                                    \
  kCrcTable[(i)], kCrcTable[(i) + 1], kCrcTable[(i) + 2], kCrcTable[(i) + 3], kCrcTable[(i) + 4], \
      kCrcTable[(i) + 5], kCrcTable[(i) + 6], kCrcTable[(i) + 7]
    ROW(0),   ROW(8),   ROW(16),  ROW(24),  ROW(32),  ROW(40),  ROW(48),  ROW(56),
    ROW(64),  ROW(72),  ROW(80),  ROW(88),  ROW(96),  ROW(104), ROW(112), ROW(120),
    ROW(128), ROW(136), ROW(144), ROW(152), ROW(160), ROW(168), ROW(176), ROW(184),
    ROW(192), ROW(200), ROW(208), ROW(216), ROW(224), ROW(232), ROW(240), ROW(248),
#undef ROW
};

uint16_t ZelHashCrc16(const char* key) {
  uint16_t h = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(key); p && *p; ++p)
    h = ZelHashCrc16Step(h, *p);
  return h;
}

ZelHash* ZelHashNew(int32_t bucketCount, int32_t growth, int32_t threshold) {
  // At least one bucket keeps the modulo in lookups and inserts from dividing by zero.
  if (bucketCount < 1) bucketCount = 1;
  if (bucketCount > kMaxBuckets) bucketCount = kMaxBuckets;
  auto* table = static_cast<ZelHash*>(ZelCalloc(1, sizeof(ZelHash)));
  if (!table) return nullptr;
  size_t words = BitmapWords(bucketCount);
  // Buckets and bitmap share one block, so freeing the buckets frees both. 100 buckets need two
  // bitmap words.
  void* block = ZelMalloc(size_t(bucketCount) * sizeof(ZelHashNode*) + words * sizeof(uint64_t));
  if (!block) {
    std::free(table);
    return nullptr;
  }
  table->buckets = static_cast<ZelHashNode**>(block);
  table->occupied = reinterpret_cast<uint64_t*>(table->buckets + bucketCount);
  std::memset(table->occupied, 0, words * sizeof(uint64_t));
  table->bucketCount = bucketCount;
  table->growth = growth;
  table->threshold = threshold;
  return table;
}

ZelHash* ZelHashNewWithArena(int32_t bucketCount, int32_t growth, int32_t threshold) {
  ZelHash* table = ZelHashNew(bucketCount, growth, threshold);
  if (table && !(table->arena = ZelArenaNew())) {
    ZelHashFree(table, nullptr, nullptr);
    return nullptr;
  }
  return table;
}

ZelHash* ZelHashInsertItem(ZelHash* table, const char* key, void* value) {
  if (!table || !key) return nullptr;
  return ZelHashInsertItemCrc(table, key, ZelHashCrc16(key), value);
}

// The key is not looked up first: a repeated key gets a second node, and a walk visits both. Null
// means no memory for the node, with the table unchanged and still the caller's.
ZelHash* ZelHashInsertItemCrc(ZelHash* table, const char* key, uint16_t crc, void* value) {
  // The key's copy lives behind the node, in the same block.
  size_t n = std::strlen(key);
  const size_t bytes = sizeof(ZelHashNode) + n + 1;
  auto* node = static_cast<ZelHashNode*>(table->arena ? ZelArenaAlloc(table->arena, bytes)
                                                      : ZelMalloc(bytes));
  if (!node) return nullptr;
  node->key = reinterpret_cast<char*>(node + 1);
  std::memcpy(node->key, key, n + 1);
  node->value = value;
  return ZelHashLinkNode(table, node, crc);
}

// The node's key must be set and crc must be that key's hash, because a rebuild hashes the key
// again. The node must come from the table's arena if it has one, else from its own heap block, to
// suit ZelHashFree.
ZelHash* ZelHashLinkNode(ZelHash* table, ZelHashNode* node, uint16_t crc) {
  if (!Link(table, node, crc)) return table;
  ++table->collisions;
  // With 100 buckets and a threshold of 50, the 50th collision changes nothing and the 51st
  // triggers growth. A growth of zero or less fixes the size.
  if (table->growth > 0 && table->bucketCount < kMaxBuckets &&
      int64_t(table->collisions) * 100 / table->bucketCount > table->threshold) {
    // A failed rebuild keeps the table as it is; the node is already in it.
    if (ZelHash* bigger = Grow(table)) return bigger;
  }
  return table;
}

void* ZelHashFind(const ZelHash* table, const char* key) {
  if (!table || !key) return nullptr;
  return ZelHashFindCrc(table, key, ZelHashCrc16(key));
}

// A null result can also mean that the key was stored with a null value.
void* ZelHashFindCrc(const ZelHash* table, const char* key, uint16_t crc) {
  if (!table || !key) return nullptr;
  uint32_t bucket = crc % uint32_t(table->bucketCount);
  if (!Occupied(table, bucket)) return nullptr;
  for (ZelHashNode* node = table->buckets[bucket]; node; node = node->next)
    if (std::strcmp(node->key, key) == 0) return node->value;
  return nullptr;
}

void ZelHashForEach(const ZelHash* table, ZelHashVisit callback, void* user) {
  if (!table || !callback) return;
  ForEachOccupied(table, [&](int32_t b) {
    // The next pointer is read after the callback returns, so the callback must not free the node
    // or insert into this table.
    for (ZelHashNode* node = table->buckets[b]; node; node = node->next)
      callback(node->key, node->value, user);
  });
}

void ZelHashFree(ZelHash* table, ZelHashRelease callback, void* user) {
  if (!table) return;
  ForEachOccupied(table, [&](int32_t b) {
    for (ZelHashNode* node = table->buckets[b]; node;) {
      ZelHashNode* next = node->next;
      // Values are handed over before the arena goes, so the callback may still read one that
      // lives there.
      if (callback) callback(node->value, user);
      if (!table->arena) std::free(node);
      node = next;
    }
  });
  ZelArenaFree(table->arena);
  std::free(table->buckets);
  std::free(table);
}

char* ZelStrDup(const char* text) { return text ? ZelStrDupN(text, std::strlen(text)) : nullptr; }

// Copies exactly n bytes, zeros included, so text needs no terminator; n of 0 gives an empty
// string, not null.
char* ZelStrDupN(const char* text, size_t n) {
  if (!text) return nullptr;
  char* copy = static_cast<char*>(ZelMalloc(n + 1));
  if (!copy) return nullptr;
  std::memcpy(copy, text, n);
  copy[n] = 0;
  return copy;
}
