// Snippets: a short passage of a document's text around its best hits.
#include <algorithm>
#include <map>

#include "search.h"
#include "stored_text.h"

namespace vdk {
namespace {

constexpr size_t kSnippetBytes = 220;  // about 200 characters of most scripts
constexpr size_t kLeadBytes = 50;      // context kept before the first hit
constexpr size_t kMaxHits = 4000;      // hits weighed; later ones never win
// The hits of a window end at most this far from the start of its first.
constexpr size_t kReachBytes = kSnippetBytes - kLeadBytes;

struct Hit {
  WordSpan span;
  std::string word;  // folded, lower case: repeats of one word count once
};

// How good a window is: its distinct hit words, then its hits.
struct Score {
  size_t distinct = 0;
  size_t count = 0;
  bool operator>(const Score& o) const {
    return distinct > o.distinct || (distinct == o.distinct && count > o.count);
  }
  bool operator==(const Score& o) const { return distinct == o.distinct && count == o.count; }
};

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// The hits of text, whose first byte is at offset `base` of the document
// text; spans are document offsets. Appends at most maxHits in all.
void ScanHits(std::string_view text, size_t base, const HitRules& rules, const Settings& settings,
              std::unordered_map<std::string, bool>& decided, size_t maxHits,
              std::vector<Hit>* hits) {
  WordScanner scanner(text);
  WordSpan w{};
  while (hits->size() < maxHits && scanner.Next(&w)) {
    if (w.end - w.begin > 64 || !rules.MayBegin(static_cast<unsigned char>(text[w.begin])))
      continue;
    std::string folded = FoldLower(text.substr(w.begin, w.end - w.begin));
    WordSpan phrase{};
    if (rules.PhraseAt(text, folded, w, &scanner, &phrase)) {
      hits->push_back({{base + phrase.begin, base + phrase.end}, folded});
      continue;
    }
    auto it = decided.find(folded);
    if (it == decided.end()) {
      it = decided.emplace(folded, rules.IsHit(folded, settings.stemmer, settings.stemmed)).first;
    }
    if (it->second) hits->push_back({{base + w.begin, base + w.end}, std::move(folded)});
  }
}

// The window of the hits from i on.
Score WindowAt(const std::vector<Hit>& hits, size_t i) {
  std::vector<const std::string*> words;
  size_t j = i;
  while (j < hits.size() && hits[j].span.end - hits[i].span.begin <= kReachBytes) {
    const std::string* w = &hits[j].word;
    if (std::none_of(words.begin(), words.end(), [&](const std::string* v) { return *v == *w; }))
      words.push_back(w);
    ++j;
  }
  return {words.size(), j - i};
}

// A view of the document text from byte `base` on; `size` is the length of
// the text the snippet is taken from.
struct TextSlice {
  std::string_view bytes;
  size_t base;
  size_t size;
  char operator[](size_t at) const { return bytes[at - base]; }
  bool HasAt(size_t at, std::string_view s) const {
    return at >= base && at - base + s.size() <= bytes.size() &&
           bytes.compare(at - base, s.size(), s) == 0;
  }
};

// Moves a byte offset back to the start of its UTF-8 character.
size_t CharStart(const TextSlice& text, size_t at) {
  while (at > text.base && at < text.size && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80)
    --at;
  return at;
}

// The snippet of the window that begins at hits[bestFirst] (or of the
// start of the text when there are no hits). The slice holds every byte
// from kLeadBytes before that hit to kSnippetBytes past it, and hits every
// hit in between.
std::string Render(const TextSlice& text, const std::vector<Hit>& hits, size_t bestFirst) {
  size_t begin = 0;
  if (!hits.empty()) {
    size_t first = hits[bestFirst].span.begin;
    begin = first > kLeadBytes ? first - kLeadBytes : 0;
    // Start at a word: after the blank nearest before `begin`, unless that
    // is the hit itself.
    if (begin > 0) {
      size_t blank = begin;
      while (blank < first && !IsSpace(text[blank])) ++blank;
      begin = blank < first ? blank + 1 : CharStart(text, begin);
    }
  }
  size_t end = std::min(text.size, begin + kSnippetBytes);
  if (end < text.size) {
    size_t blank = end;
    while (blank > begin && !IsSpace(text[blank])) --blank;
    end = blank > begin + kSnippetBytes / 2 ? blank : CharStart(text, end);
  }
  // Blanks and line ends become single spaces; hits inside the window are
  // put between the two marker characters.
  std::string out;
  if (begin > 0) out += "\xe2\x80\xa6 ";
  size_t next = 0;
  bool blank = false;
  for (size_t at = begin; at < end;) {
    if (next < hits.size() && hits[next].span.begin == at && hits[next].span.end <= end) {
      if (blank && !out.empty()) out += ' ';
      blank = false;
      out += kSnippetHitOn;
      for (size_t i = at; i < hits[next].span.end; ++i) {  // a phrase may hold line ends
        if (!IsSpace(text[i]))
          out += text[i];
        else if (out.back() != ' ')
          out += ' ';
      }
      out += kSnippetHitOff;
      at = hits[next].span.end;
      ++next;
      continue;
    }
    while (next < hits.size() && hits[next].span.begin < at) ++next;
    if (IsSpace(text[at])) {
      blank = true;
    } else if (text.HasAt(at, "\xc2\xa0")) {  // no-break space, as in "&nbsp;"
      blank = true;
      ++at;
    } else {
      if (blank && !out.empty() && out.back() != ' ') out += ' ';
      blank = false;
      out += text[at];
    }
    ++at;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  if (end < text.size && !out.empty()) out += " \xe2\x80\xa6";
  return out;
}

// The hits a scan of the text would find, from the positions of the hit
// terms: a phrase where its words follow each other (one hit, and its
// words are no hits of their own), else a word that is a hit. minBytes is
// the fewest bytes its words can take in the text.
struct PositionHit {
  Xapian::termpos first;
  Xapian::termpos last;
  uint32_t word;
  size_t minBytes;
  // Where the step of its first word ends and that of its last begins (0
  // for a step not known).
  size_t firstStepEnd = 0;
  size_t lastStepBegin = 0;
};

// The fewest bytes of a word whose folded, lower-case form is `term`:
// folding never lengthens a word that becomes ASCII, and makes at most two
// letters of one character.
size_t MinBytes(const std::string& term) {
  size_t chars = 0;
  bool ascii = true;
  for (char c : term) {
    ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++chars;
  }
  return ascii ? term.size() : std::max<size_t>(1, (chars + 1) / 2);
}

std::vector<PositionHit> PositionHits(const std::vector<std::pair<Xapian::termpos, uint32_t>>& at,
                                      const IndexHitTerms& terms, const StoredText& stored) {
  std::vector<size_t> minBytes;
  for (const std::string& t : terms.terms) minBytes.push_back(MinBytes(t));
  std::vector<PositionHit> hits;
  for (size_t k = 0; k < at.size() && hits.size() < kMaxHits;) {
    const auto [p, t] = at[k];
    size_t phraseLength = 0;
    size_t phraseBytes = 0;
    for (const std::vector<uint32_t>& phrase : terms.phrases) {
      if (phrase[0] != t) continue;
      size_t n = 1;
      size_t bytes = minBytes[t];
      while (n < phrase.size() && k + n < at.size() && at[k + n].first == p + n &&
             at[k + n].second == phrase[n])
        bytes += minBytes[phrase[n++]];
      if (n == phrase.size()) {
        phraseLength = n;
        phraseBytes = bytes;
        break;
      }
    }
    if (phraseLength > 0) {
      hits.push_back({p, static_cast<Xapian::termpos>(p + phraseLength - 1), t, phraseBytes});
      k += phraseLength;
      continue;
    }
    if (terms.isHit[t]) hits.push_back({p, p, t, minBytes[t]});
    ++k;
  }
  size_t hint = 0;  // the hits ascend: first, last, the next one's first...
  for (PositionHit& h : hits) {
    size_t begin = 0, end = 0;
    if (stored.StepOfPosition(h.first, &begin, &end, &hint)) h.firstStepEnd = end;
    if (stored.StepOfPosition(h.last, &begin, &end, &hint)) h.lastStepBegin = begin;
  }
  return hits;
}

// The best a window from hit i on can be: the hits up to where the fewest
// bytes their words, the words between and a separator after each word
// but the last can take exceed the window, or where their steps lie too
// far apart.
Score BoundAt(const std::vector<PositionHit>& hits, size_t i, std::vector<uint32_t>& words) {
  words.clear();
  size_t count = 0;
  size_t hitBytes = 0;
  size_t hitPositions = 0;
  for (size_t j = i; j < hits.size(); ++j) {
    hitBytes += hits[j].minBytes;
    hitPositions += hits[j].last - hits[j].first + 1;
    const size_t positions = hits[j].last - hits[i].first + 1;
    if (hitBytes + (positions - hitPositions) + (positions - 1) > kReachBytes) break;
    // The first word starts before its step ends; the last ends after its
    // step begins.
    if (hits[i].firstStepEnd > 0 && hits[j].lastStepBegin > hits[i].firstStepEnd &&
        hits[j].lastStepBegin - hits[i].firstStepEnd + 1 > kReachBytes)
      break;
    ++count;
    if (std::find(words.begin(), words.end(), hits[j].word) == words.end())
      words.push_back(hits[j].word);
  }
  return {words.size(), count};
}

// The pieces of a stored text, scanned when first needed.
class Pieces {
 public:
  Pieces(const StoredText& text, size_t size, const HitRules& rules, const Settings& settings)
      : text_(text), size_(size), rules_(rules), settings_(settings), hits_(text.pieces().size()) {}

  // The text of pieces [lo, hi], cut at the snippet's text size.
  std::string Run(size_t lo, size_t hi) {
    std::string out;
    for (size_t i = lo; i <= hi; ++i) out += Text(i);
    size_t begin = text_.pieces()[lo].begin;
    if (begin + out.size() > size_) out.resize(size_ - begin);
    return out;
  }

  // The hits that begin in piece i. A phrase may begin in the piece
  // before (withBefore) or go on into the piece after (withAfter), which are
  // then scanned too.
  const std::vector<Hit>& HitsOf(size_t i, bool withBefore, bool withAfter) {
    if (!hits_[i]) {
      const size_t lo = withBefore && i > 0 ? i - 1 : i;
      const size_t hi = withAfter ? i + 1 : i;
      const size_t end = text_.pieces()[i].begin + text_.pieces()[i].length;
      std::vector<Hit> all;
      ScanHits(Run(lo, hi), text_.pieces()[lo].begin, rules_, settings_, decided_, kMaxHits, &all);
      hits_[i].emplace();
      for (Hit& h : all)
        if (h.span.begin >= text_.pieces()[i].begin && h.span.begin < end)
          hits_[i]->push_back(std::move(h));
    }
    return *hits_[i];
  }

 private:
  const std::string& Text(size_t i) { return text_.Unpack(i); }

  const StoredText& text_;
  size_t size_;
  const HitRules& rules_;
  const Settings& settings_;
  std::unordered_map<std::string, bool> decided_;
  std::vector<std::optional<std::vector<Hit>>> hits_;
};

}  // namespace

std::string Snippet(const std::string& text, const HitRules& rules, const Settings& settings) {
  std::vector<Hit> hits;
  if (!rules.empty()) {
    std::unordered_map<std::string, bool> decided;
    ScanHits(text, 0, rules, settings, decided, kMaxHits, &hits);
  }
  // The best window holds the most distinct hit words, then the most hits;
  // the earliest such window wins.
  size_t bestFirst = 0;
  Score best;
  for (size_t i = 0; i < hits.size(); ++i) {
    Score s = WindowAt(hits, i);
    if (s > best) {
      best = s;
      bestFirst = i;
    }
  }
  return Render({text, 0, text.size()}, hits, bestFirst);
}

std::string SnippetFromPieces(const StoredText& stored, size_t scanBytes,
                              const std::vector<std::pair<Xapian::termpos, uint32_t>>& positions,
                              const IndexHitTerms& terms, const HitRules& rules,
                              const Settings& settings) {
  const size_t size = std::min(stored.size(), scanBytes);
  const std::vector<StoredText::Piece>& all = stored.pieces();
  size_t pieceCount = 0;  // the pieces the snippet may come from
  while (pieceCount < all.size() && all[pieceCount].begin < size) ++pieceCount;
  if (pieceCount == 0) return std::string();
  Pieces pieces(stored, size, rules, settings);
  const std::vector<PositionHit> bound = PositionHits(positions, terms, stored);

  // Per piece: the best bound of a window starting in it.
  std::vector<Score> pieceBound(pieceCount);
  std::vector<bool> hasHits(pieceCount, false);
  std::vector<uint32_t> words;  // of one bound, kept to save allocations
  for (size_t i = 0; i < bound.size(); ++i) {
    size_t b = stored.PieceOfPosition(bound[i].first);
    if (b >= pieceCount) continue;
    hasHits[b] = true;
    Score s = BoundAt(bound, i, words);
    if (s > pieceBound[b]) pieceBound[b] = s;
  }
  const bool phrases = !rules.phrases.empty();
  auto hitsOf = [&](size_t b) -> const std::vector<Hit>& {
    return pieces.HitsOf(b, phrases && b > 0 && hasHits[b - 1], phrases && b + 1 < pieceCount);
  };

  // The pieces with the best bounds are read first; a piece whose bound
  // cannot beat the best window found (nor tie it earlier) is never read.
  std::vector<size_t> order;
  for (size_t b = 0; b < pieceCount; ++b)
    if (hasHits[b]) order.push_back(b);
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return pieceBound[a] > pieceBound[b]; });
  bool found = false;
  Score best;
  size_t bestBegin = 0;
  for (size_t b : order) {
    if (found && (best > pieceBound[b] || (best == pieceBound[b] && all[b].begin > bestBegin)))
      continue;
    // A window may reach into the piece after.
    std::vector<Hit> hits = hitsOf(b);
    const size_t own = hits.size();
    if (b + 1 < pieceCount && hasHits[b + 1]) {
      const std::vector<Hit>& next = hitsOf(b + 1);
      hits.insert(hits.end(), next.begin(), next.end());
    }
    for (size_t i = 0; i < own; ++i) {
      Score s = WindowAt(hits, i);
      if (!found || s > best || (s == best && hits[i].span.begin < bestBegin)) {
        found = true;
        best = s;
        bestBegin = hits[i].span.begin;
      }
    }
  }
  // The passage: every piece from kLeadBytes before the window's first hit
  // to kSnippetBytes past it, with their hits.
  const size_t from = found && bestBegin > kLeadBytes + 4 ? bestBegin - kLeadBytes - 4 : 0;
  const size_t to = std::min(size, (found ? bestBegin : 0) + kSnippetBytes + 4);
  const size_t lo = stored.PieceOfOffset(from);
  const size_t hi = std::min(pieceCount - 1, stored.PieceOfOffset(to > 0 ? to - 1 : 0));
  std::vector<Hit> hits;
  size_t bestFirst = 0;
  if (found) {
    for (size_t b = lo; b <= hi; ++b) {
      const std::vector<Hit>& own = hitsOf(b);
      hits.insert(hits.end(), own.begin(), own.end());
    }
    while (bestFirst < hits.size() && hits[bestFirst].span.begin != bestBegin) ++bestFirst;
  }
  if (bestFirst == hits.size()) {  // no hit: the start of the text
    hits.clear();
    bestFirst = 0;
    const std::string run =
        pieces.Run(0, stored.PieceOfOffset(std::min(size, kSnippetBytes + 4) - 1));
    return Render({run, 0, size}, hits, bestFirst);
  }
  const std::string run = pieces.Run(lo, hi);
  return Render({run, all[lo].begin, size}, hits, bestFirst);
}

}  // namespace vdk
