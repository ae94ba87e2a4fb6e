// The table of every document's text, type and day that the facet counts and
// the folding of equal texts read: a file beside the database's own tables,
// written by the writer after each commit and mapped by searches, so that a
// match looks a result up by its number instead of reading its values.
//
// The file ("facets.tab" in the database folder) holds a header, the names
// of the types, and one record of 16 bytes per document number from 1 on.
// A writer only adds documents under new numbers, so a record, once
// written, names its document for as long as the database is the same one
// (its uuid; a compaction makes another): the writer appends the records of
// the documents committed since and then rewrites the header, and a reader
// trusts the records the header it read counts. Documents past them (a
// commit whose table was not written yet, a collection made by an earlier
// version) and documents of values the table cannot hold are read from the
// index by the search, one by one; a missing or damaged table only costs
// speed.
#ifndef RORARO_VDK_FACET_TABLE_H
#define RORARO_VDK_FACET_TABLE_H

#include <xapian.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vdk {

inline constexpr char kFacetTableFile[] = "facets.tab";

struct FacetRecord {
  enum : uint16_t {
    kPresent = 1,    // the number holds a document, and the values below are its own
    kOwnValues = 2,  // a value the table cannot hold: read the document's values
  };
  uint64_t text;  // the text's digest as a number; 0: no text
  uint32_t day;   // YYYYMMDD as a number; 0: none
  uint16_t type;  // into the table's types; 0: none
  uint16_t flags;
};
static_assert(sizeof(FacetRecord) == 16);

class MappedFacetTable {
 public:
  // The table of the database in `folder` (db, open at any revision), or
  // null when there is none for this database (none written, another
  // database's, damaged). *stale is set when the table is behind a commit
  // that wrote documents in place (kFacetRewroteKey): none for now, worth
  // looking for again. Never throws.
  static std::shared_ptr<const MappedFacetTable> Open(const std::string& folder,
                                                      const Xapian::Database& db,
                                                      bool* stale = nullptr);
  ~MappedFacetTable();
  MappedFacetTable(const MappedFacetTable&) = delete;
  MappedFacetTable& operator=(const MappedFacetTable&) = delete;

  // The record of a document number, or null past the records written or
  // for a number that holds no document the table knows.
  const FacetRecord* At(Xapian::docid docid) const {
    if (docid == 0 || docid > count_) return nullptr;
    const FacetRecord* r = records_ + (docid - 1);
    return (r->flags & (FacetRecord::kPresent | FacetRecord::kOwnValues)) ==
                       FacetRecord::kPresent &&
                   r->type < types_.size()
               ? r
               : nullptr;
  }
  // The text of a later document, 0 for none: for a guess at what comes next.
  uint64_t TextAhead(Xapian::docid docid) const {
    return docid > 0 && docid <= count_ ? records_[docid - 1].text : 0;
  }
  Xapian::docid Count() const { return count_; }
  const std::vector<std::string>& Types() const { return types_; }  // 0: ""

 private:
  MappedFacetTable() = default;
  void* map_ = nullptr;
  size_t mapBytes_ = 0;
  const FacetRecord* records_ = nullptr;
  Xapian::docid count_ = 0;
  std::vector<std::string> types_;
};

// The facet table is told which commit it follows by a stamp that each
// commit writes into the database's metadata (kFacetStampKey) and the
// table's header repeats: a table whose stamp is not the one the database
// held before this commit follows another lineage (a database put back
// from a copy, a commit whose table was never written) and is written anew.
inline constexpr const char* kFacetStampKey = "roraro.facetstamp";
// Set ("1") by a commit that wrote documents in place, or that followed a
// table which could not be brought up to date: a table whose stamp is not
// the database's may then hold records that no longer describe their
// documents, and is not read until the writer has brought it up.
inline constexpr const char* kFacetRewroteKey = "roraro.facetrewrote";
// A new stamp for a commit to write.
std::string NewFacetStamp();

// Brings the table in `folder` up to db's latest commit: appends the records
// of the documents added since it was written, when its stamp is
// `previousStamp` (db's before the commit), or writes it anew (beside it,
// renamed into place) when it is missing, belongs to another database or
// follows another commit. The records of `rewritten` (documents written in
// place since) are written anew. Called by the writer after a commit, with
// nothing pending, and after a compaction on its copy. False when it could
// not be written; the database is never touched, and the searches read what
// the table lacks from the index. Never throws.
bool UpdateFacetTable(const std::string& folder, const Xapian::Database& db,
                      const std::string& previousStamp,
                      const std::vector<Xapian::docid>& rewritten = {});

}  // namespace vdk

#endif  // RORARO_VDK_FACET_TABLE_H
