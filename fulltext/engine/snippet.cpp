// Snippets: a short passage of a document's text around its best hits.
#include <map>

#include "search.h"

namespace vdk {
namespace {

constexpr size_t kSnippetBytes = 220;  // about 200 characters of most scripts
constexpr size_t kLeadBytes = 50;      // context kept before the first hit
constexpr size_t kMaxHits = 4000;      // hits weighed; later ones never win

struct Hit {
  WordSpan span;
  std::string word;  // folded, lower case: repeats of one word count once
};

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Moves a byte offset back to the start of its UTF-8 character.
size_t CharStart(const std::string& text, size_t at) {
  while (at > 0 && at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
  return at;
}

}  // namespace

std::string Snippet(const std::string& text, const HitSpec& spec, const Settings& settings) {
  std::vector<Hit> hits;
  if (!spec.empty()) {
    std::map<std::string, bool> decided;
    WordScanner scanner(text);
    WordSpan w{};
    while (hits.size() < kMaxHits && scanner.Next(&w)) {
      if (w.end - w.begin > 64) continue;
      std::string folded = FoldLower(std::string_view(text).substr(w.begin, w.end - w.begin));
      WordSpan phrase{};
      if (spec.PhraseAt(text, folded, w, &scanner, &phrase)) {
        hits.push_back({phrase, folded});
        continue;
      }
      auto it = decided.find(folded);
      if (it == decided.end()) {
        it = decided.emplace(folded, spec.IsHit(folded, settings.stemmer, settings.stemmed)).first;
      }
      if (it->second) hits.push_back({w, std::move(folded)});
    }
  }
  // The best window holds the most distinct hit words, then the most hits;
  // the earliest such window wins.
  size_t bestFirst = 0;
  size_t bestDistinct = 0, bestCount = 0;
  for (size_t i = 0; i < hits.size(); ++i) {
    std::map<std::string, int> words;
    size_t j = i;
    while (j < hits.size() && hits[j].span.end - hits[i].span.begin <= kSnippetBytes - kLeadBytes) {
      ++words[hits[j].word];
      ++j;
    }
    if (words.size() > bestDistinct || (words.size() == bestDistinct && j - i > bestCount)) {
      bestDistinct = words.size();
      bestCount = j - i;
      bestFirst = i;
    }
  }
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
  size_t end = std::min(text.size(), begin + kSnippetBytes);
  if (end < text.size()) {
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
    } else if (text.compare(at, 2, "\xc2\xa0") == 0) {  // no-break space, as in "&nbsp;"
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
  if (end < text.size() && !out.empty()) out += " \xe2\x80\xa6";
  return out;
}

}  // namespace vdk
