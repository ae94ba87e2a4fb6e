// Repeat tables: named tables of rows with named columns that #DO iterates.
// Each column name is also the symbol that carries the current row's value.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "internal.h"

namespace {

// The names end at the first null; a table without a name array has no columns.
size_t CountColumns(char** colNames) {
  size_t n = 0;
  while (colNames && colNames[n]) ++n;
  return n;
}

// Releases the rows of a table whose rows hold 1 + columns texts.
void FreeRows(char*** rows, size_t columns) {
  if (!rows) return;
  // A null pointer ends the row list, while single cells may be null, which free ignores.
  for (char*** row = rows; *row; ++row) {
    for (size_t i = 0; i <= columns; ++i) std::free((*row)[i]);
    std::free(*row);
  }
  std::free(rows);
}

// Brings a table back to its unfilled state but keeps its name. The columns are counted first,
// because FreeRows needs the width of the rows after the names are gone.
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
  // Tells each RowSetter bound to the old columns that its remembered names and items no longer
  // apply.
  ++tab->generation;
}

// The rows TabRepeatValParse makes: {null, token, kind, null}, built in a
// table of no name that hands them over at the end.
class RowBuilder {
 public:
  explicit RowBuilder(GlobalData* g) : g_(g) {}
  // Frees the rows only if Take has not handed them over; Take leaves null behind.
  ~RowBuilder() { TabRepeatFreeRows(scratch_.rows); }
  bool Add(const char* token, size_t n, const char* kind) {
    if (failed_) return false;
    // Three values make four cells, the width TabRepeatFreeRows expects. Set stores column 0 in
    // cell 1, so the token lands in cell 1, the kind in cell 2, and cells 0 and 3 stay null.
    char** row = build_.AddRow(3);
    if (!row || !build_.Set(row, 0, std::string(token, n)) || !build_.Set(row, 1, kind)) {
      Fail();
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
  // The rows made so far (even after a failure); the caller owns them.
  char*** Take() {
    char*** rows = scratch_.rows;
    scratch_.rows = nullptr;
    return rows;
  }

 private:
  GlobalData* g_;
  RepeatTab scratch_{};
  RepeatTabBuilder build_{&scratch_};
  bool failed_ = false;
};

// The end of the text must be ruled out first, since strchr also finds the zero that ends the
// delimiters.
bool IsDelimiter(char c, const char* delimiters) { return c && std::strchr(delimiters, c); }

// The delimiters of a split as a table of bytes: a split tests every byte
// of its text.
class Delimiters {
 public:
  explicit Delimiters(const char* set) {
    for (; *set; ++set) is_[static_cast<unsigned char>(*set)] = true;
  }
  bool operator()(char c) const { return is_[static_cast<unsigned char>(c)]; }  // never the end

 private:
  bool is_[256] = {};
};

constexpr char kHlOn[] = "{hl_on}";
constexpr char kHlOff[] = "{hl_of}";
constexpr size_t kMarkerLength = 7;

// Every delimiter closes a token, so empty tokens are kept: "a;;b" split at ";" gives "a", "" and
// "b", and an empty text gives one empty row.
void SplitCut(RowBuilder& rows, const char* text, const char* delimiters) {
  const Delimiters isDelimiter(delimiters);
  const char* start = text;
  for (const char* p = text;; ++p) {
    if (*p && !isDelimiter(*p)) continue;
    if (!rows.Add(start, size_t(p - start), "SEPARATOR") || !*p) return;
    start = p + 1;
  }
}

void SplitQuoted(RowBuilder& rows, const char* text, const char* delimiters) {
  const char* cursor = text;
  // A null token means two things: at the end of the text QuotedToken has set the cursor to null,
  // after a failed allocation the cursor still points into the text.
  while (char* token = QuotedToken(&cursor, delimiters)) {
    bool ok = rows.Add(token, std::strlen(token), "SEPARATOR");
    std::free(token);
    if (!ok) return;
  }
  if (cursor) rows.Fail();  // no memory for the token
}

// Here the delimiters become rows of their own and the markers only switch the kind. "a{hl_on}b;c"
// split at ";" gives "a" TEXT, "b" HLTEXT, ";" SEPARATOR and "c" HLTEXT. Neighbouring delimiters
// or markers leave empty text rows between them.
void SplitHighlight(RowBuilder& rows, const char* text, const char* delimiters) {
  const Delimiters isDelimiter(delimiters);
  bool highlighted = false;
  const char* start = text;
  for (const char* p = text;;) {
    const char* kind = highlighted ? "HLTEXT" : "TEXT";
    if (!*p) {
      rows.Add(start, size_t(p - start), kind);
      return;
    }
    // Delimiters are tested before markers, so with "{" among them no marker is recognised.
    if (isDelimiter(*p)) {
      if (!rows.Add(start, size_t(p - start), kind) || !rows.Add(p, 1, "SEPARATOR")) return;
      start = ++p;
    } else if (*p == '{' && (std::strncmp(p, kHlOn, kMarkerLength) == 0 ||
                             std::strncmp(p, kHlOff, kMarkerLength) == 0)) {
      if (!rows.Add(start, size_t(p - start), kind)) return;
      highlighted = p[5] == 'n';  // "{hl_on}" rather than "{hl_of}"
      p += kMarkerLength;
      start = p;
    } else {
      ++p;
    }
  }
}

// Runs of delimiters count as one and those at either end are dropped: ";;a;b;" gives "a" and "b".
// A text of nothing but delimiters adds no row, so the parse result is null.
void SplitRuns(RowBuilder& rows, const char* text, const char* delimiters) {
  const Delimiters isDelimiter(delimiters);
  const char* p = text;
  for (;;) {
    while (*p && isDelimiter(*p)) ++p;
    if (!*p) return;
    const char* start = p;
    while (*p && !isDelimiter(*p)) ++p;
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

// Finds the table of that name or makes it, and in both cases returns it without columns and rows.
// The list keeps ownership.
RepeatTab* TabRepeatGetEmpty(GlobalData* g, const char* name) {
  if (!g || !g->tabRepeat || !g->tabRepeat->tabs || !name) return nullptr;
  return Guarded<RepeatTab*>(g, "TabRepeatGetEmpty", 1, nullptr, [&]() -> RepeatTab* {
    RepeatList* list = g->tabRepeat;
    int32_t slot = 0;
    while (list->tabs[slot] && ZelStrICmp(list->tabs[slot]->name, name) != 0) ++slot;
    RepeatTab* tab = list->tabs[slot];
    if (!tab) {
      // The last slot must stay null, as walks over the list stop there: with a capacity of 8,
      // slot 7 is filled only after the list has grown.
      if (slot == list->capacity - 1) {
        int32_t capacity = list->capacity + kRepeatGrowBy;
        auto** grown =
            static_cast<RepeatTab**>(ZelRealloc(list->tabs, size_t(capacity) * sizeof(RepeatTab*)));
        if (!grown) {
          Message(g, "TabRepeatGetEmpty: ERROR " ZEL_NO_MEM);
          return nullptr;
        }
        // ZelRealloc keeps the old slots; the added ones are cleared to restore the null end.
        std::memset(grown + list->capacity, 0, kRepeatGrowBy * sizeof(RepeatTab*));
        list->tabs = grown;
        list->capacity = capacity;
      }
      tab = static_cast<RepeatTab*>(ZelCalloc(1, sizeof(RepeatTab)));
      // The table enters the list only once it has its name, because every search compares the
      // names of all tables it passes.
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
  // Cell 0 of a row belongs to no column, hence the shift by one.
  for (size_t i = 0; colNames[i]; ++i) TabSymbAdd(g, colNames[i], row[i + 1], 0);
}

bool RowSetter::Bound(GlobalData* g, const RepeatTab* tab) const {
  // The generation guards against freed names: after Empty, a new name could sit at the address of
  // an old one and pass the pointer comparison below. The stamp does the same for the symbol table
  // and its case folding.
  if (!count_ || tab->generation != generation_ || !TabSymbItemsValid(g, stamp_)) return false;
  // A host may rename a column in place.
  for (size_t i = 0; i < count_; ++i)
    if (tab->colNames[i] != names_[i]) return false;
  // An added column also breaks the binding. The read stays inside the array, since a shortened
  // list has already failed in the loop, where its null differs from the remembered name.
  return !tab->colNames[count_];
}

// Stores a row's values in the column symbols. The first row goes by name through TabRepeatSetRow,
// which creates missing symbols; then their items are remembered, and later rows write to them
// without a look-up until Bound refuses.
void RowSetter::Set(GlobalData* g, const RepeatTab* tab, char** row) {
  if (!g || !tab || !tab->colNames || !row) return;
  if (Bound(g, tab)) {
    for (size_t i = 0; i < count_; ++i) TabSymbSetItem(g, items_[i], lengths_[i], row[i + 1]);
    return;
  }
  TabRepeatSetRow(g, tab->colNames, row);
  // The items exist now, unless memory ran out: the next row finds them.
  count_ = 0;
  size_t n = 0;
  while (tab->colNames[n]) ++n;
  // Wider tables are never bound, so each of their rows is set by name.
  if (n > kColumnsMax) return;
  for (size_t i = 0; i < n; ++i) {
    if (!(items_[i] = TabSymbItem(g, tab->colNames[i]))) return;
    names_[i] = tab->colNames[i];
    lengths_[i] = std::strlen(names_[i]);
  }
  generation_ = tab->generation;
  stamp_ = TabSymbItemsStamp(g);
  // Set last: leaving early keeps the count at 0, and a half-filled binding is never used.
  count_ = n;
}

char*** TabRepeatValParse(GlobalData* g, const char* /*tableName*/, const char* text,
                          const char* delimiters, const char* mode) {
  return Guarded<char***>(g, "TabRepeatValParse", 1, nullptr, [&]() -> char*** {
    RowBuilder rows(g);
    std::string copy = text ? text : "";
    const char* delims = delimiters ? delimiters : "";
    // The first letter of the mode decides, in either case; a null, empty or unknown mode splits
    // at runs of delimiters. The caller frees the result with TabRepeatFreeRows, and after a
    // failed allocation it holds the rows made until then.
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

RepeatTabBuilder::RepeatTabBuilder(RepeatTab* tab) : tab_(tab) {}

bool RepeatTabBuilder::ColumnSlots(size_t count) {
  // A table that already has columns is refused, since its rows are sized and freed by their
  // number. The extra zeroed slot ends the names.
  if (!tab_ || tab_->colNames) return false;
  tab_->colNames = static_cast<char**>(ZelCalloc(count + 1, sizeof(char*)));
  columns_ = tab_->colNames ? count : 0;
  return tab_->colNames != nullptr;
}

bool RepeatTabBuilder::Name(size_t column, const std::string& name) {
  if (!tab_ || column >= columns_) return false;
  // The copy comes first, so a failure leaves the old name in place.
  char* copy = ZelStrDupN(name.data(), name.size());
  if (!copy) return false;
  std::free(tab_->colNames[column]);
  tab_->colNames[column] = copy;
  return true;
}

bool RepeatTabBuilder::Columns(const std::vector<std::string>& names) {
  if (!ColumnSlots(names.size())) return false;
  for (size_t i = 0; i < names.size(); ++i) {
    if (Name(i, names[i])) continue;
    // A table with a hole in its column names would lose the columns after
    // it (the names end at the first null): it gets none.
    for (size_t j = 0; j < i; ++j) std::free(tab_->colNames[j]);
    std::free(tab_->colNames);
    tab_->colNames = nullptr;
    columns_ = 0;
    return false;
  }
  return true;
}

char** RepeatTabBuilder::AddRow(size_t values) {
  if (!tab_) return nullptr;
  if (count_ >= capacity_) {
    // The capacity goes 16, 32, 64 and so on, with one more pointer allocated for the null that
    // ends the rows; a full table of 16 rows has 17 pointers.
    int32_t capacity = capacity_ ? capacity_ * 2 : 16;
    auto*** grown =
        static_cast<char***>(ZelRealloc(tab_->rows, sizeof(char**) * (size_t(capacity) + 1)));
    if (!grown) return nullptr;
    tab_->rows = grown;
    for (int32_t i = count_; i <= capacity; ++i) grown[i] = nullptr;
    capacity_ = capacity;
  }
  auto** row = static_cast<char**>(ZelCalloc(values + 1, sizeof(char*)));
  // Only an allocated row is counted, so a failure leaves no hole that would end the list early.
  if (row) tab_->rows[count_++] = row;
  return row;
}

// The columns must be set before this is called: the row gets one cell for each name present now,
// plus cell 0.
char** RepeatTabBuilder::AddRow() { return AddRow(CountColumns(tab_ ? tab_->colNames : nullptr)); }

bool RepeatTabBuilder::Set(char** row, size_t column, const std::string& value) {
  return Take(row, column, ZelStrDupN(value.data(), value.size()));
}

bool RepeatTabBuilder::Set(char** row, size_t column, const char* value) {
  // No value is no failure: the cell stays as it is.
  if (!value) return row != nullptr;
  return Take(row, column, ZelStrDup(value));
}

// Owns the value from here on, even when it fails: without a row the text is freed. A null value
// stands for a copy that could not be made.
bool RepeatTabBuilder::Take(char** row, size_t column, char* value) {
  if (!row || !value) {
    std::free(value);
    return false;
  }
  std::free(row[column + 1]);
  row[column + 1] = value;
  return true;
}

// The table's row count is set only here, so call this after the last AddRow. An empty table
// leaves the column symbols untouched.
void RepeatTabBuilder::Publish(GlobalData* g) {
  if (!tab_) return;
  tab_->rowCount = count_;
  ShowFirstRow(g);
}

void RepeatTabBuilder::ShowFirstRow(GlobalData* g) {
  if (!tab_) return;
  tab_->curRow = 0;
  if (count_ > 0) TabRepeatSetRow(g, tab_->colNames, tab_->rows[0]);
}

void TabRepeatFree(GlobalData* g, RepeatList* list) {
  if (!list) return;
  GuardedVoid(g, "TabRepeatFree", 1, [&] {
    for (RepeatTab** t = list->tabs; t && *t; ++t) {
      // The width is taken before the names are freed, as FreeRows still needs it. Unlike Empty,
      // this leaves the column symbols alone.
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

// Returns the next token as a new string the caller frees, and moves the cursor behind it. Between
// unquoted tokens each delimiter counts, so "a;;b" has an empty one in the middle, but "a;" ends
// after "a".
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
        // A doubled quote stands for one: the token of "x""y";z is x"y, and the cursor then stands
        // at z. A quote that is never closed takes the rest of the text.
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
  // Back to the cursor: an unquoted token keeps its leading blanks, which were skipped only to
  // look for a quote or the end.
  p = *cursor;
  const char* start = p;
  while (*p && !IsDelimiter(*p, delimiters)) ++p;
  char* token = ZelStrDupN(start, size_t(p - start));
  *cursor = *p ? p + 1 : p;
  return token;
}
