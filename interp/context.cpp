// The per-page context record, messages, the fault report and the small
// helpers every part of the interpreter shares.
#include <langinfo.h>
#include <locale.h>
#include <cctype>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "internal.h"

namespace {

char** CopyDirs(char** dirs) {
  if (!dirs) return nullptr;
  size_t n = 0;
  while (dirs[n]) ++n;
  auto** copy = static_cast<char**>(ZelCalloc(n + 1, sizeof(char*)));
  if (!copy) return nullptr;
  for (size_t i = 0; i < n; ++i) {
    if (!(copy[i] = ZelStrDup(dirs[i]))) {
      // A list with a hole would end early and allow fewer folders silently.
      for (size_t j = 0; j < i; ++j) std::free(copy[j]);
      std::free(copy);
      return nullptr;
    }
  }
  return copy;
}

void FreeDirs(char** dirs) {
  if (!dirs) return;
  for (char** d = dirs; *d; ++d) std::free(*d);
  std::free(dirs);
}

struct CopyTarget {
  GlobalData* g;
};

void CopySymbol(const char* key, void* value, void* user) {
  auto* item = static_cast<SymbItem*>(value);
  if (item && item->value && item->value[0])
    TabSymbAdd(static_cast<CopyTarget*>(user)->g, key, item->value, item->isConst);
}

// The collation locale follows the user's environment, with "C" as the
// fallback; the character-type category follows it. Every record selects it
// again, but setlocale is only called when the locale in force differs:
// records are also made on the engine start thread while the main thread
// serves pages. (#SETSORTORDER changes only its thread's locale.)
void SelectLocale() {
  static std::mutex lock;
  static std::string chosen;
  std::lock_guard<std::mutex> guard(lock);
  if (!chosen.empty()) {
    const char* collate = std::setlocale(LC_COLLATE, nullptr);
    const char* ctype = std::setlocale(LC_CTYPE, nullptr);
    if (collate && ctype && chosen == collate && chosen == ctype) return;
  }
  const char* name = std::setlocale(LC_COLLATE, "");
  if (!name) name = std::setlocale(LC_COLLATE, "C");
  if (!name) return;
  chosen = name;  // the next call may overwrite the buffer
  std::setlocale(LC_CTYPE, chosen.c_str());
}

// The locale #SETSORTORDER gave this thread (uselocale), or none.
thread_local locale_t tPageLocale = static_cast<locale_t>(nullptr);

}  // namespace

bool UsePageLocale(const char* name) {
  locale_t chosen =
      newlocale(LC_CTYPE_MASK | LC_COLLATE_MASK, name, static_cast<locale_t>(nullptr));
  if (!chosen) return false;
  uselocale(chosen);
  if (tPageLocale) freelocale(tPageLocale);
  tPageLocale = chosen;
  return true;
}

void ResetPageLocale() {
  if (!tPageLocale) return;
  uselocale(LC_GLOBAL_LOCALE);
  freelocale(tPageLocale);
  tPageLocale = static_cast<locale_t>(nullptr);
}

std::string PageLocaleName() {
  const char* name = tPageLocale ? nl_langinfo_l(_NL_LOCALE_NAME(LC_COLLATE), tPageLocale)
                                 : std::setlocale(LC_COLLATE, nullptr);
  return name ? name : "";
}

GlobalData* GlobalDataInit(GlobalData* parent) {
  uint64_t failuresBefore = ZelAllocFailures();
  auto* g = static_cast<GlobalData*>(ZelCalloc(1, sizeof(GlobalData)));
  if (!g) return nullptr;
  g->recordSize = sizeof(GlobalData);
  g->maxWhile = 100;
  g->maxSubst = 100;
  g->noNestedSubst = 0;
  g->maxRuns = kPageRunsMax;
  // What messages need comes first, so that a failure below reaches the host.
  if (parent) {
    g->hostFunctions = parent->hostFunctions;
    g->hostContext = parent->hostContext;
    g->messages = parent->messages;
  }
  g->symbTable = ZelHashNewWithArena(5000, 0, 99);
  if (g->symbTable && !(g->symbCache = SymbCacheNew(g->symbTable))) {
    TabSymbFree(g, g->symbTable);  // the table and its cache are made together
    g->symbTable = nullptr;
  }
  g->tabRepeat = TabRepeatIni(g);
  g->tabTempl = TabTemplInit(g);
  bool tables = g->symbTable && g->tabRepeat && g->tabTempl;
  uint64_t failuresAfterTables = ZelAllocFailures();
  if (parent) {
    g->templDir = ZelStrDup(parent->templDir);
    g->filePrefix = ZelStrDup(parent->filePrefix);
    g->logFile = ZelStrDup(parent->logFile);
    g->pageProlog = ZelStrDup(parent->pageProlog);
    g->allowedDirs = CopyDirs(parent->allowedDirs);
    g->maxWhile = parent->maxWhile;
    g->maxSubst = parent->maxSubst;
    g->noNestedSubst = parent->noNestedSubst;
    g->trace = parent->trace;
    g->maxRuns = parent->maxRuns;
    CopyTarget target{g};
    ZelHashForEach(parent->symbTable, CopySymbol, &target);
  }
  bool copied = ZelAllocFailures() == failuresAfterTables;
  if (!tables || ZelAllocFailures() != failuresBefore)
    Message(g, "GlobalDataInit: ERROR " ZEL_NO_MEM "<BR>");
  // A record that lost part of its parent (its file prefix, its allowed
  // folders, its prolog, a symbol) would run a page with other rules than
  // the host set: it is not handed out. One without its tables is, as it
  // runs nothing and its page generation says why.
  if (!copied) {
    GlobalDataFree(g);
    std::free(g);
    return nullptr;
  }
  SelectLocale();
  return g;
}

void GlobalDataFree(GlobalData* g) {
  if (!g) return;
  std::free(g->templDir);
  std::free(g->filePrefix);
  FreeDirs(g->allowedDirs);
  std::free(g->logFile);
  std::free(g->pageProlog);
  g->templDir = g->filePrefix = g->logFile = g->pageProlog = nullptr;
  g->allowedDirs = nullptr;
  if (g->outFile) std::fclose(g->outFile);
  g->outFile = nullptr;
  TabSymbFree(g, g->symbTable);
  g->symbTable = nullptr;
  std::free(g->symbCache);
  g->symbCache = nullptr;
  TabRepeatFree(g, g->tabRepeat);
  g->tabRepeat = nullptr;
  TabTemplFree(g, g->tabTempl);
  g->tabTempl = nullptr;
  // Levels are taken from the first one on: the first level whose label
  // buffer was never made ends the ones in use.
  if (g->runBuffers)
    for (int level = 0; level < kIncludeDepthMax && g->runBuffers[2 * level + 1].text; ++level) {
      ZelStringFree(&g->runBuffers[2 * size_t(level)]);
      ZelStringFree(&g->runBuffers[2 * size_t(level) + 1]);
    }
  std::free(g->runBuffers);
  g->runBuffers = nullptr;
}

void Message(GlobalData* g, const std::string& text) { UsrMessageOutput(g, text.c_str()); }

void BadCommand(GlobalData* g, const char* prefix, const ZelString* line) {
  Message(g, std::string(prefix) + (line && line->text ? line->text : ""));
}

void FaultReport(GlobalData* g, const char* name, int place) {
  char buffer[300];
  std::snprintf(buffer, sizeof buffer, "%s[%d]: Catched Error on lines", name, place);
  Message(g, std::string(buffer) + "<BR>");
}

void Output(GlobalData* g, const char* text) { UsrLineOutput(g, text ? text : ""); }

int32_t ZelAtoi(const char* text) {
  if (!text) return 0;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  while (ZelIsSpace(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  uint32_t value = 0;
  while (*p >= '0' && *p <= '9') value = value * 10u + uint32_t(*p++ - '0');
  return int32_t(negative ? 0u - value : value);
}

std::string ZelItoa(int32_t value) { return std::to_string(value); }

namespace {

int AsciiLower(unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }

}  // namespace

int ZelStrNICmp(const char* a, const char* b, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    int ca = AsciiLower(static_cast<unsigned char>(a[i]));
    int cb = AsciiLower(static_cast<unsigned char>(b[i]));
    if (ca != cb) return ca - cb;
    if (ca == 0) return 0;
  }
  return 0;
}

int ZelStrICmp(const char* a, const char* b) { return ZelStrNICmp(a, b, SIZE_MAX); }

std::string AsciiUpper(const std::string& text) {
  std::string upper = text;
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = char(c - 32);
  return upper;
}

bool SymbolKeyInto(const char* name, size_t n, char (&key)[kSymbNameMax + 1], uint16_t* crc) {
  if (n > size_t(kSymbNameMax)) return false;
  uint16_t h = 0;
#ifdef __GLIBC__
  // The table std::toupper reads, fetched once for the whole name.
  const int32_t* upper = *__ctype_toupper_loc();
  for (size_t i = 0; i < n; ++i) {
    key[i] = char(upper[static_cast<unsigned char>(name[i])]);
    h = ZelHashCrc16Step(h, static_cast<unsigned char>(key[i]));
  }
#else
  for (size_t i = 0; i < n; ++i) {
    key[i] = char(std::toupper(static_cast<unsigned char>(name[i])));
    h = ZelHashCrc16Step(h, static_cast<unsigned char>(key[i]));
  }
#endif
  key[n] = 0;
  *crc = h;
  return true;
}
