// Shared inside the interpreter library only: the command and function
// tables, the fault guard, messages and small helpers.
#ifndef RORARO_INTERP_INTERNAL_H
#define RORARO_INTERP_INTERNAL_H

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "interp.h"

// ---------------------------------------------------------------------------
// Messages. The Czech texts are code page 1250 bytes.
// ---------------------------------------------------------------------------

// "Chybný příkaz: " and "Chyba pri alokaci pameti".
#define ZEL_BAD_CMD "Chybn\xFD" " p\xF8\xED" "kaz: "
#define ZEL_NO_MEM "Chyba pri alokaci pameti"

// Sends text through UsrMessageOutput.
void Message(GlobalData* g, const std::string& text);
// Sends prefix followed by the whole command line (the bad-command message).
void BadCommand(GlobalData* g, const char* prefix, const ZelString* line);

// ---------------------------------------------------------------------------
// The fault guard. Every named operation runs its body through Guarded: an
// exception escaping the body becomes one message "%s[%d]: Catched Error on
// lines<BR>" and the operation's failure value.
// ---------------------------------------------------------------------------

void FaultReport(GlobalData* g, const char* name, int place);

template <typename R, typename Body>
R Guarded(GlobalData* g, const char* name, int place, R failure, Body&& body) {
  try {
    return body();
  } catch (...) {
    try {
      FaultReport(g, name, place);
    } catch (...) {
    }
    return failure;
  }
}

template <typename Body>
void GuardedVoid(GlobalData* g, const char* name, int place, Body&& body) {
  try {
    body();
  } catch (...) {
    try {
      FaultReport(g, name, place);
    } catch (...) {
    }
  }
}

// ---------------------------------------------------------------------------
// Helpers
// ---------------------------------------------------------------------------

// The decimal conversion used throughout: leading white space, optional
// sign, digits up to the first other character; wraps at 32 bits.
int32_t ZelAtoi(const char* text);
std::string ZelItoa(int32_t value);
// Case-insensitive comparison of ASCII letters (as the C library's stricmp
// in the "C" locale).
int ZelStrICmp(const char* a, const char* b);
int ZelStrNICmp(const char* a, const char* b, size_t n);
// Symbol names are kept in upper case (the character-type locale's toupper).
std::string SymbolKey(const char* name);
// Texts and parameter tables released with free when the scope ends.
struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
using Text = std::unique_ptr<char, FreeDeleter>;
using Params = std::unique_ptr<ParamItem, FreeDeleter>;

// Writes text through UsrLineOutput.
void Output(GlobalData* g, const char* text);
inline void Output(GlobalData* g, const std::string& text) { Output(g, text.c_str()); }

// ---------------------------------------------------------------------------
// The command table
// ---------------------------------------------------------------------------

// What one run of GeneratePageDo lends to a handler.
struct LoopState {
  ZelString* label;   // the label a #GOTO is looking for
  ZelList* lines;     // the running list (#DO, #WHILE)
  int32_t* position;  // the running list position (#DO, #WHILE)
};

// Returns 1 when the line is done, 0 when the handler rewrote the line.
using CmdHandler = int32_t (*)(GlobalData* g, ZelString* line, uint32_t offset,
                               LoopState* loop, int flag);

enum class CmdKind : uint8_t {
  kHandler,  // call the handler
  kBreak,    // #BREAK: end the run with 1
  kRem,      // #REM: the line is done
};

struct CmdEntry {
  const char* word;
  CmdKind kind;
  CmdHandler handler;  // null: not built yet; the line goes to UsrCommand
  int flag;
};

// The table in the order of comparison; tests/interp/generate_test.cpp lists
// the same words and must agree with it.
extern const CmdEntry kCmdTable[];
extern const int kCmdTableSize;

int32_t CmdLab(GlobalData* g, ZelString* line, uint32_t offset, LoopState* loop, int flag);

// Control flow (cmd_flow.cpp).
int32_t CmdIfdef(GlobalData*, ZelString*, uint32_t, LoopState*, int);
int32_t CmdIfndef(GlobalData*, ZelString*, uint32_t, LoopState*, int);
int32_t CmdIf(GlobalData*, ZelString*, uint32_t, LoopState*, int);
int32_t CmdGoto(GlobalData*, ZelString*, uint32_t, LoopState*, int);
int32_t CmdInclude(GlobalData*, ZelString*, uint32_t, LoopState*, int);
int32_t CmdDo(GlobalData*, ZelString*, uint32_t, LoopState*, int);
int32_t CmdWhile(GlobalData*, ZelString*, uint32_t, LoopState*, int);
// Variables and tables (cmd_vars.cpp); CmdDefine's flag is the constant flag.
int32_t CmdDefine(GlobalData*, ZelString*, uint32_t, LoopState*, int);
int32_t CmdUndef(GlobalData*, ZelString*, uint32_t, LoopState*, int);
int32_t CmdDump(GlobalData*, ZelString*, uint32_t, LoopState*, int);
int32_t CmdPrepare(GlobalData*, ZelString*, uint32_t, LoopState*, int);
int32_t CmdSetindex(GlobalData*, ZelString*, uint32_t, LoopState*, int);
int32_t CmdNSub(GlobalData*, ZelString*, uint32_t, LoopState*, int);

// ---------------------------------------------------------------------------
// The function table
// ---------------------------------------------------------------------------

// A function releases its parameter table (free) and returns a new text, or
// null to leave the call in the line as written.
using FceHandler = char* (*)(GlobalData* g, ParamItem* params);

struct FceEntry {
  const char* name;
  FceHandler handler;  // null: not built yet; the call stays as written
  // The result can carry text from outside the template (a parameter's
  // text, a file, the environment); false for numbers and fixed words.
  // The template check reports such a result inside a command.
  bool textResult;
};

// The table in the order of comparison.
extern const FceEntry kFceTable[];
extern const int kFceTableSize;

// ---------------------------------------------------------------------------
// Built-in functions (fce_text, fce_math, fce_cfg, fce_file, fce_symb) and
// the file, date, utility and host-hook commands (cmd_file, cmd_date,
// cmd_util, cmd_hook).
// ---------------------------------------------------------------------------

char* FceLTrim(GlobalData*, ParamItem*);
char* FceRTrim(GlobalData*, ParamItem*);
char* FceMid(GlobalData*, ParamItem*);
char* FceLeft(GlobalData*, ParamItem*);
char* FceRight(GlobalData*, ParamItem*);
char* FceToLower(GlobalData*, ParamItem*);
char* FceToUpper(GlobalData*, ParamItem*);
char* FceGetCfgValue(GlobalData*, ParamItem*);
char* FceFindChr(GlobalData*, ParamItem*);
char* FceFindStr(GlobalData*, ParamItem*);
char* FceIncr(GlobalData*, ParamItem*);
char* FceStrLen(GlobalData*, ParamItem*);
char* FceUniq(GlobalData*, ParamItem*);
char* FceGetIndex(GlobalData*, ParamItem*);
char* FceExistFile(GlobalData*, ParamItem*);
char* FceDecr(GlobalData*, ParamItem*);
char* FceCompute(GlobalData*, ParamItem*);
char* FceRand(GlobalData*, ParamItem*);
char* FceParse(GlobalData*, ParamItem*);
char* FceFNMerge(GlobalData*, ParamItem*);
char* FceGetServerVariable(GlobalData*, ParamItem*);
char* FceGetDriveType(GlobalData*, ParamItem*);
char* FceGetSortorder(GlobalData*, ParamItem*);
char* FceTranslate(GlobalData*, ParamItem*);

// The next number 0 .. 32767 of the record's generator (RAND, #SRAND).
uint32_t RandNext(GlobalData* g);
void RandSeed(uint32_t seed);  // the generator is per thread

int32_t CmdPrepdir(GlobalData*, ZelString*, uint32_t, LoopState*, int);
int32_t CmdPrepfile(GlobalData*, ZelString*, uint32_t, LoopState*, int);
int32_t CmdPrepinfor(GlobalData*, ZelString*, uint32_t, LoopState*, int);
int32_t CmdFNSplit(GlobalData*, ZelString*, uint32_t, LoopState*, int);
int32_t CmdPutCfgValue(GlobalData*, ZelString*, uint32_t, LoopState*, int);
// The flag is 1 for #TODATE, 0 for #DIFFDATE.
int32_t CmdTodate(GlobalData*, ZelString*, uint32_t, LoopState*, int);
int32_t CmdOutput(GlobalData*, ZelString*, uint32_t, LoopState*, int);
int32_t CmdHeader(GlobalData*, ZelString*, uint32_t, LoopState*, int);
int32_t CmdLog(GlobalData*, ZelString*, uint32_t, LoopState*, int);
int32_t CmdTrace(GlobalData*, ZelString*, uint32_t, LoopState*, int);
int32_t CmdSetSortorder(GlobalData*, ZelString*, uint32_t, LoopState*, int);
int32_t CmdSleep(GlobalData*, ZelString*, uint32_t, LoopState*, int);
int32_t CmdSrand(GlobalData*, ZelString*, uint32_t, LoopState*, int);
int32_t CmdLoadInfo(GlobalData*, ZelString*, uint32_t, LoopState*, int);
int32_t CmdQuery(GlobalData*, ZelString*, uint32_t, LoopState*, int);
int32_t CmdBlockQuery(GlobalData*, ZelString*, uint32_t, LoopState*, int);
int32_t CmdDoc(GlobalData*, ZelString*, uint32_t, LoopState*, int);
int32_t CmdProfRemove(GlobalData*, ZelString*, uint32_t, LoopState*, int);
int32_t CmdProfSave(GlobalData*, ZelString*, uint32_t, LoopState*, int);
int32_t CmdProfList(GlobalData*, ZelString*, uint32_t, LoopState*, int);

#endif  // RORARO_INTERP_INTERNAL_H
