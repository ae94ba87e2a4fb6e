// The small commands that act on the page output and on the interpreter's
// settings: #OUTPUT, #HEADER, #LOG, #TRACE, #SETSORTORDER, #SLEEP, #SRAND.
#include <cctype>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <ctime>
#include <string>
#include <thread>

#include "fce_params.h"

namespace {

// A word of the line, released when the scope ends; null when memory ran out.
struct Word {
  char* text;
  Word(GlobalData* g, const ZelString* line, uint32_t* offset) : text(GetSymb(g, line->text, offset)) {}
  ~Word() { std::free(text); }
  Word(const Word&) = delete;
  Word& operator=(const Word&) = delete;
};

// Selects `name` for both categories, or changes nothing when the platform
// refuses it for either.
bool SelectLocale(const char* name) {
  const char* ctype = std::setlocale(LC_CTYPE, nullptr);
  std::string oldCtype = ctype ? ctype : "C";
  if (!std::setlocale(LC_CTYPE, name)) return false;
  if (!std::setlocale(LC_COLLATE, name)) {
    std::setlocale(LC_CTYPE, oldCtype.c_str());
    return false;
  }
  return true;
}

}  // namespace

int32_t CmdOutput(GlobalData* g, ZelString* line, uint32_t offset, LoopState*, int) {
  return Guarded<int32_t>(g, "CmdOutput", 1, 1, [&]() -> int32_t {
    if (g->outFile) {
      std::fclose(g->outFile);
      g->outFile = nullptr;
    }
    Word name(g, line, &offset);
    Word mode(g, line, &offset);
    if (!name.text || !name.text[0]) return 1;
    std::string path = name.text;
    for (char& c : path)
      if (c == '\\') c = '/';
    g->outFile = std::fopen(path.c_str(), mode.text && mode.text[0] ? mode.text : "w");
    if (!g->outFile) Message(g, std::string("Soubor \"") + name.text + "\" se nepodarilo otevrit");
    return 1;
  });
}

int32_t CmdHeader(GlobalData* g, ZelString* line, uint32_t offset, LoopState*, int) {
  return Guarded<int32_t>(g, "CmdHeader", 1, 1, [&]() -> int32_t {
    Word word(g, line, &offset);
    if (word.text && ZelStrICmp(word.text, "BEGIN") == 0) {
      g->headerMode = 1;
      return 1;
    }
    if (word.text) Output(g, "\n");
    g->headerMode = 0;
    return 1;
  });
}

int32_t CmdLog(GlobalData* g, ZelString* line, uint32_t offset, LoopState*, int) {
  return Guarded<int32_t>(g, "CmdLog", 1, 1, [&]() -> int32_t {
    const char* rest = line->text && offset <= line->length ? line->text + offset : "";
    while (std::isspace(static_cast<unsigned char>(*rest))) ++rest;
    Message(g, std::string("LOG ") + rest);
    return 1;
  });
}

int32_t CmdTrace(GlobalData* g, ZelString* line, uint32_t offset, LoopState*, int) {
  return Guarded<int32_t>(g, "CmdTrace", 1, 1, [&]() -> int32_t {
    Word word(g, line, &offset);
    g->trace = word.text && ZelStrICmp(word.text, "ON") == 0 ? 1 : 0;
    return 1;
  });
}

int32_t CmdSetSortorder(GlobalData* g, ZelString* line, uint32_t offset, LoopState*, int) {
  return Guarded<int32_t>(g, "CmdSetSortorder", 1, 1, [&]() -> int32_t {
    Word word(g, line, &offset);
    if (!word.text) return 1;
    // The names of the system's own code pages mean the user's locale here.
    if (ZelStrICmp(word.text, ".ACP") == 0 || ZelStrICmp(word.text, ".1250") == 0) {
      if (!SelectLocale("")) SelectLocale("C");
    } else {
      SelectLocale(word.text);
    }
    return 1;
  });
}

int32_t CmdSleep(GlobalData* g, ZelString* line, uint32_t offset, LoopState*, int) {
  return Guarded<int32_t>(g, "CmdSleep", 1, 1, [&]() -> int32_t {
    Word word(g, line, &offset);
    int64_t ms = int64_t(word.text ? ZelAtoi(word.text) : 0) * 1000;
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return 1;
  });
}

int32_t CmdSrand(GlobalData* g, ZelString* line, uint32_t offset, LoopState*, int) {
  return Guarded<int32_t>(g, "CmdSrand", 1, 1, [&]() -> int32_t {
    ParamItem* table = GetParamTab(g, line->text, &offset, 1, 0);
    ParamsHold hold(table);
    int32_t seed = Param(table, 0) ? ZelAtoi(Param(table, 0)) : 0;
    RandSeed(seed ? uint32_t(seed) : uint32_t(std::time(nullptr)));
    return 1;
  });
}
