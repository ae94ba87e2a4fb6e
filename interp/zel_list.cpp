// ZelList: a list of pointers whose nodes live in one growable array and are
// linked by index. Template lines and block bodies are such lists.
#include <cstdlib>

#include "internal.h"

namespace {

// Chains nodes [from, to) as free nodes in front of the current free list.
void ChainFree(ZelList* list, int32_t from, int32_t to) {
  for (int32_t i = from; i < to; ++i) {
    list->nodes[i].prev = -1;
    // Each node links to the next one in the range, and the last links to the old free head. For
    // nodes 0 to 3 of a new list the chain runs 0, 1, 2, -1.
    list->nodes[i].next = i + 1 < to ? i + 1 : list->freeHead;
    list->nodes[i].item = nullptr;
  }
  if (from < to) list->freeHead = from;
}

}  // namespace

ZelList* ZelListNew(int32_t growBy) { return ZelListNewSized(growBy, growBy); }

ZelList* ZelListNewSized(int32_t capacity, int32_t growBy) {
  if (growBy < 1) growBy = 1;
  if (capacity < 1) capacity = 1;
  ZelList* list = static_cast<ZelList*>(ZelCalloc(1, sizeof(ZelList)));
  if (!list) return nullptr;
  list->nodes = static_cast<ZelListNode*>(ZelCalloc(size_t(capacity), sizeof(ZelListNode)));
  if (!list->nodes) {
    std::free(list);
    return nullptr;
  }
  list->growBy = growBy;
  list->capacity = capacity;
  // Index 0 is a real node, so "none" has to be -1; a zeroed field would point at the first node.
  list->head = list->tail = list->freeHead = -1;
  ChainFree(list, 0, capacity);
  return list;
}

int32_t ZelListAppend(ZelList* list, void* item) {
  if (!list) return -1;
  if (list->freeHead < 0) {
    // Compared by subtraction because the sum itself could overflow a signed integer.
    if (list->capacity > INT32_MAX - list->growBy) return -1;
    int32_t capacity = list->capacity + list->growBy;
    auto* grown =
        static_cast<ZelListNode*>(ZelRealloc(list->nodes, size_t(capacity) * sizeof(ZelListNode)));
    if (!grown) return -1;
    list->nodes = grown;
    // The links are indices, so they stay valid when the array moves; a pointer to a node would
    // not.
    ChainFree(list, list->capacity, capacity);
    list->capacity = capacity;
  }
  int32_t index = list->freeHead;
  ZelListNode& node = list->nodes[index];
  // Must be read before node.next is overwritten below, or the rest of the free chain is lost.
  list->freeHead = node.next;
  node.prev = list->tail;
  node.next = -1;
  node.item = item;
  if (list->tail >= 0) list->nodes[list->tail].next = index;
  list->tail = index;
  if (list->head < 0) list->head = index;
  ++list->count;
  return index;
}

int32_t ZelListFirst(const ZelList* list) { return list ? list->head : -1; }

void* ZelListNext(const ZelList* list, int32_t* index) {
  if (!index) return nullptr;
  // An index of -1 ends a walk. The last item is returned together with -1, and a stored item may
  // be null, so loops should test the index before each call.
  if (!list || *index < 0 || *index >= list->capacity) {
    *index = -1;
    return nullptr;
  }
  const ZelListNode& node = list->nodes[*index];
  *index = node.next;
  return node.item;
}

void ZelListFree(ZelList* list) {
  if (!list) return;
  // Only the nodes are released; the items they point to are left alone.
  std::free(list->nodes);
  std::free(list);
}
