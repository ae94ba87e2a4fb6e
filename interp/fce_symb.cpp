// The functions over symbols and repeat tables: a text spread into symbols,
// and the current row of a table.
#include <cstring>
#include <string>
#include <vector>

#include "fce_params.h"

char* FceParse(GlobalData* g, const ParamItem* params) {
  // The names: plain, or "$$name" references that name the symbol itself.
  std::vector<std::string> names;
  for (int i = 2, n = ParamCount(params); i <= 30 && i < n; ++i) {
    const char* symbol = ParamSymbol(params, i);
    names.push_back(symbol ? symbol : params[i].value);
  }
  const char* text = Param(params, 0);
  const char* delimiters = Param(params, 1);
  size_t filled = 0;
  if (text && delimiters && !names.empty()) {
    char* translated = TranslateBackslash(g, delimiters);
    std::string delims = translated ? translated : "";
    std::free(translated);
    // A copy: p0 may be the stored value of a symbol that is set below.
    std::string source = text;
    const char* rest = source.c_str();
    for (size_t i = 0; i < names.size() && rest; ++i) {
      const char* end = i + 1 < names.size() ? std::strpbrk(rest, delims.c_str()) : nullptr;
      if (end) {
        TabSymbAdd(g, names[i].c_str(), std::string(rest, end).c_str(), 0);
        rest = end + 1;
      } else {
        if (*rest) TabSymbAdd(g, names[i].c_str(), rest, 0);
        filled += *rest ? 1 : 0;
        break;
      }
      ++filled;
    }
  }
  for (size_t i = filled; i < names.size(); ++i) TabSymbAdd(g, names[i].c_str(), nullptr, 0);
  if (!text || !delimiters || names.empty()) return NewText("");
  return NewText(ZelItoa(int32_t(filled)));
}

char* FceGetIndex(GlobalData* g, const ParamItem* params) {
  const char* name = Param(params, 0);
  RepeatTab* table = name ? TabRepeatFind(g, name) : nullptr;
  return NewText(ZelItoa(table ? table->curRow : 0));
}
