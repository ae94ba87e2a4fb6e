// ZelString: the growable text buffer that holds the line being executed.
#include <cstdlib>
#include <cstdio>
#include <cstring>

#include "internal.h"

namespace {

// Grows the buffer to hold `capacity` characters plus the terminator.
bool Reserve(ZelString* s, uint32_t capacity) {
  char* grown = static_cast<char*>(ZelRealloc(s->text, size_t(capacity) + 1));
  // The fields change only after the allocation has succeeded, so on failure the callers still see
  // the old length and capacity.
  if (!grown) return false;
  if (!s->text) grown[0] = 0;
  s->text = grown;
  s->capacity = capacity;
  return true;
}

void Drop(ZelString* s) {
  std::free(s->text);
  s->text = nullptr;
  s->length = 0;
  s->capacity = 0;
}

bool Inside(const ZelString* s, const char* p) {
  // The end is included: a pointer to the terminator counts as inside.
  return s->text && p >= s->text && p <= s->text + s->length;
}

}  // namespace

int ZelStringSet(ZelString* s, const char* text) {
  if (!s) return 0;
  if (!text) text = "";
  size_t n = std::strlen(text);
  if (n >= UINT32_MAX) return 0;
  if (!s->text || n > s->capacity) {
    // A text longer than the buffer cannot lie inside it.
    if (!Reserve(s, uint32_t(n))) {
      // A failed set leaves the string empty without a buffer, whereas a failed append keeps the
      // old text.
      Drop(s);
      return 0;
    }
  }
  // The text may be a part of this same buffer, such as its own tail, so the ranges can overlap.
  std::memmove(s->text, text, n);
  s->text[n] = 0;
  s->length = uint32_t(n);
  // The terminator is counted, so storing an empty text gives 1 and 0 is left to mean failure.
  return int(s->length) + 1;
}

int ZelStringAppendN(ZelString* s, const char* text, size_t n) {
  if (!s) return 0;
  if (!text) n = 0;
  // The margin keeps sum + 100 below from wrapping around 32 bits.
  if (size_t(s->length) + n >= UINT32_MAX - 200) return 0;
  uint32_t sum = s->length + uint32_t(n);
  if (!s->text || sum > s->capacity) {
    // The text may point into this very buffer, which realloc would move.
    ptrdiff_t from = Inside(s, text) ? text - s->text : -1;
    if (!Reserve(s, sum + 100)) return 0;
    if (from >= 0) text = s->text + from;
  }
  if (n) std::memmove(s->text + s->length, text, n);
  s->length = sum;
  s->text[sum] = 0;
  return int(s->length) + 1;
}

int ZelStringAppend(ZelString* s, const char* text) {
  return ZelStringAppendN(s, text, text ? std::strlen(text) : 0);
}

void ZelStringTruncate(ZelString* s, uint32_t position) {
  // This can only shorten; a position at or past the end changes nothing.
  if (!s || !s->text || position >= s->length) return;
  s->text[position] = 0;
  s->length = position;
}

void ZelStringSync(ZelString* s) {
  if (!s || !s->text) return;
  // Recounts the length from the buffer's contents, for when the characters were changed directly.
  // If no terminator is found within capacity + 1 bytes, the length becomes the capacity and the
  // last byte is overwritten with one.
  size_t n = strnlen(s->text, size_t(s->capacity) + 1);
  s->length = n > s->capacity ? s->capacity : uint32_t(n);
  s->text[s->length] = 0;
}

uint32_t ZelStringOffset(const ZelString* s, const char* pointer) {
  if (!s || !s->text || pointer < s->text) return 0;
  size_t off = size_t(pointer - s->text);
  return off > s->length ? s->length : uint32_t(off);
}

char* ZelStringAt(ZelString* s, uint32_t position) {
  if (!s || !s->text) return nullptr;
  return s->text + (position > s->length ? s->length : position);
}

char ZelStringChar(const ZelString* s, uint32_t position) {
  if (!s || !s->text || s->length == 0) return 0;
  // A position past the end gives the last character, not 0: position 9 in "abc" gives 'c'.
  return position >= s->length ? s->text[s->length - 1] : s->text[position];
}

int32_t ZelStringFindLastOf(const ZelString* s, int32_t position, const char* set) {
  if (!s || !s->text || !set || position < 0 || s->length == 0) return -1;
  if (uint32_t(position) >= s->length) position = int32_t(s->length) - 1;
  // Indexed by byte value, so each character takes one lookup. The unsigned casts keep bytes above
  // 127 from becoming negative indices.
  bool wanted[256] = {};
  for (const unsigned char* c = reinterpret_cast<const unsigned char*>(set); *c; ++c)
    wanted[*c] = true;
  for (int32_t i = position; i >= 0; --i)
    if (wanted[static_cast<unsigned char>(s->text[i])]) return i;
  return -1;
}

char* ZelStringGap(ZelString* s, uint32_t from, uint32_t to, size_t n) {
  if (!s || !s->text || from > to || to > s->length) return nullptr;
  // Opens room for n characters in place of [from, to) and leaves them for the caller to fill. In
  // "abcdef" with from 1, to 3 and n 4, the rest "def" moves from 3 to 5 and the length becomes 8.
  uint32_t restLength = s->length - to;
  if (size_t(from) + n + restLength >= UINT32_MAX - 200) return nullptr;
  uint32_t textEnd = from + uint32_t(n);
  // The rest stays where it is while the buffer grows (realloc keeps it).
  if (textEnd > s->capacity && !Reserve(s, textEnd + 100)) return nullptr;
  // Both growth steps come before the move, so a failure in either leaves text and length as they
  // were.
  if (textEnd + restLength > s->capacity && !Reserve(s, textEnd + restLength + 100)) return nullptr;
  if (textEnd != to) std::memmove(s->text + textEnd, s->text + to, restLength);
  s->length = textEnd + restLength;
  s->text[s->length] = 0;
  return s->text + from;
}

bool ZelStringSplice(ZelString* s, uint32_t from, uint32_t to, const char* text, size_t n) {
  char* gap = ZelStringGap(s, from, to, n);
  // The text must lie outside this string, because opening the gap may move the buffer.
  if (gap && n) std::memcpy(gap, text, n);
  return gap != nullptr;
}

void ZelStringFree(ZelString* s) {
  if (s) Drop(s);
}

std::string ZelFormatV(const char* format, va_list args) {
  char buffer[kFormatMax + 1];
  // Longer results are cut to fit the buffer, terminator included. The call uses up args, so the
  // caller needs va_copy to read them again.
  std::vsnprintf(buffer, sizeof buffer, format ? format : "", args);
  return buffer;
}
