// The template table: template files loaded once per record, run from the
// file cache's prepared lines.
#include <cstdlib>
#include <cstring>
#include <new>

#include "internal.h"

namespace {

// The hold was built with placement new in ZelMalloc storage, so its destructor is run by hand and
// the block then goes to free. The destructor gives up the hold's share of the prepared text; the
// text itself goes only when no other holder, such as the file cache, is left.
void ReleaseText(TemplText* hold) {
  if (!hold) return;
  hold->~TemplText();
  std::free(hold);
}

}  // namespace

// The slots start zeroed because a null slot marks the end of the used ones: every scan of the
// table stops at the first.
TemplItem** TabTemplInit(GlobalData* g) {
  return Guarded<TemplItem**>(g, "TabTemplInit", 1, nullptr, [&]() -> TemplItem** {
    auto** table = static_cast<TemplItem**>(ZelCalloc(kTemplSlots, sizeof(TemplItem*)));
    if (!table) Message(g, "ERROR TabTemplInit: " ZEL_NO_MEM);
    return table;
  });
}

// Names are compared as they were passed to TabTemplAdd, ignoring case and without the folder. A
// name loaded once therefore keeps its lines for this table even if $TemplateBox changes
// afterwards.
ZelList* TabTemplGet(GlobalData* g, const char* name) {
  if (!g || !g->tabTempl || !name) return nullptr;
  for (int i = 0; i < kTemplSlots && g->tabTempl[i]; ++i)
    if (ZelStrICmp(g->tabTempl[i]->name, name) == 0) return g->tabTempl[i]->lines;
  return nullptr;
}

// Does not look for a record of the same name: a second one would take a slot, while TabTemplGet
// went on finding the first. TabTemplGetOrAdd looks first.
ZelList* TabTemplAdd(GlobalData* g, const char* name) {
  if (!g || !g->tabTempl || !name) return nullptr;
  return Guarded<ZelList*>(g, "TabTemplAdd", 1, nullptr, [&]() -> ZelList* {
    const char* dir = TabSymbGet(g, "$TemplateBox", g->templDir);
    if (!dir) return nullptr;
    // Folder and name are joined as they are, so the folder has to end with its own separator.
    std::string path = std::string(dir) + name;
    for (char& c : path)
      if (c == '\\') c = '/';
    // Any two dots in a row refuse the name, even inside a file name such as "a..b".
    if (std::strstr(name, "..")) {
      Message(g, "ERROR TabTemplAdd: Relative path is not accepted");
      return nullptr;
    }
    // Stops at the last slot at the latest; reaching it means the table is full, which is reported
    // below with the same message as lack of memory.
    int slot = 0;
    while (slot < kTemplSlots - 1 && g->tabTempl[slot]) ++slot;
    TemplateRead file = TemplCacheRead(path, dir, &g->templNoticesRead);
    if (file.outside) {
      Message(g, "ERROR TabTemplAdd: Template outside the template folder");
      return nullptr;
    }
    // A file that could not be read ends here without a message; running out of memory goes on to
    // the common failure branch.
    if (!file.prepared && !file.noMemory) return nullptr;
    // The lines are the cached text's own list, which nothing writes to:
    // the record's hold keeps it while a later read of a changed file
    // replaces it in the cache.
    ZelList* lines = file.prepared ? file.prepared->lines : nullptr;
    // The three allocations are made first and checked together, so one branch can release
    // whichever of them succeeded.
    auto* item = static_cast<TemplItem*>(ZelCalloc(1, sizeof(TemplItem)));
    char* nameCopy = ZelStrDup(name);
    void* holdRoom = ZelMalloc(sizeof(TemplText));
    TemplText* hold = holdRoom ? new (holdRoom) TemplText{file.prepared} : nullptr;
    // The last slot stays null: it ends the table.
    if (!lines || !item || !nameCopy || !hold || slot >= kTemplSlots - 1) {
      ReleaseText(hold);
      std::free(item);
      std::free(nameCopy);
      Message(g, "ERROR TabTemplAdd: " ZEL_NO_MEM);
      return nullptr;
    }
    *item = TemplItem{nameCopy, lines, hold};
    g->tabTempl[slot] = item;
    return lines;
  });
}

// Finds the record by the list's address, not its contents. The result is borrowed: the record's
// hold keeps it alive until TabTemplFree.
const PreparedTemplate* TabTemplPrepared(GlobalData* g, const ZelList* lines) {
  if (!g || !g->tabTempl || !lines) return nullptr;
  for (int i = 0; i < kTemplSlots && g->tabTempl[i]; ++i) {
    const TemplItem* item = g->tabTempl[i];
    if (item->lines == lines && item->text && item->text->prepared &&
        item->text->prepared->lines == lines)
      return item->text->prepared.get();
  }
  return nullptr;
}

namespace {

bool IsDefinitionNameChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '.';
}

// Nothing of these in a line: no reference to substitute, no escape.
bool IsPlainTextChar(char c) {
  return c != '$' && c != '#' && c != '{' && c != '\\' && c != '\'' && c != '"' && c != 0;
}

// "#REM" (in any case) at the line's start, ending its command word, and
// no other "$", "#" or "{" in the line: substituting it changes nothing
// and running it does nothing.
bool IsInertRemark(const char* line) {
  // The name must end after REM: "#REMARK" is not a remark here, while "#REM: note" is. "#REM
  // costs $5" is not inert because of its "$".
  if (line[0] != '#' || ZelStrNICmp(line + 1, "REM", 3) != 0 || IsDefinitionNameChar(line[4]))
    return false;
  for (const char* p = line + 1; *p; ++p)
    if (*p == '$' || *p == '#' || *p == '{') return false;
  return true;
}

}  // namespace

// Sorts each line once, while the text is still being prepared: definitionOf holds kInertLine, an
// index into definitions, or -1 for a line left to ordinary handling. Only a definition whose
// whole line has the simple quoted form is taken; any doubt leaves -1.
void FindDefinitions(PreparedTemplate* prepared) {
  const std::string& text = prepared->text;
  // The keys made below depend on the case table in force now; under another one the same name
  // could fold differently.
  prepared->keysFolding = TabSymbFolding();
  prepared->definitionOf.assign(prepared->lineStarts.size(), -1);
  for (size_t i = 0; i < prepared->lineStarts.size(); ++i) {
    const size_t start = prepared->lineStarts[i];
    const char* line = text.c_str() + start;
    if (IsInertRemark(line)) {
      prepared->definitionOf[i] = PreparedTemplate::kInertLine;
      continue;
    }
    bool isConst = false;
    size_t at = 0;
    // For the line #DEFINE Title "Home" the name spans 8 to 13 and the value 15 to 19, giving
    // lengths 5 and 4.
    if (std::strncmp(line, "#DEFINE ", 8) == 0) {
      at = 8;
    } else if (std::strncmp(line, "#CONST ", 7) == 0) {
      at = 7;
      isConst = true;
    } else {
      continue;
    }
    while (line[at] == ' ' || line[at] == '\t') ++at;
    const size_t nameAt = at;
    while (IsDefinitionNameChar(line[at])) ++at;
    if (at == nameAt || (line[at] != ' ' && line[at] != '\t')) continue;
    const size_t nameEnd = at;
    while (line[at] == ' ' || line[at] == '\t') ++at;
    const char quote = line[at];
    if (quote != '\'' && quote != '"') continue;
    const size_t valueAt = ++at;
    while (IsPlainTextChar(line[at])) ++at;
    // The scan also stops at the other kind of quote, at a reference or escape character and at
    // the line's end; only the matching quote closes a plain value.
    if (line[at] != quote) continue;
    const size_t valueEnd = at++;
    while (line[at] == ' ' || line[at] == '\t') ++at;
    if (line[at] != 0) continue;
    char key[kSymbNameMax + 1];
    uint16_t crc = 0;
    if (!SymbolKeyInto(line + nameAt, nameEnd - nameAt, key, &crc)) continue;
    // Taken before the push, the size is the index the new definition gets; the size of keys
    // likewise gives its key's offset.
    prepared->definitionOf[i] = int32_t(prepared->definitions.size());
    prepared->definitions.push_back({uint32_t(start + nameAt), uint32_t(nameEnd - nameAt),
                                     uint32_t(start + valueAt), uint32_t(valueEnd - valueAt),
                                     isConst, crc, uint32_t(prepared->keys.size())});
    // The extra byte keeps each key's ending zero, so keys lie back to back: after a first key of
    // 5 characters the next starts at 6.
    prepared->keys.append(key, nameEnd - nameAt + 1);
  }
}

// A failed load leaves no record, so the next call for that name tries the file again.
ZelList* TabTemplGetOrAdd(GlobalData* g, const char* name) {
  ZelList* lines = TabTemplGet(g, name);
  return lines ? lines : TabTemplAdd(g, name);
}

// Stopping at the first null reaches every record, since TabTemplAdd fills the slots without gaps.
// Lists handed out from this table must not be used afterwards: their hold is gone.
void TabTemplFree(GlobalData* g, TemplItem** table) {
  if (!table) return;
  GuardedVoid(g, "TabTemplFree", 1, [&] {
    for (int i = 0; i < kTemplSlots && table[i]; ++i) {
      std::free(table[i]->name);
      ReleaseText(table[i]->text);  // and with it the lines
      std::free(table[i]);
    }
    std::free(table);
  });
}
