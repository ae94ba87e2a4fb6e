// Searches: query building, sorting, counts and the result list. A new
// search is made in steps, each a function of its own (see "The steps of a
// search" below): arguments, shards, query, keys and sort, the enquire under
// the deadline, the spies and the first window, the counts.
#include <cstring>

#include "search.h"
#include "shards.h"

namespace vdk {
namespace {

constexpr Xapian::doccount kWindow = 100;
// The first match keeps this many results: a search cut short by the time
// limit can list this many without being matched again.
constexpr Xapian::doccount kFirstWindow = 1000;
constexpr size_t kMaxRawWord = 64;
constexpr size_t kMaxSuggestions = 64;  // query texts whose suggestions are kept
// A search meets at most this many shard failures before it gives up.
constexpr size_t kMaxShardRounds = 8;

std::string Excerpt(const std::string& utf8) {
  if (utf8.size() <= 120) return utf8;
  size_t cut = 120;
  while (cut > 0 && (static_cast<unsigned char>(utf8[cut]) & 0xC0) == 0x80) --cut;
  return utf8.substr(0, cut) + "...";
}

// Words with no operator between them must all match unless anyWords is
// set; AND, OR, NOT, phrases and field prefixes keep their own meaning.
Xapian::QueryParser MakeParser(const Settings& settings, const Xapian::Database& db,
                               bool anyWords) {
  Xapian::QueryParser qp;
  qp.set_database(db);
  qp.set_default_op(anyWords ? Xapian::Query::OP_OR : Xapian::Query::OP_AND);
  if (settings.stemmed) {
    qp.set_stemmer(settings.stemmer);
    qp.set_stemming_strategy(Xapian::QueryParser::STEM_SOME);
  } else {
    qp.set_stemming_strategy(Xapian::QueryParser::STEM_NONE);
  }
  qp.add_prefix("title", kPrefixTitle);
  qp.add_prefix("author", kPrefixAuthor);
  qp.add_prefix("from", kPrefixAuthor);
  qp.add_prefix("to", kPrefixRecipients);
  qp.add_prefix("keywords", kPrefixKeywords);
  qp.add_prefix("source", kPrefixSource);
  qp.add_boolean_prefix("mimetype", kPrefixMime);
  qp.add_boolean_prefix("type", kPrefixMime);
  qp.add_rangeprocessor((new DateRange(kSlotYmd, settings.dateIn))->release());
  qp.add_rangeprocessor((new SizeRange(kSortBase + kSlotSize))->release());
  qp.set_max_expansion(settings.wildcardLimit, Xapian::Query::WILDCARD_LIMIT_MOST_FREQUENT,
                       Xapian::QueryParser::FLAG_WILDCARD | Xapian::QueryParser::FLAG_PARTIAL);
  return qp;
}

constexpr unsigned kParseFlags =
    Xapian::QueryParser::FLAG_DEFAULT | Xapian::QueryParser::FLAG_WILDCARD |
    Xapian::QueryParser::FLAG_PURE_NOT | Xapian::QueryParser::FLAG_CJK_NGRAM;

// The words of the query as written, lower case, as "XR" terms: documents
// that hold them rank above those that match only after folding.
Xapian::Query RawBoost(const std::string& utf8) {
  static const char* const kOperators[] = {"AND", "OR", "NOT", "XOR", "NEAR", "ADJ"};
  std::vector<Xapian::Query> terms;
  for (const WordSpan& w : SplitWords(utf8)) {
    std::string word = utf8.substr(w.begin, w.end - w.begin);
    if (w.end < utf8.size() && utf8[w.end] == ':') continue;  // a field name
    if (w.begin > 0 && utf8[w.begin - 1] == '-') continue;    // excluded
    bool op = false;
    for (const char* o : kOperators) op = op || word == o;
    if (op || word.size() > kMaxRawWord) continue;
    terms.emplace_back(kPrefixRaw + LowerUtf8(word));
  }
  if (terms.empty()) return Xapian::Query();
  return Xapian::Query(Xapian::Query::OP_OR, terms.begin(), terms.end());
}

void AddHitTerm(const std::string& term, HitRules& hits) {
  size_t i = 0;
  while (i < term.size() && term[i] >= 'A' && term[i] <= 'Z') ++i;
  std::string prefix = term.substr(0, i);
  std::string word = term.substr(i);
  if (word.empty()) return;
  if (prefix == kPrefixMime || prefix == kPrefixKey || prefix == kPrefixRaw) return;
  if (!prefix.empty() && prefix[0] == 'Z') {
    hits.stems.insert(word);
  } else {
    hits.exact.insert(word);
  }
}

// The positive terms of a query: NOT parts and filters give no hits.
void CollectHits(const Xapian::Query& q, HitRules& hits) {
  switch (q.get_type()) {
    case Xapian::Query::LEAF_TERM:
      for (auto t = q.get_terms_begin(); t != q.get_terms_end(); ++t) AddHitTerm(*t, hits);
      return;
    case Xapian::Query::OP_WILDCARD: {
      // The pattern is the last word of the description: "Query(WILDCARD SYNONYM pri)".
      std::string d = q.get_description();
      if (!d.empty() && d.back() == ')') d.pop_back();
      size_t space = d.rfind(' ');
      std::string pattern = space == std::string::npos ? d : d.substr(space + 1);
      size_t i = 0;
      while (i < pattern.size() && pattern[i] >= 'A' && pattern[i] <= 'Z') ++i;
      if (i < pattern.size()) hits.prefixes.push_back(pattern.substr(i));
      return;
    }
    case Xapian::Query::OP_PHRASE: {
      // Phrases of plain words are marked as phrases; anything else in
      // one (a wildcard) marks its words one by one.
      std::vector<std::string> words;
      for (size_t n = 0; n < q.get_num_subqueries(); ++n) {
        const Xapian::Query part = q.get_subquery(n);
        if (part.get_type() != Xapian::Query::LEAF_TERM) {
          words.clear();
          break;
        }
        std::string term = *part.get_terms_begin();
        size_t i = 0;
        while (i < term.size() && term[i] >= 'A' && term[i] <= 'Z') ++i;
        words.push_back(term.substr(i));
      }
      if (words.size() < 2) {
        for (size_t n = 0; n < q.get_num_subqueries(); ++n) CollectHits(q.get_subquery(n), hits);
        return;
      }
      hits.phraseWords.insert(words.begin(), words.end());
      hits.phrases.push_back(std::move(words));
      return;
    }
    case Xapian::Query::OP_AND_NOT:
    case Xapian::Query::OP_FILTER:
      if (q.get_num_subqueries() > 0) CollectHits(q.get_subquery(0), hits);
      return;
    case Xapian::Query::OP_VALUE_RANGE:
    case Xapian::Query::OP_VALUE_GE:
    case Xapian::Query::OP_VALUE_LE: return;
    default:
      for (size_t n = 0; n < q.get_num_subqueries(); ++n) CollectHits(q.get_subquery(n), hits);
  }
}

struct SortKey {
  int field;  // -1 for score
  bool descending;
};

// Parses "date desc, title asc"; false with a reason on failure.
bool ParseSort(const std::string& sortText, std::vector<SortKey>* keys, std::string* error) {
  std::string token;
  std::vector<std::string> tokens;
  for (size_t i = 0; i <= sortText.size(); ++i) {
    char c = i < sortText.size() ? sortText[i] : ' ';
    if (c == ' ' || c == ',' || c == '\t') {
      if (!token.empty()) tokens.push_back(token);
      token.clear();
    } else {
      token += c;
    }
  }
  for (const std::string& t : tokens) {
    if (strcasecmp(t.c_str(), "asc") == 0 || strcasecmp(t.c_str(), "ascending") == 0 ||
        strcasecmp(t.c_str(), "desc") == 0 || strcasecmp(t.c_str(), "descending") == 0) {
      if (keys->empty()) {
        *error = "\"" + t + "\" names no field";
        return false;
      }
      keys->back().descending = std::tolower(static_cast<unsigned char>(t[0])) == 'd';
      continue;
    }
    if (strcasecmp(t.c_str(), "score") == 0 || strcasecmp(t.c_str(), "relevance") == 0) {
      keys->push_back({-1, true});
      continue;
    }
    int k = FieldIndex(t);
    if (k < 0) {
      *error = "unknown field \"" + t + "\"";
      return false;
    }
    keys->push_back({k, false});
  }
  for (const SortKey& k : *keys) {
    if (k.field < 0 && !k.descending) {
      *error = "score can only be sorted descending";
      return false;
    }
  }
  return true;
}

void ApplySort(const std::vector<SortKey>& keys, VdkSearchRec* s) {
  if (keys.empty() || (keys[0].field < 0 && keys.size() == 1)) return;  // relevance
  auto maker = std::make_unique<Xapian::MultiValueKeyMaker>();
  bool scoreFirst = keys[0].field < 0;
  bool scoreLater = false;
  for (size_t i = scoreFirst ? 1 : 0; i < keys.size(); ++i) {
    if (keys[i].field < 0) {
      scoreLater = true;
      break;  // keys after a later score never decide anything
    }
    maker->add_value(kSortBase + keys[i].field, keys[i].descending);
  }
  if (scoreFirst) {
    s->enquire->set_sort_by_relevance_then_key(maker.get(), false);
  } else if (scoreLater) {
    s->enquire->set_sort_by_key_then_relevance(maker.get(), false);
  } else {
    s->enquire->set_sort_by_key(maker.get(), false);
  }
  s->sorter = std::move(maker);
}

bool InSession(VdkSessionRec* root, VdkCollection c) {
  return std::find(root->collections.begin(), root->collections.end(), c) !=
         root->collections.end();
}

// A search information record with the text it points to.
struct InfoRecord {
  VdkSearchInfo pub{};
  std::string suggestion;
  std::string missing;
};

// How many results a collapsing search lists: the estimate of the first
// window is only near it, since the documents folded away past the window
// are not known; ranks past the true end would be listed and then missing.
// Counted once in full (ids and weights only, no documents); the estimate
// when the time limit stops the count.
int32_t CollapsedCount(VdkSearchRec& s, Xapian::doccount all, int32_t estimate) {
  Xapian::MSet full = s.Match(*s.enquire, 0, all, all);
  if (s.cutShort || full.get_matches_lower_bound() != full.get_matches_upper_bound())
    return estimate;
  return static_cast<int32_t>(full.size());
}

std::string TrimKey(std::string_view key) {
  size_t end = key.size();
  while (end > 0 && static_cast<unsigned char>(key[end - 1]) <= 32) --end;
  std::string out(key.substr(0, end));
  for (char& c : out) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return out;
}

}  // namespace

namespace {

// The first `count` characters of a UTF-8 text (all of a shorter one);
// *whole tells whether that was all of it.
std::string FirstCharacters(const std::string& t, int count, bool* whole = nullptr) {
  size_t n = 0;
  for (int chars = 0; n < t.size() && chars < count; ++chars) {
    ++n;
    while (n < t.size() && (static_cast<unsigned char>(t[n]) & 0xC0) == 0x80) ++n;
  }
  if (whole) *whole = n == t.size();
  return t.substr(0, n);
}

// Where the words that stem to `stem` begin: stemming keeps the start of a
// word (all of the stem but its last character or two), so a stem of four
// characters or more is found among the words that begin with its first
// three, a shorter one among those that begin with its first two.
std::string StemStart(const std::string& stem) {
  bool whole = false;
  std::string three = FirstCharacters(stem, 3, &whole);
  return whole ? FirstCharacters(stem, 2) : three;
}

}  // namespace

void HitRules::Finish() {
  for (const std::string& s : stems) stemStarts.insert(StemStart(s));
  auto mark = [&](const std::string& w) {
    if (!w.empty()) firstBytes[static_cast<unsigned char>(w[0])] = true;
  };
  for (const std::string& w : exact) mark(w);
  for (const std::string& w : stems) mark(w);
  for (const std::string& w : prefixes) mark(w);
  for (const std::vector<std::string>& phrase : phrases) mark(phrase[0]);
}

bool HitRules::IsHit(const std::string& foldedLower, const Xapian::Stem& stemmer,
                     bool stemmed) const {
  if (exact.count(foldedLower)) return true;
  for (const std::string& p : prefixes) {
    if (foldedLower.compare(0, p.size(), p) == 0) return true;
  }
  if (stems.empty()) return false;
  if (!stemmed) return stems.count(foldedLower) > 0;
  if (stemStarts.count(FirstCharacters(foldedLower, 3)) == 0 &&
      stemStarts.count(FirstCharacters(foldedLower, 2)) == 0)
    return false;
  return stems.count(stemmer(foldedLower)) > 0;
}

bool HitRules::PhraseAt(std::string_view text, const std::string& first, WordSpan firstSpan,
                        WordScanner* scanner, WordSpan* whole) const {
  for (const std::vector<std::string>& phrase : phrases) {
    if (phrase[0] != first) continue;
    WordScanner ahead = *scanner;
    WordSpan w{};
    size_t k = 1;
    for (; k < phrase.size() && ahead.Next(&w); ++k) {
      if (w.end - w.begin > 64 || FoldLower(text.substr(w.begin, w.end - w.begin)) != phrase[k])
        break;
    }
    if (k == phrase.size()) {
      *whole = {firstSpan.begin, w.end};
      *scanner = ahead;
      return true;
    }
  }
  return false;
}

bool SuggestionMemo::Find(const std::string& text, const std::string& dbSignature,
                          std::string* suggestion) {
  if (dbSignature.empty() || dbSignature != signature) return false;
  auto it = byText.find(text);
  if (it == byText.end()) return false;
  *suggestion = it->second;
  return true;
}

void SuggestionMemo::Keep(const std::string& text, const std::string& dbSignature,
                          const std::string& suggestion) {
  if (dbSignature != signature) {
    byText.clear();
    made.clear();
    signature = dbSignature;
  }
  if (dbSignature.empty() || byText.count(text)) return;
  if (byText.size() >= kMaxSuggestions) {  // the text kept first goes
    byText.erase(made.front());
    made.pop_front();
  }
  byText.emplace(text, suggestion);
  made.push_back(text);
}

namespace {

// The first window from a list the match did not fold: the best result of
// each text, in the list's order, each with the number of its copies among
// all results (the spy counted them).
void FoldFirstWindow(VdkSearchRec* s, const Xapian::MSet& mset, FacetSpy* spy) {
  s->window.clear();
  s->windowFirst = 0;
  std::unordered_set<uint64_t> listed;
  listed.reserve(std::min<size_t>(mset.size(), size_t{2} * kFirstWindow));
  for (auto it = mset.begin(); it != mset.end() && s->window.size() < kFirstWindow; ++it) {
    uint64_t text = 0;
    uint32_t copies = 0;
    if (spy->TextOf(*it, &text)) {
      if (!listed.insert(text).second) continue;
      copies = spy->Copies(text) - 1;
    }
    s->window.push_back({*it, it.get_percent(), copies});
  }
}

}  // namespace

// --- The steps of a search, in their order ----------------------------------
// VdkSearchNew takes the arguments; BuildSearch (also of RunAgain) runs the
// rest. A step that fails returns a status with its message; Xapian's
// errors are thrown and turned into statuses by VdkSearchNew's guard.

namespace {

// Arguments: the collections (every one of the session's when the block
// names none) and the recipe, from a block whose counts and query lengths
// are checked.
VdkStatus TakeArguments(VdkSessionRec* searchSession, const VdkSearchArg& arg, VdkSearchRec* s) {
  const Settings& settings = *searchSession->settings;
  VdkSessionRec* root = RootSession(searchSession);
  if (arg.collectionCount > 0) {
    if (arg.collections == nullptr) {
      return Fail(settings, VDK_ERR_ARGUMENT, "VdkSearchNew: collection count without collections");
    }
    for (uint16_t i = 0; i < arg.collectionCount; ++i) {
      if (!InSession(root, arg.collections[i])) {
        return Fail(
            settings, VDK_ERR_HANDLE,
            "VdkSearchNew: collection " + std::to_string(i) + " is not open in this session");
      }
      s->colls.push_back(arg.collections[i]->state);
    }
  } else {
    for (VdkCollectionRec* c : root->collections) s->colls.push_back(c->state);
  }
  if (s->colls.empty())
    return Fail(settings, VDK_ERR_NO_COLLECTION, "VdkSearchNew: no open collection to search");
  if (arg.keyCount > 0 && arg.keys == nullptr) {
    return Fail(settings, VDK_ERR_ARGUMENT, "VdkSearchNew: key count without keys");
  }
  for (const char* text : {arg.query, arg.sourceQuery}) {
    if (text != nullptr && std::strlen(text) > VDK_QUERY_MAX) {
      return Fail(settings, VDK_ERR_QUERY_TOO_LONG,
                  "VdkSearchNew: query longer than " + std::to_string(VDK_QUERY_MAX) + " bytes");
    }
  }
  SearchRecipe& r = s->recipe;
  if (arg.query != nullptr) r.query = arg.query;
  if (arg.sourceQuery != nullptr) r.sourceQuery = arg.sourceQuery;
  if (arg.sortSpec != nullptr) r.sortSpec = arg.sortSpec;
  r.keyed = arg.keyCount > 0;
  for (uint16_t i = 0; i < arg.keyCount; ++i)
    if (arg.keys[i] != nullptr) r.keys.emplace_back(arg.keys[i]);
  r.minScore = arg.minScore;
  r.maxDocs = arg.maxDocs;
  r.anyWords = arg.anyWords != 0;
  if (arg.similarTo != nullptr && arg.similarTo[0]) r.similarTo = arg.similarTo;
  return VDK_OK;
}

// Shards: those of the search's collections that answer, at their latest
// revision.
VdkStatus OpenShards(VdkSearchRec* s) {
  try {
    AttachShards(s, *s->settings);
  } catch (const Xapian::DatabaseError& e) {
    return Fail(*s->settings, VDK_ERR_NOT_COLLECTION,
                "VdkSearchNew: a collection cannot be read: " + e.get_msg());
  }
  return VDK_OK;
}

// Query: the query text parsed with its suggestion (kept per text and
// databases, `signature`), its hit rules and raw-word boost, and the source
// query as a filter; a blank text matches everything.
VdkStatus ParseQuery(VdkSearchRec* s, const std::string& signature, Xapian::Query* out) {
  const Settings& settings = *s->settings;
  const SearchRecipe& r = s->recipe;
  Xapian::QueryParser qp = MakeParser(settings, s->db, r.anyWords);
  std::string queryText = r.query ? settings.charmap.ToUtf8(*r.query) : std::string();
  bool blank = queryText.find_first_not_of(" \t\r\n") == std::string::npos;
  // (Query::MatchAll itself is shared, and its count is not atomic.)
  Xapian::Query query{std::string()};
  try {
    if (r.similarTo) {
      query = SimilarQuery(s->db, KeyTerm(TrimKey(settings.charmap.ToUtf8(*r.similarTo))));
      CollectHits(query, s->hits);
      s->hits.Finish();
    } else if (!blank) {
      // The suggestion changes nothing in the query parsed: a text met
      // before over the same databases is parsed without it.
      const std::string parsed = Fold(RewriteQuery(queryText));
      SuggestionMemo& memo = s->searchSession->suggestions;
      if (memo.Find(parsed, signature, &s->suggestion)) {
        query = qp.parse_query(parsed, kParseFlags);
      } else {
        query = qp.parse_query(parsed, kParseFlags | Xapian::QueryParser::FLAG_SPELLING_CORRECTION);
        s->suggestion = qp.get_corrected_query_string();
        memo.Keep(parsed, signature, s->suggestion);
      }
      // A text of brackets or signs only parses to nothing: it is no query.
      if (query.empty()) {
        return Fail(settings, VDK_ERR_QUERY,
                    "VdkSearchNew: query holds no word: " + Excerpt(queryText));
      }
      CollectHits(query, s->hits);
      s->hits.Finish();
      Xapian::Query boost = RawBoost(queryText);
      if (!boost.empty() && !query.empty()) {
        query = Xapian::Query(Xapian::Query::OP_AND_MAYBE, query, boost);
      }
    }
    if (r.sourceQuery) {
      std::string sourceText = settings.charmap.ToUtf8(*r.sourceQuery);
      if (sourceText.find_first_not_of(" \t\r\n") != std::string::npos) {
        Xapian::Query source = qp.parse_query(Fold(sourceText), kParseFlags);
        query = Xapian::Query(Xapian::Query::OP_FILTER, query, source);
      }
    }
  } catch (const RangeError& e) {
    return Fail(settings, VDK_ERR_QUERY_RANGE, std::string("VdkSearchNew: ") + e.what());
  } catch (const Xapian::QueryParserError& e) {
    return Fail(
        settings, VDK_ERR_QUERY,
        "VdkSearchNew: query cannot be parsed (" + e.get_msg() + "): " + Excerpt(queryText));
  }
  *out = query;
  return VDK_OK;
}

// Keys and sort: the query narrowed to the given keys' documents; the sort
// order read and the minimum score checked.
VdkStatus KeysAndSort(const SearchRecipe& r, const Settings& settings, Xapian::Query* query,
                      std::vector<SortKey>* sortKeys) {
  if (r.keyed) {
    std::vector<Xapian::Query> keys;
    for (const std::string& key : r.keys)
      keys.emplace_back(KeyTerm(TrimKey(settings.charmap.ToUtf8(key))));
    Xapian::Query keyFilter(Xapian::Query::OP_OR, keys.begin(), keys.end());
    *query = Xapian::Query(Xapian::Query::OP_FILTER, *query, keyFilter);
  }
  if (r.sortSpec) {
    std::string error;
    if (!ParseSort(settings.charmap.ToUtf8(*r.sortSpec), sortKeys, &error)) {
      return Fail(settings, VDK_ERR_SORT, "VdkSearchNew: bad sort order: " + error);
    }
  }
  if (r.minScore < 0 || r.minScore > 100) {
    return Fail(settings, VDK_ERR_ARGUMENT,
                "VdkSearchNew: minimum score " + std::to_string(r.minScore) + " is not 0-100");
  }
  return VDK_OK;
}

// Deadline: the enquire of the query under the time limit, with its sort;
// with a minimum score, the count of every match before the cutoff. Returns
// whether the time limit cut that count short.
bool StartEnquire(VdkSearchRec* s, const Xapian::Query& query,
                  const std::vector<SortKey>& sortKeys) {
  const SearchRecipe& r = s->recipe;
  s->query = query;
  s->deadline = std::make_shared<MatchDeadline>(s->settings->timeLimit);
  // (A remote shard would be asked for the frequency of each term: such a
  // search counts as it weighs.)
  bool remote = false;
  for (size_t i = 0; i < s->colls.size() && i < s->shardsUsed.size(); ++i)
    for (size_t k : s->shardsUsed[i]) remote = remote || SearchShards(s, i).Remote(k);
  Xapian::Query limited =
      WithDeadline(query, s->db, s->deadline, remote ? 0.0 : s->settings->timeLimit, &s->bounded);
  s->enquire = std::make_unique<Xapian::Enquire>(s->db);
  s->enquire->set_query(limited);
  ApplySort(sortKeys, s);
  Xapian::doccount all = s->db.get_doccount();
  s->processed = static_cast<int32_t>(all);
  if (r.minScore > 0) {
    Xapian::Enquire unfiltered(s->db);
    unfiltered.set_query(limited);
    Xapian::MSet counts = s->Match(unfiltered, 0, 0, all);
    s->merged = static_cast<int32_t>(counts.get_matches_estimated());
    s->exact = s->exact && counts.get_matches_lower_bound() == counts.get_matches_upper_bound();
    s->enquire->set_cutoff(static_cast<int>(r.minScore));
  }
  bool countsCut = s->cutShort;
  s->cutShort = false;
  return countsCut;
}

// What the first match leaves for the counts.
struct FirstMatch {
  Xapian::MSet mset;
  std::unique_ptr<FacetSpy> counts;  // null once the search keeps them
  FacetSpy* spy = nullptr;           // the facet spy, kept or not
  bool folded = false;
  // The spy counted every result in a match of its own, and mset holds
  // only the best ones (its bounds are estimates).
  bool countedApart = false;
};

// Spies and first window: the first match, with the facet spy where it can
// count (no minimum score; a local database of its own gives it its table of
// every document's text, type and day), and the first window folded from the
// match's longer list where the spy named the texts; otherwise the match
// folds. Documents of the same text (a file installed in several places)
// are one result; collections indexed before the digest existed have none.
// Folding here costs the match far less than folding as it goes; a remote
// shard takes no spy, and the match folds, as it does for every window
// after the first.
void MatchFirstWindow(VdkSearchRec* s, FirstMatch* m) {
  const Xapian::doccount all = s->db.get_doccount();
  bool counting = s->recipe.minScore == 0;
  // The spy is told each document's number within its own database:
  // only a search of one database can name the results by it.
  const bool oneDatabase = s->shardOwner.size() == 1 && s->colls.size() == 1 &&
                           s->shardsUsed.size() == 1 && s->shardsUsed[0].size() == 1;
  std::shared_ptr<const MappedFacetTable> table;
  if (counting && oneDatabase) table = FacetTableOf(s, 0);
  m->counts = std::make_unique<FacetSpy>(true, table);
  if (oneDatabase) m->counts->ReadStreams(s->db);
  FacetSpy* spy = m->spy = m->counts.get();
  bool& folded = s->folded;
  Xapian::MSet& first = m->mset;
  if (counting && oneDatabase && s->bounded) {
    // A match of bounded cost is made in two: the counts from a match of
    // every result without weights (it reads no document lengths and term
    // frequencies) nor the time limit, which it cannot come near; the
    // longer list from a match of the best results only, which need not
    // weigh every result to find them (when the time limit cuts it, the
    // list is what it found). Both read the same revision: a reopen during
    // the count makes the list again.
    Xapian::Enquire counter(s->db);
    counter.set_query(s->query);
    counter.set_weighting_scheme(Xapian::BoolWeight());
    counter.add_matchspy(spy);
    // The list first: its bound on the results sizes the counts.
    first = s->Match(*s->enquire, 0, 2 * kFirstWindow);
    const uint64_t reopens = s->reopens;
    spy->Reserve(std::min(first.get_matches_upper_bound(), all));
    s->Match(counter, 0, 0, all, spy);
    if (s->reopens != reopens) first = s->Match(*s->enquire, 0, 2 * kFirstWindow);
    folded = spy->Folds();
    m->countedApart = true;
  } else if (counting) {
    s->enquire->add_matchspy(spy);
    try {
      first = s->Match(*s->enquire, 0, 2 * kFirstWindow, all, spy);
      folded = spy->Folds() && oneDatabase;
    } catch (const Xapian::UnimplementedError&) {
      counting = false;
    }
    s->enquire->clear_matchspies();
  }
  if (folded) {
    FoldFirstWindow(s, first, spy);
    const Xapian::doccount matched = m->countedApart
                                         ? static_cast<Xapian::doccount>(spy->seen)
                                         : first.get_matches_estimated();
    const auto listed = static_cast<Xapian::doccount>(s->window.size());
    if (!s->cutShort && listed < kFirstWindow &&
        listed < static_cast<Xapian::doccount>(spy->total) && first.size() < matched) {
      // More copies than the longer list allowed for: a list longer by
      // every copy there is holds the whole first window.
      const Xapian::doccount copies = matched - static_cast<Xapian::doccount>(spy->total);
      Xapian::MSet longer = s->Match(*s->enquire, 0, std::min(matched, kFirstWindow + copies));
      if (!s->cutShort) FoldFirstWindow(s, longer, spy);
    }
  }
  s->enquire->set_collapse_key(kSlotDigest);
  if (!folded) {
    first = s->Match(*s->enquire, 0, kFirstWindow, all);
    s->FillWindow(first);
  }
  if (counting && !s->cutShort) s->firstCounts = std::move(m->counts);
  m->folded = folded;
}

// Counts: retrieved and merged from the first match (the spy's count of
// texts where it folded), a cut search frozen at what it found, maxDocs
// applied.
void CountResults(VdkSearchRec* s, const FirstMatch& m, bool countsCut) {
  const SearchRecipe& r = s->recipe;
  const Xapian::MSet& first = m.mset;
  const auto found = static_cast<int32_t>(s->window.size());
  if (s->cutShort) {
    // Only what the match reached can be listed: the results it found.
    s->frozen = true;
    s->retrieved = found;
    if (r.minScore == 0) {
      const auto reached =
          static_cast<int32_t>(m.folded ? m.spy->total : first.get_matches_estimated());
      s->merged = std::max(found, reached);
    }
  } else {
    if (m.folded) {
      // The spy saw every result and counted each text once.
      s->retrieved = m.spy->total;
    } else {
      s->retrieved = static_cast<int32_t>(first.get_matches_estimated());
      if (first.get_matches_lower_bound() != first.get_matches_upper_bound()) {
        // The facet counts saw every result and counted each text once:
        // the collapsed count, without matching everything again.
        s->retrieved = s->firstCounts ? s->firstCounts->total
                                      : CollapsedCount(*s, s->db.get_doccount(), s->retrieved);
      }
    }
    if (!m.countedApart)
      s->exact = s->exact && first.get_matches_lower_bound() == first.get_matches_upper_bound();
    if (r.minScore == 0) s->merged = s->retrieved;
    // The window read may hold fewer than the estimate said.
    if (found < static_cast<int32_t>(kFirstWindow) && found < s->retrieved) s->retrieved = found;
  }
  s->cutShort = s->cutShort || countsCut;
  if (r.maxDocs > 0 && s->retrieved > r.maxDocs) s->retrieved = r.maxDocs;
}

}  // namespace

// Makes the search of s->recipe over s->colls into s, whose search session
// and settings are set: shards, query, keys and sort, deadline, spies and
// the first window, counts.
VdkStatus BuildSearch(VdkSearchRec* s) {
  if (VdkStatus st = OpenShards(s)) return st;
  // The databases as this search reads them, for what is kept between
  // searches (suggestions).
  const std::string signature = DatabaseSignature(*s);
  Xapian::Query query;
  if (VdkStatus st = ParseQuery(s, signature, &query)) return st;
  std::vector<SortKey> sortKeys;
  if (VdkStatus st = KeysAndSort(s->recipe, *s->settings, &query, &sortKeys)) return st;
  const bool countsCut = StartEnquire(s, query, sortKeys);
  FirstMatch first;
  MatchFirstWindow(s, &first);
  CountResults(s, first, countsCut);
  return VDK_OK;
}

void RunAgain(VdkSearchRec* s) {
  auto fresh = std::make_unique<VdkSearchRec>();
  fresh->searchSession = s->searchSession;
  fresh->settings = s->settings;
  fresh->colls = s->colls;
  fresh->recipe = s->recipe;
  if (BuildSearch(fresh.get()) != VDK_OK)
    throw std::runtime_error("the search cannot be made again over the latest revision");
  *s = std::move(*fresh);
}

VdkSearchRec* SearchOf(VdkSessionRec* searchSession, VdkSearch search) {
  if (searchSession == nullptr || search == nullptr) return nullptr;
  if (searchSession->searches.count(search) == 0) return nullptr;
  return search;
}

}  // namespace vdk

using namespace vdk;

Xapian::MSet VdkSearchRec::Match(Xapian::Enquire& e, Xapian::doccount first, Xapian::doccount count,
                                 Xapian::doccount checkAtLeast, FacetSpy* spy) {
  Xapian::MSet mset;
  for (int attempt = 0;; ++attempt) {
    if (spy) spy->Clear();
    if (deadline) deadline->Arm();
    try {
      mset = e.get_mset(first, count, checkAtLeast);
      if (spy) spy->Finish();
      break;
    } catch (const Xapian::DatabaseModifiedError&) {
      // A search that cannot be reopened in place is made again by the
      // caller (OnLatestRevision).
      if (attempt > 0 || !ReopenSearch(this, *settings)) throw;
      if (spy) spy->DropTable();
    } catch (const Xapian::UnimplementedError&) {
      // A remote database cannot serialise the deadline filter: such a
      // search runs without a time limit.
      if (!deadline) throw;
      deadline.reset();
      e.set_query(query);
      if (&e != enquire.get()) enquire->set_query(query);
    }
  }
  if (deadline && deadline->Passed()) {
    cutShort = true;
    exact = false;
  }
  return mset;
}

bool VdkSearchRec::At(int32_t rank, RankedDoc* doc) {
  if (rank < 0 || rank >= retrieved) return false;
  auto r = static_cast<Xapian::doccount>(rank);
  if (r < windowFirst || r >= windowFirst + window.size()) {
    if (frozen) return false;
    Xapian::doccount first = r - r % kWindow;
    Xapian::MSet mset;
    try {
      mset = Match(*enquire, first, kWindow);
    } catch (const Xapian::NetworkError& e) {
      DropFailedShards(this, *settings, e.get_msg());  // the next search leaves it out
      throw;
    }
    window.clear();
    FillWindow(mset);
    windowFirst = first;
    if (r >= windowFirst + window.size()) return false;
  }
  *doc = window[r - windowFirst];
  return true;
}

void VdkSearchRec::FillWindow(const Xapian::MSet& mset) {
  for (auto it = mset.begin(); it != mset.end(); ++it) {
    // The match's own count of copies is only a lower bound; the spy's,
    // where it named the results, is exact.
    auto copies = static_cast<uint32_t>(it.get_collapse_count());
    uint64_t text = 0;
    if (folded && firstCounts && firstCounts->TextOf(*it, &text))
      copies = firstCounts->Copies(text) - 1;
    window.push_back({*it, it.get_percent(), copies});
  }
}

size_t VdkSearchRec::CollectionOf(Xapian::docid docid, Xapian::docid* inner) const {
  size_t n = shardOwner.size();
  size_t shard = (docid - 1) % n;
  Xapian::docid inShard = (docid - 1) / n + 1;
  size_t owner = shardOwner[shard];
  *inner = static_cast<Xapian::docid>((inShard - 1) * shardsOf[owner] + shardLocal[shard] + 1);
  return owner;
}

Xapian::Document VdkSearchRec::Document(Xapian::docid docid) {
  if (!shardOwner.empty()) {
    // A shard found missing since (one that hangs) is not asked again:
    // its connection would wait for the time-out once more.
    const size_t shard = (docid - 1) % shardOwner.size();
    const ShardSet& shards = SearchShards(this, shardOwner[shard]);
    const size_t k = shardLocal[shard];
    if (shards.Remote(k) && !shards.Up(k))
      throw Xapian::NetworkError("shard " + shards.Name(k) + " does not answer");
  }
  try {
    return db.get_document(docid);
  } catch (const Xapian::NetworkError& e) {
    DropFailedShards(this, *settings, e.get_msg());
    throw;
  }
}

extern "C" {

VdkStatus VdkSearchNew(VdkSession searchSession, VdkSearch* search, const VdkSearchArg* arg) {
  const Settings* entered = nullptr;
  VDK_ENTER_SESSION(searchSession, search, "VdkSearchNew", "handle", arg, VdkSearchArg, &entered,
                    false);
  const Settings& settings = *entered;
  std::unique_ptr<VdkSearchRec> s;
  auto body = [&]() -> VdkStatus {
    s = std::make_unique<VdkSearchRec>();
    s->searchSession = searchSession;
    s->settings = searchSession->settings;
    if (VdkStatus taken = TakeArguments(searchSession, *arg, s.get())) return taken;
    VdkStatus built = BuildSearch(s.get());
    if (built != VDK_OK) return built;
    VdkSearchRec* rec = s.release();
    searchSession->searches.insert(rec);
    RememberHandle(rec, Kind::kSearch);
    *search = rec;
    return VDK_OK;
  };
  // A shard that stops answering during the search is left out and the
  // search made again over the others: each round has one shard fewer. A
  // revision that a writer discarded while the search read it (a match
  // retries after a reopen itself) makes the search once more over the
  // latest one.
  bool remade = false;
  for (size_t round = 0;; ++round) {
    std::string lost;
    VdkStatus status = Guard(&settings, "VdkSearchNew", [&]() -> VdkStatus {
      try {
        try {
          return body();
        } catch (const Xapian::DatabaseModifiedError&) {
          if (remade) throw;
          remade = true;
          return body();
        }
      } catch (const Xapian::NetworkError& e) {
        lost = e.get_msg();
        bool dropped = round < kMaxShardRounds && DropFailedShards(s.get(), settings, lost);
        return dropped ? VDK_OK : VDK_ERR_DATABASE;
      }
    });
    if (lost.empty()) return status;
    if (status != VDK_OK) return Fail(settings, status, "VdkSearchNew: " + lost);
  }
}

VdkStatus VdkSearchFree(VdkSearch search) {
  if (!IsKind(search, Kind::kSearch)) return VDK_ERR_HANDLE;
  FreeSearchRec(search);
  return VDK_OK;
}

VdkStatus VdkSearchGetInfo(VdkSearch search, const VdkSearchInfoArg* arg, VdkSearchInfo** info) {
  if (info != nullptr) *info = nullptr;
  if (!IsKind(search, Kind::kSearch)) return VDK_ERR_HANDLE;
  const Settings& settings = *search->settings;
  if (info == nullptr)
    return Fail(settings, VDK_ERR_ARGUMENT, "VdkSearchGetInfo: no place for the record");
  VDK_CHECK_BLOCK(&settings, arg, VdkSearchInfoArg);
  return Guard(&settings, "VdkSearchGetInfo", [&]() -> VdkStatus {
    auto* rec = new InfoRecord{};
    rec->pub.merged = search->merged;
    rec->pub.retrieved = search->retrieved;
    rec->pub.processed = search->processed;
    rec->pub.exact = search->exact ? 1 : 0;
    rec->pub.cutShort = search->cutShort ? 1 : 0;
    rec->suggestion = settings.charmap.FromUtf8(search->suggestion);
    rec->pub.suggestion = rec->suggestion.c_str();
    rec->pub.shardCount = search->shardCount;
    rec->pub.stale = SearchIsStale(search, settings) ? 1 : 0;
    // A shard that failed at any step of the search is missing from it.
    std::string missing = search->missingShards;
    const std::vector<std::string> failed = FailedShardsOf(*search);
    for (const std::string& name : failed) missing += (missing.empty() ? "" : " ") + name;
    rec->pub.shardsAnswered = static_cast<int32_t>(
        search->shardOwner.size() - std::min(failed.size(), search->shardOwner.size()));
    rec->missing = settings.charmap.FromUtf8(missing);
    rec->pub.missingShards = rec->missing.c_str();
    *info = &rec->pub;
    return VDK_OK;
  });
}

void VdkSearchInfoFree(VdkSearchInfo* info) { delete reinterpret_cast<InfoRecord*>(info); }

VdkStatus VdkSearchNthToDocId(VdkSearch search, int32_t rank, VdkDocId* docId, int32_t* score) {
  if (!IsKind(search, Kind::kSearch)) return VDK_ERR_HANDLE;
  const Settings& settings = *search->settings;
  if (docId == nullptr)
    return Fail(settings, VDK_ERR_ARGUMENT, "VdkSearchNthToDocId: no place for the id");
  return Guard(&settings, "VdkSearchNthToDocId", [&]() -> VdkStatus {
    return OnLatestRevision(search, [&]() -> VdkStatus {
      RankedDoc doc{};
      if (!search->At(rank, &doc)) {
        return Fail(settings, VDK_ERR_RANK,
                    "VdkSearchNthToDocId: rank " + std::to_string(rank) + " is not below " +
                        std::to_string(search->retrieved));
      }
      Xapian::docid inner = 0;
      size_t c = search->CollectionOf(doc.docid, &inner);
      *docId = (static_cast<VdkDocId>(search->colls[c]->serial) << 32) | inner;
      if (score != nullptr) *score = doc.percent;
      return VDK_OK;
    });
  });
}

}  // extern "C"

namespace vdk {

void FreeSearchRec(VdkSearchRec* s) {
  if (s->searchSession != nullptr) s->searchSession->searches.erase(s);
  ForgetHandle(s);
  delete s;
}

}  // namespace vdk
