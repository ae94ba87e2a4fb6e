// ZelArena: the blocks of one owner cut from larger ones and released
// together. A page stores a few hundred symbols, each a node and an item
// that live as long as its record: one allocation for dozens of them, and
// one release for all, instead of two of each per symbol.
#include <cstddef>
#include <cstdlib>

#include "internal.h"

namespace {

constexpr size_t kAlign = alignof(std::max_align_t);
constexpr size_t kFirstBytes = size_t(16) << 10;  // the arena's header and its first room
constexpr size_t kChunkMax = size_t(64) << 10;

size_t Rounded(size_t n) { return (n + kAlign - 1) & ~(kAlign - 1); }

struct Chunk {
  Chunk* next;
};

}  // namespace

struct ZelArena {
  char* at;  // the free room of the newest chunk
  char* end;
  Chunk* chunks;  // the chunks after the first, newest first
  size_t nextBytes;
};

namespace {

constexpr size_t kHeader = (sizeof(ZelArena) + kAlign - 1) & ~(kAlign - 1);
constexpr size_t kChunkHeader = (sizeof(Chunk) + kAlign - 1) & ~(kAlign - 1);

}  // namespace

ZelArena* ZelArenaNew() {
  char* block = static_cast<char*>(ZelMalloc(kFirstBytes));
  if (!block) return nullptr;
  auto* arena = reinterpret_cast<ZelArena*>(block);
  *arena = ZelArena{block + kHeader, block + kFirstBytes, nullptr, kFirstBytes * 2};
  return arena;
}

void* ZelArenaAlloc(ZelArena* arena, size_t n) {
  if (!arena) return nullptr;
  n = Rounded(n ? n : 1);
  if (size_t(arena->end - arena->at) >= n) {
    void* block = arena->at;
    arena->at += n;
    return block;
  }
  // A block larger than a quarter of a chunk gets a chunk of its own, and
  // the room left in the current one stays in use.
  const bool own = n > kChunkMax / 4;
  const size_t bytes = own ? kChunkHeader + n : arena->nextBytes;
  auto* chunk = static_cast<Chunk*>(ZelMalloc(bytes));
  if (!chunk) return nullptr;
  chunk->next = arena->chunks;
  arena->chunks = chunk;
  char* room = reinterpret_cast<char*>(chunk) + kChunkHeader;
  if (own) return room;
  arena->at = room + n;
  arena->end = reinterpret_cast<char*>(chunk) + bytes;
  if (arena->nextBytes < kChunkMax) arena->nextBytes *= 2;
  return room;
}

void ZelArenaFree(ZelArena* arena) {
  if (!arena) return;
  for (Chunk* chunk = arena->chunks; chunk;) {
    Chunk* next = chunk->next;
    std::free(chunk);
    chunk = next;
  }
  std::free(arena);
}
