// The stored document text in pieces.
#include "stored_text.h"

#include <algorithm>
#include <cstdio>

#include "internal.h"

namespace vdk {
namespace {

// Packs a text, handed over step by step, into separate pieces in value slots with a head in the
// document data, and reads it back piece by piece. Writing takes Add for each step in text order,
// then Finish once, since the counts stand before their entries. Reading begins with Parse or
// Adopt, which set a layout that readers can share; lookups by position or offset then name a
// piece, and Unpack fetches it on first use and keeps it.
constexpr size_t kHexDigits = 8;
constexpr size_t kHeadBytes = 1 + 2 * kHexDigits;
constexpr size_t kPieceHeadBytes = 2 * kHexDigits;

bool IsBlank(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }

void AppendHex(std::string& out, size_t value) {
  char digits[kHexDigits + 1];
  std::snprintf(digits, sizeof digits, "%08x", static_cast<unsigned>(value));
  out.append(digits, kHexDigits);
}

bool ReadHex(const std::string& data, size_t at, size_t* value) {
  if (at + kHexDigits > data.size()) return false;
  size_t v = 0;
  for (size_t i = at; i < at + kHexDigits; ++i) {
    char c = data[i];
    // Upper-case digits fail, as AppendHex writes only lower-case ones.
    int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (d < 0) return false;
    v = v * 16 + static_cast<size_t>(d);
  }
  *value = v;
  return true;
}

// Low seven bits first, 0x80 telling that more follow: 300 becomes 0xAC 0x02, and 0 takes one
// byte.
void AppendNumber(std::string& out, size_t v) {
  while (v >= 0x80) {
    out += static_cast<char>((v & 0x7F) | 0x80);
    v >>= 7;
  }
  out += static_cast<char>(v);
}

bool ReadNumber(const std::string& data, size_t* at, size_t* v) {
  *v = 0;
  // The shift bound ends a number after ten bytes; *at has moved past the bytes read even on
  // failure.
  for (unsigned shift = 0; *at < data.size() && shift < 64; shift += 7) {
    auto b = static_cast<unsigned char>(data[(*at)++]);
    *v |= static_cast<size_t>(b & 0x7F) << shift;
    if (b < 0x80) return true;
  }
  return false;
}

}  // namespace

size_t StoredTextWriter::StepEnd(std::string_view text, size_t from) {
  const size_t stride = from < kMappedBytes ? kStepBytes : kLatePieceBytes;
  // The search starts a full stride on, so a blank at offset 31 of a step is passed over and one
  // at 32 makes a step of 33 bytes. Without a further blank the step runs to the end.
  for (size_t at = from + stride; at < text.size(); ++at) {
    if (IsBlank(text[at])) return at + 1;
  }
  return text.size();
}

void StoredTextWriter::Add(std::string_view step, Xapian::termpos firstPosition) {
  if (open_.empty()) openPosition_ = firstPosition;
  // length_ is still where this step begins. The first step past the mapped bytes finds the two
  // counts equal and adds the end entry; mappedSteps_ then stays behind, so later steps add none.
  if (length_ < kMappedBytes || steps_.size() == mappedSteps_) {
    steps_.emplace_back(length_, firstPosition);  // past the mapped bytes: where they end
    if (length_ < kMappedBytes) mappedSteps_ = steps_.size();
  }
  open_ += step;
  length_ += step.size();
  // Checked after the whole step is in, so a piece may pass its limit: 2040 bytes and a step of 35
  // close at 2075.
  if (open_.size() >= (length_ <= kMappedBytes ? kPieceBytes : kLatePieceBytes)) ClosePiece();
}

void StoredTextWriter::ClosePiece() {
  pieces_.push_back({open_.size(), openPosition_, PackText(open_)});
  open_.clear();
}

void StoredTextWriter::Finish(Xapian::Document* doc, Xapian::termpos endPosition) {
  if (!open_.empty()) ClosePiece();
  // Equal counts mean that no step began past the mapped bytes, so the end entry is still due. An
  // empty text gets none.
  if (steps_.size() == mappedSteps_ && !steps_.empty()) steps_.emplace_back(length_, endPosition);
  std::string data = "V";
  AppendHex(data, length_);
  AppendHex(data, pieces_.size());
  for (size_t i = 0; i < pieces_.size(); ++i) {
    AppendHex(data, pieces_[i].length);
    AppendHex(data, pieces_[i].firstPosition);
    doc->add_value(static_cast<Xapian::valueno>(kSlotPieceBase + i), pieces_[i].packed);
  }
  AppendNumber(data, steps_.size());
  size_t begin = 0;
  // The first step's position is also the first piece's, already in the head, so Parse can start
  // from there. Steps (0, 1), (40, 8), (75, 14) are written as 0 0, 40 7, 35 6.
  Xapian::termpos position = steps_.empty() ? 0 : steps_[0].second;
  for (const auto& [b, p] : steps_) {
    AppendNumber(data, b - begin);
    AppendNumber(data, p - position);
    begin = b;
    position = p;
  }
  doc->set_data(data);
}

const std::vector<StoredText::Piece> StoredText::kNoPieces;

bool StoredText::Parse(const Xapian::Document& doc, const std::string& data) {
  // The old state goes before any check, so a failed Parse leaves no layout or pieces of an
  // earlier document.
  doc_ = doc;
  layout_.reset();
  unpacked_.clear();
  auto layout = std::make_shared<Layout>();
  size_t count = 0;
  // The size test comes first so that the subtraction cannot wrap, and the count is bounded before
  // memory is reserved for it: 49 bytes leave room for (49 - 17) / 16 = 2 pieces.
  if (data.size() < kHeadBytes || data[0] != 'V' || !ReadHex(data, 1, &layout->length) ||
      !ReadHex(data, 1 + kHexDigits, &count) ||
      count > (data.size() - kHeadBytes) / kPieceHeadBytes) {
    return false;
  }
  std::vector<Piece>& pieces = layout->pieces;
  size_t begin = 0;
  pieces.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    const size_t at = kHeadBytes + i * kPieceHeadBytes;
    size_t length = 0, position = 0;
    if (!ReadHex(data, at, &length) || !ReadHex(data, at + kHexDigits, &position)) return false;
    pieces.push_back({begin, length, static_cast<Xapian::termpos>(position)});
    begin += length;
  }
  if (begin != layout->length) return false;
  size_t at = kHeadBytes + count * kPieceHeadBytes;
  size_t steps = 0;
  if (!ReadNumber(data, &at, &steps) || steps > data.size()) return false;
  size_t offset = 0;
  size_t position = pieces.empty() ? 0 : pieces[0].firstPosition;
  // Each step takes at least two bytes; most take exactly two.
  const size_t room = std::min(steps, (data.size() - std::min(at, data.size())) / 2);
  std::vector<size_t>& stepBegin = layout->stepBegin;
  std::vector<Xapian::termpos>& stepPosition = layout->stepPosition;
  stepBegin.reserve(room);
  stepPosition.reserve(room);
  for (size_t i = 0; i < steps; ++i) {
    size_t bytes = 0, positions = 0;
    if (at + 1 < data.size() && static_cast<unsigned char>(data[at]) < 0x80 &&
        static_cast<unsigned char>(data[at + 1]) < 0x80) {
      bytes = static_cast<unsigned char>(data[at]);
      positions = static_cast<unsigned char>(data[at + 1]);
      at += 2;
    } else if (!ReadNumber(data, &at, &bytes) || !ReadNumber(data, &at, &positions)) {
      return false;
    }
    offset += bytes;
    position += positions;
    stepBegin.push_back(offset);
    stepPosition.push_back(static_cast<Xapian::termpos>(position));
  }
  // Finish writes either no entry or at least a step and the end entry.
  if (!stepBegin.empty() && stepBegin.size() < 2) return false;
  layout_ = std::move(layout);
  unpacked_.resize(layout_->pieces.size());
  return true;
}

void StoredText::Adopt(const Xapian::Document& doc, std::shared_ptr<const Layout> layout,
                       std::vector<PieceText> unpacked) {
  doc_ = doc;
  layout_ = std::move(layout);
  unpacked_ = std::move(unpacked);
  // Unpack indexes this list by piece, so it needs one entry for each, null where nothing was
  // passed.
  unpacked_.resize(pieces().size());
}

bool StoredText::StepOfPosition(Xapian::termpos p, size_t* begin, size_t* end, size_t* hint) const {
  if (!layout_) return false;
  const std::vector<Xapian::termpos>& stepPosition = layout_->stepPosition;
  // The last entry marks where the mapped steps end.
  const size_t n = stepPosition.size();
  size_t lo = hint != nullptr ? *hint : 0;
  // A hint beyond p is dropped and the search starts over, so positions out of order cost time but
  // not correctness.
  if (lo > n || (lo > 0 && stepPosition[lo - 1] > p)) lo = 0;
  // Every entry before lo is at most p: gallop to an entry past it, then
  // search what lies between.
  size_t hi = lo;
  // From 0 this probes entries 0, 1, 3, 7; if entry 7 is the first past p, only 4 to 6 are left to
  // search.
  for (size_t stride = 1; hi < n && stepPosition[hi] <= p; stride *= 2) {
    lo = hi + 1;
    hi += stride;
  }
  auto after = std::upper_bound(stepPosition.begin() + static_cast<ptrdiff_t>(lo),
                                stepPosition.begin() + static_cast<ptrdiff_t>(std::min(hi, n)), p);
  if (hint != nullptr) *hint = static_cast<size_t>(after - stepPosition.begin());
  // No entry at or before p, or p at or past the end entry. Otherwise entry i + 1 exists; among
  // steps with equal positions the last is taken, as those before it hold no word.
  if (after == stepPosition.begin() || after == stepPosition.end()) return false;
  size_t i = static_cast<size_t>(after - stepPosition.begin()) - 1;
  *begin = layout_->stepBegin[i];
  *end = layout_->stepBegin[i + 1];
  return true;
}

size_t StoredText::PieceOfPosition(Xapian::termpos p) const {
  const std::vector<Piece>& all = pieces();
  auto after = std::upper_bound(all.begin(), all.end(), p, [](Xapian::termpos v, const Piece& c) {
    return v < c.firstPosition;
  });
  if (after == all.begin()) return all.size();
  return static_cast<size_t>(after - all.begin()) - 1;
}

size_t StoredText::PieceOfOffset(size_t at) const {
  const std::vector<Piece>& all = pieces();
  // The first piece begins at 0, so with at below size() the result is never all.begin() and the
  // subtraction holds.
  auto after = std::upper_bound(all.begin(), all.end(), at,
                                [](size_t v, const Piece& c) { return v < c.begin; });
  return static_cast<size_t>(after - all.begin()) - 1;
}

// Needs i below pieces().size(). Though const, it fills unpacked_, so threads sharing one reader
// must take turns; Parse and Adopt may end the life of the returned text.
const std::string& StoredText::Unpack(size_t i) const {
  if (!unpacked_[i]) {
    std::string text = UnpackText(doc_.get_value(static_cast<Xapian::valueno>(kSlotPieceBase + i)));
    // A text of the wrong length would shift all offsets after it. The empty result is kept too,
    // so the piece is not tried again.
    if (text.size() != pieces()[i].length) text.clear();
    unpacked_[i] = std::make_shared<const std::string>(std::move(text));
  }
  return *unpacked_[i];
}

std::string StoredText::UnpackPrefix(size_t maxBytes) const {
  const std::vector<Piece>& all = pieces();
  std::string out;
  out.reserve(std::min(maxBytes, size()));
  for (size_t i = 0; i < all.size() && out.size() < maxBytes; ++i) {
    const std::string& piece = Unpack(i);
    if (piece.size() != all[i].length) break;  // damaged: the text up to here
    out += piece;
  }
  // Pieces are added whole: for 3000 bytes, pieces of 2075 and 2060 give 4135, cut here. The cut
  // goes by bytes and may split a UTF-8 character.
  if (out.size() > maxBytes) out.resize(maxBytes);
  return out;
}

std::string DocumentText(const Xapian::Document& doc, const std::string& data, size_t maxBytes) {
  StoredText pieces;
  // PackText starts its data with 'R' or 'Z', never 'V', so the first byte tells the layouts
  // apart; damaged 'V' data falls through and gives an empty text.
  if (pieces.Parse(doc, data)) return pieces.UnpackPrefix(maxBytes);
  return maxBytes == ~size_t(0) ? UnpackText(data) : UnpackTextPrefix(data, maxBytes);
}

}  // namespace vdk
