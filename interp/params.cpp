// Parameter readers of commands and functions: GetParamTab reads a
// parenthesised list, GetSymb one blank-separated word.
#include <array>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "internal.h"

namespace {

// Splits the text of a line into parameters or single words without changing the line. Lists go
// through WalkParams, which only reports spans to a callback: ParamListEnd drops them and keeps
// the end position, while GetParamTabIn collects them and copies them into one block. Words go
// through ReadWord, whose view GetSymb and GetSymbIn turn into a zero-terminated copy. Both paths
// look up an unquoted text that begins with "$" through TabSymbFind.
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The end of the text (zero) is in the set when withEnd is.
constexpr std::array<bool, 256> ByteSet(const char* set, bool withEnd) {
  std::array<bool, 256> t{};
  for (; *set; ++set) t[static_cast<unsigned char>(*set)] = true;
  // The loop stops at the zero, so the set string itself can never enter it.
  t[0] = withEnd;
  return t;
}
constexpr auto kParamEnd = ByteSet("),; \t\n\r", true);
// Has neither ")" nor the zero, so stepping over a separator cannot swallow the list's end or
// leave the text.
constexpr auto kSeparator = ByteSet(",; \t\n\r", false);
// Without ";", so a word may contain one where a list parameter would end.
constexpr auto kWordEnd = ByteSet(" ,\t\n\r)", true);

// Both are true at the end of the text.
bool IsParamEnd(char c) { return kParamEnd[static_cast<unsigned char>(c)]; }
bool IsWordEnd(char c) { return kWordEnd[static_cast<unsigned char>(c)]; }
bool IsSeparator(char c) { return kSeparator[static_cast<unsigned char>(c)]; }

// Reads the parameters of the list that opens at `open`, at most maxCount
// of them, and hands each to store(from, n, quoted); returns where the
// reading stopped. GetParamTab and ParamListEnd both read lists here.
template <class Store>
const char* WalkParams(const char* open, int maxCount, int flags, Store store) {
  const char* p = open + 1;
  int count = 0;
  bool closed = false;
  bool ended = false;
  while (count < maxCount) {
    while (IsBlank(*p)) ++p;
    // Seen only where a parameter could begin: "()" gives none and "(a,)" one, but "(a,,b)" gives
    // three, the middle one empty.
    if (*p == ')') {
      ++p;
      closed = true;
      break;
    }
    // A list cut off after a separator still yields an empty parameter: "(a," gives "a" and "".
    if (!*p) {
      store(p, 0, false);
      ++count;
      ended = true;
      break;
    }
    if (*p == '\'' || *p == '"') {
      const char* close = std::strchr(p + 1, *p);
      if (!close) {
        const char* from = flags & 1 ? p : p + 1;
        store(from, std::strlen(from), true);
        ++count;
        p += std::strlen(p);
        ended = true;
        break;
      }
      // Bit 1 of flags keeps the quotes in the span: 'ab' is stored as four bytes instead of two.
      if (flags & 1)
        store(p, size_t(close - p) + 1, true);
      else
        store(p + 1, size_t(close - p) - 1, true);
      ++count;
      p = close + 1;
    } else {
      const char* end = p;
      while (!IsParamEnd(*end)) ++end;
      store(p, size_t(end - p), false);
      ++count;
      p = end;
      if (!*p) {
        ended = true;
        break;
      }
    }
    while (IsBlank(*p)) ++p;
    if (IsSeparator(*p)) ++p;
  }
  // Also reached when the list holds exactly maxCount parameters, since the loop then ends before
  // it looks at the ")".
  if (!closed && !ended) {
    // maxCount parameters were read: skip the rest of the list.
    const char* close = std::strchr(p, ')');
    p = close ? close + 1 : p + std::strlen(p);
  }
  return p;
}

}  // namespace

// Gives the offset GetParamTab would store for the same maxCount, without allocating. The flags
// don't matter, as they change the spans but not where reading stops. Without a list, `from` comes
// back unchanged.
uint32_t ParamListEnd(const char* line, uint32_t from, int maxCount, bool* hasList) {
  *hasList = false;
  if (!line) return from;
  size_t start = strnlen(line, from);
  const char* open = std::strchr(line + start, '(');
  if (!open) return from;
  *hasList = true;
  if (maxCount < 1) maxCount = 1;
  return uint32_t(WalkParams(open, maxCount, 0, [](const char*, size_t, bool) {}) - line);
}

ParamItem* GetParamTab(GlobalData* g, const char* line, uint32_t* offset, int maxCount, int flags) {
  return GetParamTabIn(g, line, offset, maxCount, flags, nullptr, 0);
}

// The table lies in `room` when it fits and comes from ZelMalloc otherwise, so the caller must
// compare the result with `room` before releasing it. `room` must be aligned for ParamItem.
ParamItem* GetParamTabIn(GlobalData* g, const char* line, uint32_t* offset, int maxCount, int flags,
                         void* room, size_t roomBytes) {
  if (!line) return nullptr;
  return Guarded<ParamItem*>(g, "GetParamTab", 1, nullptr, [&]() -> ParamItem* {
    if (maxCount < 1) maxCount = 1;
    // A start past the end is the end.
    size_t start = offset ? strnlen(line, *offset) : 0;
    const char* open = std::strchr(line + start, '(');
    if (!open) return nullptr;
    // The parameters are found first and then copied into one block sized
    // to them: the entries, the terminating entry, then the texts.
    struct Span {
      const char* from;
      size_t n;
      bool quoted;
    };
    constexpr int kSpansInline = 32;
    Span inlineSpans[kSpansInline];
    std::vector<Span> moreSpans;
    Span* spans = inlineSpans;
    // WalkParams stores at most maxCount spans, so the callback needs no bounds check.
    if (maxCount > kSpansInline) {
      moreSpans.resize(size_t(maxCount));
      spans = moreSpans.data();
    }
    int count = 0;
    size_t textBytes = 0;
    const char* p =
        WalkParams(open, maxCount, flags, [&](const char* from, size_t n, bool wasQuoted) {
          spans[count++] = Span{from, n, wasQuoted};
          textBytes += n + 1;
        });
    size_t entries = size_t(count) + 1;
    // For "(ab,$c)" this is three entries plus 3 + 3 bytes of text.
    size_t bytes = entries * sizeof(ParamItem) + textBytes;
    auto* table = static_cast<ParamItem*>(room && bytes <= roomBytes ? room : ZelMalloc(bytes));
    if (!table) {
      Message(g, "ERROR GetParamTab: " ZEL_NO_MEM);
      return nullptr;
    }
    // Moved only once the block exists; on failure the caller's offset stays as it was.
    if (offset) *offset = uint32_t(p - line);
    char* texts = reinterpret_cast<char*>(table + entries);
    for (int i = 0; i < count; ++i) {
      const Span& s = spans[i];
      std::memcpy(texts, s.from, s.n);
      texts[s.n] = 0;
      table[i] = ParamItem{texts, nullptr};
      // The value then points outside the block, while source keeps the text as written.
      if (!s.quoted && s.n && texts[0] == '$') {
        table[i].source = texts;
        table[i].value = const_cast<char*>(TabSymbFind(g, texts + 1, s.n - 1));
      }
      texts += s.n + 1;
    }
    // An unknown symbol can leave a null value too, but its source is set; only here are both
    // null.
    table[count] = ParamItem{nullptr, nullptr};
    return table;
  });
}

// The view points into the line or at the symbol's value and is not zero-terminated at its end, so
// it must be copied before either changes.
std::string_view ReadWord(GlobalData* g, const char* line, uint32_t* position) {
  if (!line) return {};
  // A position past the end is the end.
  size_t pos = position ? strnlen(line, *position) : 0;
  const char* p = line + pos;
  while (IsBlank(*p)) ++p;
  const char* from;
  const char* to;
  bool wasQuoted = *p == '\'' || *p == '"';
  if (wasQuoted) {
    from = p + 1;
    const char* close = std::strchr(from, *p);
    to = close ? close : from + std::strlen(from);
  } else {
    from = p;
    to = from;
    while (!IsWordEnd(*to)) ++to;
  }
  // Steps over the one character that ended the word: "ab cd" read from 0 gives "ab" and position
  // 3.
  const char* next = *to ? to + 1 : to;
  if (position) *position = uint32_t(next - line);
  size_t n = size_t(to - from);
  if (!wasQuoted && n && from[0] == '$') {
    size_t length = 0;
    // An unknown symbol falls through and is returned as written, "$" included.
    if (const char* value = TabSymbFind(g, from + 1, n - 1, &length)) return {value, length};
  }
  return {from, n};
}

char* GetSymbIn(GlobalData* g, const char* line, uint32_t* position, char* room, size_t roomBytes) {
  if (!line) return nullptr;
  return Guarded<char*>(g, "GetSymb", 1, nullptr, [&]() -> char* {
    std::string_view word = ReadWord(g, line, position);
    // Strictly less, to leave a byte for the zero: a room of 8 takes words of up to 7. Longer ones
    // are allocated, so the result may or may not be `room`.
    if (word.size() < roomBytes) {
      std::memcpy(room, word.data(), word.size());
      room[word.size()] = 0;
      return room;
    }
    char* copy = ZelStrDupN(word.data(), word.size());
    if (!copy) Message(g, "ERROR GetSymb: " ZEL_NO_MEM);
    return copy;
  });
}

char* GetSymb(GlobalData* g, const char* line, uint32_t* position) {
  if (!line) return nullptr;
  return Guarded<char*>(g, "GetSymb", 1, nullptr, [&]() -> char* {
    std::string_view word = ReadWord(g, line, position);
    // ReadWord has already moved the position, even if this copy fails.
    char* copy = ZelStrDupN(word.data(), word.size());
    if (!copy) Message(g, "ERROR GetSymb: " ZEL_NO_MEM);
    return copy;
  });
}
