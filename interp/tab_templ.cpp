// The template table: template files loaded once per record, run from the
// file cache's prepared lines.
#include <cstdlib>
#include <cstring>
#include <new>

#include "internal.h"

namespace {

void ReleaseText(TemplText* hold) {
  if (!hold) return;
  hold->~TemplText();
  std::free(hold);
}

}  // namespace

TemplItem** TabTemplInit(GlobalData* g) {
  return Guarded<TemplItem**>(g, "TabTemplInit", 1, nullptr, [&]() -> TemplItem** {
    auto** table = static_cast<TemplItem**>(ZelCalloc(kTemplSlots, sizeof(TemplItem*)));
    if (!table) Message(g, "ERROR TabTemplInit: " ZEL_NO_MEM);
    return table;
  });
}

ZelList* TabTemplGet(GlobalData* g, const char* name) {
  if (!g || !g->tabTempl || !name) return nullptr;
  for (int i = 0; i < kTemplSlots && g->tabTempl[i]; ++i)
    if (ZelStrICmp(g->tabTempl[i]->name, name) == 0) return g->tabTempl[i]->lines;
  return nullptr;
}

ZelList* TabTemplAdd(GlobalData* g, const char* name) {
  if (!g || !g->tabTempl || !name) return nullptr;
  return Guarded<ZelList*>(g, "TabTemplAdd", 1, nullptr, [&]() -> ZelList* {
    const char* dir = TabSymbGet(g, "$TemplateBox", g->templDir);
    if (!dir) return nullptr;
    std::string path = std::string(dir) + name;
    for (char& c : path)
      if (c == '\\') c = '/';
    if (std::strstr(name, "..")) {
      Message(g, "ERROR TabTemplAdd: Relative path is not accepted");
      return nullptr;
    }
    int slot = 0;
    while (slot < kTemplSlots - 1 && g->tabTempl[slot]) ++slot;
    TemplateRead file = TemplCacheRead(path, dir);
    if (file.outside) {
      Message(g, "ERROR TabTemplAdd: Template outside the template folder");
      return nullptr;
    }
    if (!file.prepared && !file.noMemory) return nullptr;
    // The lines are the cached text's own list, which nothing writes to:
    // the record's hold keeps it while a later read of a changed file
    // replaces it in the cache.
    ZelList* lines = file.prepared ? file.prepared->lines : nullptr;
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

ZelList* TabTemplGetOrAdd(GlobalData* g, const char* name) {
  ZelList* lines = TabTemplGet(g, name);
  return lines ? lines : TabTemplAdd(g, name);
}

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
