// Substitution: symbol references, function calls and highlight markers of
// a line are replaced from right to left, each with an optional output
// format such as "(%h)".
#include <array>
#include <cstdlib>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#include <string>

#include "fce_params.h"
#include "internal.h"

namespace {

constexpr std::array<bool, 256> MakeNameChars() {
  std::array<bool, 256> t{};
  for (int c = 0; c < 256; ++c)
    t[size_t(c)] = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                   c == '_' || c == '-' || c == '.';
  return t;
}
constexpr auto kNameChars = MakeNameChars();

bool IsNameChar(char c) { return kNameChars[static_cast<unsigned char>(c)]; }

// Runs a function under its row's guard and releases its parameter table
// afterwards, whatever the handler did. Handlers give no result (null) for a call they leave
// as written, so a failed allocation behind a missing result is reported
// here, once for all of them.
char* RunFunction(GlobalData* g, const FceEntry& entry, ParamItem* params) {
  ParamsHold hold(params);
  uint64_t failuresBefore = ZelAllocFailures();
  char* value =
      Guarded<char*>(g, entry.label, 1, nullptr, [&] { return entry.handler(g, params); });
  if (!value && ZelAllocFailures() != failuresBefore)
    Message(g, std::string(entry.label) + ": ERROR " ZEL_NO_MEM);
  return value;
}

// The value as the inside of a JSON string: quote, backslash and control
// characters escaped, and the reference markers too, so that the result
// holds none. Bytes from 0x80 up pass unchanged (the page's own encoding).
void AppendJsonEscaped(const char* value, std::string* out) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (const char* p = value; *p; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    switch (c) {
      case '"': *out += "\\\""; break;
      case '\\': *out += "\\\\"; break;
      case '\n': *out += "\\n"; break;
      case '\r': *out += "\\r"; break;
      case '\t': *out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7F || c == '$' || c == '#' || c == '{' || c == '<' || c == '>') {
          *out += "\\u00";
          *out += kHex[c >> 4];
          *out += kHex[c & 15];
        } else {
          *out += char(c);
        }
    }
  }
}

// Appends the format with its directives replaced by the value to out;
// `lastDirectiveEnd` receives the length of the result up to the end of its
// last directive (0 when it has none).
void ApplyFormat(GlobalData* g, const char* format, size_t formatLength, const char* value,
                 std::string* result, size_t* lastDirectiveEnd) {
  std::string& out = *result;
  *lastDirectiveEnd = 0;
  for (size_t i = 0; i < formatLength; ++i) {
    char* escaped = nullptr;
    size_t skip = 0;
    if (format[i] == '%' && i + 1 < formatLength) {
      char d = format[i + 1];
      if (d == 's') {
        out += value;
        skip = 1;
      } else if (d == 'u') {
        escaped = TranslateForURL(g, value);
        skip = 1;
      } else if (d == 'h') {
        escaped = TranslateForHTML(g, value, 0);
        skip = 1;
      } else if (d == 'g' && i + 2 < formatLength && format[i + 2] == 'h') {
        escaped = TranslateForHTML(g, value, 1);
        skip = 2;
      } else if (d == 'j') {
        AppendJsonEscaped(value, &out);
        skip = 1;
      }
    }
    if (!skip) {
      out += format[i];  // text and unknown "%" sequences are copied
      continue;
    }
    if (escaped) {
      out += escaped;
      std::free(escaped);
    }  // else the translation has reported the failure
    i += skip;
    *lastDirectiveEnd = out.size();
  }
}

bool IsMarker(char c) { return c == '$' || c == '#' || c == '{'; }

// Whether one of the eight bytes of v is b.
bool HasByte(uint64_t v, unsigned char b) {
  uint64_t x = v ^ (0x0101010101010101ull * b);
  return ((x - 0x0101010101010101ull) & ~x & 0x8080808080808080ull) != 0;
}

bool HasMarkerByte(uint64_t v) { return HasByte(v, '$') || HasByte(v, '#') || HasByte(v, '{'); }

#ifdef __SSE2__
// One bit for each marker among the sixteen bytes at p.
unsigned MarkerMask(const char* p) {
  __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  __m128i hit = _mm_or_si128(
      _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('$')), _mm_cmpeq_epi8(v, _mm_set1_epi8('#'))),
      _mm_cmpeq_epi8(v, _mm_set1_epi8('{')));
  return unsigned(_mm_movemask_epi8(hit));
}
#endif

// LastMarkerAt. Lines are scanned sixteen or eight bytes at a time: most of
// a line is text without markers.
int32_t LastMarker(const char* text, int64_t pos) {
  int64_t i = pos;
#ifdef __SSE2__
  if (pos >= 15) {
    while (i >= 15) {
      if (unsigned mask = MarkerMask(text + i - 15))
        return int32_t(i - 15 + (31 - __builtin_clz(mask)));
      i -= 16;
    }
    // The first sixteen bytes, less those already seen.
    if (i < 0) return -1;
    unsigned mask = MarkerMask(text) & ((2u << i) - 1);
    return mask ? int32_t(31 - __builtin_clz(mask)) : -1;
  }
#endif
  while (i >= 7) {
    uint64_t v;
    std::memcpy(&v, text + i - 7, 8);
    if (HasMarkerByte(v)) break;
    i -= 8;
  }
  for (; i >= 0; --i)
    if (IsMarker(text[i])) return int32_t(i);
  return -1;
}

int32_t FindLastMarker(const ZelString* line, int64_t pos) {
  if (!line->text || pos < 0 || line->length == 0) return -1;
  if (pos >= int64_t(line->length)) pos = int64_t(line->length) - 1;
  return LastMarker(line->text, pos);
}

// Whether one of "$", "#" and "{" is among the n bytes at p. The loads may
// overlap each other but never leave the n bytes.
bool HasMarker(const char* p, size_t n) {
#ifdef __SSE2__
  if (n >= 16) {
    for (size_t i = 0; i + 16 <= n; i += 16)
      if (MarkerMask(p + i)) return true;
    return MarkerMask(p + n - 16) != 0;
  }
#endif
  uint64_t head = 0, tail = 0;
  if (n >= 8) {
    std::memcpy(&head, p, 8);
    std::memcpy(&tail, p + n - 8, 8);
  } else if (n >= 4) {  // zero bytes are no markers
    uint32_t h, t;
    std::memcpy(&h, p, 4);
    std::memcpy(&t, p + n - 4, 4);
    head = h;
    tail = t;
  } else {
    for (size_t i = 0; i < n; ++i) head |= uint64_t(static_cast<unsigned char>(p[i])) << (8 * i);
  }
  return HasMarkerByte(head) || HasMarkerByte(tail);
}

}  // namespace

namespace {

// What a reference stands for: a symbol's value, borrowed from the table
// (valid while no symbol changes), or a function's result, owned.
struct RefValue {
  const char* text = nullptr;  // null: no value
  size_t length = 0;
  Text owned;
};

// EvaluateSymOrFce without the copy of a symbol's value.
void EvaluateRef(GlobalData* g, ZelString* line, uint32_t* cursor, RefValue* out) {
  GuardedVoid(g, "EvaluateSymOrFce", 1, [&] {
    const char* text = line->text;
    const uint32_t at = *cursor;
    const RefScan ref = ScanRef(text, line->length, at);
    if (ref.kind == RefKind::kSymbol || ref.kind == RefKind::kHighlight) {
      *cursor = ref.nameEnd;
      out->text = TabSymbFind(g, ref.name, ref.nameLength, &out->length);
      return;
    }
    // Only a function's call has its parameters read: most "#" of a line
    // begin its command.
    if (ref.kind != RefKind::kFunction || !ref.function->handler) return;
    uint32_t offset = ref.nameEnd;
    ParamItem* params = GetParamTab(g, text, &offset, kFceMaxParams, 0);
    bool hadList = params != nullptr;
    g->callText = text + at;
    out->owned.reset(RunFunction(g, *ref.function, params));
    g->callText = nullptr;
    out->text = out->owned.get();
    if (out->text) {
      out->length = std::strlen(out->text);
      *cursor = hadList ? offset : ref.nameEnd;
    }
  });
}

}  // namespace

const FceEntry* FindFunction(const char* name, size_t n) {
  static const auto* index =  // lives until exit
      new WordIndex<FceEntry>(kFceTable, kFceTableSize, [](const FceEntry& e) { return e.name; });
  return index->Find(name, n);
}

int32_t LastMarkerAt(const char* text, int64_t pos) { return LastMarker(text, pos); }

RefScan ScanRef(const char* text, uint32_t length, uint32_t at) {
  RefScan ref;
  const char c = text[at];
  if (text[at + 1] == '{') {
    // "${name}", "#{name}", "{{name}": the name runs to the next "}".
    const char* close = std::strchr(text + at + 2, '}');
    uint32_t nameEnd = close ? uint32_t(close - text) : length;
    ref.name = text + at + 2;
    ref.nameLength = nameEnd - at - 2;
    ref.nameEnd = close ? nameEnd + 1 : nameEnd;
  } else if (c == '{') {
    if (std::strncmp(text + at, "{hl_on}", 7) == 0)
      ref.name = "HighlightOn";
    else if (std::strncmp(text + at, "{hl_of}", 7) == 0)
      ref.name = "HighlightOff";
    else
      return ref;
    ref.nameLength = std::strlen(ref.name);
    ref.nameEnd = at + 7;
    ref.kind = RefKind::kHighlight;
    return ref;
  } else {
    uint32_t end = at + 1;
    while (IsNameChar(text[end])) ++end;
    ref.name = text + at + 1;
    ref.nameLength = end - at - 1;
    ref.nameEnd = end;
  }
  if (c == '$' || c == '{') {
    ref.kind = c == '$' ? RefKind::kSymbol : RefKind::kHighlight;
    return ref;
  }
  if (c != '#') return RefScan{};
  ref.function = FindFunction(ref.name, ref.nameLength);
  ref.kind = ref.function ? RefKind::kFunction : RefKind::kNone;
  return ref;
}

RefFormat ScanFormat(const char* text, uint32_t length, uint32_t at) {
  RefFormat f;
  f.end = at;
  if (at >= length || text[at] != '(') return f;
  f.present = true;
  char q = text[at + 1];
  if (q == '"' || q == '\'' || q == '`') {
    f.text = text + at + 2;
    const char* close = std::strchr(f.text, q);
    f.length = close ? size_t(close - f.text) : std::strlen(f.text);
    const char* paren = close ? std::strchr(close + 1, ')') : nullptr;
    f.end = paren ? uint32_t(paren - text) + 1 : length;
  } else {
    f.text = text + at + 1;
    const char* close = std::strchr(f.text, ')');
    f.length = close ? size_t(close - f.text) : std::strlen(f.text);
    f.end = close ? uint32_t(close - text) + 1 : length;
  }
  return f;
}

char* EvaluateSymOrFce(GlobalData* g, ZelString* line, uint32_t* cursor) {
  if (!g || !line || !line->text || !cursor || *cursor >= line->length) return nullptr;
  RefValue value;
  EvaluateRef(g, line, cursor, &value);
  if (value.owned || !value.text) return value.owned.release();
  char* copy = ZelStrDup(value.text);
  if (!copy) Message(g, "EvaluateSymOrFce: ERROR " ZEL_NO_MEM);
  return copy;
}

void TabSymbSubstLine(GlobalData* g, ZelString* line) {
  if (!g || !line || !line->text) return;
  // A line that could not be rebuilt whole is emptied rather than run cut
  // short: a command missing the end of its line could do something else.
  auto failed = [&] {
    ZelStringTruncate(line, 0);
    Message(g, "TabSymbSubstLine: ERROR " ZEL_NO_MEM);
  };
  GuardedVoid(g, "TabSymbSubstLine", 1, [&] {
    int32_t budget = g->maxSubst;
    int64_t pos = int64_t(line->length) - 1;
    std::string inserted;  // reused: most lines insert several values
    while (budget-- > 0 && pos >= 0) {
      int32_t m = FindLastMarker(line, pos);
      if (m < 0) break;
      char marker = line->text[m];
      if (m > 0 && line->text[m - 1] == marker) {
        // One of the pair goes (with the line's end): the line only shrinks.
        std::memmove(line->text + m, line->text + m + 1, line->length - uint32_t(m));
        --line->length;
        pos = m - 2;
        continue;
      }
      uint32_t cursor = uint32_t(m);
      RefValue value;
      if (marker == '$' && line->text[m + 1] != '{') {
        // The most common reference, "$name", is looked up here: a look-up
        // cannot fail, so it needs no guard of its own.
        const RefScan ref = ScanRef(line->text, line->length, uint32_t(m));
        value.text = TabSymbFind(g, ref.name, ref.nameLength, &value.length);
        cursor = ref.nameEnd;
      } else if (cursor < line->length) {
        EvaluateRef(g, line, &cursor, &value);
      }
      if (!value.text && marker != '$') {
        pos = m - 1;
        continue;
      }
      // An output format may follow the reference.
      const RefFormat fmt = ScanFormat(line->text, line->length, cursor);
      const uint32_t refEnd = fmt.end;
      const bool hasFormat = fmt.present;
      const char* format = fmt.text;
      const size_t formatLength = fmt.length;
      if (!value.text) {
        if (!ZelStringSplice(line, uint32_t(m), refEnd, "", 0)) return failed();
        pos = m;
        continue;
      }
      size_t scanEnd;  // characters inserted up to where the scan goes on
      size_t valueLength = value.length;
      bool plainEscape = hasFormat && formatLength == 2 && format[0] == '%' &&
                         (format[1] == 'h' || format[1] == 'u');
      bool html = plainEscape && format[1] == 'h';  // the format goes with the splice
      if (plainEscape) {
        // The usual formats, "%h" and "%u": the escaped value is written
        // straight into the line.
        if (html) {
          HtmlEscape escape(value.text, valueLength, 0);
          char* gap = ZelStringGap(line, uint32_t(m), refEnd, escape.length());
          if (!gap) return failed();
          escape.WriteTo(gap);
          scanEnd = escape.length();
        } else {
          size_t n = UrlEscapedLength(value.text, valueLength);
          char* gap = ZelStringGap(line, uint32_t(m), refEnd, n);
          if (!gap) return failed();
          UrlEscapeInto(gap, value.text, valueLength);
          scanEnd = n;
        }
      } else if (hasFormat) {
        inserted.clear();
        ApplyFormat(g, format, formatLength, value.text, &inserted, &scanEnd);
        if (!ZelStringSplice(line, uint32_t(m), refEnd, inserted.data(), inserted.size()))
          return failed();
      } else {
        if (!ZelStringSplice(line, uint32_t(m), refEnd, value.text, valueLength)) return failed();
        scanEnd = valueLength;
      }
      // What was inserted is scanned again for references unless nested
      // substitution is off; where it holds no marker, the scan goes on
      // left of it at once. A value escaped with "%u" holds none, one
      // escaped with "%h" holds those of the value itself.
      bool rescan = !g->noNestedSubst && scanEnd > 0;
      if (rescan && plainEscape)
        rescan = html && HasMarker(value.text, valueLength);
      else if (rescan && !hasFormat)
        rescan = HasMarker(value.text, valueLength);
      pos = rescan ? int64_t(m) + int64_t(scanEnd) - 1 : m - 1;
    }
  });
}
