// The symbol table: named text values, stored under their upper-case names.
//
// Look-ups go through a small cache first: a direct-mapped table from names
// as written (case kept) to their items. A page meets the same few names
// over and over, and folding and hashing a name costs more than finding it
// again there. Items are never released while their table lives (#UNDEF
// only clears the value), so a name that led to an item keeps leading to
// it; a name that led nowhere is trusted only until the next symbol is made.
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "internal.h"

namespace {

// Sets of two slots: two names a page uses in turn may well share a set.
constexpr unsigned kSetBits = 6;
constexpr size_t kSetCount = size_t(1) << kSetBits;
constexpr size_t kNameMax = 23;  // longer names are not cached

// A name of 1 to kNameMax bytes as three words that, with its length, tell
// it from every other name: loads that may overlap, so that no byte beyond
// the name is read.
struct NameWords {
  uint64_t w[3];
  uint32_t length;
};

uint64_t Load64(const char* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

uint32_t Load32(const char* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

uint64_t Byte(const char* p) { return static_cast<unsigned char>(*p); }

NameWords WordsOf(const char* p, size_t n) {
  NameWords k{{0, 0, 0}, uint32_t(n)};
  if (n < 4) {
    k.w[0] = Byte(p) | Byte(p + n / 2) << 8 | Byte(p + n - 1) << 16;
  } else if (n < 8) {
    k.w[0] = Load32(p) | uint64_t(Load32(p + n - 4)) << 32;
  } else {
    k.w[0] = Load64(p);
    k.w[1] = Load64(n > 16 ? p + 8 : p + n - 8);
    if (n > 16) k.w[2] = Load64(p + n - 8);
  }
  return k;
}

struct SymbCacheSlot {
  NameWords name;  // length 0: the slot is empty
  SymbItem* item;  // null: no such symbol when symbols numbered `made`
  uint32_t made;
};

}  // namespace

struct SymbCache {
  const ZelHash* table;               // the table the slots lead into
  const void* folding;                // the case table the names were folded with
  uint32_t made;                      // symbols made in the table so far
  SymbCacheSlot slots[kSetCount][2];  // the newer of a set first
};

namespace {

#ifdef __GLIBC__
constexpr bool kCacheUsable = true;
const void* Folding() { return *__ctype_toupper_loc(); }
#else
constexpr bool kCacheUsable = false;  // no way to tell that the folding changed
const void* Folding() { return nullptr; }
#endif

// The set a name goes to, or null when it is not cached at all.
SymbCacheSlot* SetOf(GlobalData* g, const NameWords& name) {
  SymbCache* cache = g->symbCache;
  const void* folding = Folding();
  if (cache->table != g->symbTable || cache->folding != folding) {
    std::memset(cache->slots, 0, sizeof cache->slots);
    cache->table = g->symbTable;
    cache->folding = folding;
  }
  uint64_t h = (name.w[0] ^ name.w[1] * 31 ^ name.w[2] * 961 ^ name.length) * 0x9E3779B97F4A7C15ull;
  return cache->slots[h >> (64 - kSetBits)];
}

bool Hit(const SymbCache* cache, const SymbCacheSlot& slot, const NameWords& name) {
  return slot.name.length == name.length && slot.name.w[0] == name.w[0] &&
         slot.name.w[1] == name.w[1] && slot.name.w[2] == name.w[2] &&
         (slot.item || slot.made == cache->made);
}

// The item of the symbol named by the n characters at name, or null. `key`
// and `crc` are made when the cache does not know the name; *tooLong tells
// that the name cannot be a key.
SymbItem* FindItem(GlobalData* g, const char* name, size_t n, char (&key)[kSymbNameMax + 1],
                   uint16_t* crc, bool* keyMade, bool* tooLong) {
  *keyMade = *tooLong = false;
  SymbCacheSlot* set = nullptr;
  NameWords words;
  if (kCacheUsable && g->symbCache && n > 0 && n <= kNameMax) {
    words = WordsOf(name, n);
    set = SetOf(g, words);
    if (Hit(g->symbCache, set[0], words)) return set[0].item;
    if (Hit(g->symbCache, set[1], words)) return set[1].item;
  }
  if (!SymbolKeyInto(name, n, key, crc)) {
    *tooLong = true;
    return nullptr;
  }
  *keyMade = true;
  auto* item = static_cast<SymbItem*>(ZelHashFindCrc(g->symbTable, key, *crc));
  if (set) {
    // The name goes in front of its set; the older slot gives way.
    set[1] = set[0];
    set[0] = SymbCacheSlot{words, item, g->symbCache->made};
  }
  return item;
}

}  // namespace

SymbCache* SymbCacheNew(const ZelHash* table) {
  auto* cache = static_cast<SymbCache*>(ZelCalloc(1, sizeof(SymbCache)));
  if (cache) {
    cache->table = table;
    cache->folding = Folding();
  }
  return cache;
}

namespace {

// Frees a value of its own block; a first value behind the item goes with
// the item.
void ReleaseValue(SymbItem* item) {
  if (item->value != reinterpret_cast<char*>(item + 1)) std::free(item->value);
}

// A new value (the n characters at value) for an existing item, as
// TabSymbAdd stores it.
void SetValue(GlobalData* g, SymbItem* item, size_t keyLength, const char* value, size_t n,
              int isConst) {
  if (item->isConst) return;
  // A value that fits where the old one is takes its place (memmove: it
  // may be a part of the old value).
  if (!value) n = 0;
  if (item->value && value && item->length >= n) {
    std::memmove(item->value, value, n);
    item->value[n] = 0;
  } else {
    char* copy = nullptr;
    if (value && !(copy = ZelStrDupN(value, n))) {
      Message(g, "TabSymbAdd: ERROR " ZEL_NO_MEM);
      return;
    }
    ReleaseValue(item);
    item->value = copy;
  }
  item->length = n;
  item->nameLen = int32_t(keyLength);
  item->isConst = isConst;
}

}  // namespace

void TabSymbAdd(GlobalData* g, const char* name, const char* value, int isConst) {
  if (!g || !g->symbTable || !name) return;
  TabSymbAddN(g, name, std::strlen(name), value, value ? std::strlen(value) : 0, isConst);
}

namespace {

// Stores a symbol that is not in the table yet under its key (with the
// key's ZelHashCrc16), as TabSymbAdd does.
void InsertSymbol(GlobalData* g, const char* key, uint16_t crc, size_t keyLength, const char* value,
                  size_t n, int isConst) {
  if (!value) n = 0;
  const size_t valueBytes = value ? n + 1 : 0;
  ZelArena* arena = g->symbTable->arena;
  SymbItem* item;
  ZelHash* table;
  if (arena) {
    // One block of the arena: the node, the item, the first value and the key.
    auto* node = static_cast<ZelHashNode*>(
        ZelArenaAlloc(arena, sizeof(ZelHashNode) + sizeof(SymbItem) + valueBytes + keyLength + 1));
    if (!node) {
      Message(g, "TabSymbAdd: ERROR " ZEL_NO_MEM);
      return;
    }
    item = reinterpret_cast<SymbItem*>(node + 1);
    node->key = reinterpret_cast<char*>(item + 1) + valueBytes;
    std::memcpy(node->key, key, keyLength);
    node->key[keyLength] = 0;
    node->value = item;
    table = ZelHashLinkNode(g->symbTable, node, crc);
  } else {
    // A new symbol's first value lives behind its item, in the same block.
    item = static_cast<SymbItem*>(ZelMalloc(sizeof(SymbItem) + valueBytes));
    if (!item) {
      Message(g, "TabSymbAdd: ERROR " ZEL_NO_MEM);
      return;
    }
    table = ZelHashInsertItemCrc(g->symbTable, key, crc, item);
    if (!table) {
      std::free(item);
      Message(g, "TabSymbAdd: ERROR ZelHashInsertItem - " ZEL_NO_MEM "<BR>");
      return;
    }
  }
  char* copy = nullptr;
  if (value) {
    copy = reinterpret_cast<char*>(item + 1);
    std::memcpy(copy, value, n);
    copy[n] = 0;
  }
  g->symbTable = table;
  if (g->symbCache) ++g->symbCache->made;
  item->nameLen = int32_t(keyLength);
  item->isConst = isConst;
  item->value = copy;
  item->length = n;
}

}  // namespace

void TabSymbAddN(GlobalData* g, const char* name, size_t keyLength, const char* value, size_t n,
                 int isConst) {
  if (!g || !g->symbTable || !name) return;
  GuardedVoid(g, "TabSymbAdd", 1, [&] {
    char key[kSymbNameMax + 1];
    uint16_t crc;
    bool keyMade, tooLong;
    auto* item = FindItem(g, name, keyLength, key, &crc, &keyMade, &tooLong);
    if (tooLong) {
      Message(g, "TabSymbAdd: ERROR " ZEL_NO_MEM);
      return;
    }
    if (item) return SetValue(g, item, keyLength, value, n, isConst);
    if (!keyMade) SymbolKeyInto(name, keyLength, key, &crc);
    InsertSymbol(g, key, crc, keyLength, value, n, isConst);
  });
}

void TabSymbAddKey(GlobalData* g, const char* key, size_t keyLength, uint16_t crc,
                   const char* value, size_t n, int isConst) {
  if (!g || !g->symbTable || !key) return;
  GuardedVoid(g, "TabSymbAdd", 1, [&] {
    if (auto* item = static_cast<SymbItem*>(ZelHashFindCrc(g->symbTable, key, crc)))
      return SetValue(g, item, keyLength, value, n, isConst);
    InsertSymbol(g, key, crc, keyLength, value, n, isConst);
  });
}

const void* TabSymbFolding() { return Folding(); }

SymbItem* TabSymbItem(GlobalData* g, const char* name) {
  char key[kSymbNameMax + 1];
  uint16_t crc;
  bool keyMade, tooLong;
  if (!g || !g->symbTable || !name) return nullptr;
  return FindItem(g, name, std::strlen(name), key, &crc, &keyMade, &tooLong);
}

void TabSymbSetItem(GlobalData* g, SymbItem* item, size_t nameLength, const char* value) {
  GuardedVoid(g, "TabSymbAdd", 1,
              [&] { SetValue(g, item, nameLength, value, value ? std::strlen(value) : 0, 0); });
}

bool TabSymbItemsValid(const GlobalData* g, const SymbItemsStamp& stamp) {
  return g->symbTable == stamp.table && Folding() == stamp.folding;
}

SymbItemsStamp TabSymbItemsStamp(const GlobalData* g) { return {g->symbTable, Folding()}; }

const char* TabSymbGet(GlobalData* g, const char* name, const char* def) {
  if (!g || !g->symbTable) return nullptr;
  return Guarded<const char*>(g, "TabSymbGet", 1, def, [&]() -> const char* {
    if (!name || !name[0]) return def;
    const char* value = TabSymbFind(g, name, std::strlen(name));
    return value ? value : def;
  });
}

const char* TabSymbFind(GlobalData* g, const char* name, size_t n, size_t* length) {
  char key[kSymbNameMax + 1];
  uint16_t crc;
  bool keyMade, tooLong;
  if (!g || !g->symbTable || !n) return nullptr;
  auto* item = FindItem(g, name, n, key, &crc, &keyMade, &tooLong);
  if (!item || !item->value || !item->value[0]) return nullptr;
  if (length) *length = item->length;
  return item->value;
}

namespace {

// `inArena` (non-null): the item is a block of the table's arena, which
// the table releases.
void ReleaseSymbol(void* value, void* inArena) {
  auto* item = static_cast<SymbItem*>(value);
  if (!item) return;
  ReleaseValue(item);
  if (!inArena) std::free(item);
}

}  // namespace

void TabSymbFree(GlobalData* g, ZelHash* table) {
  // A table made later may well sit at this one's address.
  if (g && g->symbCache && g->symbCache->table == table) g->symbCache->table = nullptr;
  GuardedVoid(g, "TabSymbFree", 1,
              [&] { ZelHashFree(table, ReleaseSymbol, table ? table->arena : nullptr); });
}
