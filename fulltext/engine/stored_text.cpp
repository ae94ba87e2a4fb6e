// The stored document text in pieces.
#include "stored_text.h"

#include <algorithm>
#include <cstdio>

#include "internal.h"

namespace vdk {
namespace {

constexpr size_t kHexDigits = 8;
constexpr size_t kHeadBytes = 1 + 2 * kHexDigits;
constexpr size_t kPieceHeadBytes = 3 * kHexDigits;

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

std::string StoredTextWriter::Finish() const {
  std::string out = "B";
  AppendHex(out, length_);
  AppendHex(out, pieces_.size());
  for (const Piece& p : pieces_) {
    AppendHex(out, p.length);
    AppendHex(out, p.packed.size());
    AppendHex(out, p.firstPosition);
  }
  for (const Piece& p : pieces_) out += p.packed;
  return out;
}

bool StoredText::Parse(const std::string& data) {
  data_ = &data;
  pieces_.clear();
  size_t count = 0;
  if (data.size() < kHeadBytes || data[0] != 'B' || !ReadHex(data, 1, &length_) ||
      !ReadHex(data, 1 + kHexDigits, &count) ||
      count > (data.size() - kHeadBytes) / kPieceHeadBytes) {
    return false;
  }
  size_t begin = 0;
  size_t packedBegin = kHeadBytes + count * kPieceHeadBytes;
  pieces_.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    const size_t at = kHeadBytes + i * kPieceHeadBytes;
    size_t length = 0, packed = 0, position = 0;
    if (!ReadHex(data, at, &length) || !ReadHex(data, at + kHexDigits, &packed) ||
        !ReadHex(data, at + 2 * kHexDigits, &position) || packed > data.size() - packedBegin) {
      return false;
    }
    pieces_.push_back({begin, length, static_cast<Xapian::termpos>(position), packedBegin, packed});
    begin += length;
    packedBegin += packed;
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
  const Piece& p = pieces_[i];
  std::string text = UnpackText(std::string_view(*data_).substr(p.packedBegin, p.packedLength));
  if (text.size() != p.length) return std::string();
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

}  // namespace vdk
