// Control-flow commands: #IFDEF, #IFNDEF, #IF, #GOTO, #INCLUDE, and the
// block commands #WHILE and #DO (#LAB, #BREAK and #REM live in the loop).
#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "internal.h"

namespace {

// Replaces the line by the text behind the parameter list (the line's rest
// is then run as a line of its own).
int32_t RunRest(ZelString* line, uint32_t restOffset) {
  ZelStringSplice(line, 0, restOffset < line->length ? restOffset : line->length, "", 0);
  return 0;
}

int32_t IfDefined(GlobalData* g, CmdCall* call, bool wanted) {
  bool defined = TabSymbGet(g, call->params[0].value, nullptr) != nullptr;
  return defined == wanted ? RunRest(call->line, call->offset) : 1;
}

bool LooksNumeric(char c) { return c && std::strchr("01234567890-.", c); }

// Drops the quotes of a quoted operand; returns whether it was quoted.
bool Unquote(std::string_view& operand) {
  if (operand.empty() || (operand[0] != '\'' && operand[0] != '"')) return false;
  operand.remove_prefix(1);
  if (!operand.empty()) operand.remove_suffix(1);
  return true;
}

// Column keys of a #DO sort: column index (from 1) and direction.
struct SortKey {
  size_t column;
  bool descending;
};

std::vector<SortKey> ParseSortSpec(const std::string& sortText, char** colNames) {
  std::vector<std::string> tokens;
  size_t i = 0;
  while (i < sortText.size()) {
    while (i < sortText.size() && (sortText[i] == ' ' || sortText[i] == ',')) ++i;
    size_t start = i;
    while (i < sortText.size() && sortText[i] != ' ' && sortText[i] != ',') ++i;
    if (i > start) tokens.push_back(sortText.substr(start, i - start));
  }
  std::vector<SortKey> keys;
  for (size_t t = 0; t < tokens.size(); ++t) {
    size_t column = 0;
    for (size_t c = 0; colNames && colNames[c]; ++c)
      if (ZelStrICmp(colNames[c], tokens[t].c_str()) == 0) {
        column = c + 1;
        break;
      }
    if (!column) continue;
    bool descending = false;
    if (t + 1 < tokens.size()) {
      char d = tokens[++t][0];
      descending = d == 'D' || d == 'd';
    }
    keys.push_back({column, descending});
  }
  return keys;
}

void SortRows(RepeatTab* tab, const std::vector<SortKey>& keys) {
  if (keys.empty()) return;
  auto less = [&](char** a, char** b) {
    for (const SortKey& key : keys) {
      const char* x = a[key.column] ? a[key.column] : "";
      const char* y = b[key.column] ? b[key.column] : "";
      int order = key.descending ? std::strcoll(y, x) : std::strcoll(x, y);
      if (order) return order < 0;
    }
    return false;
  };
  std::sort(tab->rows, tab->rows + tab->rowCount, less);
}

int32_t CountRows(char*** rows) {
  int32_t n = 0;
  while (rows && rows[n]) ++n;
  return n;
}

}  // namespace

int32_t CmdIfdef(GlobalData* g, CmdCall* call) { return IfDefined(g, call, true); }

int32_t CmdIfndef(GlobalData* g, CmdCall* call) { return IfDefined(g, call, false); }

int32_t CmdIf(GlobalData* g, CmdCall* call) {
  const ParamItem* p = call->params;
  const char* leftText = p[0].value;
  const char* op = p[1].value ? p[1].value : "!=";
  const char* rightText = p[1].value && p[2].value ? p[2].value : "''";
  std::string_view left = leftText;
  std::string_view right = rightText;
  bool quoted = Unquote(left);
  quoted = Unquote(right) || quoted;
  bool textual = quoted || left.empty() || !LooksNumeric(left[0]) ||
                 (!right.empty() && !LooksNumeric(right[0]));
  int order;
  if (textual) {
    // As strcmp orders them: bytes as unsigned, a text before its longer
    // continuations.
    order = left.compare(right);
  } else {
    // Neither operand was quoted: both are whole texts.
    int32_t a = ZelAtoi(leftText);
    int32_t b = ZelAtoi(rightText);
    order = a < b ? -1 : a > b ? 1 : 0;
  }
  bool holds;
  if (std::strcmp(op, "==") == 0)
    holds = order == 0;
  else if (std::strcmp(op, "<") == 0)
    holds = order < 0;
  else if (std::strcmp(op, ">") == 0)
    holds = order > 0;
  else if (std::strcmp(op, "<=") == 0)
    holds = order <= 0;
  else if (std::strcmp(op, ">=") == 0)
    holds = order >= 0;
  else if (std::strcmp(op, "!=") == 0)
    holds = order != 0;
  else {
    BadCommand(g, call->entry->bad, call->line);
    return 1;
  }
  return holds ? RunRest(call->line, call->offset) : 1;
}

int32_t CmdGoto(GlobalData* g, CmdCall* call) {
  if (call->loop && !ZelStringSet(call->loop->label, call->words[0]))
    Message(g, "CmdGoto: ERROR " ZEL_NO_MEM);
  return 1;
}

int32_t CmdInclude(GlobalData* g, CmdCall* call) {
  std::string name = call->params[0].value;  // the symbol it came from may change
  ZelList* lines = TabTemplGetOrAdd(g, name.c_str());
  if (!lines) return RunRest(call->line, call->offset);
  GeneratePageRun(g, lines, TabTemplPrepared(g, lines));
  return 1;
}

int32_t CmdWhile(GlobalData* g, CmdCall* call) {
  std::string name = call->params[0].value;
  ZelList* block = GeneratePageSubDone(g, call->loop->lines, call->loop->position, name.c_str());
  if (!block) return 1;
  for (int32_t budget = g->maxWhile; budget > 0; --budget) {
    if (ZelAtoi(TabSymbGet(g, name.c_str(), "0")) == 0) break;
    if (GeneratePageDo(g, block) != 0) break;
  }
  GeneratePageSubFree(g, block);
  return 1;
}

int32_t CmdDo(GlobalData* g, CmdCall* call) {
  std::string name = call->params[0].value;
  std::string sort = call->params[1].value ? call->params[1].value : "";
  ZelList* block = GeneratePageSubDone(g, call->loop->lines, call->loop->position, name.c_str());
  if (!block) return 1;
  RepeatTab* tab = TabRepeatFind(g, name.c_str());
  if (tab && !sort.empty()) {
    tab->rowCount = CountRows(tab->rows);
    SortRows(tab, ParseSortSpec(sort, tab->colNames));
  }
  if (tab) {
    // The body may rebuild this very table: its rows are counted anew
    // before a pass whenever the table's generation has moved on.
    uint32_t seen = tab->generation;
    int32_t count = CountRows(tab->rows);
    RowSetter setter;
    for (int32_t row = std::max(tab->firstRow, 0);; ++row) {
      if (tab->generation != seen) {
        seen = tab->generation;
        count = CountRows(tab->rows);
      }
      if (row >= count) break;
      tab->curRow = row;
      setter.Set(g, tab, tab->rows[row]);
      if (GeneratePageDo(g, block) != 0) break;
    }
  }
  GeneratePageSubFree(g, block);
  return 1;
}
