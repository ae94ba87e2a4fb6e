// Shared inside the interpreter library only: the command and function
// tables, the fault guard, messages and small helpers.
#ifndef RORARO_INTERP_INTERNAL_H
#define RORARO_INTERP_INTERNAL_H

#include <array>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "interp.h"

// ---------------------------------------------------------------------------
// Messages. The Czech texts are code page 1250 bytes.
// ---------------------------------------------------------------------------

// "Chybný příkaz: " and "Chyba pri alokaci pameti".
#define ZEL_BAD_CMD \
  "Chybn\xFD"       \
  " p\xF8\xED"      \
  "kaz: "
#define ZEL_NO_MEM "Chyba pri alokaci pameti"

// Failed allocations of this thread so far (the seam's and real ones): a
// caller that gets an empty result can tell a failure from a refusal.
uint64_t ZelAllocFailures();

// Sends text through UsrMessageOutput.
void Message(GlobalData* g, const std::string& text);
// Sends prefix followed by the whole command line (the bad-command message).
void BadCommand(GlobalData* g, const char* prefix, const ZelString* line);

// ---------------------------------------------------------------------------
// The fault guard. Every named operation runs its body through Guarded: an
// exception escaping the body becomes one message "%s[%d]: Catched Error on
// lines<BR>" and the operation's failure value. Command and function
// handlers are guarded by their dispatchers, under their rows' labels.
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

// std::isspace of the character-type locale, read from the C library's
// class table where it offers one (the function call costs more than the
// test).
inline bool ZelIsSpace(unsigned char c) {
#ifdef __GLIBC__
  return ((*__ctype_b_loc())[c] & _ISspace) != 0;
#else
  return std::isspace(c) != 0;
#endif
}

// The decimal conversion used throughout: leading white space, optional
// sign, digits up to the first other character; wraps at 32 bits.
int32_t ZelAtoi(const char* text);
std::string ZelItoa(int32_t value);
// Case-insensitive comparison of ASCII letters (as the C library's stricmp
// in the "C" locale).
int ZelStrICmp(const char* a, const char* b);
int ZelStrNICmp(const char* a, const char* b, size_t n);
// The text with ASCII letters in upper case: equal for texts that
// ZelStrICmp finds equal.
std::string AsciiUpper(const std::string& text);
// Each byte in ASCII upper case.
inline constexpr auto kAsciiUpper = [] {
  std::array<char, 256> t{};
  for (int c = 0; c < 256; ++c) t[size_t(c)] = char(c >= 'a' && c <= 'z' ? c - 32 : c);
  return t;
}();
// An index of the words of a table's rows in ASCII upper case, as
// ZelStrICmp compares them; the first row of a word is the one the table's
// order finds. Looking a word up copies nothing and allocates nothing.
template <typename Row>
class WordIndex {
 public:
  template <typename WordOf>
  WordIndex(const Row* rows, int count, WordOf wordOf) {
    while (slots_.size() < size_t(count) * 4) slots_.resize(slots_.size() * 2);
    mask_ = slots_.size() - 1;
    for (int i = 0; i < count; ++i) {
      std::string word = AsciiUpper(wordOf(rows[i]));
      if (word.size() > kLongest || Find(word.data(), word.size())) continue;
      size_t at = Hash(word.data(), word.size()) & mask_;
      while (slots_[at].row) at = (at + 1) & mask_;
      slots_[at].row = &rows[i];
      slots_[at].length = uint8_t(word.size());
      std::memcpy(slots_[at].word, word.data(), word.size());
    }
  }
  // The row of the n characters at text, in any case; null when none.
  const Row* Find(const char* text, size_t n) const {
    if (n > kLongest) return nullptr;
    for (size_t at = Hash(text, n) & mask_;; at = (at + 1) & mask_) {
      const Slot& slot = slots_[at];
      if (!slot.row) return nullptr;
      if (slot.length == n && SameUpper(text, slot.word, n)) return slot.row;
    }
  }

 private:
  static constexpr size_t kLongest = 31;  // longer than any word of a table
  struct Slot {
    const Row* row = nullptr;  // null: free
    uint8_t length = 0;
    char word[kLongest];
  };
  static char Upper(char c) { return kAsciiUpper[static_cast<unsigned char>(c)]; }
  // Most words looked up are no word of the table: the length and the
  // first and last characters mostly tell them apart at the first slot.
  static size_t Hash(const char* text, size_t n) {
    if (!n) return 0;
    return n * 40503u + size_t(static_cast<unsigned char>(Upper(text[0]))) * 131u +
           size_t(static_cast<unsigned char>(Upper(text[n - 1])));
  }
  static bool SameUpper(const char* text, const char* upper, size_t n) {
    for (size_t i = 0; i < n; ++i)
      if (Upper(text[i]) != upper[i]) return false;
    return true;
  }
  std::vector<Slot> slots_ = std::vector<Slot>(64);
  size_t mask_ = 63;
};
// Where GetParamTab stops reading the list that opens at the first "(" at
// or after `from` of line: behind the ")" that closes it, behind the ")"
// after maxCount parameters, or at the end. Returns `from` and sets *hasList
// false when no "(" follows. The template check reads lists through it.
uint32_t ParamListEnd(const char* line, uint32_t from, int maxCount, bool* hasList);
// GetParamTab with the table written to `room` (aligned for ParamItem)
// when it fits its roomBytes; a table that does not fit gets a block of its
// own, to be released with free. Either way the table ends as GetParamTab's.
ParamItem* GetParamTabIn(GlobalData* g, const char* line, uint32_t* offset, int maxCount, int flags,
                         void* room, size_t roomBytes);
// GetSymb with the word written to `room` when it is shorter than
// roomBytes; a longer word is a copy of its own, to be released with free.
char* GetSymbIn(GlobalData* g, const char* line, uint32_t* position, char* room, size_t roomBytes);
// TabSymbAdd of the nameLength characters at name and the valueLength
// characters at value (null: no value), neither of which need end there;
// the value may be a part of a symbol's value, this one's too.
void TabSymbAddN(GlobalData* g, const char* name, size_t nameLength, const char* value,
                 size_t valueLength, int isConst);
// TabSymbAddN of a name whose key (SymbolKeyInto, under the folding
// TabSymbFolding gives now) and its ZelHashCrc16 are known.
void TabSymbAddKey(GlobalData* g, const char* key, size_t keyLength, uint16_t crc,
                   const char* value, size_t n, int isConst);
// The case table symbol names are folded with on this thread just now: keys
// made under another one may be other keys.
const void* TabSymbFolding();
// Symbol names are kept in upper case (the character-type locale's toupper).
// The key of the n characters at name, written to key with its
// ZelHashCrc16 in *crc; false when the name is longer than kSymbNameMax.
bool SymbolKeyInto(const char* name, size_t n, char (&key)[kSymbNameMax + 1], uint16_t* crc);
// ZelHashFind of a key whose ZelHashCrc16 is known.
void* ZelHashFindCrc(const ZelHash* table, const char* key, uint16_t crc);
// ZelHashInsertItem of a key whose ZelHashCrc16 is known.
ZelHash* ZelHashInsertItemCrc(ZelHash* table, const char* key, uint16_t crc, void* value);
// Puts a node the caller made (its key and value set; from the table's
// arena when it has one) into the table, as ZelHashInsertItemCrc does with
// the node it makes; returns the table to use from now on.
ZelHash* ZelHashLinkNode(ZelHash* table, ZelHashNode* node, uint16_t crc);
// ZelHashNew of a table whose nodes come from an arena of its own, which
// its owner may use for what lives as long as the table (the symbols'
// items); null when memory ran out.
ZelHash* ZelHashNewWithArena(int32_t bucketCount, int32_t growth, int32_t threshold);

// An arena: blocks cut from larger ones (ZelMalloc'd), all released at once
// by ZelArenaFree. A block is aligned for any pointer or integer; null when
// memory ran out.
ZelArena* ZelArenaNew();
void* ZelArenaAlloc(ZelArena* arena, size_t n);
void ZelArenaFree(ZelArena* arena);
// The table of ZelHashCrc16 (CRC-16/ARC) and one step of it.
extern const uint16_t kZelCrc16Table[256];
inline uint16_t ZelHashCrc16Step(uint16_t crc, unsigned char c) {
  return uint16_t(kZelCrc16Table[(crc ^ c) & 0xFF] ^ (crc >> 8));
}
// TabSymbGet(g, name, nullptr) of the n characters at name, without a copy
// of the name; *length (when given) receives the value's length.
const char* TabSymbFind(GlobalData* g, const char* name, size_t n, size_t* length = nullptr);
// An empty look-up cache for the symbol table `table` (released with free),
// or null when memory ran out.
SymbCache* SymbCacheNew(const ZelHash* table);

// Items of symbols, for code that sets the same symbols over and over (a
// loop's column symbols). A symbol's item stays the same while the stamp
// taken when it was found is valid: items live as long as their table, but
// under another case folding a name may be another key.
struct SymbItemsStamp {
  const ZelHash* table;
  const void* folding;
};
SymbItemsStamp TabSymbItemsStamp(const GlobalData* g);
bool TabSymbItemsValid(const GlobalData* g, const SymbItemsStamp& stamp);
// The item of the symbol `name`, or null when there is none.
SymbItem* TabSymbItem(GlobalData* g, const char* name);
// TabSymbAdd(g, name, value, 0) of the symbol whose item this is; its name
// has nameLength characters.
void TabSymbSetItem(GlobalData* g, SymbItem* item, size_t nameLength, const char* value);

// Sets the column symbols of a table's rows the way TabRepeatSetRow does,
// row after row, with the columns' items found once.
class RowSetter {
 public:
  void Set(GlobalData* g, const RepeatTab* tab, char** row);

 private:
  static constexpr size_t kColumnsMax = 16;  // wider tables go by name
  bool Bound(GlobalData* g, const RepeatTab* tab) const;
  size_t count_ = 0;  // 0: nothing bound
  uint32_t generation_ = 0;
  SymbItemsStamp stamp_{};
  const char* names_[kColumnsMax] = {};
  size_t lengths_[kColumnsMax] = {};
  SymbItem* items_[kColumnsMax] = {};
};
// The word GetSymb reads at *position (which it moves the same way), where
// it is: in the line, or the value of the symbol a "$name" word names. It
// stays valid while the line and that symbol are unchanged.
std::string_view ReadWord(GlobalData* g, const char* line, uint32_t* position);
// Texts released with free when the scope ends.
struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
using Text = std::unique_ptr<char, FreeDeleter>;

// Replaces the characters [from, to) of s by n characters of text (which
// must not lie inside s), growing the buffer as truncating at `from` and
// appending the text and then the rest would. False when memory ran out;
// what s then holds is not the spliced text.
bool ZelStringSplice(ZelString* s, uint32_t from, uint32_t to, const char* text, size_t n);
// The same splice with the n new characters left for the caller to write:
// where they go, or null when memory ran out.
char* ZelStringGap(ZelString* s, uint32_t from, uint32_t to, size_t n);

// HTML and URL escaping of text, a zero-terminated text of n characters,
// as TranslateForHTML and TranslateForURL escape it: the length of the
// result, and the result written to out (room for that length, no zero
// added). HtmlEscape measures once and keeps where the replaced bytes are
// for the writing (the first kKept of them; with more it looks again).
class HtmlEscape {
 public:
  HtmlEscape(const char* text, size_t n, int withSymbolChars);
  size_t length() const { return length_; }
  void WriteTo(char* out) const;

 private:
  static constexpr uint32_t kKept = 32;
  const char* text_;
  size_t n_;
  int withSymbolChars_;
  size_t length_;
  uint32_t count_ = 0;  // replaced bytes
  uint32_t replaced_[kKept];
};
size_t UrlEscapedLength(const char* text, size_t n);
void UrlEscapeInto(char* out, const char* text, size_t n);

// A list with room for `capacity` nodes that grows by `growBy` (ZelListNew
// makes room for `growBy`).
ZelList* ZelListNewSized(int32_t capacity, int32_t growBy);

// ---------------------------------------------------------------------------
// The template file cache (templ_cache.cpp), shared by all records and
// threads.
// ---------------------------------------------------------------------------

// A template file as the template table keeps it: the text with carriage
// returns before line feeds dropped, backslash line ends joined and every
// line feed replaced by a zero, and where each line starts.
struct PreparedTemplate {
  std::string text;
  std::vector<size_t> lineStarts;
  // The lines as the page loop runs them, pointing into text. Nothing
  // writes to the list, so every record that holds the text shares it.
  ZelList* lines = nullptr;
  // The lines that only define a symbol as a quoted text, with nothing in
  // them to substitute ("#DEFINE name 'text'" or "#CONST name 'text'", as
  // a page's texts are): where their name and text stand in `text`, so
  // that the page loop stores them without reading the lines again.
  struct Definition {
    uint32_t nameAt;
    uint32_t nameLength;
    uint32_t valueAt;
    uint32_t valueLength;
    bool isConst;
    uint16_t crc;    // of the key
    uint32_t keyAt;  // where the key stands in `keys`
  };
  std::vector<Definition> definitions;
  // The definitions' names as symbol keys, each ending with a zero, made
  // under the case table `keysFolding`: a page folding names otherwise
  // makes the keys itself.
  std::string keys;
  const void* keysFolding = nullptr;
  // Of each line: its definition, -1, or kInertLine for a remark that
  // substitution leaves as it is ("#REM text" with no reference in it).
  std::vector<int32_t> definitionOf;
  static constexpr int32_t kInertLine = -2;

  PreparedTemplate() = default;
  PreparedTemplate(const PreparedTemplate&) = delete;
  PreparedTemplate& operator=(const PreparedTemplate&) = delete;
  ~PreparedTemplate() { ZelListFree(lines); }
};

// `prepared` is null when the file cannot be opened or is not a regular
// file, or when memory ran out (`noMemory`), or when the file lies outside
// the template folder (`outside`).
struct TemplateRead {
  std::shared_ptr<const PreparedTemplate> prepared;
  bool noMemory = false;
  bool outside = false;
};

// A record's hold on a prepared text (made with ZelMalloc and placement new).
struct TemplText {
  std::shared_ptr<const PreparedTemplate> prepared;
};

// The prepared text of the file at path: the cached one while a stat shows
// the file unchanged since it was read, otherwise the file read again. The
// file's real path (links resolved, found once when it is read and kept
// with it) must lie inside the real path of the folder `box`: links inside
// the template folder keep working, a link that leads out of it reads as
// no file.
//
// The change notices are read when *noticesRead (monotonic ns, 0: never)
// is older than kNoticesFreshNs, which then becomes now: the templates a
// page reads one after another are those of the moment its first was read.
TemplateRead TemplCacheRead(const std::string& path, const std::string& box, int64_t* noticesRead);
inline constexpr int64_t kNoticesFreshNs = 10000000;

// Whether the cached text of the file at path is used without a stat now
// (its watches are set and no notice came since); for tests.
bool TemplCacheWatches(const std::string& path);

// Whether the real path `real` is the folder `folderReal` or lies inside it.
bool RealPathInside(const std::string& real, const std::string& folderReal);
// The real path of an open file (through /proc/self/fd), "" when unknown.
std::string RealPathOfFd(int fd);

// Writes text through UsrLineOutput.
void Output(GlobalData* g, const char* text);
inline void Output(GlobalData* g, const std::string& text) { Output(g, text.c_str()); }

// ---------------------------------------------------------------------------
// The command table
// ---------------------------------------------------------------------------

// GeneratePageDo over the lines of a prepared template (null: lines of
// another kind), whose definitions it stores at once.
int32_t GeneratePageRun(GlobalData* g, ZelList* lines, const PreparedTemplate* prepared);
// The prepared template whose lines the record loaded as these, or null.
const PreparedTemplate* TabTemplPrepared(GlobalData* g, const ZelList* lines);
// Finds the definitions among the prepared lines (PreparedTemplate).
void FindDefinitions(PreparedTemplate* prepared);

// What one run of GeneratePageDo lends to a handler.
struct LoopState {
  ZelString* label;   // the label a #GOTO is looking for
  ZelList* lines;     // the running list (#DO, #WHILE)
  int32_t* position;  // the running list position (#DO, #WHILE)
};

struct CmdEntry;

// One call of a command handler. The dispatcher has read the parameters the
// command's row asks for; it owns them and releases them after the call.
struct CmdCall {
  ZelString* line;  // the command line, which a handler may rewrite
  uint32_t offset;  // behind the command word and what the dispatcher read
  LoopState* loop;
  const CmdEntry* entry;  // the command's row (its flag, its bad-command prefix)
  ParamItem* params;      // CmdArgs::kList: the parameter table, null without a list
  char* words[2];         // CmdArgs::kWords: the words read; null when memory ran out
};

// Returns 1 when the line is done, 0 when the handler rewrote the line.
using CmdHandler = int32_t (*)(GlobalData* g, CmdCall* call);

enum class CmdKind : uint8_t {
  kHandler,  // call the handler
  kBreak,    // #BREAK: end the run with 1
  kRem,      // #REM: the line is done
};

// What the dispatcher reads for a handler before it calls it.
enum class CmdArgs : uint8_t {
  kNone,   // nothing: the handler reads its line itself, if at all
  kList,   // a parenthesised list (GetParamTab) of at most `count` parameters
  kWords,  // `count` blank-separated words (GetSymb)
};

// A row of the command table. The dispatcher guards the handler under
// `label` (the fault report's name) and sends the bad-command message, with
// `bad` as its prefix, when the first `required` parameters or words are
// missing or the first `nonEmpty` parameters are empty; the handler is then
// not called.
struct CmdEntry {
  const char* word;
  CmdKind kind;
  CmdHandler handler;  // null: not built yet; the line goes to UsrCommand
  int flag;
  const char* label;
  CmdArgs args;
  int8_t count;
  int8_t required;
  int8_t nonEmpty;
  int8_t listFlags;  // GetParamTab's flags (1: quotes kept)
  const char* bad;
};

// The table in the order of comparison.
extern const CmdEntry kCmdTable[];
extern const int kCmdTableSize;
// #LAB, which the loop looks for before anything else (even while a jump is
// pending), dispatched like a row of the table.
extern const CmdEntry kLabEntry;

// Runs one command through its row: reads its parameters, checks them and
// calls the handler under the guard.
int32_t RunCommand(GlobalData* g, const CmdEntry& entry, ZelString* line, uint32_t offset,
                   LoopState* loop);

int32_t CmdLab(GlobalData* g, CmdCall* call);

// Control flow (cmd_flow.cpp).
int32_t CmdIfdef(GlobalData*, CmdCall*);
int32_t CmdIfndef(GlobalData*, CmdCall*);
int32_t CmdIf(GlobalData*, CmdCall*);
int32_t CmdGoto(GlobalData*, CmdCall*);
int32_t CmdInclude(GlobalData*, CmdCall*);
int32_t CmdDo(GlobalData*, CmdCall*);
int32_t CmdWhile(GlobalData*, CmdCall*);
// Variables and tables (cmd_vars.cpp); CmdDefine's flag is the constant flag.
int32_t CmdDefine(GlobalData*, CmdCall*);
int32_t CmdUndef(GlobalData*, CmdCall*);
int32_t CmdDump(GlobalData*, CmdCall*);
int32_t CmdPrepare(GlobalData*, CmdCall*);
int32_t CmdSetindex(GlobalData*, CmdCall*);
int32_t CmdNSub(GlobalData*, CmdCall*);

// ---------------------------------------------------------------------------
// The function table
// ---------------------------------------------------------------------------

// A function reads its parameter table and returns a new text, or null to
// leave the call in the line as written. The table belongs to the caller
// (RunFunction in subst.cpp), which releases it on every way out.
using FceHandler = char* (*)(GlobalData* g, const ParamItem* params);

// A row of the function table. Substitution reads the call's parameters
// (GetParamTab, at most 30) and runs the handler guarded under `label`; a
// call that gets no result because memory ran out is reported under it too.
struct FceEntry {
  const char* name;
  FceHandler handler;  // null: not built yet; the call stays as written
  const char* label;
  // The result can carry text from outside the template (a parameter's
  // text, a file, the environment); false for numbers and fixed words.
  // The template check reports such a result inside a command.
  bool textResult;
};

// The table in the order of comparison.
extern const FceEntry kFceTable[];
extern const int kFceTableSize;
// The row of a function name (n characters, compared case-insensitively),
// or null.
const FceEntry* FindFunction(const char* name, size_t n);
// The most parameters substitution reads for a function call.
constexpr int kFceMaxParams = 30;

// ---------------------------------------------------------------------------
// The reference scanners (subst.cpp): what substitution takes for a
// reference, read from a line as it stands. The template check reads lines
// through the same functions, so that both agree on every reference.
// ---------------------------------------------------------------------------

enum class RefKind : uint8_t {
  kNone,       // the marker is text: "{" of no highlight, "#" of no function
  kSymbol,     // "$name" or "${name}"
  kHighlight,  // "{hl_on}" or "{hl_of}", the symbols HighlightOn, HighlightOff
  kFunction,   // "#NAME" of a row of the function table
};

struct RefScan {
  RefKind kind = RefKind::kNone;
  const char* name = nullptr;  // in the line, or a fixed text for a highlight
  size_t nameLength = 0;
  uint32_t nameEnd = 0;                // behind the name; behind the "}" of "${name}"
  const FceEntry* function = nullptr;  // kFunction: its row (handler may be null)
};

// The reference whose marker ("$", "#" or "{") is at `at` of a line of
// `length` bytes that ends with a zero byte. An escape pair is the caller's
// business: substitution tests for one before it reads a reference.
RefScan ScanRef(const char* text, uint32_t length, uint32_t at);

// The output format that may follow a reference ending at `at`: "(text)" or
// "('text')" with " ' or ` quotes. `end` is behind the format, or `at`
// without one.
struct RefFormat {
  bool present = false;
  const char* text = nullptr;
  size_t length = 0;
  uint32_t end = 0;
};
RefFormat ScanFormat(const char* text, uint32_t length, uint32_t at);

// The last of "$", "#" and "{" at or before pos of text, or -1.
int32_t LastMarkerAt(const char* text, int64_t pos);

// What the template check (check.cpp) reads as the references and escape
// pairs of a line as written, right to left: [start, end) of each. Tests
// hold it against what substitution does with the same line.
struct CheckRef {
  size_t start;
  size_t end;
  bool escape;  // an escape pair: substitution keeps its first character
};
std::vector<CheckRef> CheckLineReferences(const std::string& line);

// ---------------------------------------------------------------------------
// Built-in functions (fce_text, fce_math, fce_cfg, fce_file, fce_symb) and
// the file, date, utility and host-hook commands (cmd_file, cmd_date,
// cmd_util, cmd_hook).
// ---------------------------------------------------------------------------

char* FceLTrim(GlobalData*, const ParamItem*);
char* FceRTrim(GlobalData*, const ParamItem*);
char* FceMid(GlobalData*, const ParamItem*);
char* FceLeft(GlobalData*, const ParamItem*);
char* FceRight(GlobalData*, const ParamItem*);
char* FceToLower(GlobalData*, const ParamItem*);
char* FceToUpper(GlobalData*, const ParamItem*);
char* FceGetCfgValue(GlobalData*, const ParamItem*);
char* FceFindChr(GlobalData*, const ParamItem*);
char* FceFindStr(GlobalData*, const ParamItem*);
char* FceIncr(GlobalData*, const ParamItem*);
char* FceStrLen(GlobalData*, const ParamItem*);
char* FceUniq(GlobalData*, const ParamItem*);
char* FceGetIndex(GlobalData*, const ParamItem*);
char* FceExistFile(GlobalData*, const ParamItem*);
char* FceDecr(GlobalData*, const ParamItem*);
char* FceCompute(GlobalData*, const ParamItem*);
char* FceRand(GlobalData*, const ParamItem*);
char* FceParse(GlobalData*, const ParamItem*);
char* FceFNMerge(GlobalData*, const ParamItem*);
char* FceGetServerVariable(GlobalData*, const ParamItem*);
char* FceGetDriveType(GlobalData*, const ParamItem*);
char* FceGetSortorder(GlobalData*, const ParamItem*);
char* FceTranslate(GlobalData*, const ParamItem*);

// The next number 0 .. 32767 of the record's generator (RAND, #SRAND).
uint32_t RandNext(GlobalData* g);
void RandSeed(uint32_t seed);  // the generator is per thread

// The sort order and character classes of the pages of this thread
// (context.cpp). #SETSORTORDER gives the thread a locale of its own, so
// that pages on other threads keep theirs; every page starts with the
// process's (ResetPageLocale, at GeneratePage).
bool UsePageLocale(const char* name);  // false: no such locale, nothing changed
void ResetPageLocale();
std::string PageLocaleName();  // the collation locale in force on this thread

int32_t CmdPrepdir(GlobalData*, CmdCall*);
int32_t CmdPrepfile(GlobalData*, CmdCall*);
int32_t CmdPrepinfor(GlobalData*, CmdCall*);
int32_t CmdFNSplit(GlobalData*, CmdCall*);
int32_t CmdPutCfgValue(GlobalData*, CmdCall*);
// The flag is 1 for #TODATE, 0 for #DIFFDATE.
int32_t CmdTodate(GlobalData*, CmdCall*);
int32_t CmdOutput(GlobalData*, CmdCall*);
int32_t CmdHeader(GlobalData*, CmdCall*);
int32_t CmdLog(GlobalData*, CmdCall*);
int32_t CmdTrace(GlobalData*, CmdCall*);
int32_t CmdSetSortorder(GlobalData*, CmdCall*);
int32_t CmdSleep(GlobalData*, CmdCall*);
int32_t CmdSrand(GlobalData*, CmdCall*);
int32_t CmdLoadInfo(GlobalData*, CmdCall*);
int32_t CmdQuery(GlobalData*, CmdCall*);
int32_t CmdBlockQuery(GlobalData*, CmdCall*);
int32_t CmdDoc(GlobalData*, CmdCall*);
int32_t CmdProfRemove(GlobalData*, CmdCall*);
int32_t CmdProfSave(GlobalData*, CmdCall*);
int32_t CmdProfList(GlobalData*, CmdCall*);

#endif  // RORARO_INTERP_INTERNAL_H
