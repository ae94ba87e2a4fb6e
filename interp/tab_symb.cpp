// The symbol table: named text values, stored under their upper-case names.
#include <cstdlib>
#include <cstring>

#include "internal.h"

void TabSymbAdd(GlobalData* g, const char* name, const char* value, int isConst) {
  if (!g || !g->symbTable || !name) return;
  GuardedVoid(g, "TabSymbAdd", 1, [&] {
    char key[kSymbNameMax + 1];
    uint16_t crc;
    size_t keyLength = std::strlen(name);
    if (!SymbolKeyInto(name, keyLength, key, &crc)) {
      Message(g, "TabSymbAdd: ERROR " ZEL_NO_MEM);
      return;
    }
    auto* item = static_cast<SymbItem*>(ZelHashFindCrc(g->symbTable, key, crc));
    if (item && item->isConst) return;
    // A value that fits where the old one is takes its place (memmove: it
    // may be a part of the old value).
    if (item && item->value && value) {
      size_t n = std::strlen(value);
      if (std::strlen(item->value) >= n) {
        std::memmove(item->value, value, n + 1);
        item->nameLen = int32_t(keyLength);
        item->isConst = isConst;
        return;
      }
    }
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
      ZelHash* table = ZelHashInsertItem(g->symbTable, key, item);
      if (!table) {
        std::free(item);
        std::free(copy);
        Message(g, "TabSymbAdd: ERROR ZelHashInsertItem - " ZEL_NO_MEM "<BR>");
        return;
      }
      g->symbTable = table;
    }
    item->nameLen = int32_t(keyLength);
    item->isConst = isConst;
    item->value = copy;
  });
}

const char* TabSymbGet(GlobalData* g, const char* name, const char* def) {
  if (!g || !g->symbTable) return nullptr;
  return Guarded<const char*>(g, "TabSymbGet", 1, def, [&]() -> const char* {
    if (!name || !name[0]) return def;
    const char* value = TabSymbFind(g, name, std::strlen(name));
    return value ? value : def;
  });
}

const char* TabSymbFind(GlobalData* g, const char* name, size_t n) {
  char key[kSymbNameMax + 1];
  uint16_t crc;
  if (!g || !g->symbTable || !n || !SymbolKeyInto(name, n, key, &crc)) return nullptr;
  auto* item = static_cast<SymbItem*>(ZelHashFindCrc(g->symbTable, key, crc));
  if (!item || !item->value || !item->value[0]) return nullptr;
  return item->value;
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
