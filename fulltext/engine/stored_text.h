// The stored document text in pieces: each piece packed on its own (see
// PackText) and tagged with the term position of its first word, so that a
// reader who knows where the hits are (from the position lists) reads and
// unpacks only the pieces that hold them.
#ifndef RORARO_VDK_STORED_TEXT_H
#define RORARO_VDK_STORED_TEXT_H

#include <xapian.h>

#include <string>
#include <string_view>
#include <vector>

namespace vdk {

// Layout: the document data is 'V', the text's length and the number of
// pieces n as 8 hexadecimal digits each, then per piece its length in the
// text and the term position of its first word (8 hexadecimal digits
// each); value slot kSlotPieceBase + i holds piece i, packed. Each piece is
// its own record of the index, so a reader pays only for the pieces it
// reads. The indexer cuts the text just after a blank, so that no word is
// split and each piece, indexed on its own, gets the terms and positions
// the whole text would.
class StoredTextWriter {
 public:
  // Where the next piece should end: just after the first blank at or past
  // kPieceBytes from `from`, else at the end of the text.
  static size_t PieceEnd(std::string_view text, size_t from);
  // Adds the next piece of the text; firstPosition is the term position its
  // first word gets.
  void Add(std::string_view piece, Xapian::termpos firstPosition);
  // Puts the data and the pieces into the document.
  void Finish(Xapian::Document* doc) const;

  static constexpr size_t kPieceBytes = 8192;

 private:
  struct Piece {
    size_t length;
    Xapian::termpos firstPosition;
    std::string packed;
  };
  std::vector<Piece> pieces_;
  size_t length_ = 0;
};

// Reads a document's text in the layout above.
class StoredText {
 public:
  struct Piece {
    size_t begin;  // byte offset in the text
    size_t length;
    Xapian::termpos firstPosition;
  };

  // False for data of another layout (a collection of an earlier version)
  // or damaged data. The reader keeps the document.
  bool Parse(const Xapian::Document& doc, const std::string& data);
  size_t size() const { return length_; }
  const std::vector<Piece>& pieces() const { return pieces_; }
  // The piece holding term position p (the last piece for any position at
  // or past its first); pieces().size() for a position before the text.
  size_t PieceOfPosition(Xapian::termpos p) const;
  // The piece holding byte offset at (below size()).
  size_t PieceOfOffset(size_t at) const;
  // The text of piece i; "" when it cannot be unpacked.
  std::string Unpack(size_t i) const;
  // The first maxBytes of the text (all of it when shorter).
  std::string UnpackPrefix(size_t maxBytes) const;

 private:
  Xapian::Document doc_;
  size_t length_ = 0;
  std::vector<Piece> pieces_;
};

// The whole stored text of a document, or its first maxBytes, in either
// layout.
std::string DocumentText(const Xapian::Document& doc, const std::string& data,
                         size_t maxBytes = ~size_t(0));

}  // namespace vdk

#endif  // RORARO_VDK_STORED_TEXT_H
