// The stored document text in pieces: each piece packed on its own (see
// PackText) and tagged with the term position of its first word, so that a
// reader who knows where the hits are (from the position lists) reads and
// unpacks only the pieces that hold them.
#ifndef RORARO_VDK_STORED_TEXT_H
#define RORARO_VDK_STORED_TEXT_H

#include <xapian.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vdk {

// Layout: the document data is 'V', the text's length and the number of
// pieces n as 8 hexadecimal digits each, then per piece its length in the
// text and the term position of its first word (8 hexadecimal digits
// each), then the steps (below); value slot kSlotPieceBase + i holds piece
// i, packed. Each piece is its own record of the index, so a reader pays
// only for the pieces it reads.
//
// The first kMappedBytes of the text are also told in steps of about
// kStepBytes: the number of steps, then per step the bytes and the term
// positions from the one before (unsigned LEB128 numbers each); a last
// entry holds where the text after the steps begins. A step
// says where in the text a position lies, near enough to bound how close
// two hits stand without reading the text.
//
// The indexer cuts the text into steps and pieces just after a blank, so
// that no word is split and each step, indexed on its own, gets the terms
// and positions the whole text would.
class StoredTextWriter {
 public:
  // Where the next step should end: just after the first blank at or past
  // kStepBytes from `from` (kLatePieceBytes past the mapped bytes), else at
  // the end of the text.
  static size_t StepEnd(std::string_view text, size_t from);
  // Adds the next step of the text; firstPosition is the term position its
  // first word gets.
  void Add(std::string_view step, Xapian::termpos firstPosition);
  // Puts the data and the pieces into the document; endPosition is the
  // term position a word after the text would get.
  void Finish(Xapian::Document* doc, Xapian::termpos endPosition);

  // Pieces are small where snippets and hit terms are read from, larger
  // past it, where only whole texts are read.
  static constexpr size_t kPieceBytes = 2048;
  static constexpr size_t kLatePieceBytes = 16384;
  static constexpr size_t kStepBytes = 32;
  static constexpr size_t kMappedBytes = 256u << 10;

 private:
  struct Piece {
    size_t length;
    Xapian::termpos firstPosition;
    std::string packed;
  };
  void ClosePiece();
  std::vector<Piece> pieces_;
  std::string open_;  // the piece being filled
  Xapian::termpos openPosition_ = 0;
  size_t length_ = 0;
  // Begin and first position of each mapped step, then of what follows.
  std::vector<std::pair<size_t, Xapian::termpos>> steps_;
  size_t mappedSteps_ = 0;
};

// Reads a document's text in the layout above.
class StoredText {
 public:
  struct Piece {
    size_t begin;  // byte offset in the text
    size_t length;
    Xapian::termpos firstPosition;
  };
  // What the document data tells of the text; it never changes once read,
  // so readers of the same document share it.
  struct Layout {
    size_t length = 0;
    std::vector<Piece> pieces;
    std::vector<size_t> stepBegin;  // the last entry: where the steps end
    std::vector<Xapian::termpos> stepPosition;
  };
  using PieceText = std::shared_ptr<const std::string>;

  // False for data of another layout (a collection of an earlier version)
  // or damaged data. The reader keeps the document.
  bool Parse(const Xapian::Document& doc, const std::string& data);
  // Reads the document as another reader of it did: its layout, and the
  // pieces that reader unpacked (null for those it did not).
  void Adopt(const Xapian::Document& doc, std::shared_ptr<const Layout> layout,
             std::vector<PieceText> unpacked);
  const std::shared_ptr<const Layout>& layout() const { return layout_; }
  // The pieces unpacked so far, null for the others.
  const std::vector<PieceText>& unpacked() const { return unpacked_; }
  size_t size() const { return layout_ ? layout_->length : 0; }
  const std::vector<Piece>& pieces() const { return layout_ ? layout_->pieces : kNoPieces; }
  // The piece holding term position p (the last piece for any position at
  // or past its first); pieces().size() for a position before the text.
  size_t PieceOfPosition(Xapian::termpos p) const;
  // The piece holding byte offset at (below size()).
  size_t PieceOfOffset(size_t at) const;
  // The bytes [*begin, *end) of the step holding term position p; false
  // when p lies before the text or past the mapped bytes. A caller asking
  // for positions in ascending order passes the same *hint (0 at first),
  // so that each search starts where the one before ended.
  bool StepOfPosition(Xapian::termpos p, size_t* begin, size_t* end, size_t* hint = nullptr) const;
  // The text of piece i; "" when it cannot be unpacked. Pieces once
  // unpacked are kept as long as the reader.
  const std::string& Unpack(size_t i) const;
  // The first maxBytes of the text (all of it when shorter).
  std::string UnpackPrefix(size_t maxBytes) const;

 private:
  static const std::vector<Piece> kNoPieces;
  Xapian::Document doc_;
  std::shared_ptr<const Layout> layout_;
  mutable std::vector<PieceText> unpacked_;
};

// The whole stored text of a document, or its first maxBytes, in either
// layout.
std::string DocumentText(const Xapian::Document& doc, const std::string& data,
                         size_t maxBytes = ~size_t(0));

}  // namespace vdk

#endif  // RORARO_VDK_STORED_TEXT_H
