// Character-level conversions: HTML and URL escaping, backslash escapes in
// delimiter parameters, the code page 1250 case tables and the conversion
// between six Central European code pages.
#include <array>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "internal.h"

namespace {

constexpr std::array<unsigned char, 256> MakeCaseTable(bool upper) {
  std::array<unsigned char, 256> t{};
  for (int i = 0; i < 256; ++i) t[size_t(i)] = static_cast<unsigned char>(i);
  // Pairs of lower and upper case letters of code page 1250.
  constexpr unsigned char kPairs[][2] = {
      {0x9A, 0x8A}, {0x9C, 0x8C}, {0x9D, 0x8D}, {0x9E, 0x8E}, {0x9F, 0x8F},
      {0xB3, 0xA3}, {0xB9, 0xA5}, {0xBA, 0xAA}, {0xBE, 0xBC}, {0xBF, 0xAF},
  };
  auto pair = [&](int lower, int upperByte) {
    if (upper)
      t[size_t(lower)] = static_cast<unsigned char>(upperByte);
    else
      t[size_t(upperByte)] = static_cast<unsigned char>(lower);
  };
  for (int c = 'a'; c <= 'z'; ++c) pair(c, c - 32);
  for (const auto& p : kPairs) pair(p[0], p[1]);
  for (int c = 0xE0; c <= 0xFE; ++c)
    if (c != 0xF7) pair(c, c - 0x20);
  return t;
}

constexpr auto kUpper = MakeCaseTable(true);
constexpr auto kLower = MakeCaseTable(false);

// The code page table: 85 bytes a page, paired by position. Where a page
// lacks a letter it holds a plain ASCII letter or a double quote. Keep the
// names in step with tests/interp/translate_test.cpp.
struct CodePage {
  const char* name;
  const char* bytes;  // 85 bytes
};

#define CP(...) __VA_ARGS__
// clang-format off
const CodePage kCodePages[] = {
    {"CP1250",
     CP("\xC7\xD5\x8F\xC4\xC6\xC9\xC5\xBC\x8C\xD6\xDC\x8D\xA3\xA5\x8E\xCA\xC8\xC1\xC2\xCC\xAA\xAF\xC3\xD0\xCF\xCB\xD2\xCD\xCE\xDE\xD9\xD3\xD4\xD1\x8A\xC0\xDA\xDB\xDD\xD8"
        "\xFC\xE9\xE2\xE4\xF9\xE6\xE7\xB3\xEB\xF5\xEE\xE5\xF4\xF6\xBE\x9C\x9D\xE8\xE1\xED\xF3\xFA\xB9\x9E\xEA\x9F\xBA\xBF\xE3\xF0\xEF\xEC\xF1\xF2\x9A\xE0\xFD\xFE\xF8\xFB"
        "\xDF\xA7\x84\x93\xB0")},
    {"ISO8859-2",
     CP("\xC7\xD5\xAC\xC4\xC6\xC9\xC5\xA5\xA6\xD6\xDC\xAB\xA3\xA1\xAE\xCA\xC8\xC1\xC2\xCC\xAA\xAF\xC3\xD0\xCF\xCB\xD2\xCD\xCE\xDE\xD9\xD3\xD4\xD1\xA9\xC0\xDA\xDB\xDD\xD8"
        "\xFC\xE9\xE2\xE4\xF9\xE6\xE7\xB3\xEB\xF5\xEE\xE5\xF4\xB6\xF6\xB5\xBB\xE8\xE1\xED\xF3\xFA\xB1\xBE\xEA\xBC\xBA\xBF\xE3\x8C\xEF\xEC\xF1\xF2\xB9\xE0\xFD\xFE\xF8\xFB"
        "\xDF\xA7\x22\x22\xB0")},
    {"CP852",
     CP("\x80\x8A\x8D\x8E\x8F\x90\x91\x95\x97\x99\x9A\x9B\x9D\xA4\xA6\xA8\xAC\xB5\xB6\xB7\xB8\xBD\xC6\xD1\xD2\xD3\xD5\xD6\xD7\xDD\xDE\xE0\xE2\xE3\xE6\xE8\xE9\xEB\xED\xFC"
        "\x81\x82\x83\x84\x85\x86\x87\x88\x89\x8B\x8C\x92\x93\x98\x94\x96\x9C\x9F\xA0\xA1\xA2\xA3\xA5\xA7\xA9\xAB\xAD\xBE\xC7\xD0\xD4\xD8\xE4\xE5\xE7\xEA\xEC\xEE\xFD\xFB"
        "\xE1\xF5\x22\x22\xB0")},
    {"CP850",
     CP("\x43\x4F\x5A\x41\x43\x45\x4C\x4C\x53\x4F\x55\x54\x4C\x41\x5A\x45\x43\x41\x41\x45\x53\x5A\x41\x44\x44\x45\x4E\x49\x49\x54\x55\x4F\x4F\x4E\x53\x52\x55\x55\x59\x52"
        "\x75\x65\x61\x61\x75\x63\x63\x6C\x65\x6F\x69\x6C\x6F\x73\x6F\x6C\x74\x63\x61\x69\x6F\x75\x61\x7A\x65\x7A\x73\x7A\x61\x64\x64\x65\x6E\x6E\x73\x72\x79\x74\x72\x75"
        "\xE1\xF5\x22\x22\xB0")},
    {"CP895",
     CP("\x43\x4F\x5A\x8E\x43\x90\x8A\x9C\x53\x99\x9A\x86\x4C\x41\x92\x45\x80\x8F\x41\x89\x53\x5A\x41\x44\x85\x45\xA5\x8B\x49\x54\xA6\x95\xA7\x4E\x9B\xAB\x97\x55\x9D\x9E"
        "\x81\x82\x61\x84\x96\x63\x63\x6C\x65\x6F\x69\x8D\x93\x94\x8C\x73\x9F\x87\xA0\xA1\xA2\xA3\x61\x91\x65\x7A\x73\x7A\x61\x64\x83\x88\x6E\xA4\xA8\xAA\x98\x74\xA9\x75"
        "\xE1\xAD\x22\x22\xB0")},
    {"MAC",
     CP("\x43\xCC\x8F\x80\x8C\x83\xBD\xBB\xE5\x85\x86\xE8\xFC\x84\xEB\xA2\x89\xE7\x41\x9D\x53\xFB\x41\x44\x91\x45\xC5\xEA\x49\x54\xF1\xEE\xEF\xC1\xE1\xD9\xF2\xF4\xF8\xDB"
        "\x9F\x8E\x61\x8A\xF3\x8D\x75\xB8\x65\xCE\x69\xBE\x99\xE6\x9A\xBC\xE9\x8B\x87\x92\x97\x9C\x88\xEC\xAB\x90\x73\xFD\x61\x64\x93\x9E\xC4\xCB\xE4\xDA\xF9\x74\xDE\xF5"
        "\xA7\xA7\x22\x22\xB0")},
};
// clang-format on
#undef CP
constexpr size_t kCodePageBytes = 85;

const CodePage* FindCodePage(const char* name) {
  std::string full = name;
  if (!full.empty() && std::isdigit(static_cast<unsigned char>(full[0])))
    full = (full.size() > 1 && full[1] == '8' ? "ISO" : "CP") + full;
  for (const CodePage& page : kCodePages)
    if (ZelStrICmp(page.name, full.c_str()) == 0) return &page;
  return nullptr;
}

constexpr std::array<bool, 256> MakeUrlSafe() {
  std::array<bool, 256> t{};
  for (int c = 0; c < 256; ++c)
    t[size_t(c)] = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
  return t;
}
constexpr auto kUrlSafe = MakeUrlSafe();  // what "%u" keeps as it is

// The bytes HTML escaping replaces; "#" and "$" only where symbol
// characters are escaped too.
constexpr std::array<bool, 256> MakeHtmlSpecial(bool withSymbols) {
  std::array<bool, 256> t{};
  for (unsigned char c : {'<', '>', '"', '&'}) t[c] = true;
  t['#'] = t['$'] = withSymbols;
  return t;
}
constexpr auto kHtmlSpecial = MakeHtmlSpecial(false);
constexpr auto kHtmlSpecialWithSymbols = MakeHtmlSpecial(true);

#ifdef __SSE2__
// One bit for each byte of the sixteen at p that HTML escaping replaces.
unsigned HtmlSpecialMask(const char* p, int withSymbolChars) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  __m128i hit = _mm_or_si128(
      _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('<')), _mm_cmpeq_epi8(v, _mm_set1_epi8('>'))),
      _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('&'))));
  if (withSymbolChars)
    hit = _mm_or_si128(hit, _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('#')),
                                         _mm_cmpeq_epi8(v, _mm_set1_epi8('$'))));
  return unsigned(_mm_movemask_epi8(hit));
}
#endif

// Calls visit(i) for each byte text[i] of the n that HTML escaping
// replaces, in order. Values are mostly ordinary text: sixteen bytes are
// tested at a time where SSE2 is there.
template <typename Visit>
void ForEachHtmlSpecial(const char* text, size_t n, int withSymbolChars, Visit&& visit) {
  size_t i = 0;
#ifdef __SSE2__
  auto visitBits = [&](size_t base, unsigned mask) {
    for (; mask; mask &= mask - 1) visit(base + size_t(__builtin_ctz(mask)));
  };
  if (n >= 16) {
    for (; i + 16 <= n; i += 16) visitBits(i, HtmlSpecialMask(text + i, withSymbolChars));
    // The last sixteen bytes, less those already seen.
    if (i < n)
      visitBits(n - 16, HtmlSpecialMask(text + n - 16, withSymbolChars) >> (16 - (n - i))
                                                                               << (16 - (n - i)));
    return;
  }
#endif
  const auto& special = withSymbolChars ? kHtmlSpecialWithSymbols : kHtmlSpecial;
  for (; i < n; ++i)
    if (special[static_cast<unsigned char>(text[i])]) visit(i);
}

// memcpy of the n bytes at from to out, which do not overlap: the runs
// between replaced bytes and the replacements are a few bytes long, where
// two loads and stores (which may overlap each other) cost less than a call.
void CopyShort(char* out, const char* from, size_t n) {
  if (n > 16) {
    std::memcpy(out, from, n);
  } else if (n >= 8) {
    uint64_t head, tail;
    std::memcpy(&head, from, 8);
    std::memcpy(&tail, from + n - 8, 8);
    std::memcpy(out, &head, 8);
    std::memcpy(out + n - 8, &tail, 8);
  } else if (n >= 4) {
    uint32_t head, tail;
    std::memcpy(&head, from, 4);
    std::memcpy(&tail, from + n - 4, 4);
    std::memcpy(out, &head, 4);
    std::memcpy(out + n - 4, &tail, 4);
  } else {
    for (size_t i = 0; i < n; ++i) out[i] = from[i];
  }
}

// "&amp;", "&lt;", "&gt;" and "&nbsp;" are already escaped.
bool IsKnownEntity(const char* p) {
  // Compared a byte at a time: a mismatch (the zero at the end too) stops
  // before the next byte is read.
  return (p[0] == 'n' && p[1] == 'b' && p[2] == 's' && p[3] == 'p') ||
         (p[0] == 'a' && p[1] == 'm' && p[2] == 'p') ||
         ((p[0] == 'l' || p[0] == 'g') && p[1] == 't');
}

// What a byte that HTML escaping replaces becomes: nothing (a null data())
// where "&" begins an entity and stays.
std::string_view HtmlReplacement(const char* p) {
  switch (*p) {
    case '#': return "&#35;";
    case '$': return "&#36;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '"': return "&quot;";
    default: return IsKnownEntity(p + 1) ? std::string_view() : "&amp;";
  }
}

}  // namespace

const unsigned char kCp1250Upper[256] = {
#define ROW(i)                                                                     \
  kUpper[(i)], kUpper[(i) + 1], kUpper[(i) + 2], kUpper[(i) + 3], kUpper[(i) + 4], \
      kUpper[(i) + 5], kUpper[(i) + 6], kUpper[(i) + 7]
    ROW(0),   ROW(8),   ROW(16),  ROW(24),  ROW(32),  ROW(40),  ROW(48),  ROW(56),
    ROW(64),  ROW(72),  ROW(80),  ROW(88),  ROW(96),  ROW(104), ROW(112), ROW(120),
    ROW(128), ROW(136), ROW(144), ROW(152), ROW(160), ROW(168), ROW(176), ROW(184),
    ROW(192), ROW(200), ROW(208), ROW(216), ROW(224), ROW(232), ROW(240), ROW(248),
#undef ROW
};
const unsigned char kCp1250Lower[256] = {
#define ROW(i)                                                                     \
  kLower[(i)], kLower[(i) + 1], kLower[(i) + 2], kLower[(i) + 3], kLower[(i) + 4], \
      kLower[(i) + 5], kLower[(i) + 6], kLower[(i) + 7]
    ROW(0),   ROW(8),   ROW(16),  ROW(24),  ROW(32),  ROW(40),  ROW(48),  ROW(56),
    ROW(64),  ROW(72),  ROW(80),  ROW(88),  ROW(96),  ROW(104), ROW(112), ROW(120),
    ROW(128), ROW(136), ROW(144), ROW(152), ROW(160), ROW(168), ROW(176), ROW(184),
    ROW(192), ROW(200), ROW(208), ROW(216), ROW(224), ROW(232), ROW(240), ROW(248),
#undef ROW
};

HtmlEscape::HtmlEscape(const char* text, size_t n, int withSymbolChars)
    : text_(text), n_(n), withSymbolChars_(withSymbolChars), length_(n) {
  ForEachHtmlSpecial(text, n, withSymbolChars, [&](size_t i) {
    std::string_view r = HtmlReplacement(text + i);
    if (!r.data()) return;
    length_ += r.size() - 1;
    if (count_ < kKept) replaced_[count_] = uint32_t(i);
    ++count_;
  });
}

void HtmlEscape::WriteTo(char* out) const {
  size_t done = 0;  // bytes of text written
  auto replace = [&](size_t i) {
    std::string_view r = HtmlReplacement(text_ + i);
    if (!r.data()) return;  // it stays, as a part of the next run
    CopyShort(out, text_ + done, i - done);
    out += i - done;
    CopyShort(out, r.data(), r.size());
    out += r.size();
    done = i + 1;
  };
  if (count_ <= kKept)
    for (uint32_t k = 0; k < count_; ++k) replace(replaced_[k]);
  else
    ForEachHtmlSpecial(text_, n_, withSymbolChars_, replace);
  CopyShort(out, text_ + done, n_ - done);
}

size_t UrlEscapedLength(const char* text, size_t n) {
  size_t length = 0;
  for (size_t i = 0; i < n; ++i) length += kUrlSafe[static_cast<unsigned char>(text[i])] ? 1 : 3;
  return length;
}

void UrlEscapeInto(char* out, const char* text, size_t n) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (size_t i = 0; i < n; ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (kUrlSafe[c]) {
      *out++ = char(c);
    } else {
      *out++ = '%';
      *out++ = kHex[c >> 4];
      *out++ = kHex[c & 15];
    }
  }
}

char* TranslateForHTML(GlobalData* g, const char* text, int withSymbolChars) {
  return Guarded<char*>(g, "TranslateForHTML", 1, nullptr, [&]() -> char* {
    const char* from = text ? text : "";
    size_t n = std::strlen(from);
    HtmlEscape escape(from, n, withSymbolChars);
    size_t length = escape.length();
    char* result = static_cast<char*>(ZelMalloc(length + 1));
    if (!result) {
      Message(g, "TranslateForHTML: ERROR " ZEL_NO_MEM);
      return nullptr;
    }
    escape.WriteTo(result);
    result[length] = 0;
    return result;
  });
}

char* TranslateForURL(GlobalData* g, const char* text) {
  return Guarded<char*>(g, "TranslateForURL", 1, nullptr, [&]() -> char* {
    const char* from = text ? text : "";
    size_t n = std::strlen(from);
    size_t length = UrlEscapedLength(from, n);
    char* result = static_cast<char*>(ZelMalloc(length + 1));
    if (!result) {
      Message(g, "TranslateForURL: ERROR " ZEL_NO_MEM);
      return nullptr;
    }
    UrlEscapeInto(result, from, n);
    result[length] = 0;
    return result;
  });
}

char* TranslateBackslash(GlobalData* g, const char* text) {
  if (!text) return nullptr;
  std::string out;
  for (const char* p = text; *p; ++p) {
    if (*p != '\\') {
      out += *p;
      continue;
    }
    if (!*++p) break;  // a backslash at the very end is dropped
    switch (*p) {
      case 'b': out += '\b'; break;
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'v': out += '\v'; break;
      default: out += *p; break;
    }
  }
  char* result = ZelStrDupN(out.data(), out.size());
  if (!result) Message(g, "TranslateBackslash: ERROR " ZEL_NO_MEM);
  return result;
}

int CodePageMap(const char* from, const char* to, unsigned char map[256]) {
  if (!from || !to || !map) return -1;
  const CodePage* source = FindCodePage(from);
  const CodePage* target = FindCodePage(to);
  if (!source || !target) return -1;
  std::memset(map, 0, 256);
  for (size_t i = 0; i < kCodePageBytes; ++i) {
    auto b = static_cast<unsigned char>(source->bytes[i]);
    if (b >= 0x80 && map[b] == 0) map[b] = static_cast<unsigned char>(target->bytes[i]);
  }
  for (int i = 0; i < 256; ++i)
    if (map[i] == 0) map[i] = static_cast<unsigned char>(i);
  return 0;
}

void TranslateByMap(char* text, const unsigned char map[256]) {
  if (!text || !map) return;
  for (unsigned char* p = reinterpret_cast<unsigned char*>(text); *p; ++p) *p = map[*p];
}
