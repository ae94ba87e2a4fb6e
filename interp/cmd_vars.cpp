// Variable and table commands: #DEFINE, #CONST, #UNDEF, #DUMP, #PREPARE,
// #SETINDEX and #NSUB.
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "internal.h"

namespace {

// Limit on the parts one value is joined from: the loop in CmdDefine counts from 1 and stops
// before 30, so the first part plus at most 29 more are read.
constexpr int kDefinePartsMax = 30;

struct DumpTarget {
  GlobalData* g;
};

// Callback for ZelHashForEach, so its state arrives through the untyped user pointer, which must
// be a DumpTarget.
void DumpSymbol(const char* key, void* value, void* user) {
  GlobalData* g = static_cast<DumpTarget*>(user)->g;
  auto* item = static_cast<SymbItem*>(value);
  // A missing item, a null value and an empty value all end up as null here and print as a blank
  // cell.
  const char* v = item && item->value && item->value[0] ? item->value : nullptr;
  std::string row = std::string("<TR><TD>") + key + "</TD><TD>";
  if (v) {
    Text escaped(TranslateForHTML(g, v, 1));
    row += escaped ? escaped.get() : "";
  } else {
    row += "&nbsp";
  }
  row += std::string("</TD><TD>") + (v ? v : "&nbsp") + "&nbsp;</TD></TR>\n";
  Output(g, row);
}

}  // namespace

// For a line ending in a + b + c, the first pass copies "a" into joined and appends "b", the
// second appends "c". The first word that is not "+" ends the value.
int32_t CmdDefine(GlobalData* g, CmdCall* call) {
  const char* name = call->words[0];
  uint32_t pos = call->offset;
  ZelString* line = call->line;
  // The parts are read where they are: nothing changes the line or a
  // symbol until the value is whole. A value of one part, the most common,
  // is stored from where it is.
  std::string_view value = ReadWord(g, line->text, &pos);
  std::string joined;
  for (int parts = 1; parts < kDefinePartsMax; ++parts) {
    if (ReadWord(g, line->text, &pos) != "+") break;
    if (parts == 1) joined = value;
    joined += ReadWord(g, line->text, &pos);
    // Appending may move the buffer of joined, so the view is taken again after each part.
    value = joined;
  }
  if (name[0])
    TabSymbAddN(g, name, std::strlen(name), value.data() ? value.data() : "", value.size(),
                call->entry->flag);
  return 1;
}

int32_t CmdUndef(GlobalData* g, CmdCall* call) {
  TabSymbAdd(g, call->words[0], nullptr, 0);
  return 1;
}

int32_t CmdDump(GlobalData* g, CmdCall* call) {
  const char* word = call->words[0];
  Output(g, "<TABLE border=1>\n");
  // ALL matches in any letter case, so a symbol of that name cannot be dumped alone.
  if (ZelStrICmp(word, "ALL") == 0) {
    DumpTarget target{g};
    ZelHashForEach(g->symbTable, DumpSymbol, &target);
  } else {
    Output(g, std::string("<TR><TD>") + word + "</TD><TD>" + TabSymbGet(g, word, "&nbsp") +
                  "</TD></TR>\n");
  }
  Output(g, "</TABLE>\n");
  return 1;
}

int32_t CmdPrepare(GlobalData* g, CmdCall* call) {
  const ParamItem* p = call->params;
  // Copies first: emptying the table clears symbols these may point into.
  std::string name = p[0].value;
  // Without a source the parameter is itself a symbol name to look up, and an undefined symbol
  // gives an empty text.
  std::string text = p[1].source ? p[1].value : TabSymbGet(g, p[1].value, "");
  std::string separators = p[2].value && p[2].value[0] ? p[2].value : " \t,";
  std::string mode = p[2].value && p[3].value && p[3].value[0] ? p[3].value : "TOKEN";
  bool highlight = mode[0] == 'H' || mode[0] == 'h';
  Text delimiters(TranslateBackslash(g, separators.c_str()));
  RepeatTab* tab = TabRepeatGetEmpty(g, name.c_str());
  if (!tab) return 1;
  std::vector<std::string> columns = {name, name + ".type"};
  if (highlight) columns.push_back(name + ".last");
  if (!RepeatTabBuilder(tab).Columns(columns)) {
    Message(g, "CmdPrepare: ERROR " ZEL_NO_MEM);
    return 1;
  }
  tab->rows = TabRepeatValParse(g, name.c_str(), text.c_str(), delimiters ? delimiters.get() : "",
                                mode.c_str());
  int32_t count = 0;
  for (; tab->rows && tab->rows[count]; ++count) {
    // Slot 3 belongs to the ".last" column (slot 1 is the first column), so it must start out null
    // in every row.
    std::free(tab->rows[count][3]);
    tab->rows[count][3] = nullptr;
  }
  tab->rowCount = count;
  tab->curRow = 0;
  if (highlight) {
    // Searching from the end marks one row only: with H types in rows 1 and 3, row 3 gets "Yes".
    for (int32_t r = count - 1; r >= 0; --r) {
      if (tab->rows[r][2] && tab->rows[r][2][0] == 'H') {
        if (!(tab->rows[r][3] = ZelStrDup("Yes"))) Message(g, "CmdPrepare: ERROR " ZEL_NO_MEM);
        break;
      }
    }
  }
  if (count) TabRepeatSetRow(g, tab->colNames, tab->rows[0]);
  return 1;
}

int32_t CmdSetindex(GlobalData* g, CmdCall* call) {
  RepeatTab* tab = TabRepeatFind(g, call->words[0]);
  if (!tab) return 1;
  int32_t wanted = ZelAtoi(call->words[1]);
  // An index equal to rowCount is kept: with 3 rows, index 3 selects no row and a following #DO
  // makes no pass, while 4 or -1 falls back to 0.
  int32_t first = wanted < 0 || wanted > tab->rowCount ? 0 : wanted;
  tab->firstRow = tab->curRow = first;
  int32_t count = 0;
  while (tab->rows && tab->rows[count] && count <= first) ++count;
  if (first < count) TabRepeatSetRow(g, tab->colNames, tab->rows[first]);
  return 1;
}

int32_t CmdNSub(GlobalData* g, CmdCall* call) {
  const char* word = call->words[0];
  // The field is the negative of the command: ON stores 0, and another word or none stores 1.
  g->noNestedSubst = word && ZelStrICmp(word, "ON") == 0 ? 0 : 1;
  return 1;
}
