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

// The words these commands read are null when memory ran out for them.

int32_t CmdOutput(GlobalData* g, CmdCall* call) {
  if (g->outFile) {
    std::fclose(g->outFile);
    g->outFile = nullptr;
  }
  const char* name = call->words[0];
  const char* mode = call->words[1];
  if (!name || !name[0]) return 1;
  std::string path = name;
  for (char& c : path)
    if (c == '\\') c = '/';
  g->outFile = std::fopen(path.c_str(), mode && mode[0] ? mode : "w");
  if (!g->outFile) Message(g, std::string("Soubor \"") + name + "\" se nepodarilo otevrit");
  return 1;
}

int32_t CmdHeader(GlobalData* g, CmdCall* call) {
  const char* word = call->words[0];
  if (word && ZelStrICmp(word, "BEGIN") == 0) {
    g->headerMode = 1;
    return 1;
  }
  if (word) Output(g, "\n");
  g->headerMode = 0;
  return 1;
}

int32_t CmdLog(GlobalData* g, CmdCall* call) {
  const ZelString* line = call->line;
  const char* rest = line->text && call->offset <= line->length ? line->text + call->offset : "";
  while (std::isspace(static_cast<unsigned char>(*rest))) ++rest;
  Message(g, std::string("LOG ") + rest);
  return 1;
}

int32_t CmdTrace(GlobalData* g, CmdCall* call) {
  const char* word = call->words[0];
  g->trace = word && ZelStrICmp(word, "ON") == 0 ? 1 : 0;
  return 1;
}

int32_t CmdSetSortorder(GlobalData*, CmdCall* call) {
  const char* word = call->words[0];
  if (!word) return 1;
  // The names of the system's own code pages mean the user's locale here.
  // Both categories change, for this thread's pages only, or nothing does.
  if (ZelStrICmp(word, ".ACP") == 0 || ZelStrICmp(word, ".1250") == 0) {
    if (!UsePageLocale("")) UsePageLocale("C");
  } else {
    UsePageLocale(word);
  }
  return 1;
}

int32_t CmdSleep(GlobalData*, CmdCall* call) {
  const char* word = call->words[0];
  int64_t ms = int64_t(word ? ZelAtoi(word) : 0) * 1000;
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  return 1;
}

int32_t CmdSrand(GlobalData*, CmdCall* call) {
  int32_t seed = Param(call->params, 0) ? ZelAtoi(Param(call->params, 0)) : 0;
  RandSeed(seed ? uint32_t(seed) : uint32_t(std::time(nullptr)));
  return 1;
}
