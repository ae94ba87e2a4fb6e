// The stored document text in pieces.
#include "stored_text.h"

#include <algorithm>
#include <cstdio>

#include "internal.h"

namespace vdk {
namespace {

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
    int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (d < 0) return false;
    v = v * 16 + static_cast<size_t>(d);
  }
  *value = v;
  return true;
}

}  // namespace

size_t StoredTextWriter::PieceEnd(std::string_view text, size_t from) {
  for (size_t at = from + kPieceBytes; at < text.size(); ++at) {
    if (IsBlank(text[at])) return at + 1;
  }
  return text.size();
}

void StoredTextWriter::Add(std::string_view piece, Xapian::termpos firstPosition) {
  pieces_.push_back({piece.size(), firstPosition, PackText(std::string(piece))});
  length_ += piece.size();
}

void StoredTextWriter::Finish(Xapian::Document* doc) const {
  std::string data = "V";
  AppendHex(data, length_);
  AppendHex(data, pieces_.size());
  for (size_t i = 0; i < pieces_.size(); ++i) {
    AppendHex(data, pieces_[i].length);
    AppendHex(data, pieces_[i].firstPosition);
    doc->add_value(static_cast<Xapian::valueno>(kSlotPieceBase + i), pieces_[i].packed);
  }
  doc->set_data(data);
}

bool StoredText::Parse(const Xapian::Document& doc, const std::string& data) {
  doc_ = doc;
  pieces_.clear();
  size_t count = 0;
  if (data.size() < kHeadBytes || data[0] != 'V' || !ReadHex(data, 1, &length_) ||
      !ReadHex(data, 1 + kHexDigits, &count) ||
      count != (data.size() - kHeadBytes) / kPieceHeadBytes) {
    return false;
  }
  size_t begin = 0;
  pieces_.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    const size_t at = kHeadBytes + i * kPieceHeadBytes;
    size_t length = 0, position = 0;
    if (!ReadHex(data, at, &length) || !ReadHex(data, at + kHexDigits, &position)) return false;
    pieces_.push_back({begin, length, static_cast<Xapian::termpos>(position)});
    begin += length;
  }
  return begin == length_;
}

size_t StoredText::PieceOfPosition(Xapian::termpos p) const {
  auto after = std::upper_bound(pieces_.begin(), pieces_.end(), p,
                                [](Xapian::termpos v, const Piece& c) { return v < c.firstPosition; });
  if (after == pieces_.begin()) return pieces_.size();
  return static_cast<size_t>(after - pieces_.begin()) - 1;
}

size_t StoredText::PieceOfOffset(size_t at) const {
  auto after = std::upper_bound(pieces_.begin(), pieces_.end(), at,
                                [](size_t v, const Piece& c) { return v < c.begin; });
  return static_cast<size_t>(after - pieces_.begin()) - 1;
}

std::string StoredText::Unpack(size_t i) const {
  std::string text = UnpackText(doc_.get_value(static_cast<Xapian::valueno>(kSlotPieceBase + i)));
  if (text.size() != pieces_[i].length) return std::string();
  return text;
}

std::string StoredText::UnpackPrefix(size_t maxBytes) const {
  std::string out;
  out.reserve(std::min(maxBytes, length_));
  for (size_t i = 0; i < pieces_.size() && out.size() < maxBytes; ++i) {
    std::string piece = Unpack(i);
    if (piece.size() != pieces_[i].length) break;  // damaged: the text up to here
    out += piece;
  }
  if (out.size() > maxBytes) out.resize(maxBytes);
  return out;
}

std::string DocumentText(const Xapian::Document& doc, const std::string& data, size_t maxBytes) {
  StoredText pieces;
  if (pieces.Parse(doc, data)) return pieces.UnpackPrefix(maxBytes);
  return maxBytes == ~size_t(0) ? UnpackText(data) : UnpackTextPrefix(data, maxBytes);
}

}  // namespace vdk
