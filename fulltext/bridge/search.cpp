// Searches and result tables: #QUERY, #BLOCKQUERY and #DOC, the search cache,
// the RESULT table with its DOC.* columns, and the document text with its
// hits marked.
#include <strings.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "engine_state.h"
#include "interp.h"

namespace {

constexpr size_t kSearchCacheMax = 6;
constexpr int32_t kDefaultResultCount = 50;
constexpr size_t kMaxFields = 99;
constexpr int32_t kInfoLevel = 11;
constexpr char kHitOn[] = "{hl_on}";
constexpr char kHitOff[] = "{hl_of}";

// A symbol's value, or null when it is missing or empty.
const char* Given(GlobalData* g, const char* name) {
  const char* value = TabSymbGet(g, name, nullptr);
  return value && value[0] ? value : nullptr;
}

void SetNumber(GlobalData* g, const char* name, long value) {
  char text[32];
  std::snprintf(text, sizeof text, "%ld", value);
  TabSymbAdd(g, name, text, 0);
}

// The shard symbols of a page: ShardCount databases in the searched
// collections, ShardsAnswered of them searched, MissingShards the names of
// the others ("" when every shard answered).
void SetShardSymbols(GlobalData* g, const VdkSearchInfo& info) {
  SetNumber(g, "ShardCount", info.shardCount);
  SetNumber(g, "ShardsAnswered", info.shardsAnswered);
  TabSymbAdd(g, "MissingShards", info.missingShards ? info.missingShards : "", 0);
}

// The shard symbols again after a read of the search's documents failed:
// a shard that stopped answering on the way is named missing.
void RefreshShardSymbols(GlobalData* g, VdkSearch search) {
  auto arg = VdkBlock<VdkSearchInfoArg>();
  arg.infoLevel = kInfoLevel;
  VdkSearchInfo* info = nullptr;
  if (VdkSearchGetInfo(search, &arg, &info) != VDK_OK) return;
  VdkSearchInfoPtr hold(info);
  SetShardSymbols(g, *info);
}

// Whether a search has no result to list (also when its information cannot
// be read).
bool ListsNothing(VdkSearch search) {
  auto arg = VdkBlock<VdkSearchInfoArg>();
  arg.infoLevel = kInfoLevel;
  VdkSearchInfo* info = nullptr;
  if (VdkSearchGetInfo(search, &arg, &info) != VDK_OK) return true;
  VdkSearchInfoPtr hold(info);
  return info->retrieved == 0;
}

// Whether a shard that a cached search covers has stopped answering.
bool LostShard(VdkSearch search) {
  auto arg = VdkBlock<VdkSearchInfoArg>();
  arg.infoLevel = kInfoLevel;
  VdkSearchInfo* info = nullptr;
  if (VdkSearchGetInfo(search, &arg, &info) != VDK_OK) return false;
  VdkSearchInfoPtr hold(info);
  return info->stale != 0;
}

// A search of the cache as a page uses it: its entry, and the lock of the
// slot it was made in, held. Searches the page let go of (a search that
// left the cache) are released after the lock, so that no page waits for
// another slot while it holds one.
struct SearchUse {
  std::vector<std::shared_ptr<CachedSearch>> released;
  std::shared_ptr<CachedSearch> entry;
  std::unique_lock<std::recursive_mutex> slotLock;

  VdkSearch search() const { return entry ? entry->search : nullptr; }
  VdkSession session() const { return entry ? entry->slot->session : nullptr; }
  // Uses `found` (which may be null), holding its slot.
  void Use(std::shared_ptr<CachedSearch> found) {
    if (slotLock.owns_lock()) slotLock.unlock();
    if (entry) released.push_back(std::move(entry));
    entry = std::move(found);
    if (entry) slotLock = std::unique_lock<std::recursive_mutex>(entry->slot->lock);
  }
};

// The cached search of `id`, or null.
std::shared_ptr<CachedSearch> FindCached(EngineState* e, const std::string& id) {
  std::lock_guard<std::mutex> hold(e->searchLock);
  const std::shared_ptr<CachedSearch>* found = e->searchCache.Find(id);
  return found ? *found : nullptr;
}

// Takes `id` out of the cache when it still names `entry`.
void Uncache(EngineState* e, const std::string& id, const std::shared_ptr<CachedSearch>& entry,
             SearchUse* use) {
  std::lock_guard<std::mutex> hold(e->searchLock);
  std::shared_ptr<CachedSearch>* found = e->searchCache.Find(id);
  if (!found || *found != entry) return;
  use->released.push_back(std::move(*found));
  e->searchCache.Remove(id);
}

// Forty digits: the time in seconds and the millisecond tick count. The
// tick part of each id is past that of the id before, also when searches
// come faster than one a millisecond: an id is never given again, not even
// once its search has left the cache (an old link would name another
// search).
std::string NewSearchId(EngineState* e) {  // under searchLock
  timespec tick{};
  clock_gettime(CLOCK_MONOTONIC, &tick);
  long ms = long(tick.tv_sec) * 1000 + tick.tv_nsec / 1000000;
  if (ms <= e->lastSearchTick) ms = e->lastSearchTick + 1;
  e->lastSearchTick = ms;
  const long now = long(time(nullptr));
  char id[48];
  std::snprintf(id, sizeof id, "%020ld%020ld", now, ms);
  return id;
}

// The search of SearchID, or a new one (made in the thread's slot) when
// create is set; fills *retrieved and the count symbols from the search's
// information. *use holds the search while the page reads it.
VdkSearch GetSearchHandle(EngineState* e, GlobalData* g, int32_t* retrieved, bool create,
                          SearchUse* use) {
  VdkSearch search = nullptr;
  if (const char* id = Given(g, "SearchID")) {
    use->Use(FindCached(e, id));
    search = use->search();
    if (search && LostShard(search)) {
      // Made again over the shards that answer, as if it had left the cache.
      Uncache(e, id, use->entry, use);
      use->Use(nullptr);
      search = nullptr;
    }
  }
  if (!search) {
    if (!create) return nullptr;
    SearchSlot* slot = SearchSlotOf(e);
    std::unique_lock<std::recursive_mutex> slotLock;
    if (slot) slotLock = std::unique_lock<std::recursive_mutex>(slot->lock);
    VdkSession session = slot ? slot->session : nullptr;
    auto arg = VdkBlock<VdkSearchArg>();
    std::vector<VdkCollection> handles;
    if (const char* deliverTo = Given(g, "DeliverTo")) {
      const auto open = OpenCollections(e);
      std::vector<std::string> names;
      for (const auto& entry : open) names.push_back(entry.first);
      for (size_t i : ChosenNames(deliverTo, names)) handles.push_back(open[i].second);
      if (handles.empty()) {
        // A choice of collections none of which is open searches nothing
        // rather than everything.
        StatusPrintf(e, "Search in collections that are not open: %s\n", deliverTo);
        SetNumber(g, "Error", VDK_ERR_NO_COLLECTION);
        return nullptr;
      }
      arg.collectionCount = uint16_t(handles.size());
      arg.collections = handles.data();
    }
    std::vector<std::string> keys;
    std::vector<const char*> keyTexts;
    if (const char* keyList = Given(g, "VdkVgwKey")) {
      for (const std::string& piece : SplitAny(keyList, "`")) {
        std::string key = TrimKey(piece);
        if (!key.empty()) keys.push_back(key);
      }
      for (const std::string& key : keys) keyTexts.push_back(key.c_str());
      if (!keyTexts.empty()) {
        arg.keyCount = uint16_t(keyTexts.size());
        arg.keys = keyTexts.data();
        arg.keyMode = 1;
        arg.keyField = 11;
      }
    }
    arg.sourceQuery = Given(g, "SourceQuery");
    arg.query = Given(g, "Query");
    arg.maxDocs = -1;
    arg.sortSpec = Given(g, "SortSpec");
    if (const char* score = Given(g, "ResultScore")) arg.minScore = ReadDecimal(score);
    arg.anyWords = IsYes(Given(g, "AnyWords")) ? 1 : 0;
    arg.similarTo = Given(g, "SimilarTo");  // documents like this one

    VdkStatus status = VdkSearchNew(session, &search, &arg);
    if (status != VDK_OK) {
      StatusPrintf(e, "VdkSearchNew failed with code %d\n", status);
      SetNumber(g, "Error", status);
      return nullptr;
    }
    if (!arg.anyWords && !arg.similarTo && arg.query && std::strpbrk(arg.query, " \t\r\n") &&
        ListsNothing(search)) {
      // No document holds all the words: the documents with any of them,
      // and AnyWordsFallback tells the page so.
      arg.anyWords = 1;
      VdkSearch wider = nullptr;
      if (VdkSearchNew(session, &wider, &arg) == VDK_OK) {
        if (ListsNothing(wider)) {
          VdkSearchFree(wider);
        } else {
          VdkSearchFree(search);
          search = wider;
          TabSymbAdd(g, "AnyWordsFallback", "1", 0);
        }
      }
    }
    auto made = std::make_shared<CachedSearch>(slot, search);
    std::string id;
    {
      std::lock_guard<std::mutex> hold(e->searchLock);
      if (e->searchCache.size() >= kSearchCacheMax) {
        std::string oldest(40, '9');
        e->searchCache.ForEach([&](const std::string& key, const std::shared_ptr<CachedSearch>&) {
          if (key < oldest) oldest = key;
        });
        if (std::shared_ptr<CachedSearch>* victim = e->searchCache.Find(oldest)) {
          use->released.push_back(std::move(*victim));
          e->searchCache.Remove(oldest);
        }
      }
      id = NewSearchId(e);
      e->searchCache.Set(id, made);
    }
    TabSymbAdd(g, "SearchID", id.c_str(), 0);
    slotLock.unlock();
    use->Use(std::move(made));
  }

  auto infoArg = VdkBlock<VdkSearchInfoArg>();
  infoArg.infoLevel = kInfoLevel;
  VdkSearchInfo* info = nullptr;
  *retrieved = 0;
  if (VdkSearchGetInfo(search, &infoArg, &info) != VDK_OK) {
    UsrMessageOutput(g, "VdkSearchGetInfo failed");
  } else {
    VdkSearchInfoPtr hold(info);
    *retrieved = info->retrieved;
    SetNumber(g, "Retrieved", info->retrieved);
    SetNumber(g, "Processed", info->processed);
    SetNumber(g, "Merged", info->merged);
    SetNumber(g, "SearchCutShort", info->cutShort);  // "1": the time limit stopped the match
    if (info->suggestion && info->suggestion[0]) TabSymbAdd(g, "Suggestion", info->suggestion, 0);
    SetShardSymbols(g, *info);
  }
  return search;
}

// The name of the open collection that holds the document of `rank`.
char* SourceName(EngineState* e, GlobalData* g, VdkSession session, VdkSearch search,
                 int32_t rank) {
  VdkDocId id = 0;
  if (VdkSearchNthToDocId(search, rank, &id, nullptr) != VDK_OK) {
    UsrMessageOutput(g, "VdkSearchNthToDocId failed");
    return nullptr;
  }
  auto arg = VdkBlock<VdkDocMapArg>();
  arg.docId = id;
  VdkDocMapRecord* map = nullptr;
  if (VdkDocMap(session, &arg, &map) != VDK_OK) {
    UsrMessageOutput(g, "VdkDocMap failed");
    return nullptr;
  }
  VdkDocMapPtr hold(map);
  std::string name;
  for (const auto& [openName, handle] : OpenCollections(e))
    if (handle == map->collection) {
      name = openName;
      break;
    }
  return ZelStrDup(name.c_str());
}

// The hit terms of the document of `rank`, joined with ",".
char* HitTerms(GlobalData* g, VdkSession session, VdkSearch search, int32_t rank) {
  auto arg = VdkBlock<VdkHighlightArg>();
  arg.mode = 3;
  arg.search = search;
  arg.rank = rank;
  VdkHighlight* hits = nullptr;
  if (VdkHighlightRead(session, &arg, &hits) != VDK_OK) {
    UsrMessageOutput(g, "VdkHighlightRead failed");
    return nullptr;
  }
  VdkHighlightPtr hold(hits);
  std::string joined;
  for (const VdkHitTerm* term = hits->first; term; term = term->next) {
    if (!joined.empty()) joined += ',';
    joined += term->text ? term->text : "";
  }
  return ZelStrDup(joined.c_str());
}

// Appends n bytes; false when memory ran out.
bool Append(std::string* out, const char* bytes, size_t n) {
  try {
    out->append(bytes, n);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// A field value with the engine's hit marks (a snippet's) turned into the
// markers the templates split at.
std::string MarkedHits(const char* value) {
  std::string out;
  for (const char* p = value; *p; ++p) {
    if (*p == '\x02')
      out += kHitOn;
    else if (*p == '\x03')
      out += kHitOff;
    else
      out += *p;
  }
  return out;
}

// The whole text of the document of `rank`; with markHits every hit is
// wrapped in "{hl_on}" and "{hl_of}" and HighlightCount receives their
// number. Null when the stream cannot be opened.
//
// With the symbol DocumentPartSize (bytes) set, only part DocumentPart
// (from 1) of the text: the stream's elements that begin inside that
// stretch, so a long document can be shown a part at a time. Then
// DocumentParts receives the number of parts, HitsBefore the hits of the
// earlier parts and HighlightCount those of this part.
char* GetDocumentText(GlobalData* g, VdkSession session, VdkSearch search, int32_t rank,
                      bool markHits) {
  auto arg = VdkBlock<VdkDocStreamArg>();
  arg.markHits = markHits ? 1 : 0;
  arg.search = search;
  arg.rank = rank;
  arg.hitMode = markHits ? 11 : 0;
  VdkDocStream stream = nullptr;
  if (VdkDocStreamNew(session, &stream, &arg) != VDK_OK) {
    UsrMessageOutput(g, "VdkDocStreamNew failed");
    return nullptr;
  }
  VdkDocStreamPtr streamHold(stream);
  std::string out;
  long hits = 0;
  long hitsBefore = 0;
  long hitsAll = 0;  // in the whole document, every part
  const char* partSizeText = Given(g, "DocumentPartSize");
  const char* partText = Given(g, "DocumentPart");
  const long partSize = partSizeText ? std::max(0L, long(ReadDecimal(partSizeText))) : 0;
  const long part = partText ? std::max(1L, long(ReadDecimal(partText))) : 1;
  size_t position = 0;  // bytes of the text before the current element
  // Whether an element that begins at `position` belongs to the part shown.
  auto inPart = [&]() { return partSize == 0 || position / size_t(partSize) + 1 == size_t(part); };
  auto readArg = VdkBlock<VdkDocStreamReadArg>();
  for (bool ended = false; !ended;) {
    VdkStreamChunk* chunk = nullptr;
    if (VdkDocStreamRead(stream, &readArg, &chunk) != VDK_OK) {
      UsrMessageOutput(g, "VdkDocStreamRead failed");
      break;
    }
    VdkStreamChunkPtr chunkHold(chunk);
    bool grown = true;
    for (int32_t i = 0; grown && i < chunk->count; ++i) {
      const VdkStreamElement* element = chunk->elements[i];
      if (!element) continue;
      switch (element->kind) {
        case VDK_ELEM_TEXT:
        case VDK_ELEM_BYTES: {
          const char* bytes = element->kind == VDK_ELEM_TEXT ? element->text : element->bytes;
          size_t n = element->kind == VDK_ELEM_TEXT
                         ? (bytes ? std::strlen(bytes) : 0)
                         : size_t(element->length > 0 ? element->length : 0);
          if (!bytes || n == 0) break;
          const bool shown = inPart();
          position += n;
          if (!shown) break;
          grown = Append(&out, bytes, n);
          break;
        }
        case VDK_ELEM_HIT: {
          const char* hit = element->text ? element->text : "";
          const size_t n = std::strlen(hit);
          const bool shown = inPart();
          const size_t start = position;
          position += n;
          ++hitsAll;
          if (!shown) {
            if (start < size_t(part - 1) * size_t(partSize)) ++hitsBefore;
            break;
          }
          grown = Append(&out, kHitOn, std::strlen(kHitOn)) && Append(&out, hit, n) &&
                  Append(&out, kHitOff, std::strlen(kHitOff));
          ++hits;
          break;
        }
        case VDK_ELEM_END: ended = true; break;
        default: break;
      }
    }
    if (!grown) {
      UsrMessageOutput(g, "GetDocumentText Memory reallocation failed");
      break;
    }
    if (ended) SetNumber(g, "HighlightCount", hits);
    if (ended) SetNumber(g, "HitsTotal", hitsAll);
  }
  if (partSize > 0) {
    SetNumber(g, "DocumentParts",
              std::max(1L, long((position + size_t(partSize) - 1) / size_t(partSize))));
    SetNumber(g, "HitsBefore", hitsBefore);
  }
  // A row value is released by the interpreter with free.
  char* text = ZelStrDupN(out.data(), out.size());
  if (!text) UsrMessageOutput(g, "GetDocumentText Memory allocation failed");
  return text;
}

// Fills RESULT with the rows first .. first + count - 1; rows below
// docLimit carry the document text.
void ListResults(EngineState* e, GlobalData* g, VdkSession session, VdkSearch search,
                 int32_t retrieved, int32_t first, int32_t wanted, int64_t docLimit) {
  const int64_t available = int64_t(retrieved) - first;
  int32_t count = int32_t(wanted > available ? available : wanted);
  const bool highlights = IsYes(Given(g, "Highlights"));
  const bool inlineHits = IsYes(Given(g, "HighlightsInline"));
  const char* fieldList = Given(g, "Fields");
  const std::vector<std::string> fields =
      SplitAny(fieldList ? fieldList : e->fields.c_str(), " ,", kMaxFields);
  const size_t n = fields.size();
  size_t sourceColumn = SIZE_MAX, rankColumn = SIZE_MAX;
  for (size_t k = 0; k < n; ++k) {
    if (strcasecmp(fields[k].c_str(), "ZEL_Source") == 0) sourceColumn = k;
    if (strcasecmp(fields[k].c_str(), "ZEL_Rank") == 0) rankColumn = k;
  }
  std::vector<const char*> names;
  for (const std::string& f : fields) names.push_back(f.c_str());
  names.push_back(nullptr);

  VdkDocBatch* batch = nullptr;
  if (count > 0) {
    auto arg = VdkBlock<VdkDocReadArg>();
    arg.search = search;
    arg.firstRank = first;
    arg.rankCount = count;
    arg.fieldCount = uint16_t(n);
    arg.fieldNames = names.data();
    if (VdkDocReadBatch(session, &arg, &batch) != VDK_OK) {
      UsrMessageOutput(g, "VdkDocReadBatch failed");
      RefreshShardSymbols(g, search);
      return;
    }
    if (batch->docCount < count) count = batch->docCount;
  } else {
    count = 0;  // no rows: the table is emptied without asking the engine
  }
  VdkDocBatchPtr release(batch);
  if (!g->tabRepeat) return;
  RepeatTab* tab = TabRepeatGetEmpty(g, "RESULT");
  if (!tab) return;

  std::vector<std::string> columns;
  for (const std::string& f : fields) columns.push_back("DOC." + f);
  columns.push_back("DOC.Highlights");
  columns.push_back("DOC.DOC");
  RepeatTabBuilder build(tab);
  if (!build.Columns(columns)) {
    UsrMessageOutput(g, "Query: Memory allocation error");
    return;
  }
  for (int32_t j = 0; j < count; ++j) {
    const int32_t rank = first + j;  // below retrieved: no overflow
    char** row = build.AddRow();
    if (!row) {
      UsrMessageOutput(g, "Query: Memory allocation error");
      return;
    }
    // A value that could not be had stays missing.
    for (size_t k = 0; k < n; ++k) {
      if (k == sourceColumn)
        build.Take(row, k, SourceName(e, g, session, search, rank));
      else if (k == rankColumn)
        build.Set(row, k, std::to_string(rank));
      else
        build.Set(row, k,
                  batch->values[size_t(j) * n + k]
                      ? MarkedHits(batch->values[size_t(j) * n + k]).c_str()
                      : nullptr);
    }
    build.Take(row, n, highlights ? HitTerms(g, session, search, rank) : ZelStrDup(""));
    build.Take(
        row, n + 1,
        rank < docLimit ? GetDocumentText(g, session, search, rank, inlineHits) : ZelStrDup(""));
  }
  build.ShowFirstRow(g);
}

// With the symbol Facets on, the table FACETS: one row per count of the
// search's results by collection, type and age, with the filter that
// narrows to it (a collection's filter is its name, for DeliverTo).
void ListFacets(EngineState* e, GlobalData* g, VdkSearch search) {
  if (!IsYes(Given(g, "Facets")) || !g->tabRepeat) return;
  RepeatTab* tab = TabRepeatGetEmpty(g, "FACETS");
  if (!tab) return;
  RepeatTabBuilder build(tab);
  if (!build.Columns({"Facet.Kind", "Facet.Value", "Facet.Count", "Facet.Filter"})) {
    UsrMessageOutput(g, "Facets: Memory allocation error");
    return;
  }
  auto arg = VdkBlock<VdkFacetArg>();
  VdkFacets* facets = nullptr;
  if (VdkSearchGetFacets(search, &arg, &facets) != VDK_OK) {
    UsrMessageOutput(g, "VdkSearchGetFacets failed");
    return;
  }
  VdkFacetsPtr facetsHold(facets);
  // Collection paths to the names they are open under.
  std::vector<std::pair<std::string, std::string>> paths;
  for (const auto& [name, handle] : OpenCollections(e)) {
    auto infoArg = VdkBlock<VdkCollectionInfoArg>();
    VdkCollectionInfo* info = nullptr;
    if (VdkCollectionGetInfo(handle, &infoArg, &info) != VDK_OK) continue;
    VdkCollectionInfoPtr hold(info);
    paths.emplace_back(info->path ? info->path : "", name);
  }
  bool failed = false;
  for (int32_t i = 0; !failed && i < facets->count; ++i) {
    const VdkFacetCount& f = facets->counts[i];
    std::string value = f.value ? f.value : "";
    std::string filter = f.filter ? f.filter : "";
    if (std::strcmp(f.facet, "collection") == 0) {
      bool open = false;
      for (const auto& [path, name] : paths)
        if (path == value) {
          value = filter = name;
          open = true;
          break;
        }
      if (!open) continue;  // closed since the search began
    }
    char** row = build.AddRow();
    failed = !row || !build.Set(row, 0, f.facet) || !build.Set(row, 1, value) ||
             !build.Set(row, 2, std::to_string(f.count)) || !build.Set(row, 3, filter);
  }
  // On a failure the rows made so far stay in the table; none is shown.
  if (failed) {
    UsrMessageOutput(g, "Facets: Memory allocation error");
    return;
  }
  build.ShowFirstRow(g);
}

}  // namespace

int OpenIndexedOriginal(EngineState* e, const std::string& key, bool* changed) {
  *changed = false;
  if (!e || key.empty()) return -1;
  const EngineHold engine(e);
  if (!e->searchSession) return -1;
  auto arg = VdkBlock<VdkOriginalArg>();
  arg.key = key.c_str();
  int fd = -1;
  const VdkStatus status = VdkOriginalOpen(e->searchSession.get(), &arg, &fd);
  *changed = status == VDK_ERR_CHANGED;
  return status == VDK_OK ? fd : -1;
}

bool ReadDocumentPart(EngineState* e, const std::string& key, std::string* file, std::string* bytes,
                      std::string* name, std::string* mime, bool* failed) {
  *failed = false;
  if (!e || key.empty()) return false;
  const EngineHold engine(e);
  if (!e->searchSession) return false;
  VdkDocPart* part = nullptr;
  VdkStatus st = VdkDocPartRead(e->searchSession.get(), key.c_str(), &part);
  if (st != VDK_OK) {
    // (A key no collection holds is not a part: the original's own
    // checks answer it.)
    *failed = st != VDK_ERR_NOT_FOUND;
    return false;
  }
  if (part == nullptr) return false;
  *file = part->file;
  bytes->assign(part->bytes, static_cast<size_t>(part->size));
  *name = part->name;
  *mime = part->mime;
  VdkDocPartFree(part);
  return true;
}

void RunQuery(EngineState* e, GlobalData* g) {
  if (!e || !g) return;
  const EngineHold engine(e, EngineHold::kSearching);
  SearchUse use;
  int32_t retrieved = 0;
  VdkSearch search = GetSearchHandle(e, g, &retrieved, true, &use);
  if (!search) return;
  const char* offset = Given(g, "ResultOffset");
  const char* count = Given(g, "ResultCount");
  const char* documents = Given(g, "DocumentCount");
  ListResults(e, g, use.session(), search, retrieved, offset ? ReadDecimal(offset) : 0,
              count ? ReadDecimal(count) : kDefaultResultCount,
              documents ? ReadDecimal(documents) : 0);
  ListFacets(e, g, search);
}

void RunDoc(EngineState* e, GlobalData* g) {
  if (!e || !g) return;
  const EngineHold engine(e, EngineHold::kSearching);
  SearchUse use;
  const char* rankText = Given(g, "ZEL_Rank");
  int32_t rank = rankText ? ReadDecimal(rankText) : 0;
  int32_t retrieved = 0;
  VdkSearch search = GetSearchHandle(e, g, &retrieved, false, &use);
  if (!search) {
    search = GetSearchHandle(e, g, &retrieved, true, &use);
    if (!search) return;
    rank = 0;
  }
  ListResults(e, g, use.session(), search, retrieved, rank, 1, int64_t(rank) + 1);
}
