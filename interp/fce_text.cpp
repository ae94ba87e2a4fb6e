// The text functions: trimming, parts of a text, case, searching, length,
// distinct words and character translation.
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "fce_params.h"

namespace {

// A null text counts as length 0, so callers may measure a parameter before they test it for null.
size_t Length(const char* s) { return s ? std::strlen(s) : 0; }

// Clamps v into 0 .. hi.
size_t Clamp(int32_t v, size_t hi) {
  // The sign is tested before the cast: -1 as size_t would be huge and come out as hi instead of
  // 0.
  if (v < 0) return 0;
  return size_t(v) > hi ? hi : size_t(v);
}

// Stores the result of a write-back function in the symbol that p0 named.
void WriteBack(GlobalData* g, const ParamItem* params, const std::string& result) {
  // Without a symbol name for p0 nothing is stored, and the caller's returned text is the only
  // result.
  if (const char* name = ParamSymbol(params, 0)) TabSymbAdd(g, name, result.c_str(), 0);
}

char* MapCase(GlobalData* g, const ParamItem* params, const unsigned char* table) {
  std::string text = Param(params, 0) ? Param(params, 0) : "";
  // The cast keeps bytes above 127 from becoming negative indexes where char is signed.
  for (char& c : text) c = char(table[static_cast<unsigned char>(c)]);
  WriteBack(g, params, text);
  return NewText(text);
}

// Gives the byte offset of the first match, counted from 0, or "N", so that a match at the start
// ("0") differs from none. "abcabc" with "c" gives "2"; an empty part matches at 0.
char* Find(const ParamItem* params) {
  const char* text = Param(params, 0);
  const char* part = Param(params, 1);
  if (!text || !part) return NewText("N");
  const char* at = std::strstr(text, part);
  return NewText(at ? ZelItoa(int32_t(at - text)) : "N");
}

}  // namespace

char* FceLTrim(GlobalData*, const ParamItem* params) {
  const char* p = Param(params, 0);
  if (!p) return NewText("");
  while (std::isspace(static_cast<unsigned char>(*p))) ++p;
  return NewText(p);
}

char* FceRTrim(GlobalData*, const ParamItem* params) {
  std::string text = Param(params, 0) ? Param(params, 0) : "";
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 32) text.pop_back();
  // Runs after the trimming, so only line ends inside the text become blanks; a CR LF pair gives
  // two.
  for (char& c : text)
    if (c == '\r' || c == '\n') c = ' ';
  return NewText(text);
}

char* FceMid(GlobalData*, const ParamItem* params) {
  const char* text = Param(params, 0);
  const char* start = Param(params, 1);
  const char* count = Param(params, 2);
  size_t length = Length(text);
  if (!text || !start || !count || length == 0 || ZelAtoi(count) <= 0) return NewText("");
  size_t from = Clamp(ZelAtoi(start), length);
  // from is at most length, so the subtraction cannot wrap. "abcdef" with start 2 and count 9
  // gives from = 2, n = 4 and "cdef"; a start past the end gives n = 0 and an empty text.
  size_t n = Clamp(ZelAtoi(count), length - from);
  return NewText(std::string(text + from, n));
}

char* FceLeft(GlobalData*, const ParamItem* params) {
  const char* text = Param(params, 0);
  const char* count = Param(params, 1);
  if (!text || !count) return NewText("");
  return NewText(std::string(text, Clamp(ZelAtoi(count), Length(text))));
}

char* FceRight(GlobalData*, const ParamItem* params) {
  const char* text = Param(params, 0);
  const char* count = Param(params, 1);
  if (!text || !count) return NewText("");
  size_t length = Length(text);
  size_t n = Clamp(ZelAtoi(count), length);
  // n never exceeds length, so the start stays inside the text: "abcdef" with 2 starts at 4 and
  // gives "ef".
  return NewText(std::string(text + length - n, n));
}

char* FceToLower(GlobalData* g, const ParamItem* params) {
  return MapCase(g, params, kCp1250Lower);
}
char* FceToUpper(GlobalData* g, const ParamItem* params) {
  return MapCase(g, params, kCp1250Upper);
}

// The whole second parameter is searched for here too, not just its first character.
char* FceFindChr(GlobalData*, const ParamItem* params) { return Find(params); }
char* FceFindStr(GlobalData*, const ParamItem* params) { return Find(params); }

char* FceStrLen(GlobalData*, const ParamItem* params) {
  return NewText(ZelItoa(int32_t(Length(Param(params, 0)))));
}

// Keeps the first spelling of each word, compared through ZelStrICmp, in order of appearance.
// "a,B,,a,C" with "," gives "a,B,C": empty words are dropped.
char* FceUniq(GlobalData* g, const ParamItem* params) {
  const char* text = Param(params, 0);
  const char* delimiters = Param(params, 1);
  if (!text || !delimiters) return NewText("");
  char* translated = TranslateBackslash(g, delimiters);
  if (!translated) return NewText("");
  // Delimiters that translate to nothing fall back to a blank, so delims[0] exists for the joining
  // below.
  std::string delims = translated[0] ? translated : " ";
  std::free(translated);
  std::vector<std::string> kept;
  std::string word;
  auto keep = [&] {
    if (word.empty()) return;
    bool seen = false;
    for (const std::string& k : kept)
      if (ZelStrICmp(k.c_str(), word.c_str()) == 0) seen = true;
    if (!seen) kept.push_back(word);
    word.clear();
  };
  for (const char* p = text; *p; ++p) {
    if (delims.find(*p) != std::string::npos)
      keep();
    else
      word += *p;
  }
  // The last word has no delimiter behind it to store it.
  keep();
  std::string result;
  for (size_t i = 0; i < kept.size(); ++i) {
    if (i) result += delims[0];
    result += kept[i];
  }
  return NewText(result);
}

char* FceTranslate(GlobalData* g, const ParamItem* params) {
  const char* text = Param(params, 0);
  const char* from = Param(params, 1);
  const char* to = Param(params, 2);
  if (!text || !from || !to) return NewText("");
  std::string result = text;
  unsigned char map[256];
  bool apply = true;
  // A leading digit in from selects a code page conversion; otherwise from and to are paired byte
  // by byte.
  if (!std::isdigit(static_cast<unsigned char>(from[0]))) {
    for (int i = 0; i < 256; ++i) map[i] = static_cast<unsigned char>(i);
    // Stops at the shorter list: "abc" to "xy" leaves c as it is. For a byte repeated in from, the
    // last pair wins.
    for (size_t i = 0; from[i] && to[i]; ++i)
      map[static_cast<unsigned char>(from[i])] = static_cast<unsigned char>(to[i]);
  } else {
    apply = CodePageMap(from, to, map) == 0;
  }
  if (apply)
    for (char& c : result) c = char(map[static_cast<unsigned char>(c)]);
  // Also runs when no map was applied; the symbol then gets the unchanged text.
  WriteBack(g, params, result);
  return NewText(result);
}
