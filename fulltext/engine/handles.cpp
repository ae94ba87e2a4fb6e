// The set of live handles. Every operation checks its handle here before it
// touches the record, so that a released handle is refused without reading
// freed memory.
#include <unordered_map>

#include "internal.h"

namespace vdk {
namespace {

// Handles are made and released by the threads that use their sessions, so
// several sessions on several threads share this set.
std::mutex& LiveMutex() {
  static std::mutex m;
  return m;
}

std::unordered_map<const void*, Kind>& LiveHandles() {
  static auto* live = new std::unordered_map<const void*, Kind>;  // outlives static destructors
  return *live;
}

}  // namespace

void RememberHandle(const void* handle, Kind kind) {
  std::lock_guard<std::mutex> lock(LiveMutex());
  LiveHandles()[handle] = kind;
}

void ForgetHandle(const void* handle) {
  std::lock_guard<std::mutex> lock(LiveMutex());
  LiveHandles().erase(handle);
}

bool IsLiveHandle(const void* handle, Kind kind) {
  if (handle == nullptr) return false;
  std::lock_guard<std::mutex> lock(LiveMutex());
  auto it = LiveHandles().find(handle);
  return it != LiveHandles().end() && it->second == kind;
}

}  // namespace vdk
