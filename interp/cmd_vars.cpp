// Variable and table commands: #DEFINE, #CONST, #UNDEF, #DUMP, #PREPARE,
// #SETINDEX and #NSUB.
#include <cstdlib>
#include <cstring>
#include <string>

#include "internal.h"

namespace {

constexpr int kDefinePartsMax = 30;

struct DumpTarget {
  GlobalData* g;
};

void DumpSymbol(const char* key, void* value, void* user) {
  GlobalData* g = static_cast<DumpTarget*>(user)->g;
  auto* item = static_cast<SymbItem*>(value);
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

int32_t CmdDefine(GlobalData* g, ZelString* line, uint32_t offset, LoopState*, int isConst) {
  return Guarded<int32_t>(g, "CmdDefine", 1, 1, [&]() -> int32_t {
    uint32_t pos = offset;
    Text name(GetSymb(g, line->text, &pos));
    if (!name) {
      BadCommand(g, "CmdDefine: ERROR " ZEL_BAD_CMD, line);
      return 1;
    }
    std::string value;
    for (int parts = 0; parts < kDefinePartsMax; ++parts) {
      Text part(GetSymb(g, line->text, &pos));
      if (!part) break;
      value += part.get();
      if (parts + 1 == kDefinePartsMax) break;
      Text next(GetSymb(g, line->text, &pos));
      if (!next || std::strcmp(next.get(), "+") != 0) break;
    }
    if (name.get()[0]) TabSymbAdd(g, name.get(), value.c_str(), isConst);
    return 1;
  });
}

int32_t CmdUndef(GlobalData* g, ZelString* line, uint32_t offset, LoopState*, int) {
  return Guarded<int32_t>(g, "CmdUndef", 1, 1, [&]() -> int32_t {
    Text name(GetSymb(g, line->text, &offset));
    if (!name) {
      BadCommand(g, "CmdUndef: ERROR " ZEL_BAD_CMD, line);
      return 1;
    }
    TabSymbAdd(g, name.get(), nullptr, 0);
    return 1;
  });
}

int32_t CmdDump(GlobalData* g, ZelString* line, uint32_t offset, LoopState*, int) {
  return Guarded<int32_t>(g, "CmdDump", 1, 1, [&]() -> int32_t {
    Text word(GetSymb(g, line->text, &offset));
    if (!word) {
      BadCommand(g, "CmdDump: ERROR " ZEL_BAD_CMD, line);
      return 1;
    }
    Output(g, "<TABLE border=1>\n");
    if (ZelStrICmp(word.get(), "ALL") == 0) {
      DumpTarget target{g};
      ZelHashForEach(g->symbTable, DumpSymbol, &target);
    } else {
      Output(g, std::string("<TR><TD>") + word.get() + "</TD><TD>" + TabSymbGet(g, word.get(), "&nbsp") +
                    "</TD></TR>\n");
    }
    Output(g, "</TABLE>\n");
    return 1;
  });
}

int32_t CmdPrepare(GlobalData* g, ZelString* line, uint32_t offset, LoopState*, int) {
  return Guarded<int32_t>(g, "CmdPrepare", 1, 1, [&]() -> int32_t {
    Params params(GetParamTab(g, line->text, &offset, 4, 0));
    ParamItem* p = params.get();
    if (!p || !p[0].value || !p[0].value[0] || !p[1].value) {
      BadCommand(g, "CmdPrepare: ERROR " ZEL_BAD_CMD, line);
      return 1;
    }
    // Copies first: emptying the table clears symbols these may point into.
    std::string name = p[0].value;
    std::string text = p[1].source ? p[1].value : TabSymbGet(g, p[1].value, "");
    std::string separators = p[2].value && p[2].value[0] ? p[2].value : " \t,";
    std::string mode = p[2].value && p[3].value && p[3].value[0] ? p[3].value : "TOKEN";
    bool highlight = mode[0] == 'H' || mode[0] == 'h';
    Text delimiters(TranslateBackslash(g, separators.c_str()));
    RepeatTab* tab = TabRepeatGetEmpty(g, name.c_str());
    if (!tab) return 1;
    int columns = highlight ? 3 : 2;
    auto** colNames = static_cast<char**>(std::calloc(size_t(columns) + 1, sizeof(char*)));
    if (colNames) {
      colNames[0] = ZelStrDup(name.c_str());
      colNames[1] = ZelStrDup((name + ".type").c_str());
      if (highlight) colNames[2] = ZelStrDup((name + ".last").c_str());
    }
    if (!colNames || !colNames[0] || !colNames[1] || (highlight && !colNames[2])) {
      for (int i = 0; colNames && i < columns; ++i) std::free(colNames[i]);
      std::free(colNames);
      Message(g, "CmdPrepare: ERROR " ZEL_NO_MEM);
      return 1;
    }
    tab->colNames = colNames;
    tab->rows = TabRepeatValParse(g, name.c_str(), text.c_str(), delimiters ? delimiters.get() : "", mode.c_str());
    int32_t count = 0;
    for (; tab->rows && tab->rows[count]; ++count) {
      std::free(tab->rows[count][3]);
      tab->rows[count][3] = nullptr;
    }
    tab->rowCount = count;
    tab->curRow = 0;
    if (highlight) {
      for (int32_t r = count - 1; r >= 0; --r) {
        if (tab->rows[r][2] && tab->rows[r][2][0] == 'H') {
          tab->rows[r][3] = ZelStrDup("Yes");
          break;
        }
      }
    }
    if (count) TabRepeatSetRow(g, tab->colNames, tab->rows[0]);
    return 1;
  });
}

int32_t CmdSetindex(GlobalData* g, ZelString* line, uint32_t offset, LoopState*, int) {
  return Guarded<int32_t>(g, "CmdSetindex", 1, 1, [&]() -> int32_t {
    Text name(GetSymb(g, line->text, &offset));
    Text index(name ? GetSymb(g, line->text, &offset) : nullptr);
    if (!name || !index) {
      BadCommand(g, "ERROR CmdSetindex - " ZEL_BAD_CMD, line);
      return 1;
    }
    RepeatTab* tab = TabRepeatFind(g, name.get());
    if (!tab) return 1;
    int32_t wanted = ZelAtoi(index.get());
    int32_t first = wanted < 0 || wanted > tab->rowCount ? 0 : wanted;
    tab->firstRow = tab->curRow = first;
    int32_t count = 0;
    while (tab->rows && tab->rows[count] && count <= first) ++count;
    if (first < count) TabRepeatSetRow(g, tab->colNames, tab->rows[first]);
    return 1;
  });
}

int32_t CmdNSub(GlobalData* g, ZelString* line, uint32_t offset, LoopState*, int) {
  return Guarded<int32_t>(g, "CmdNSub", 1, 1, [&]() -> int32_t {
    Text word(GetSymb(g, line->text, &offset));
    g->noNestedSubst = word && ZelStrICmp(word.get(), "ON") == 0 ? 0 : 1;
    return 1;
  });
}
