// Result records: field batches, hit terms, the document map and document
// streams with hit elements.
#include <algorithm>
#include <array>
#include <cstring>
#include <unordered_map>

#include "search.h"
#include "stored_text.h"

// A document being read: its text, and how far the chunks handed out got.
// Elements are made as chunks are read, so a reader that stops early pays
// only for what it read.
struct VdkDocStreamRec {
  vdk::Kind kind = vdk::Kind::kStream;
  VdkSessionRec* searchSession = nullptr;
  std::shared_ptr<vdk::Settings> settings;
  std::string text;  // UTF-8
  bool mark = false;
  vdk::HitRules hits;                             // a copy: the search may be released first
  std::unordered_map<std::string, bool> decided;  // hits, once per distinct word
  std::unique_ptr<vdk::WordScanner> scanner;
  size_t pos = 0;        // bytes of text handed out
  bool haveHit = false;  // nextHit is the next hit at or after pos
  bool noMoreHits = false;
  vdk::WordSpan nextHit{};
  bool ended = false;  // the end element was handed out
};

namespace vdk {
namespace {

constexpr size_t kChunkElements = 128;
constexpr size_t kChunkBytes = 32768;
constexpr size_t kTextPiece = 16384;
// Hit terms are written as they appear in this much text; past it, as
// their lower-case form in the term list.
constexpr size_t kHitScanBytes = 64u << 10;
constexpr size_t kSnippetScanBytes = 256u << 10;  // a snippet is taken from this much text
// Documents whose reading a search keeps: a page of results and more, in
// at most so many bytes of document data.
constexpr size_t kReadingsKept = 16;
constexpr size_t kReadingBytes = 4u << 20;

struct BatchRecord {
  VdkDocBatch pub{};
  std::vector<std::string> texts;
  std::vector<const char*> values;
};

struct HighlightRecord {
  VdkHighlight pub{};
  std::vector<std::string> texts;
  std::vector<VdkHitTerm> nodes;
};

struct MapRecord {
  VdkDocMapRecord pub{};
};

struct ChunkRecord {
  VdkStreamChunk pub{};
  std::vector<std::string> texts;
  std::vector<VdkStreamElement> elements;
  std::vector<VdkStreamElement*> pointers;
};

// Looks up the search session and the search of a block.
VdkStatus Prepare(VdkSession searchSession, VdkSearch search, const char* what,
                  VdkSessionRec** session, VdkSearchRec** rec) {
  if (!IsKind(searchSession, Kind::kSearchSession) && !IsKind(searchSession, Kind::kSession)) {
    return VDK_ERR_HANDLE;
  }
  *session = searchSession;
  *rec = SearchOf(searchSession, search);
  if (*rec == nullptr) {
    return Fail(*searchSession->settings, VDK_ERR_HANDLE,
                std::string(what) + ": the search is not one of this search session");
  }
  return VDK_OK;
}

// The snippet of a document. A text stored in pieces is read only where
// the position lists put hits that could make the snippet; a text of an
// earlier collection, or a search with too many hit terms, is scanned.
std::string DocumentSnippet(VdkSearchRec* s, Xapian::docid docid) {
  DocReading& r = s->Reading(docid);
  std::string snippet;
  if (r.inPieces && s->hits.empty()) {
    snippet = SnippetFromPieces(r.text, kSnippetScanBytes, {}, {}, s->hits, *s->settings);
  } else if (r.positioned) {
    snippet = SnippetFromPieces(r.text, kSnippetScanBytes, r.positions.prefix, s->IndexHits(),
                                s->hits, *s->settings);
  } else {
    snippet = Snippet(DocumentText(r.doc, r.data, kSnippetScanBytes), s->hits, *s->settings);
  }
  RememberReading(s, r);
  return snippet;
}

// One row of a listing: its document and the stored fields it shows.
struct Row {
  RankedDoc ranked;
  Xapian::Document doc;
  std::array<std::string, kFieldCount> values;  // of the slots the listing shows
  std::string snippet;
};

// The stored field of a name (isodate: the date's); -1 for none.
int SlotOfName(const std::string& name) {
  if (strcasecmp(name.c_str(), "isodate") == 0) return kSlotDate;
  return FieldIndex(name);
}

bool IsSnippet(const std::string& name) { return strcasecmp(name.c_str(), "snippet") == 0; }

// Besides the stored fields, the virtual fields "score", "snippet",
// "duplicates" (documents of the same text folded into this result) and
// "isodate" (the date as YYYY-MM-DD).
std::string FieldValue(VdkSearchRec* s, const Row& row, const std::string& name) {
  const RankedDoc& ranked = row.ranked;
  if (strcasecmp(name.c_str(), "score") == 0) return std::to_string(ranked.percent);
  if (IsSnippet(name)) return row.snippet;
  const uint32_t collapsed = ranked.collapsed;
  if (strcasecmp(name.c_str(), "duplicates") == 0) return std::to_string(collapsed);
  if (strcasecmp(name.c_str(), "isodate") == 0) {
    const std::string& value = row.values[kSlotDate];
    if (value.empty()) return value;
    return FormatDate("${yyyy}-${mm}-${dd}", static_cast<time_t>(std::stoll(value)));
  }
  int k = FieldIndex(name);
  if (k < 0) return std::string();
  const std::string& value = row.values[static_cast<size_t>(k)];
  if (k == kSlotDate && !value.empty()) {
    return FormatDate(s->settings->dateTemplate, static_cast<time_t>(std::stoll(value)));
  }
  return value;
}

// Reads the documents of rows, their shown fields and snippets. A page of
// rows is read in the order of the index (by document), so that each
// look-up mostly finds its blocks where the one before left them: per
// document its record, then per field slot the values of every row.
void ReadRows(VdkSearchRec* s, std::vector<Row>* rows, const std::vector<std::string>& names) {
  std::vector<size_t> order(rows->size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return (*rows)[a].ranked.docid < (*rows)[b].ranked.docid;
  });
  const bool snippets = std::any_of(names.begin(), names.end(), IsSnippet);
  // A longer listing than the readings kept reads each document's text
  // just for its snippet, as it comes.
  const bool ahead = snippets && rows->size() <= kReadingsKept;
  if (ahead) {
    std::vector<Xapian::docid> docids;
    for (const Row& row : *rows) docids.push_back(row.ranked.docid);
    s->ReadAhead(docids);
  }
  for (size_t i : order) {
    Row& row = (*rows)[i];
    row.doc = ahead ? s->Reading(row.ranked.docid).doc : s->Document(row.ranked.docid);
  }
  std::array<bool, kFieldCount> shown{};
  for (const std::string& name : names) {
    const int k = SlotOfName(name);
    if (k >= 0) shown[static_cast<size_t>(k)] = true;
  }
  for (size_t k = 0; k < shown.size(); ++k) {
    if (!shown[k]) continue;
    for (size_t i : order) {
      Row& row = (*rows)[i];
      row.values[k] = row.doc.get_value(static_cast<Xapian::valueno>(k));
    }
  }
  if (ahead) {
    for (size_t i : order) (*rows)[i].snippet = DocumentSnippet(s, (*rows)[i].ranked.docid);
  } else if (snippets) {
    for (Row& row : *rows) row.snippet = DocumentSnippet(s, row.ranked.docid);
  }
}

// Makes the stream's next element: a hit, the text up to the next hit (in
// pieces of at most kTextPiece bytes), or the end.
int16_t NextElement(VdkDocStreamRec* s, std::string* out) {
  const std::string& text = s->text;
  if (s->pos >= text.size()) {
    s->ended = true;
    return VDK_ELEM_END;
  }
  size_t limit = text.size();
  if (s->mark) {
    while (!s->haveHit && !s->noMoreHits) {
      WordSpan w{};
      if (!s->scanner->Next(&w)) {
        s->noMoreHits = true;
        break;
      }
      if (w.end - w.begin > 64) continue;
      std::string folded = FoldLower(std::string_view(text).substr(w.begin, w.end - w.begin));
      WordSpan phrase{};
      if (s->hits.PhraseAt(text, folded, w, s->scanner.get(), &phrase)) {
        s->nextHit = phrase;
        s->haveHit = true;
        break;
      }
      auto it = s->decided.find(folded);
      if (it == s->decided.end()) {
        bool hit = s->hits.IsHit(folded, s->settings->stemmer, s->settings->stemmed);
        it = s->decided.emplace(std::move(folded), hit).first;
      }
      if (it->second) {
        s->nextHit = w;
        s->haveHit = true;
      }
    }
    if (s->haveHit) {
      if (s->nextHit.begin == s->pos) {
        *out = text.substr(s->nextHit.begin, s->nextHit.end - s->nextHit.begin);
        s->pos = s->nextHit.end;
        s->haveHit = false;
        return VDK_ELEM_HIT;
      }
      limit = s->nextHit.begin;
    }
  }
  size_t end = std::min(limit, s->pos + kTextPiece);
  while (end < limit && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
  *out = text.substr(s->pos, end - s->pos);
  s->pos = end;
  return VDK_ELEM_TEXT;
}

// Text positions come after the title, which is indexed twice (with its
// prefix, then plain) and followed by a gap of 100: see BuildDocument.
Xapian::termpos TextStart(const Xapian::Document& d) {
  Xapian::termpos titleWords = 0;
  for (auto t = d.termlist_begin(); t != d.termlist_end(); ++t) {
    const std::string& term = *t;
    if (term.size() < 2 || term[0] != kPrefixTitle[0] || (term[1] >= 'A' && term[1] <= 'Z'))
      continue;
    for (auto p = t.positionlist_begin(); p != t.positionlist_end(); ++p) {
      titleWords = std::max(titleWords, *p);
    }
  }
  return 2 * titleWords + 101;
}

// The words of the document's text that are hits, each once, in the order
// of their first appearance. Which words they are and where they first
// appear come from the term list and its positions, so a hit anywhere in
// the text is found without reading the text; how each is written comes
// from the first kHitScanBytes of the text, else from the words-as-written
// terms (lower case).
// Which hit terms the document's text holds, in the order of their first
// positions: from its term list, or from the position lists of the
// search's hit terms.
std::vector<std::pair<Xapian::termpos, std::string>> FirstHitPositions(VdkSearchRec* s,
                                                                       const HitRules& rules,
                                                                       const Settings& settings,
                                                                       const DocReading& r) {
  std::vector<std::pair<Xapian::termpos, std::string>> found;  // first position, term
  if (r.positioned) {
    const IndexHitTerms& terms = s->IndexHits();
    for (const auto& [p, t] : r.positions.first) found.emplace_back(p, terms.terms[t]);
    return found;
  }
  const Xapian::Document& d = r.doc;
  const Xapian::termpos textStart = TextStart(d);
  for (auto t = d.termlist_begin(); t != d.termlist_end(); ++t) {
    const std::string& term = *t;
    if (term.empty() || (term[0] >= 'A' && term[0] <= 'Z')) continue;  // titles, fields, stems
    // The words of a phrase are listed too, wherever they stand.
    if (!rules.IsHit(term, settings.stemmer, settings.stemmed) && !rules.phraseWords.count(term))
      continue;
    for (auto p = t.positionlist_begin(); p != t.positionlist_end(); ++p) {
      if (*p >= textStart) {
        found.emplace_back(*p, term);
        break;  // positions ascend: the first in the text
      }
    }
  }
  std::sort(found.begin(), found.end());
  return found;
}

// The hits of `wanted` as first written in `text`, whose first byte is
// at offset `base` of the document text; only what lies in its first
// kHitScanBytes counts.
void FirstWritten(std::string_view text, size_t base, const std::set<std::string>& wanted,
                  std::unordered_map<std::string, std::string>* written) {
  std::array<bool, 256> firstBytes{};
  for (const std::string& word : wanted) firstBytes[static_cast<unsigned char>(word[0])] = true;
  WordScanner scanner(text);
  WordSpan w{};
  while (written->size() < wanted.size() && scanner.Next(&w)) {
    if (base + w.end > kHitScanBytes) break;
    if (w.end - w.begin > 64) continue;
    // A word that begins with an ASCII character no wanted word begins
    // with is none of them.
    unsigned char c = static_cast<unsigned char>(text[w.begin]);
    if (c < 0x80 && !firstBytes[c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c]) continue;
    std::string folded = FoldLower(text.substr(w.begin, w.end - w.begin));
    if (wanted.count(folded)) written->emplace(folded, text.substr(w.begin, w.end - w.begin));
  }
}

std::vector<std::string> DocumentHits(VdkSearchRec* s, const HitRules& rules,
                                      const Settings& settings, Xapian::docid docid) {
  DocReading& r = s->Reading(docid);
  const Xapian::Document& d = r.doc;
  const std::string& data = r.data;
  const StoredText& pieces = r.text;
  const bool inPieces = r.inPieces;
  const std::vector<std::pair<Xapian::termpos, std::string>> found =
      FirstHitPositions(s, rules, settings, r);
  std::unordered_map<std::string, std::string> written;  // hit -> as first written
  std::set<std::string> wanted;
  for (const auto& f : found) wanted.insert(f.second);
  if (!found.empty() && inPieces) {
    // A word is first written in the piece of its first position: only
    // those pieces are read.
    std::map<size_t, std::set<std::string>> byPiece;
    for (const auto& [p, term] : found) {
      size_t i = pieces.PieceOfPosition(p);
      if (i < pieces.pieces().size() && pieces.pieces()[i].begin < kHitScanBytes)
        byPiece[i].insert(term);
    }
    for (const auto& [i, words] : byPiece) {
      std::unordered_map<std::string, std::string> here;
      FirstWritten(pieces.Unpack(i), pieces.pieces()[i].begin, words, &here);
      written.insert(here.begin(), here.end());
    }
  } else if (!found.empty()) {
    FirstWritten(UnpackTextPrefix(data, kHitScanBytes), 0, wanted, &written);
  }
  if (written.size() < found.size() && inPieces) {
    // Hits first written past the text read: their words-as-written terms.
    // Of those that fold to an ASCII word, the word itself sorts first; the
    // document's term list is read only when it lacks that one.
    for (const std::string& w : wanted) {
      if (written.count(w) || std::any_of(w.begin(), w.end(), [](char c) { return c & 0x80; }))
        continue;
      const std::string raw = kPrefixRaw + w;
      Xapian::PostingIterator p = s->db.postlist_begin(raw);
      if (p == s->db.postlist_end(raw)) continue;
      p.skip_to(docid);
      if (p != s->db.postlist_end(raw) && *p == docid) written.emplace(w, w);
    }
  }
  // A words-as-written term holds word characters only: a hit term with an
  // ASCII character that is none ("don't", "c++") has no such term.
  auto mayBeWritten = [&](const std::string& w) {
    return std::all_of(w.begin(), w.end(), [](char c) {
      auto u = static_cast<unsigned char>(c);
      return u >= 0x80 || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') ||
             (u >= '0' && u <= '9') || u == '_';
    });
  };
  bool lookUp = false;
  for (const std::string& w : wanted) lookUp = lookUp || (!written.count(w) && mayBeWritten(w));
  if (lookUp) {
    auto t = d.termlist_begin();
    for (t.skip_to(kPrefixRaw); t != d.termlist_end(); ++t) {
      const std::string& term = *t;
      if (term.compare(0, 2, kPrefixRaw) != 0) break;
      std::string folded = FoldLower(std::string_view(term).substr(2));
      if (wanted.count(folded)) written.emplace(std::move(folded), term.substr(2));
    }
  }
  std::vector<std::string> out;
  for (const auto& f : found) {
    auto w = written.find(f.second);
    out.push_back(w != written.end() ? w->second : f.second);
  }
  RememberReading(s, r);
  return out;
}

}  // namespace

void FreeStreamRec(VdkDocStreamRec* s) {
  if (s->searchSession != nullptr) s->searchSession->streams.erase(s);
  ForgetHandle(s);
  delete s;
}

}  // namespace vdk

using namespace vdk;

namespace {

// A document read lately by a search of the same databases comes from the
// session's memo: neither its data nor the pieces of its text that were
// unpacked are read and inflated again.
// The documents read lately are kept once for a session and all its search
// sessions (the memo is safe between threads): the search sessions of page
// threads read the same documents.
DocumentMemo& MemoOf(VdkSearchRec* s) { return RootSession(s->searchSession)->documents; }

std::shared_ptr<DocReading> NewReading(VdkSearchRec* s, Xapian::docid docid) {
  auto r = std::make_shared<DocReading>();
  r->docid = docid;
  r->doc = s->Document(docid);
  r->signature = DatabaseSignature(*s);
  if (std::shared_ptr<const DocumentMemoEntry> kept =
          MemoOf(s).Find(r->signature, docid)) {
    r->data = kept->data;
    r->inPieces = kept->layout != nullptr;
    if (r->inPieces) r->text.Adopt(r->doc, kept->layout, kept->pieces);
    r->memoPieces = std::count_if(kept->pieces.begin(), kept->pieces.end(),
                                  [](const StoredText::PieceText& p) { return p != nullptr; });
    return r;
  }
  r->data = r->doc.get_data();
  r->inPieces = r->text.Parse(r->doc, r->data);
  return r;
}

}  // namespace

namespace vdk {

void RememberReading(VdkSearchRec* s, DocReading& r) {
  const std::vector<StoredText::PieceText>& unpacked = r.text.unpacked();
  const ptrdiff_t pieces =
      std::count_if(unpacked.begin(), unpacked.end(),
                    [](const StoredText::PieceText& p) { return p != nullptr; });
  if (pieces == r.memoPieces || r.signature.empty()) return;
  auto entry = std::make_shared<DocumentMemoEntry>();
  entry->data = r.data;
  if (r.inPieces) {
    entry->layout = r.text.layout();
    entry->pieces = unpacked;
  }
  MemoOf(s).Keep(r.signature, r.docid, std::move(entry));
  r.memoPieces = pieces;
}

}  // namespace vdk

namespace {

bool NeedsPositions(VdkSearchRec* s, const DocReading& r) {
  return r.inPieces && !s->hits.empty() && s->IndexHits().usable;
}

void Keep(VdkSearchRec* s, std::shared_ptr<DocReading> r) {
  s->readings.push_back(std::move(r));
  // Texts of earlier collections come whole: a few big ones fill the room.
  size_t bytes = 0;
  for (const auto& kept : s->readings) bytes += kept->data.size();
  while (s->readings.size() > 1 && (s->readings.size() > kReadingsKept || bytes > kReadingBytes)) {
    bytes -= s->readings.front()->data.size();
    s->readings.pop_front();
  }
}

}  // namespace

DocReading& VdkSearchRec::Reading(Xapian::docid docid) {
  for (const auto& r : readings) {
    if (r->docid == docid) return *r;
  }
  std::shared_ptr<DocReading> r = NewReading(this, docid);
  if (NeedsPositions(this, *r)) ReadHitPositions(db, {r.get()}, kSnippetScanBytes, IndexHits());
  Keep(this, r);
  return *r;
}

void VdkSearchRec::ReadAhead(std::vector<Xapian::docid> docids) {
  // The index keeps documents and their data by document, positions by
  // term and then document: read in those orders, a look-up mostly finds
  // its blocks where the one before left them.
  std::sort(docids.begin(), docids.end());
  docids.erase(std::unique(docids.begin(), docids.end()), docids.end());
  if (docids.size() > kReadingsKept) docids.resize(kReadingsKept);
  for (Xapian::docid docid : docids) {
    // Kept at once: a reopened database forgets what was read before.
    if (std::none_of(readings.begin(), readings.end(),
                     [&](const auto& r) { return r->docid == docid; }))
      Keep(this, NewReading(this, docid));
  }
  try {
    std::vector<DocReading*> unread;
    for (const auto& r : readings)
      if (!r->positioned && NeedsPositions(this, *r)) unread.push_back(r.get());
    if (!unread.empty()) ReadHitPositions(db, unread, kSnippetScanBytes, IndexHits());
  } catch (...) {
    readings.clear();  // none is kept without its positions
    throw;
  }
}

extern "C" {

VdkStatus VdkDocReadBatch(VdkSession searchSession, const VdkDocReadArg* arg, VdkDocBatch** batch) {
  const Settings* entered = nullptr;
  VDK_ENTER_SESSION(searchSession, batch, "VdkDocReadBatch", "record", arg, VdkDocReadArg, &entered,
                    false);
  const Settings& settings = *entered;
  VdkSessionRec* session = nullptr;
  VdkSearchRec* s = nullptr;
  if (VdkStatus st = Prepare(searchSession, arg->search, "VdkDocReadBatch", &session, &s))
    return st;
  if (arg->fieldCount > 0 && arg->fieldNames == nullptr) {
    return Fail(settings, VDK_ERR_ARGUMENT, "VdkDocReadBatch: field count without field names");
  }
  if (arg->firstRank < 0 || arg->rankCount < 0 ||
      (arg->rankCount > 0 &&
       static_cast<int64_t>(arg->firstRank) + arg->rankCount > s->retrieved)) {
    return Fail(settings, VDK_ERR_RANK,
                "VdkDocReadBatch: ranks " + std::to_string(arg->firstRank) + " to " +
                    std::to_string(static_cast<int64_t>(arg->firstRank) + arg->rankCount - 1) +
                    " are not all below " + std::to_string(s->retrieved));
  }
  return Guard(&settings, "VdkDocReadBatch", [&]() -> VdkStatus {
    return OnLatestRevision(s, [&]() -> VdkStatus {
      auto rec = std::make_unique<BatchRecord>();
      std::vector<std::string> names;
      for (uint16_t k = 0; k < arg->fieldCount; ++k) {
        if (arg->fieldNames[k] == nullptr) {
          return Fail(settings, VDK_ERR_ARGUMENT,
                      "VdkDocReadBatch: fewer field names than fieldCount");
        }
        names.push_back(settings.charmap.ToUtf8(arg->fieldNames[k]));
      }
      // What a listing reads serves the calls for its rows that follow; a
      // later listing may see the shards reopened by another search.
      s->readings.clear();
      std::vector<Row> rows;
      for (int32_t j = 0; j < arg->rankCount; ++j) {
        RankedDoc doc{};
        if (!s->At(arg->firstRank + j, &doc)) {
          // The list ends before its estimated length: the batch is short, and
          // the search's count now says where the list really ends.
          s->retrieved = arg->firstRank + j;
          s->exact = false;
          break;
        }
        rows.emplace_back().ranked = doc;
      }
      ReadRows(s, &rows, names);
      const auto listed = static_cast<int32_t>(rows.size());
      rec->texts.reserve(rows.size() * names.size());
      for (const Row& row : rows) {
        for (const std::string& name : names) {
          rec->texts.push_back(settings.charmap.FromUtf8(FieldValue(s, row, name)));
        }
      }
      for (const std::string& t : rec->texts) rec->values.push_back(t.c_str());
      rec->pub.docCount = listed;
      rec->pub.fieldCount = arg->fieldCount;
      rec->pub.values = rec->values.data();
      *batch = &rec.release()->pub;
      return VDK_OK;
    });
  });
}

void VdkDocBatchFree(VdkDocBatch* batch) { delete reinterpret_cast<BatchRecord*>(batch); }

VdkStatus VdkHighlightRead(VdkSession searchSession, const VdkHighlightArg* arg,
                           VdkHighlight** highlight) {
  const Settings* entered = nullptr;
  VDK_ENTER_SESSION(searchSession, highlight, "VdkHighlightRead", "record", arg, VdkHighlightArg,
                    &entered, false);
  const Settings& settings = *entered;
  VdkSessionRec* session = nullptr;
  VdkSearchRec* s = nullptr;
  if (VdkStatus st = Prepare(searchSession, arg->search, "VdkHighlightRead", &session, &s))
    return st;
  return Guard(&settings, "VdkHighlightRead", [&]() -> VdkStatus {
    return OnLatestRevision(s, [&]() -> VdkStatus {
      RankedDoc doc{};
      if (!s->At(arg->rank, &doc)) {
        return Fail(settings, VDK_ERR_RANK,
                    "VdkHighlightRead: rank " + std::to_string(arg->rank) + " is not below " +
                        std::to_string(s->retrieved));
      }
      auto rec = std::make_unique<HighlightRecord>();
      if (!s->hits.empty()) {
        for (const std::string& word : DocumentHits(s, s->hits, settings, doc.docid)) {
          rec->texts.push_back(settings.charmap.FromUtf8(word));
        }
      }
      rec->nodes.resize(rec->texts.size());
      for (size_t i = 0; i < rec->texts.size(); ++i) {
        rec->nodes[i].text = rec->texts[i].c_str();
        rec->nodes[i].next = i + 1 < rec->nodes.size() ? &rec->nodes[i + 1] : nullptr;
      }
      rec->pub.count = static_cast<int32_t>(rec->nodes.size());
      rec->pub.first = rec->nodes.empty() ? nullptr : rec->nodes.data();
      *highlight = &rec.release()->pub;
      return VDK_OK;
    });
  });
}

void VdkHighlightFree(VdkHighlight* highlight) {
  delete reinterpret_cast<HighlightRecord*>(highlight);
}

VdkStatus VdkDocMap(VdkSession searchSession, const VdkDocMapArg* arg, VdkDocMapRecord** map) {
  const Settings* entered = nullptr;
  VDK_ENTER_SESSION(searchSession, map, "VdkDocMap", "record", arg, VdkDocMapArg, &entered, false);
  const Settings& settings = *entered;
  VdkSessionRec* root = RootSession(searchSession);
  auto serial = static_cast<uint32_t>(arg->docId >> 32);
  auto inner = static_cast<uint32_t>(arg->docId & 0xffffffffu);
  auto it = root->handlesBySerial.find(serial);
  if (it == root->handlesBySerial.end() || inner == 0) {
    return Fail(settings, VDK_ERR_DOC_ID,
                "VdkDocMap: document id " + std::to_string(arg->docId) + " is unknown");
  }
  return Guard(&settings, "VdkDocMap", [&]() -> VdkStatus {
    auto* rec = new MapRecord;
    rec->pub.collection = it->second;
    rec->pub.docNumber = inner;
    *map = &rec->pub;
    return VDK_OK;
  });
}

void VdkDocMapFree(VdkDocMapRecord* map) { delete reinterpret_cast<MapRecord*>(map); }

VdkStatus VdkDocStreamNew(VdkSession searchSession, VdkDocStream* stream,
                          const VdkDocStreamArg* arg) {
  const Settings* entered = nullptr;
  VDK_ENTER_SESSION(searchSession, stream, "VdkDocStreamNew", "handle", arg, VdkDocStreamArg,
                    &entered, false);
  const Settings& settings = *entered;
  VdkSessionRec* session = nullptr;
  VdkSearchRec* s = nullptr;
  if (VdkStatus st = Prepare(searchSession, arg->search, "VdkDocStreamNew", &session, &s))
    return st;
  return Guard(&settings, "VdkDocStreamNew", [&]() -> VdkStatus {
    return OnLatestRevision(s, [&]() -> VdkStatus {
      RankedDoc doc{};
      if (!s->At(arg->rank, &doc)) {
        return Fail(settings, VDK_ERR_RANK,
                    "VdkDocStreamNew: rank " + std::to_string(arg->rank) + " is not below " +
                        std::to_string(s->retrieved));
      }
      auto rec = std::make_unique<VdkDocStreamRec>();
      rec->searchSession = searchSession;
      rec->settings = searchSession->settings;
      const Xapian::Document d = s->Document(doc.docid);
      rec->text = DocumentText(d, d.get_data());
      rec->mark = arg->markHits != 0 && !s->hits.empty();
      if (rec->mark) {
        rec->hits = s->hits;
        rec->scanner = std::make_unique<WordScanner>(rec->text);
      }
      VdkDocStreamRec* r = rec.release();
      searchSession->streams.insert(r);
      RememberHandle(r, Kind::kStream);
      *stream = r;
      return VDK_OK;
    });
  });
}

VdkStatus VdkDocStreamFree(VdkDocStream stream) {
  if (!IsKind(stream, Kind::kStream)) return VDK_ERR_HANDLE;
  FreeStreamRec(stream);
  return VDK_OK;
}

VdkStatus VdkDocStreamRead(VdkDocStream stream, const VdkDocStreamReadArg* arg,
                           VdkStreamChunk** chunk) {
  if (chunk != nullptr) *chunk = nullptr;
  if (!IsKind(stream, Kind::kStream)) return VDK_ERR_HANDLE;
  const Settings& settings = *stream->searchSession->settings;
  if (chunk == nullptr)
    return Fail(settings, VDK_ERR_ARGUMENT, "VdkDocStreamRead: no place for the record");
  VDK_CHECK_BLOCK(&settings, arg, VdkDocStreamReadArg);
  if (stream->ended) {
    return Fail(settings, VDK_ERR_STREAM_END, "VdkDocStreamRead: the document has ended");
  }
  return Guard(&settings, "VdkDocStreamRead", [&]() -> VdkStatus {
    auto rec = std::make_unique<ChunkRecord>();
    std::vector<std::pair<int16_t, std::string>> made;
    size_t bytes = 0;
    while (made.size() < kChunkElements && bytes < kChunkBytes) {
      std::string element;
      int16_t kind = NextElement(stream, &element);
      bytes += element.size();
      made.emplace_back(kind, std::move(element));
      if (kind == VDK_ELEM_END) break;
    }
    size_t n = made.size();
    rec->texts.reserve(n);
    rec->elements.resize(n);
    rec->pointers.resize(n);
    for (size_t i = 0; i < n; ++i) {
      rec->texts.push_back(made[i].first == VDK_ELEM_END
                               ? std::string()
                               : settings.charmap.FromUtf8(made[i].second));
      VdkStreamElement& out = rec->elements[i];
      out.kind = made[i].first;
      out.text = out.kind == VDK_ELEM_END ? nullptr : rec->texts.back().c_str();
      out.length = static_cast<int32_t>(rec->texts.back().size());
      out.bytes = out.text;
      rec->pointers[i] = &out;
    }
    rec->pub.count = static_cast<int32_t>(n);
    rec->pub.elements = rec->pointers.data();
    *chunk = &rec.release()->pub;
    return VDK_OK;
  });
}

void VdkStreamChunkFree(VdkStreamChunk* chunk) { delete reinterpret_cast<ChunkRecord*>(chunk); }

}  // extern "C"
