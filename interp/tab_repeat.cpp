// Repeat tables: named tables of rows with named columns that #DO iterates.
// Each column name is also the symbol that carries the current row's value.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "internal.h"

namespace {

size_t CountColumns(char** colNames) {
  size_t n = 0;
  while (colNames && colNames[n]) ++n;
  return n;
}

// Releases the rows of a table whose rows hold 1 + columns texts.
void FreeRows(char*** rows, size_t columns) {
  if (!rows) return;
  for (char*** row = rows; *row; ++row) {
    for (size_t i = 0; i <= columns; ++i) std::free((*row)[i]);
    std::free(*row);
  }
  std::free(rows);
}

void Empty(GlobalData* g, RepeatTab* tab) {
  size_t columns = CountColumns(tab->colNames);
  for (size_t i = 0; i < columns; ++i) {
    TabSymbAdd(g, tab->colNames[i], nullptr, 0);
    std::free(tab->colNames[i]);
  }
  std::free(tab->colNames);
  tab->colNames = nullptr;
  FreeRows(tab->rows, columns);
  tab->rows = nullptr;
  tab->curRow = tab->firstRow = tab->rowCount = 0;
  ++tab->generation;
}

// The rows TabRepeatValParse makes: {null, token, kind, null}.
class RowBuilder {
 public:
  explicit RowBuilder(GlobalData* g) : g_(g) {}
  ~RowBuilder() {
    if (!taken_) TabRepeatFreeRows(Take());
  }
  bool Add(const char* token, size_t n, const char* kind) {
    if (failed_) return false;
    auto** row = static_cast<char**>(ZelCalloc(4, sizeof(char*)));
    if (row) {
      row[1] = ZelStrDupN(token, n);
      row[2] = ZelStrDup(kind);
    }
    if (!row || !row[1] || !row[2] || !Push(row)) {
      if (row) {
        std::free(row[1]);
        std::free(row[2]);
        std::free(row);
      }
      Message(g_, "TabRepeatValParse: ERROR " ZEL_NO_MEM);
      failed_ = true;
      return false;
    }
    return true;
  }
  // Reports a failure of the caller's own allocation.
  void Fail() {
    if (failed_) return;
    Message(g_, "TabRepeatValParse: ERROR " ZEL_NO_MEM);
    failed_ = true;
  }
  char*** Take() {
    taken_ = true;
    return rows_;
  }

 private:
  bool Push(char** row) {
    if (count_ + 1 >= capacity_) {
      size_t capacity = capacity_ + 20;
      auto*** grown = static_cast<char***>(ZelRealloc(rows_, capacity * sizeof(char**)));
      if (!grown) return false;
      rows_ = grown;
      capacity_ = capacity;
    }
    rows_[count_++] = row;
    rows_[count_] = nullptr;
    return true;
  }
  GlobalData* g_;
  char*** rows_ = nullptr;
  size_t count_ = 0;
  size_t capacity_ = 0;
  bool failed_ = false;
  bool taken_ = false;
};

bool IsDelimiter(char c, const char* delimiters) { return c && std::strchr(delimiters, c); }

constexpr char kHlOn[] = "{hl_on}";
constexpr char kHlOff[] = "{hl_of}";
constexpr size_t kMarkerLength = 7;

void SplitCut(RowBuilder& rows, const char* text, const char* delimiters) {
  const char* start = text;
  for (const char* p = text;; ++p) {
    if (*p && !IsDelimiter(*p, delimiters)) continue;
    if (!rows.Add(start, size_t(p - start), "SEPARATOR") || !*p) return;
    start = p + 1;
  }
}

void SplitQuoted(RowBuilder& rows, const char* text, const char* delimiters) {
  const char* cursor = text;
  while (char* token = QuotedToken(&cursor, delimiters)) {
    bool ok = rows.Add(token, std::strlen(token), "SEPARATOR");
    std::free(token);
    if (!ok) return;
  }
  if (cursor) rows.Fail();  // no memory for the token
}

void SplitHighlight(RowBuilder& rows, const char* text, const char* delimiters) {
  bool highlighted = false;
  const char* start = text;
  for (const char* p = text;;) {
    const char* kind = highlighted ? "HLTEXT" : "TEXT";
    if (!*p) {
      rows.Add(start, size_t(p - start), kind);
      return;
    }
    if (IsDelimiter(*p, delimiters)) {
      if (!rows.Add(start, size_t(p - start), kind) || !rows.Add(p, 1, "SEPARATOR")) return;
      start = ++p;
    } else if (std::strncmp(p, kHlOn, kMarkerLength) == 0 || std::strncmp(p, kHlOff, kMarkerLength) == 0) {
      if (!rows.Add(start, size_t(p - start), kind)) return;
      highlighted = p[5] == 'n';  // "{hl_on}" rather than "{hl_of}"
      p += kMarkerLength;
      start = p;
    } else {
      ++p;
    }
  }
}

void SplitRuns(RowBuilder& rows, const char* text, const char* delimiters) {
  const char* p = text;
  for (;;) {
    while (IsDelimiter(*p, delimiters)) ++p;
    if (!*p) return;
    const char* start = p;
    while (*p && !IsDelimiter(*p, delimiters)) ++p;
    if (!rows.Add(start, size_t(p - start), "SEPARATOR")) return;
  }
}

}  // namespace

RepeatList* TabRepeatIni(GlobalData* g) {
  auto* list = static_cast<RepeatList*>(ZelCalloc(1, sizeof(RepeatList)));
  if (list) list->tabs = static_cast<RepeatTab**>(ZelCalloc(kRepeatGrowBy, sizeof(RepeatTab*)));
  if (!list || !list->tabs) {
    std::free(list);
    Message(g, "TabRepeatIni: ERROR " ZEL_NO_MEM);
    return nullptr;
  }
  list->capacity = kRepeatGrowBy;
  return list;
}

RepeatTab* TabRepeatFind(GlobalData* g, const char* name) {
  if (!g || !g->tabRepeat || !g->tabRepeat->tabs || !name) return nullptr;
  for (RepeatTab** t = g->tabRepeat->tabs; *t; ++t)
    if (ZelStrICmp((*t)->name, name) == 0) return *t;
  return nullptr;
}

RepeatTab* TabRepeatGetEmpty(GlobalData* g, const char* name) {
  if (!g || !g->tabRepeat || !g->tabRepeat->tabs || !name) return nullptr;
  return Guarded<RepeatTab*>(g, "TabRepeatGetEmpty", 1, nullptr, [&]() -> RepeatTab* {
    RepeatList* list = g->tabRepeat;
    int32_t slot = 0;
    while (list->tabs[slot] && ZelStrICmp(list->tabs[slot]->name, name) != 0) ++slot;
    RepeatTab* tab = list->tabs[slot];
    if (!tab) {
      if (slot == list->capacity - 1) {
        int32_t capacity = list->capacity + kRepeatGrowBy;
        auto** grown = static_cast<RepeatTab**>(ZelRealloc(list->tabs, size_t(capacity) * sizeof(RepeatTab*)));
        if (!grown) {
          Message(g, "TabRepeatGetEmpty: ERROR " ZEL_NO_MEM);
          return nullptr;
        }
        std::memset(grown + list->capacity, 0, kRepeatGrowBy * sizeof(RepeatTab*));
        list->tabs = grown;
        list->capacity = capacity;
      }
      tab = static_cast<RepeatTab*>(ZelCalloc(1, sizeof(RepeatTab)));
      if (tab) tab->name = ZelStrDup(name);
      if (!tab || !tab->name) {
        std::free(tab);
        Message(g, "TabRepeatGetEmpty: ERROR " ZEL_NO_MEM);
        return nullptr;
      }
      list->tabs[slot] = tab;
    }
    Empty(g, tab);
    return tab;
  });
}

void TabRepeatSetRow(GlobalData* g, char** colNames, char** row) {
  if (!g || !colNames || !row) return;
  for (size_t i = 0; colNames[i]; ++i) TabSymbAdd(g, colNames[i], row[i + 1], 0);
}

char*** TabRepeatValParse(GlobalData* g, const char* /*tableName*/, const char* text,
                          const char* delimiters, const char* mode) {
  return Guarded<char***>(g, "TabRepeatValParse", 1, nullptr, [&]() -> char*** {
    RowBuilder rows(g);
    std::string copy = text ? text : "";
    const char* delims = delimiters ? delimiters : "";
    switch (std::toupper(static_cast<unsigned char>(mode ? mode[0] : 0))) {
      case 'C': SplitCut(rows, copy.c_str(), delims); break;
      case 'Q': SplitQuoted(rows, copy.c_str(), delims); break;
      case 'H': SplitHighlight(rows, copy.c_str(), delims); break;
      default: SplitRuns(rows, copy.c_str(), delims); break;
    }
    return rows.Take();
  });
}

void TabRepeatFreeRows(char*** rows) { FreeRows(rows, 3); }

void TabRepeatFree(GlobalData* g, RepeatList* list) {
  if (!list) return;
  GuardedVoid(g, "TabRepeatFree", 1, [&] {
    for (RepeatTab** t = list->tabs; t && *t; ++t) {
      size_t columns = CountColumns((*t)->colNames);
      for (size_t i = 0; i < columns; ++i) std::free((*t)->colNames[i]);
      std::free((*t)->colNames);
      FreeRows((*t)->rows, columns);
      std::free((*t)->name);
      std::free(*t);
    }
    std::free(list->tabs);
    std::free(list);
  });
}

char* QuotedToken(const char** cursor, const char* delimiters) {
  if (!cursor || !*cursor) return nullptr;
  if (!delimiters || !*delimiters) delimiters = ";";
  const char* p = *cursor;
  while (std::isspace(static_cast<unsigned char>(*p))) ++p;
  if (!*p) {
    *cursor = nullptr;
    return nullptr;
  }
  if (*p == '"' || *p == '\'') {
    char quote = *p++;
    std::string token;
    for (;;) {
      if (!*p) break;
      if (*p == quote) {
        if (p[1] == quote) {
          token += quote;
          p += 2;
          continue;
        }
        ++p;
        while (IsDelimiter(*p, delimiters)) ++p;
        break;
      }
      token += *p++;
    }
    *cursor = p;
    return ZelStrDup(token.c_str());
  }
  p = *cursor;
  const char* start = p;
  while (*p && !IsDelimiter(*p, delimiters)) ++p;
  char* token = ZelStrDupN(start, size_t(p - start));
  *cursor = *p ? p + 1 : p;
  return token;
}
