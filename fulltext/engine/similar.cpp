// Documents like a given one: a search for the most significant words of its
// text (the expansion set of a relevance set that holds the document alone).
#include <limits>

#include "search.h"

namespace vdk {
namespace {

constexpr Xapian::termcount kSimilarTerms = 24;

// The words of a text (unprefixed terms): no stems, fields or keys, and no
// numbers or words of one or two letters, which say little of what a
// document is about.
class WordTerms : public Xapian::ExpandDecider {
 public:
  bool operator()(const std::string& term) const override {
    if (term.size() < 3) return false;
    const auto first = static_cast<unsigned char>(term[0]);
    if (first >= 'A' && first <= 'Z') return false;
    return term.find_first_not_of("0123456789.,-") != std::string::npos;
  }
};

}  // namespace

Xapian::Query SimilarQuery(const Xapian::Database& db, const std::string& keyTerm) {
  Xapian::PostingIterator p = db.postlist_begin(keyTerm);
  if (p == db.postlist_end(keyTerm)) return Xapian::Query::MatchNothing;
  const Xapian::docid self = *p;
  Xapian::RSet relevant;
  relevant.add_document(self);
  Xapian::Enquire enquire(db);
  WordTerms words;
  // Terms below weight 0 (words that most documents hold) are kept too, best
  // last: in a small or uniform collection they are all a document has.
  const Xapian::ESet eset =
      enquire.get_eset(kSimilarTerms, relevant, 0, &words, -std::numeric_limits<double>::max());
  if (eset.empty()) return Xapian::Query::MatchNothing;
  std::vector<Xapian::Query> terms;
  for (auto t = eset.begin(); t != eset.end(); ++t) terms.emplace_back(*t);
  Xapian::Query like(Xapian::Query::OP_OR, terms.begin(), terms.end());
  // The document itself is left out, and so are its copies (the same text
  // in other places), which would otherwise be the most similar of all.
  like = Xapian::Query(Xapian::Query::OP_AND_NOT, like, Xapian::Query(keyTerm));
  const std::string digest = db.get_document(self).get_value(kSlotDigest);
  if (!digest.empty()) {
    like = Xapian::Query(Xapian::Query::OP_AND_NOT, like,
                         Xapian::Query(Xapian::Query::OP_VALUE_RANGE, kSlotDigest, digest, digest));
  }
  return like;
}

}  // namespace vdk
