// A module library for the #external tests: each function takes the page
// record and the argument array and returns a 32-bit result.
#include <unistd.h>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

struct GlobalData;

#define MODULE_EXPORT extern "C" __attribute__((visibility("default")))

// The slots before the null slot.
MODULE_EXPORT int32_t Slots(GlobalData*, void** args) {
  int32_t n = 0;
  while (args && args[n]) ++n;
  return n;
}

// args: text, buffer, size. Copies the text into the buffer; returns its length.
MODULE_EXPORT int32_t Fill(GlobalData*, void** args) {
  const char* text = static_cast<const char*>(args[0]);
  char* buffer = static_cast<char*>(args[1]);
  const auto size = size_t(reinterpret_cast<intptr_t>(args[2]));
  if (!text || !buffer || size == 0) return -1;
  std::snprintf(buffer, size, "%s", text);
  return int32_t(std::strlen(text));
}

// args: buffer, size, buffer, size. Writes "first" and "second".
MODULE_EXPORT int32_t FillTwo(GlobalData*, void** args) {
  std::snprintf(static_cast<char*>(args[0]), size_t(reinterpret_cast<intptr_t>(args[1])), "first");
  std::snprintf(static_cast<char*>(args[2]), size_t(reinterpret_cast<intptr_t>(args[3])), "second");
  return 0;
}

// args: session, collection. 1 for a session, 2 for a collection, added.
MODULE_EXPORT int32_t Handles(GlobalData*, void** args) {
  if (!args[0]) return 0;
  return 1 + (args[1] ? 2 : 0);
}

// args: milliseconds. Sleeps that long.
MODULE_EXPORT int32_t Sleep(GlobalData*, void** args) {
  usleep(useconds_t(std::atoi(static_cast<const char*>(args[0]))) * 1000);
  return 0;
}

// Counts its calls.
MODULE_EXPORT int32_t Counter(GlobalData*, void**) {
  static int32_t calls = 0;
  return ++calls;
}

// A processor fault (a real one: the sanitizers must not catch it first).
MODULE_EXPORT __attribute__((no_sanitize("address", "undefined"))) int32_t Crash(GlobalData*,
                                                                                 void** args) {
  volatile int* nowhere = static_cast<int*>(args[0]);
  *nowhere = 1;
  return 0;
}
