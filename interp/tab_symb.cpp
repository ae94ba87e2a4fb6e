// The symbol table: named text values, stored under their upper-case names.
#include <cstdlib>
#include <cstring>

#include "internal.h"

void TabSymbAdd(GlobalData* g, const char* name, const char* value, int isConst) {
  if (!g || !g->symbTable || !name) return;
  GuardedVoid(g, "TabSymbAdd", 1, [&] {
    std::string key = SymbolKey(name);
    if (key.size() > size_t(kSymbNameMax)) {
      Message(g, "TabSymbAdd: ERROR " ZEL_NO_MEM);
      return;
    }
    auto* item = static_cast<SymbItem*>(ZelHashFind(g->symbTable, key.c_str()));
    if (item && item->isConst) return;
    char* copy = nullptr;
    if (value && !(copy = ZelStrDup(value))) {
      Message(g, "TabSymbAdd: ERROR " ZEL_NO_MEM);
      return;
    }
    if (item) {
      std::free(item->value);
    } else {
      item = static_cast<SymbItem*>(ZelCalloc(1, sizeof(SymbItem)));
      if (!item) {
        std::free(copy);
        Message(g, "TabSymbAdd: ERROR " ZEL_NO_MEM);
        return;
      }
      ZelHash* table = ZelHashInsertItem(g->symbTable, key.c_str(), item);
      if (!table) {
        std::free(item);
        std::free(copy);
        Message(g, "TabSymbAdd: ERROR ZelHashInsertItem - " ZEL_NO_MEM "<BR>");
        return;
      }
      g->symbTable = table;
    }
    item->nameLen = int32_t(key.size());
    item->isConst = isConst;
    item->value = copy;
  });
}

const char* TabSymbGet(GlobalData* g, const char* name, const char* def) {
  if (!g || !g->symbTable) return nullptr;
  return Guarded<const char*>(g, "TabSymbGet", 1, def, [&]() -> const char* {
    if (!name || !name[0]) return def;
    std::string key = SymbolKey(name);
    if (key.size() > size_t(kSymbNameMax)) return def;
    auto* item = static_cast<SymbItem*>(ZelHashFind(g->symbTable, key.c_str()));
    if (!item || !item->value || !item->value[0]) return def;
    return item->value;
  });
}

namespace {

void ReleaseSymbol(void* value, void*) {
  auto* item = static_cast<SymbItem*>(value);
  if (!item) return;
  std::free(item->value);
  std::free(item);
}

}  // namespace

void TabSymbFree(GlobalData* g, ZelHash* table) {
  GuardedVoid(g, "TabSymbFree", 1, [&] { ZelHashFree(table, ReleaseSymbol, nullptr); });
}
