// Substitution: symbol references, function calls and highlight markers of
// a line are replaced from right to left, each with an optional output
// format such as "(%h)".
#include <cstdlib>
#include <cstring>

#include "internal.h"

namespace {

constexpr char kMarkers[] = "$#{";

bool IsNameChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-' || c == '.';
}

const FceEntry* FindFunction(const std::string& name) {
  for (int i = 0; i < kFceTableSize; ++i)
    if (ZelStrICmp(kFceTable[i].name, name.c_str()) == 0) return &kFceTable[i];
  return nullptr;
}

// Runs a function under its row's guard. The handler owns the parameter
// table from here on. Handlers give no result (null) for a call they leave
// as written, so a failed allocation behind a missing result is reported
// here, once for all of them.
char* RunFunction(GlobalData* g, const FceEntry& entry, ParamItem* params) {
  uint64_t failuresBefore = ZelAllocFailures();
  char* value = Guarded<char*>(g, entry.label, 1, nullptr, [&] { return entry.handler(g, params); });
  if (!value && ZelAllocFailures() != failuresBefore) Message(g, std::string(entry.label) + ": ERROR " ZEL_NO_MEM);
  return value;
}

// Replaces the directives of a format with the value; `lastDirectiveEnd`
// receives the length of the result up to the end of its last directive
// (0 when it has none).
std::string ApplyFormat(GlobalData* g, const std::string& format, const char* value,
                        size_t* lastDirectiveEnd) {
  std::string out;
  *lastDirectiveEnd = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    char* escaped = nullptr;
    size_t skip = 0;
    if (format[i] == '%' && i + 1 < format.size()) {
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
      } else if (d == 'g' && i + 2 < format.size() && format[i + 2] == 'h') {
        escaped = TranslateForHTML(g, value, 1);
        skip = 2;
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
  return out;
}

}  // namespace

char* EvaluateSymOrFce(GlobalData* g, ZelString* line, uint32_t* cursor) {
  if (!g || !line || !line->text || !cursor || *cursor >= line->length) return nullptr;
  return Guarded<char*>(g, "EvaluateSymOrFce", 1, nullptr, [&]() -> char* {
    const char* text = line->text;
    uint32_t at = *cursor;
    char c = text[at];
    std::string name;
    bool hasName = true;
    uint32_t end = at + 1;
    if (text[at + 1] == '{') {
      const char* close = std::strchr(text + at + 2, '}');
      uint32_t nameEnd = close ? uint32_t(close - text) : line->length;
      name.assign(text + at + 2, nameEnd - at - 2);
      end = close ? nameEnd + 1 : nameEnd;
    } else if (c == '{') {
      if (std::strncmp(text + at, "{hl_on}", 7) == 0)
        name = "HighlightOn";
      else if (std::strncmp(text + at, "{hl_of}", 7) == 0)
        name = "HighlightOff";
      else
        hasName = false;
      end = at + 7;
    } else {
      while (IsNameChar(text[end])) ++end;
      name.assign(text + at + 1, end - at - 1);
    }
    if (c == '$' || (c == '{' && hasName)) {
      *cursor = end;
      const char* value = TabSymbGet(g, name.c_str(), nullptr);
      char* copy = value ? ZelStrDup(value) : nullptr;
      if (value && !copy) Message(g, "EvaluateSymOrFce: ERROR " ZEL_NO_MEM);
      return copy;
    }
    if (c != '#') return nullptr;
    uint32_t offset = end;
    ParamItem* params = GetParamTab(g, text, &offset, 30, 0);
    const FceEntry* entry = FindFunction(name);
    if (!entry || !entry->handler) {
      std::free(params);
      return nullptr;
    }
    bool hadList = params != nullptr;
    g->callText = text + at;
    char* value = RunFunction(g, *entry, params);
    g->callText = nullptr;
    if (value) *cursor = hadList ? offset : end;
    return value;
  });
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
    while (budget-- > 0 && pos >= 0) {
      int32_t m = ZelStringFindLastOf(line, int32_t(pos), kMarkers);
      if (m < 0) break;
      char marker = line->text[m];
      if (m > 0 && line->text[m - 1] == marker) {
        std::string rest = line->text + m + 1;
        ZelStringTruncate(line, uint32_t(m));
        if (!ZelStringAppend(line, rest.c_str())) return failed();
        pos = m - 2;
        continue;
      }
      uint32_t cursor = uint32_t(m);
      char* value = EvaluateSymOrFce(g, line, &cursor);
      if (!value && marker != '$') {
        pos = m - 1;
        continue;
      }
      // An output format may follow the reference.
      const char* text = line->text;
      uint32_t refEnd = cursor;
      bool hasFormat = false;
      std::string format;
      if (refEnd < line->length && text[refEnd] == '(') {
        hasFormat = true;
        char q = text[refEnd + 1];
        if (q == '"' || q == '\'' || q == '`') {
          const char* from = text + refEnd + 2;
          const char* close = std::strchr(from, q);
          format.assign(from, close ? size_t(close - from) : std::strlen(from));
          const char* paren = close ? std::strchr(close + 1, ')') : nullptr;
          refEnd = paren ? uint32_t(paren - text) + 1 : line->length;
        } else {
          const char* from = text + refEnd + 1;
          const char* close = std::strchr(from, ')');
          format.assign(from, close ? size_t(close - from) : std::strlen(from));
          refEnd = close ? uint32_t(close - text) + 1 : line->length;
        }
      }
      std::string rest = text + refEnd;
      ZelStringTruncate(line, uint32_t(m));
      size_t scanEnd = 0;  // characters inserted up to where the scan goes on
      if (value) {
        std::string inserted;
        if (hasFormat) {
          inserted = ApplyFormat(g, format, value, &scanEnd);
        } else {
          inserted = value;
          scanEnd = inserted.size();
        }
        std::free(value);
        if (!ZelStringAppend(line, inserted.c_str()) || !ZelStringAppend(line, rest.c_str())) return failed();
        pos = g->noNestedSubst ? m - 1 : int64_t(m) + int64_t(scanEnd) - 1;
      } else {
        if (!ZelStringAppend(line, rest.c_str())) return failed();
        pos = m;
      }
    }
  });
}
