// The DorvexScript template interpreter.
//
// A host makes one GlobalData record per page from a prototype record, adds
// its own symbols, sets `host` (and `hostContext`, what its host functions
// work on), calls GeneratePage and releases the record:
//
//   proto->hostFunctions = &kMyHost;   // once, on the prototype
//   GlobalDataPtr g(GlobalDataInit(proto));
//   TabSymbAdd(g.get(), "q", "text", 0);
//   g->host = myPage;
//   GeneratePage(g.get(), "en/start.hts");
//   // the record is released with g
//
// The library depends on the C++ standard library only. It is byte-oriented:
// texts are zero-terminated byte strings in whatever encoding the templates
// use; the interpreter's own messages are code page 1250 bytes.
//
// Ownership: every "owned text" is allocated with malloc (ZelStrDup) and
// released with free. Texts returned by the operations below are new and are
// released by the caller with free, except where a comment says otherwise.
// A host fills repeat tables with RepeatTabBuilder, which allocates their
// column names, rows and values as the interpreter frees them.
//
// Thread safety: a record is used by one thread at a time, and records may
// run on several threads at once (the template cache and the settings-file
// writer are shared under locks of their own). GlobalDataInit selects the
// process-wide locale categories once; #SETSORTORDER changes only its
// thread's, and GeneratePage starts every page from the process's.
//
// Failures: operations return their empty result (null, 0, nothing done) and
// report through UsrMessageOutput; exhausted memory is reported with a
// message ending in "Chyba pri alokaci pameti" and the page goes on. Every
// command and built-in function runs under one guard at its dispatcher, so
// that a fault inside it is reported under its own name. Nothing is thrown
// out of the library.
#ifndef RORARO_INTERP_H
#define RORARO_INTERP_H

#include <cstddef>
#include <cstdint>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

// ---------------------------------------------------------------------------
// Allocation
// ---------------------------------------------------------------------------

// Every allocation of the library goes through these three; the memory is
// malloc's and is released with free. They fail as malloc, calloc and
// realloc do (null; realloc leaves the old block as it was).
void* ZelMalloc(size_t n);
void* ZelCalloc(size_t count, size_t size);
void* ZelRealloc(void* block, size_t n);

// A seam for tests of the out-of-memory paths: the nth allocation through
// the three above on this thread from now on fails (n = 1: the next one),
// once; n = 0 disarms. ZelAllocFailPending tells whether the armed failure
// is still to come (the code run since made fewer than n allocations).
void ZelAllocFailAt(uint64_t n);
bool ZelAllocFailPending();

// ---------------------------------------------------------------------------
// Containers
// ---------------------------------------------------------------------------

// A growable text buffer. `text` is null until something was stored.
struct ZelString {
  uint32_t length;    // characters in use, without the terminating zero
  uint32_t capacity;  // characters that fit, without the terminating zero
  char* text;
};

int ZelStringSet(ZelString* s, const char* text);     // length + 1, or 0
int ZelStringAppend(ZelString* s, const char* text);  // length + 1, or 0
int ZelStringAppendN(ZelString* s, const char* text, size_t n);
void ZelStringTruncate(ZelString* s, uint32_t position);
void ZelStringSync(ZelString* s);
uint32_t ZelStringOffset(const ZelString* s, const char* pointer);
char* ZelStringAt(ZelString* s, uint32_t position);
char ZelStringChar(const ZelString* s, uint32_t position);
int32_t ZelStringFindLastOf(const ZelString* s, int32_t position, const char* set);
void ZelStringFree(ZelString* s);

// A list of pointers whose nodes live in one growable array, linked by index.
// A list never owns its items.
struct ZelListNode {
  int32_t prev;
  int32_t next;
  void* item;
};
struct ZelList {
  int32_t growBy;
  int32_t capacity;
  int32_t count;
  int32_t head;
  int32_t tail;
  int32_t freeHead;
  ZelListNode* nodes;
};

ZelList* ZelListNew(int32_t growBy);
int32_t ZelListAppend(ZelList* list, void* item);  // node index or -1
int32_t ZelListFirst(const ZelList* list);
void* ZelListNext(const ZelList* list, int32_t* index);
void ZelListFree(ZelList* list);

// A chained hash table from zero-terminated keys to pointers.
struct ZelHashNode {
  char* key;  // a copy, held in the node's own block
  void* value;
  ZelHashNode* next;
};
// A bucket holds nodes only while its bit in `occupied` is set; the other
// buckets are not even initialised, so that a large table that holds a few
// keys costs little to make, walk and release. Walks go through the
// buckets in order, and a bucket's nodes newest first.
// A table made with an arena (the symbol table) takes its nodes from it:
// they are released all at once with the table, never one by one.
struct ZelArena;
struct ZelHash {
  int32_t threshold;
  int32_t growth;
  int32_t collisions;
  int32_t bucketCount;
  ZelHashNode** buckets;  // the same allocation holds `occupied` behind them
  uint64_t* occupied;     // one bit per bucket
  ZelArena* arena;        // null: each node is a block of its own
};

uint16_t ZelHashCrc16(const char* key);
ZelHash* ZelHashNew(int32_t bucketCount, int32_t growth, int32_t threshold);
// Returns the table to use from now on (it may have been rebuilt), or null
// when memory ran out; the old table is then still valid.
ZelHash* ZelHashInsertItem(ZelHash* table, const char* key, void* value);
void* ZelHashFind(const ZelHash* table, const char* key);
using ZelHashVisit = void (*)(const char* key, void* value, void* user);
void ZelHashForEach(const ZelHash* table, ZelHashVisit callback, void* user);
using ZelHashRelease = void (*)(void* value, void* user);
void ZelHashFree(ZelHash* table, ZelHashRelease callback, void* user);

// A printf-style text of at most kFormatMax characters (longer output is
// cut), for the hosts' status lines.
inline constexpr size_t kFormatMax = 1024;
std::string ZelFormatV(const char* format, va_list args);

// malloc'd copy of a text (null for null, or when memory ran out).
char* ZelStrDup(const char* text);
char* ZelStrDupN(const char* text, size_t n);

// ---------------------------------------------------------------------------
// The context record and its tables
// ---------------------------------------------------------------------------

inline constexpr int kSymbNameMax = 127;          // longest symbol name
inline constexpr int kTemplSlots = 1000;          // slots of tabTempl (999 usable)
inline constexpr int kRepeatGrowBy = 100;         // growth of the repeat list
inline constexpr int kPathMax = 4096;             // buffer of ResolveFileName
inline constexpr int kIncludeDepthMax = 64;       // nesting of page runs
inline constexpr int32_t kPageRunsMax = 1000000;  // default of maxRuns

// A symbol's value changes through TabSymbAdd only, which keeps `length`.
struct SymbItem {
  int32_t nameLen;
  int32_t isConst;
  char* value;    // owned (the first may sit behind the item), null once cleared
  size_t length;  // of the value (0 while it is null)
};

// The text a record's template lines point into, shared read-only with the
// template file cache and with other records.
struct TemplText;
struct TemplItem {
  char* name;       // owned, as requested
  ZelList* lines;   // text's own, released with it; never written through
  TemplText* text;  // owned hold on the text, line ends replaced by zeros
};

// rows[r][0] is a scratch slot, rows[r][1..n] the values of columns 1..n.
// Both colNames and rows are null-terminated.
//
// `generation` changes whenever the rows are replaced (TabRepeatGetEmpty
// empties the table for a rebuild). A loop over a table whose body may
// rebuild it compares generations: the new row array may well sit at the
// address of the old one, so the pointer says nothing.
struct RepeatTab {
  char* name;
  int32_t curRow;
  int32_t firstRow;
  int32_t rowCount;
  char** colNames;
  char*** rows;
  uint32_t generation;
};

struct RepeatList {
  int32_t capacity;
  RepeatTab** tabs;  // null-terminated; unused slots are null
};

struct HostFunctions;
struct SymbCache;

struct GlobalData {
  uint32_t recordSize;
  char* templDir;
  char* filePrefix;
  char** allowedDirs;
  char* logFile;
  char* pageProlog;
  int32_t maxWhile;
  int32_t maxSubst;
  int32_t noNestedSubst;
  int32_t messages;
  int32_t trace;
  FILE* outFile;
  int32_t headerMode;
  ZelHash* symbTable;
  RepeatList* tabRepeat;
  TemplItem** tabTempl;
  void* host;                          // the host's per-page object; never copied from a parent
  const HostFunctions* hostFunctions;  // copied from a parent; not owned

  // The interpreter's own limits and bookkeeping.
  int32_t maxRuns;        // most GeneratePageDo runs of one record; copied from a parent
  int32_t depth;          // nesting of GeneratePageDo runs
  int32_t runs;           // GeneratePageDo runs so far
  int32_t depthReported;  // the nesting limit was reported for this record
  const char* callText;   // while a function runs: its call, from "#" to the line end
  // Set by the host (from a host function) to end the page: no further line
  // runs in any run of this record. Never copied from a parent.
  int32_t stopRequested;
  // The line and label buffers of GeneratePageDo, two for each nesting
  // level, kept from one run to the next at that level; owned, released by
  // GlobalDataFree, never copied from a parent.
  ZelString* runBuffers;
  // Where recent symbol names led in symbTable, so that a name met again is
  // neither folded nor hashed again; made with the tables, owned, released
  // by GlobalDataFree, never copied from a parent.
  SymbCache* symbCache;
  // When the record last read the template cache's change notices
  // (monotonic ns, 0: never): its templates are those of that moment, read
  // again after a while. Never copied from a parent.
  int64_t templNoticesRead;
  // The host's context for its host functions (as a scripting language's
  // state carries its host's extra space): set by the host, opaque to the
  // interpreter, not owned; copied from a parent.
  void* hostContext;
};

GlobalData* GlobalDataInit(GlobalData* parent);
void GlobalDataFree(GlobalData* g);  // the record itself is released with free

// An owning pointer to a record: its deleter runs GlobalDataFree and frees
// the record.
//
//   GlobalDataPtr page(GlobalDataInit(proto));
//   if (page) GeneratePage(page.get(), "en/start.hts");
struct GlobalDataDeleter {
  void operator()(GlobalData* g) const {
    GlobalDataFree(g);
    std::free(g);
  }
};
using GlobalDataPtr = std::unique_ptr<GlobalData, GlobalDataDeleter>;

void TabSymbAdd(GlobalData* g, const char* name, const char* value, int isConst);
// The stored value itself (valid until the symbol changes), or `def`.
const char* TabSymbGet(GlobalData* g, const char* name, const char* def);
void TabSymbFree(GlobalData* g, ZelHash* table);

TemplItem** TabTemplInit(GlobalData* g);
ZelList* TabTemplGet(GlobalData* g, const char* name);
ZelList* TabTemplAdd(GlobalData* g, const char* name);
ZelList* TabTemplGetOrAdd(GlobalData* g, const char* name);
void TabTemplFree(GlobalData* g, TemplItem** table);

RepeatList* TabRepeatIni(GlobalData* g);
RepeatTab* TabRepeatFind(GlobalData* g, const char* name);  // null if absent
RepeatTab* TabRepeatGetEmpty(GlobalData* g, const char* name);
void TabRepeatSetRow(GlobalData* g, char** colNames, char** row);
char*** TabRepeatValParse(GlobalData* g, const char* tableName, const char* text,
                          const char* delimiters, const char* mode);
void TabRepeatFreeRows(char*** rows);
void TabRepeatFree(GlobalData* g, RepeatList* list);

// Fills a table that TabRepeatGetEmpty has just emptied, allocating the way
// the interpreter releases it. The table is whole after every step: when
// memory runs out half-way (a call returns false or null) it holds what was
// made so far and the caller may simply stop; the caller reports the
// failure. The builder owns nothing itself.
//
//   RepeatTab* tab = TabRepeatGetEmpty(g, "RESULT");
//   RepeatTabBuilder build(tab);
//   if (!build.Columns({"DOC.title", "DOC.size"})) return report();
//   for (const Doc& d : docs) {
//     char** row = build.AddRow();
//     if (!row || !build.Set(row, 0, d.title) || !build.Set(row, 1, d.size)) return report();
//   }
//   build.Publish(g);
class RepeatTabBuilder {
 public:
  explicit RepeatTabBuilder(RepeatTab* tab);
  // Names the columns (their symbols) in order; false when memory ran out,
  // and the table then has no columns.
  bool Columns(const std::vector<std::string>& names);
  // Makes `count` unnamed column slots, to be named in order with Name.
  bool ColumnSlots(size_t count);
  // Names (or renames) column `column`, counted from 0.
  bool Name(size_t column, const std::string& name);
  // Appends a row of 1 + `values` slots, all null (slot 0 is the scratch
  // slot); by default one value per named column.
  char** AddRow(size_t values);
  char** AddRow();
  // Stores a copy of value as the row's value of column `column` (from 0,
  // within the row's slots); a null value leaves the value missing.
  bool Set(char** row, size_t column, const std::string& value);
  bool Set(char** row, size_t column, const char* value);
  // Takes an owned (malloc'd) text as that value; false when it is null.
  bool Take(char** row, size_t column, char* value);
  int32_t rowCount() const { return count_; }
  // Sets rowCount, starts at the first row and shows its values.
  void Publish(GlobalData* g);
  // Starts at the first row and shows its values, leaving rowCount 0: the
  // host's tables carry no row count (loops run to the end mark).
  void ShowFirstRow(GlobalData* g);

 private:
  RepeatTab* tab_;
  size_t columns_ = 0;    // column slots made
  int32_t count_ = 0;     // rows made
  int32_t capacity_ = 0;  // rows that fit, without the end mark
};

// One token at *cursor (moved on), or null and *cursor = null at the end;
// null with *cursor left non-null when memory ran out.
char* QuotedToken(const char** cursor, const char* delimiters);

char* ResolveFileName(GlobalData* g, const char* name);

// ---------------------------------------------------------------------------
// Text translation
// ---------------------------------------------------------------------------

extern const unsigned char kCp1250Upper[256];
extern const unsigned char kCp1250Lower[256];

char* TranslateForHTML(GlobalData* g, const char* text, int withSymbolChars);
char* TranslateForURL(GlobalData* g, const char* text);
char* TranslateBackslash(GlobalData* g, const char* text);
int CodePageMap(const char* from, const char* to, unsigned char map[256]);
void TranslateByMap(char* text, const unsigned char map[256]);

// ---------------------------------------------------------------------------
// Substitution and parameters
// ---------------------------------------------------------------------------

struct ParamItem {
  char* value;   // null ends the table
  char* source;  // the parameter as written when taken from a "$name"
};

void TabSymbSubstLine(GlobalData* g, ZelString* line);
char* EvaluateSymOrFce(GlobalData* g, ZelString* line, uint32_t* cursor);
// One allocation: release the table with free. offset may be null. The
// table holds the parameters read and then an entry whose value and source
// are null, and nothing behind it.
ParamItem* GetParamTab(GlobalData* g, const char* line, uint32_t* offset, int maxCount, int flags);
char* GetSymb(GlobalData* g, const char* line, uint32_t* position);

// ---------------------------------------------------------------------------
// Page generation
// ---------------------------------------------------------------------------

void GeneratePage(GlobalData* g, const char* templatePath);
int32_t GeneratePageDo(GlobalData* g, ZelList* lines);
ZelList* GeneratePageSubDone(GlobalData* g, ZelList* lines, int32_t* position,
                             const char* blockName);
int GeneratePageSubFree(GlobalData* g, ZelList* block);

// ---------------------------------------------------------------------------
// Query strings
// ---------------------------------------------------------------------------

// Turns a query string into symbols the way a page request does: parts cut
// at "&", name before the first "=", value decoded ("+" and "%XX"), repeated
// names joined with a blank.
void QueryToSymbols(GlobalData* g, const char* query);
std::string UrlDecodeValue(const char* text);

// ---------------------------------------------------------------------------
// Template check
// ---------------------------------------------------------------------------

// One place where a template substitutes a value into a command textually:
// its line (from 1) and what is wrong there.
struct CheckFinding {
  int line;
  std::string message;
};

// Checks the text of a template for values that could change what a
// command does: a symbol substituted textually into a command's parameters,
// into a function's parameters or at the start of a line or a condition's
// rest (pass it by name, "$$name", instead), a function result with outside
// text inside a command, and values substituted while nested substitution
// is on. Any symbol may come from a request, so every one is reported.
// With pageText, also every symbol written into the page text without a
// format that escapes it (%h, %u or %j): a request value there is markup.
std::vector<CheckFinding> CheckTemplateText(const std::string& text, bool pageText = false);

// ---------------------------------------------------------------------------
// Functions the host supplies
// ---------------------------------------------------------------------------

// The host's side of the interpreter, as one table of functions. The host
// fills it once at start (in main: the server, the template runner and the
// tests each have their own) and sets it on its prototype record;
// GlobalDataInit copies the pointer from the parent, so every page record
// reaches the same host. The table must outlive every record made with it.
// A null entry does nothing: no text is written, no message shown, no host
// command known (the line counts as done), no server variable exists, a
// hook has no effect.
struct HostFunctions {
  // Appends text unchanged to the page being built for g->host.
  void (*lineOutput)(GlobalData* g, const char* text);
  // Shows an interpreter message; the host decides by g->messages.
  void (*messageOutput)(GlobalData* g, const char* text);
  // Runs a command word no built-in command knows; returns 1 when the line
  // is done, 0 when it rewrote `line` for the loop to examine again.
  int32_t (*command)(GlobalData* g, ZelString* line, uint32_t offset);
  // Fills buffer (size bytes, zero-terminated) with a server variable.
  void (*getServerVariable)(GlobalData* g, const char* name, char* buffer, int size);
  // The hooks of #LOADINFO, #QUERY / #BLOCKQUERY and #DOC.
  void (*loadInfo)(GlobalData* g);
  void (*query)(GlobalData* g);
  void (*doc)(GlobalData* g);
};

// The calls the interpreter makes: each goes through g->hostFunctions.
void UsrLineOutput(GlobalData* g, const char* text);
void UsrMessageOutput(GlobalData* g, const char* text);
int32_t UsrCommand(GlobalData* g, ZelString* line, uint32_t offset);
void UsrGetServerVariable(GlobalData* g, const char* name, char* buffer, int size);
void LoadInfo(GlobalData* g);
void UsrQuery(GlobalData* g);
void UsrDoc(GlobalData* g);

#endif  // RORARO_INTERP_H
