// The hits of a search as the index holds them: which terms are hits, and
// where they stand in a document, from the position lists.
#include <algorithm>
#include <exception>
#include <system_error>
#include <thread>

#include "search.h"
#include "shards.h"
#include "stored_text.h"

namespace vdk {
namespace {

// More hit terms than this (many stems) cost more position lists than
// reading the text does.
constexpr size_t kMaxIndexHitTerms = 256;
// A wildcard of more words than this (a short one) is looked up in the
// term lists of the documents read instead: a position list look-up for
// each of its words would cost more than reading those term lists.
constexpr size_t kMaxWildcardWords = 1024;
constexpr size_t kMaxStemLists = 32;  // a list holds some thousand words
// A wildcard list is made of at most so many words and postings; the
// lists kept hold at most kMaxListedPostings in all.
constexpr size_t kMaxListWords = 16384;
constexpr size_t kMaxListPostings = 1u << 17;
constexpr size_t kMaxListedPostings = 1u << 20;
constexpr size_t kMaxWildcardLists = 32;

bool Unprefixed(const std::string& term) {
  return !term.empty() && !(term[0] >= 'A' && term[0] <= 'Z');
}

// A list is stemmed by one more thread for each so many words, by at most
// kMaxStemThreads.
constexpr size_t kWordsPerStemThread = 1024;
constexpr unsigned kMaxStemThreads = 4;

// Sets the stem of each {stem, word} pair. Stemming some thousand words
// is what the first query of a new start waits for, so a long list is
// shared out to a few threads, each with a stemmer of its own; the calling
// thread stems the first share and any share no thread could be started
// for.
void StemAll(std::vector<std::pair<std::string, std::string>>* words, const Settings& settings) {
  const size_t n = words->size();
  const size_t cores = std::max(1u, std::thread::hardware_concurrency());
  const size_t parts = std::min({n / kWordsPerStemThread + 1, size_t{kMaxStemThreads}, cores});
  const size_t share = (n + parts - 1) / parts;
  auto stem = [words](const Xapian::Stem& stemmer, size_t from, size_t to) {
    for (size_t i = from; i < to; ++i) (*words)[i].first = stemmer((*words)[i].second);
  };
  std::vector<std::thread> helpers;
  helpers.reserve(parts);  // a thread that started is always kept, to be joined
  std::vector<std::exception_ptr> failures(parts);
  size_t next = std::min(share, n);  // the first word no helper took
  while (next < n && helpers.size() + 1 < parts) {
    const size_t from = next;
    const size_t to = std::min(n, from + share);
    std::exception_ptr* failure = &failures[helpers.size()];
    try {
      helpers.emplace_back([&stem, &settings, from, to, failure] {
        try {
          stem(Xapian::Stem(settings.stemLanguage), from, to);
        } catch (...) {
          *failure = std::current_exception();
        }
      });
    } catch (const std::system_error&) {
      break;
    }
    next = to;
  }
  try {
    stem(settings.stemmer, 0, std::min(share, n));
    stem(settings.stemmer, next, n);
  } catch (...) {
    for (std::thread& t : helpers) t.join();
    throw;
  }
  for (std::thread& t : helpers) t.join();
  for (const std::exception_ptr& f : failures)
    if (f) std::rethrow_exception(f);
}

}  // namespace

const std::vector<std::pair<std::string, std::string>>& StemLists::Of(
    const Xapian::Database& db, const std::string& start, const Settings& settings,
    const std::string& dbSignature) {
  if (dbSignature.empty() || signature != dbSignature || language != settings.stemLanguage) {
    byStart.clear();
    made.clear();
    signature = dbSignature;
    language = settings.stemLanguage;
  }
  auto it = byStart.find(start);
  if (it == byStart.end()) {
    if (byStart.size() >= kMaxStemLists) {  // the list made first goes
      byStart.erase(made.front());
      made.pop_front();
    }
    std::vector<std::pair<std::string, std::string>> words;  // stem, word
    for (auto t = db.allterms_begin(start); t != db.allterms_end(start); ++t)
      words.emplace_back(std::string(), *t);
    StemAll(&words, settings);
    std::sort(words.begin(), words.end());
    it = byStart.emplace(start, std::move(words)).first;
    made.push_back(start);
  }
  return it->second;
}

std::shared_ptr<const WildcardWords> WildcardLists::Of(const Xapian::Database& db,
                                                       const std::string& prefix,
                                                       const std::string& dbSignature) {
  if (dbSignature.empty()) return nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (signature_ == dbSignature) {
      auto it = byPrefix_.find(prefix);
      if (it != byPrefix_.end()) return it->second;
    }
  }
  auto list = std::make_shared<WildcardWords>();
  size_t postings = 0;
  for (auto t = db.allterms_begin(prefix); t != db.allterms_end(prefix); ++t) {
    postings += t.get_termfreq();
    if (list->words.size() >= kMaxListWords || postings > kMaxListPostings) {
      list->tooMany = true;
      list->words.clear();
      list->holders.clear();
      postings = 0;
      break;
    }
    list->words.push_back(*t);
  }
  list->holders.resize(list->words.size());
  for (size_t i = 0; i < list->words.size(); ++i) {
    std::vector<Xapian::docid>& holders = list->holders[i];
    for (auto p = db.postlist_begin(list->words[i]); p != db.postlist_end(list->words[i]); ++p)
      holders.push_back(*p);
  }
  std::lock_guard<std::mutex> lock(mutex_);
  if (signature_ != dbSignature) {
    byPrefix_.clear();
    made_.clear();
    postings_ = 0;
    signature_ = dbSignature;
  }
  auto it = byPrefix_.find(prefix);
  if (it != byPrefix_.end()) return it->second;  // another thread made it meanwhile
  while (!made_.empty() &&
         (byPrefix_.size() >= kMaxWildcardLists || postings_ + postings > kMaxListedPostings)) {
    auto first = byPrefix_.find(made_.front());
    for (const auto& h : first->second->holders) postings_ -= h.size();
    byPrefix_.erase(first);
    made_.pop_front();
  }
  byPrefix_.emplace(prefix, list);
  made_.push_back(prefix);
  postings_ += postings;
  return list;
}

IndexHitTerms FindIndexHitTerms(const HitRules& rules, const Settings& settings,
                                const Xapian::Database& db, StemLists* stems,
                                WildcardLists* wildcards, const std::string& dbSignature) {
  IndexHitTerms out;
  std::set<std::string> found;
  auto tooMany = [&] { return found.size() > kMaxIndexHitTerms; };
  for (const std::string& t : rules.exact) found.insert(t);
  for (const std::string& t : rules.phraseWords) found.insert(t);
  if (settings.stemmed) {
    // As IsHit: only words that begin as a stem does are stemmed.
    for (const std::string& start : rules.stemStarts) {
      const auto& words = stems->Of(db, start, settings, dbSignature);
      for (const std::string& stem : rules.stems) {
        auto at = std::lower_bound(words.begin(), words.end(), stem,
                                   [](const auto& w, const std::string& v) { return w.first < v; });
        for (; at != words.end() && at->first == stem; ++at) found.insert(at->second);
      }
    }
  } else {
    found.insert(rules.stems.begin(), rules.stems.end());
  }
  if (tooMany()) return out;
  // A wildcard of more words than fit is looked up in each document read
  // instead (ReadHitPositions).
  for (const std::string& prefix : rules.prefixes) {
    // A list kept tells where its words are; else they are listed here,
    // and looked up in the postings.
    std::shared_ptr<const WildcardWords> list = wildcards->Of(db, prefix, dbSignature);
    if (list && !list->tooMany) {
      found.insert(list->words.begin(), list->words.end());
      out.lists.push_back(std::move(list));
      continue;
    }
    std::vector<std::string> words;
    for (auto t = db.allterms_begin(prefix);
         t != db.allterms_end(prefix) && words.size() <= kMaxWildcardWords; ++t)
      words.push_back(*t);
    if (words.size() > kMaxWildcardWords) {
      out.perDocPrefixes.push_back(prefix);
    } else {
      found.insert(words.begin(), words.end());
    }
  }
  // The prefixes looked up per document cover the words of any longer
  // prefix they begin: those words would be added twice.
  std::sort(out.perDocPrefixes.begin(), out.perDocPrefixes.end());
  out.perDocPrefixes.erase(std::unique(out.perDocPrefixes.begin(), out.perDocPrefixes.end(),
                                       [](const std::string& a, const std::string& b) {
                                         return b.compare(0, a.size(), a) == 0;
                                       }),
                           out.perDocPrefixes.end());
  for (const std::string& t : found) {
    if (!Unprefixed(t)) continue;  // titles and fields: no words of the text
    out.terms.push_back(t);
    out.isHit.push_back(rules.IsHit(t, settings.stemmer, settings.stemmed));
    const std::vector<Xapian::docid>* holders = nullptr;
    for (const auto& list : out.lists) {
      auto at = std::lower_bound(list->words.begin(), list->words.end(), t);
      if (at != list->words.end() && *at == t) {
        holders = &list->holders[static_cast<size_t>(at - list->words.begin())];
        break;
      }
    }
    out.holders.push_back(holders);
  }
  for (const std::vector<std::string>& phrase : rules.phrases) {
    std::vector<uint32_t> indices;
    for (const std::string& word : phrase) {
      auto it = std::lower_bound(out.terms.begin(), out.terms.end(), word);
      if (it == out.terms.end() || *it != word) break;
      indices.push_back(static_cast<uint32_t>(it - out.terms.begin()));
    }
    if (indices.size() == phrase.size()) out.phrases.push_back(std::move(indices));
  }
  out.sorted = out.terms.size();
  out.usable = true;
  return out;
}

namespace {

// Sorts v, made of ascending runs that begin at *starts (ascending), by
// merging neighbouring runs until one is left.
void MergeRuns(std::vector<std::pair<Xapian::termpos, uint32_t>>* v, std::vector<size_t>* starts) {
  std::vector<size_t>& runs = *starts;
  while (runs.size() > 1) {
    std::vector<size_t> merged;
    for (size_t i = 0; i < runs.size(); i += 2) {
      merged.push_back(runs[i]);
      if (i + 1 == runs.size()) break;
      const size_t end = i + 2 < runs.size() ? runs[i + 2] : v->size();
      std::inplace_merge(v->begin() + static_cast<ptrdiff_t>(runs[i]),
                         v->begin() + static_cast<ptrdiff_t>(runs[i + 1]),
                         v->begin() + static_cast<ptrdiff_t>(end));
    }
    runs.swap(merged);
  }
}

// Adds the words of the per-document wildcards that a document holds.
void AddDocumentWords(const Xapian::Database& db, Xapian::docid docid, IndexHitTerms& terms) {
  Xapian::TermIterator t = db.termlist_begin(docid);
  const Xapian::TermIterator end = db.termlist_end(docid);
  for (const std::string& prefix : terms.perDocPrefixes) {
    t.skip_to(prefix);
    for (; t != end; ++t) {
      const std::string& word = *t;
      if (word.compare(0, prefix.size(), prefix) != 0) break;
      if (std::binary_search(terms.terms.begin(),
                             terms.terms.begin() + std::ptrdiff_t(terms.sorted), word) ||
          terms.added.count(word))
        continue;
      terms.added.emplace(word, static_cast<uint32_t>(terms.terms.size()));
      terms.terms.push_back(word);
      terms.isHit.push_back(true);  // begins as the wildcard does
    }
    if (t == end) break;
  }
}

}  // namespace

void ReadHitPositions(const Xapian::Database& db, const std::vector<DocReading*>& docs,
                      size_t prefixBytes, IndexHitTerms& terms) {
  if (!terms.perDocPrefixes.empty())
    for (DocReading* r : docs) AddDocumentWords(db, r->docid, terms);
  struct Span {
    DocReading* doc;
    Xapian::termpos textStart;
    Xapian::termpos prefixEnd;
  };
  std::vector<Span> spans;
  for (DocReading* r : docs) {
    r->positions = DocHitPositions();
    const std::vector<StoredText::Piece>& pieces = r->text.pieces();
    if (pieces.empty()) continue;
    // Positions of the pieces that begin past the prefix are past it too.
    Xapian::termpos prefixEnd = ~Xapian::termpos(0);
    for (const StoredText::Piece& p : pieces) {
      if (p.begin >= prefixBytes) {
        prefixEnd = p.firstPosition;
        break;
      }
    }
    spans.push_back({r, pieces[0].firstPosition, prefixEnd});
  }
  // The position lists are keyed by term, then document: read so, each
  // look-up starts where the one before left the table's blocks.
  std::sort(spans.begin(), spans.end(),
            [](const Span& a, const Span& b) { return a.doc->docid < b.doc->docid; });
  // Each term's positions ascend: per document, where each term's run of
  // positions begins in prefix, to be merged.
  std::vector<std::vector<size_t>> runs(spans.size());
  for (uint32_t t = 0; t < terms.terms.size(); ++t) {
    // Most hit terms (the rarer forms of a stem) are in few documents: a
    // look at the term's postings, a block or a few, tells which of these
    // documents hold it, where a position list looked up for each would
    // cost a block each. A wildcard's list tells it without a look.
    const std::vector<Xapian::docid>* known = t < terms.holders.size() ? terms.holders[t] : nullptr;
    Xapian::PostingIterator holder;
    Xapian::PostingIterator holdersEnd;
    if (known == nullptr) {
      holder = db.postlist_begin(terms.terms[t]);
      holdersEnd = db.postlist_end(terms.terms[t]);
    }
    for (size_t k = 0; k < spans.size(); ++k) {
      const Span& span = spans[k];
      const Xapian::docid docid = span.doc->docid;
      if (known != nullptr) {
        if (!std::binary_search(known->begin(), known->end(), docid)) continue;
      } else {
        if (holder != holdersEnd) holder.skip_to(docid);
        if (holder == holdersEnd) break;  // nor any later document
        if (*holder != docid) continue;
      }
      Xapian::PositionIterator p = db.positionlist_begin(docid, terms.terms[t]);
      const Xapian::PositionIterator end = db.positionlist_end(docid, terms.terms[t]);
      if (p == end) continue;
      p.skip_to(span.textStart);
      if (p == end) continue;
      DocHitPositions& out = span.doc->positions;
      out.first.emplace_back(*p, t);
      runs[k].push_back(out.prefix.size());
      for (; p != end && *p < span.prefixEnd; ++p) out.prefix.emplace_back(*p, t);
    }
  }
  for (size_t k = 0; k < spans.size(); ++k) {
    DocHitPositions& positions = spans[k].doc->positions;
    std::sort(positions.first.begin(), positions.first.end());
    MergeRuns(&positions.prefix, &runs[k]);
  }
  for (DocReading* r : docs) r->positioned = true;  // only once all are read
}

}  // namespace vdk

vdk::IndexHitTerms& VdkSearchRec::IndexHits() {
  if (!indexHits) {
    indexHits = vdk::FindIndexHitTerms(hits, *settings, db, &searchSession->stemLists,
                                       &searchSession->wildcards, vdk::DatabaseSignature(*this));
  }
  return *indexHits;
}
