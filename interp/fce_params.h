// Small helpers shared by the built-in functions and the commands that read
// parenthesised parameters: the reading of one parameter, the release of a
// parameter table on every way out, and new texts for results.
#ifndef RORARO_INTERP_FCE_PARAMS_H
#define RORARO_INTERP_FCE_PARAMS_H

#include <cstdlib>
#include <string>

#include "internal.h"

// Parameter k of a table, or null when it is missing: the table is null, or
// it ends (an entry with a null value) at or before k.
inline const char* Param(const ParamItem* params, int k) {
  if (!params) return nullptr;
  for (int i = 0; i <= k; ++i)
    if (!params[i].value) return nullptr;
  return params[k].value;
}

// The number of entries of a table before the one that ends it (whose
// value and source are both null); 0 for a null table.
inline int ParamCount(const ParamItem* params) {
  int n = 0;
  while (params && (params[n].value || params[n].source)) ++n;
  return n;
}

// The symbol name of parameter k when it was written as an escaped "$$name"
// reference (its source is "$name"), else null. The name is reported even
// when the symbol has no value, so that such a parameter can name a symbol
// that is still to be filled.
inline const char* ParamSymbol(const ParamItem* params, int k) {
  if (!params) return nullptr;
  for (int i = 0; i < k; ++i)
    if (!params[i].value && !params[i].source) return nullptr;
  const char* source = params[k].source;
  return source && source[0] == '$' ? source + 1 : nullptr;
}

// Releases a parameter table when the scope ends.
struct ParamsHold {
  ParamItem* params;
  explicit ParamsHold(ParamItem* p) : params(p) {}
  ~ParamsHold() { std::free(params); }
  ParamsHold(const ParamsHold&) = delete;
  ParamsHold& operator=(const ParamsHold&) = delete;
};

// A malloc'd copy of a result (the functions' return convention).
inline char* NewText(const std::string& text) { return ZelStrDupN(text.data(), text.size()); }

#endif  // RORARO_INTERP_FCE_PARAMS_H
