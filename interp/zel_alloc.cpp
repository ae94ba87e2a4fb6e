// The library's allocation helpers and their failure seam.
#include <cstdlib>

#include "internal.h"

namespace {

// Allocations until the armed failure, 0 when none is armed. Per thread:
// pages run on the request thread while the engine start thread makes
// records of its own, and a test arms only its own thread.
thread_local uint64_t failCountdown = 0;
thread_local uint64_t failures = 0;

// True when this allocation is the one to fail. The disarmed case costs one
// well-predicted branch.
inline bool FailNow() {
  if (__builtin_expect(failCountdown == 0, 1)) return false;
  return --failCountdown == 0;
}

inline void* Counted(void* block) {
  if (__builtin_expect(!block, 0)) ++failures;
  return block;
}

}  // namespace

void* ZelMalloc(size_t n) { return Counted(FailNow() ? nullptr : std::malloc(n)); }

void* ZelCalloc(size_t count, size_t size) {
  return Counted(FailNow() ? nullptr : std::calloc(count, size));
}

void* ZelRealloc(void* block, size_t n) {
  return Counted(FailNow() ? nullptr : std::realloc(block, n));
}

void ZelAllocFailAt(uint64_t n) { failCountdown = n; }

bool ZelAllocFailPending() { return failCountdown != 0; }

uint64_t ZelAllocFailures() { return failures; }
