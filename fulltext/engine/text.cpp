// Text helpers: diacritic folding, UTF-8 checks, word splitting, character
// maps and the date template.
#include <iconv.h>
#include <libdeflate.h>
#include <zlib.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

#include "internal.h"

namespace vdk {
namespace {

// Base letters of U+00C0..U+017F, lower case. '.' keeps the character, '*'
// marks the ones that become two letters (see TwoLetters).
constexpr char kLatinBase[] =
    "aaaaaa*ceeeeiiii"   // C0
    "dnooooo.ouuuuy**"   // D0
    "aaaaaa*ceeeeiiii"   // E0
    "dnooooo.ouuuuy*y"   // F0
    "aaaaaaccccccccdd"   // 100
    "ddeeeeeeeeeegggg"   // 110
    "gggghhhhiiiiiiii"   // 120
    "ii**jjkkklllllll"   // 130
    "lllnnnnnnnnnoooo"   // 140
    "oo**rrrrrrssssss"   // 150
    "ssttttttuuuuuuuu"   // 160
    "uuuuwwyyyzzzzzzs";  // 170
// One letter for each of the 192 characters and the closing zero; a row too short or too long
// would shift the letters of all that follow.
static_assert(sizeof(kLatinBase) == 0x180 - 0xC0 + 1);

// Needs a case for every '*' in kLatinBase; for a null result FoldChar keeps the character as it
// is.
const char* TwoLetters(unsigned c) {
  switch (c) {
    case 0xC6:
    case 0xE6: return "ae";
    case 0xDE:
    case 0xFE: return "th";
    case 0xDF: return "ss";
    case 0x132:
    case 0x133: return "ij";
    case 0x152:
    case 0x153: return "oe";
    default: return nullptr;
  }
}

bool IsUpper(unsigned c) { return Xapian::Unicode::tolower(c) != c; }

// Appends the folded form of one character.
void FoldChar(unsigned c, bool lower, std::string& out) {
  // Dropping these makes an e followed by a combining acute fold to the same "e" as the single
  // character U+00E9.
  if (c >= 0x300 && c <= 0x36F) return;  // combining diacritical marks
  const char* base = nullptr;
  char one[2] = {0, 0};
  if (c >= 0xC0 && c < 0x180) {
    char b = kLatinBase[c - 0xC0];
    if (b == '*') {
      base = TwoLetters(c);
    } else if (b != '.') {
      one[0] = b;
      base = one;
    }
  } else if (c >= 0x1CD && c <= 0x1DC) {
    // Four pairs of upper and lower case, then more forms of u: U+01D1 has index 4 and gives 'o'.
    one[0] = "aaiioouuuuuuuuuu"[c - 0x1CD];
    base = one;
  } else if (c >= 0x218 && c <= 0x21B) {
    one[0] = c < 0x21A ? 's' : 't';
    base = one;
  }
  // No base letter: the character stays, at most lowered. This covers other scripts and the '.'
  // entries such as U+00D7, the multiplication sign.
  if (base == nullptr) {
    Xapian::Unicode::append_utf8(out, lower ? Xapian::Unicode::tolower(c) : c);
    return;
  }
  // Only the first letter takes the upper case: U+00C6 becomes "Ae", or "ae" when lower is set.
  bool upper = !lower && IsUpper(c);
  for (const char* p = base; *p; ++p) {
    char ch = *p;
    if (upper && p == base) ch = static_cast<char>(ch - 'a' + 'A');
    out += ch;
  }
}

std::string FoldImpl(std::string_view utf8, bool lower) {
  bool ascii = true;
  for (char c : utf8) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  // Plain ASCII has nothing to fold, so a copy with A to Z lowered on request gives the same
  // result without decoding.
  if (ascii) {
    std::string out(utf8);
    if (lower) {
      for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      }
    }
    return out;
  }
  std::string out;
  out.reserve(utf8.size());
  for (Xapian::Utf8Iterator it(utf8.data(), utf8.size()); it != Xapian::Utf8Iterator(); ++it) {
    unsigned c = *it;
    if (c < 0x80) {
      out += static_cast<char>(lower && c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    } else {
      FoldChar(c, lower, out);
    }
  }
  return out;
}

// Length of the valid UTF-8 sequence at p, or 0.
size_t Utf8SequenceLength(const unsigned char* p, size_t left) {
  unsigned char c = p[0];
  if (c < 0x80) return 1;
  // n is the length the lead byte promises, min the smallest code point that needs that many
  // bytes, cp the bits gathered so far.
  size_t n;
  unsigned min;
  unsigned cp;
  if ((c & 0xE0) == 0xC0) {
    n = 2, min = 0x80, cp = c & 0x1F;
  } else if ((c & 0xF0) == 0xE0) {
    n = 3, min = 0x800, cp = c & 0x0F;
  } else if ((c & 0xF8) == 0xF0) {
    n = 4, min = 0x10000, cp = c & 0x07;
  } else {
    return 0;
  }
  // Tested before the loop, which would otherwise read past the end for a character cut off there.
  if (left < n) return 0;
  for (size_t i = 1; i < n; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    // Six bits from each further byte: E2 82 AC gives 2, then 130, then 8364, which is U+20AC.
    cp = (cp << 6) | (p[i] & 0x3F);
  }
  // Refuses overlong forms (C0 80 would give 0, below 0x80), values past the Unicode range and
  // surrogates.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

std::string CanonicalCharmap(const std::string& name) {
  std::string n;
  for (char c : name) n += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Must come before the test for digits, which would turn "8859" into "CP8859".
  if (n.empty() || n == "8859" || n == "8859-1" || n == "latin1") return "ISO-8859-1";
  if (n == "utf8" || n == "utf-8") return "UTF-8";
  // "8859-15" becomes "ISO-8859-15"; the plain "8859-1" was dealt with above.
  if (n.rfind("8859-", 0) == 0) return "ISO-" + n;
  bool digits = !n.empty() && n.find_first_not_of("0123456789") == std::string::npos;
  if (digits) return "CP" + n;  // 1250, 1252, 852, 437, ...
  // Other names go to iconv in the caller's own spelling, not lowered.
  return name;
}

// Converts with iconv; a byte sequence that cannot be converted becomes '?'
// and conversion goes on after one input character.
std::string Iconv(const std::string& to, const std::string& from, std::string_view in,
                  bool fromUtf8) {
  iconv_t cd = iconv_open(to.c_str(), from.c_str());
  // For a pair of charsets iconv does not know, the text comes back unconverted.
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(in);
  std::string out;
  out.reserve(in.size() + in.size() / 2 + 16);
  char buffer[4096];
  char* inp = const_cast<char*>(in.data());
  size_t inLeft = in.size();
  while (inLeft > 0) {
    char* outp = buffer;
    size_t outLeft = sizeof buffer;
    size_t r = iconv(cd, &inp, &inLeft, &outp, &outLeft);
    out.append(buffer, outp - buffer);
    if (r != static_cast<size_t>(-1)) continue;
    // The buffer was full; its content is already in out, and inp and inLeft stand where the next
    // round goes on.
    if (errno == E2BIG) continue;
    // EILSEQ or EINVAL: skip one input character.
    size_t skip = 1;
    // Skipping the whole character gives one '?' for a three-byte character the target lacks, not
    // three. Malformed input is skipped by the byte, so the loop still moves forward.
    if (fromUtf8) {
      skip = Utf8SequenceLength(reinterpret_cast<unsigned char*>(inp), inLeft);
      if (skip == 0) skip = 1;
    }
    if (skip > inLeft) skip = inLeft;
    inp += skip;
    inLeft -= skip;
    out += '?';
    // Puts the converter back into its initial state before it goes on after the gap.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  char* outp = buffer;
  size_t outLeft = sizeof buffer;
  // With no input, iconv writes what a stateful charset needs to return to its initial state;
  // without this call the output could end in a shifted state.
  iconv(cd, nullptr, nullptr, &outp, &outLeft);
  out.append(buffer, outp - buffer);
  iconv_close(cd);
  return out;
}

}  // namespace

std::string Fold(std::string_view utf8) { return FoldImpl(utf8, false); }
std::string FoldLower(std::string_view utf8) { return FoldImpl(utf8, true); }

// Lowers the case but keeps the diacritics: U+00C9 becomes U+00E9, where FoldLower gives "e". The
// result can differ from the input in byte length.
std::string LowerUtf8(std::string_view utf8) {
  bool ascii = true;
  for (char c : utf8) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) {
    std::string out(utf8);
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
  }
  std::string out;
  out.reserve(utf8.size());
  for (Xapian::Utf8Iterator it(utf8.data(), utf8.size()); it != Xapian::Utf8Iterator(); ++it) {
    Xapian::Unicode::append_utf8(out, Xapian::Unicode::tolower(*it));
  }
  return out;
}

bool IsValidUtf8(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  size_t left = bytes.size();
  while (left > 0) {
    size_t n = Utf8SequenceLength(p, left);
    if (n == 0) return false;
    p += n;
    left -= n;
  }
  return true;
}

std::string SanitizeUtf8(std::string_view bytes) {
  if (IsValidUtf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + 16);
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  size_t left = bytes.size();
  while (left > 0) {
    size_t n = Utf8SequenceLength(p, left);
    if (n == 0) {
      // A byte that fits no sequence is taken as the code point of the same value: a stray E9
      // becomes C3 A9. The output is therefore valid UTF-8 for any input, and only one byte is
      // passed over, so a good character right after it is kept.
      Xapian::Unicode::append_utf8(out, *p);
      n = 1;
    } else {
      out.append(reinterpret_cast<const char*>(p), n);
    }
    p += n;
    left -= n;
  }
  return out;
}

bool IsCjk(unsigned cp) {
  // The characters the term generator splits into n-grams of CJK text.
  return (cp >= 0x2E80 && cp <= 0x2EFF) || (cp >= 0x3000 && cp <= 0x9FFF) ||
         (cp >= 0xA700 && cp <= 0xA71F) || (cp >= 0xAC00 && cp <= 0xD7AF) ||
         (cp >= 0xF900 && cp <= 0xFAFF) || (cp >= 0xFE30 && cp <= 0xFE4F) ||
         (cp >= 0xFF00 && cp <= 0xFFEF) || (cp >= 0x20000 && cp <= 0x2A6DF) ||
         (cp >= 0x2F800 && cp <= 0x2FA1F);
}

bool WordScanner::WordCharAt(size_t pos, size_t* length, bool* cjk) const {
  const auto* p = reinterpret_cast<const unsigned char*>(text_.data() + pos);
  unsigned c = p[0];
  *cjk = false;
  if (c < 0x80) {
    *length = 1;
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  }
  size_t n = Utf8SequenceLength(p, text_.size() - pos);
  if (n == 0) {  // an invalid byte stands for itself, as in the term generator
    *length = 1;
    return Xapian::Unicode::is_wordchar(c);
  }
  unsigned cp = n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
  for (size_t i = 1; i < n; ++i) cp = (cp << 6) | (p[i] & 0x3F);
  *length = n;
  const bool word = Xapian::Unicode::is_wordchar(cp);
  *cjk = word && IsCjk(cp);
  return word;
}

namespace {

// The ASCII word characters: letters, digits and '_'.
constexpr std::array<bool, 128> kAsciiWord = [] {
  // Must agree with the ASCII test in WordCharAt, since Next asks only this table for bytes below
  // 0x80.
  std::array<bool, 128> t{};
  for (int c = 0; c < 128; ++c)
    t[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  return t;
}();

}  // namespace

bool WordScanner::Next(WordSpan* word) {
  // ASCII, the bulk of most texts, is told from its table; any other byte
  // goes through WordCharAt.
  // A CJK character is a word of its own, as the term generator's
  // n-grams give each a position.
  const size_t size = text_.size();
  const auto* p = reinterpret_cast<const unsigned char*>(text_.data());
  size_t length = 0;
  bool cjk = false;
  while (pos_ < size) {
    unsigned char c = p[pos_];
    if (c < 0x80) {
      if (kAsciiWord[c]) break;
      ++pos_;
    } else if (WordCharAt(pos_, &length, &cjk)) {
      break;
    } else {
      pos_ += length;
    }
  }
  if (pos_ >= size) return false;
  word->begin = pos_;
  if (cjk) {
    pos_ += length;
    word->end = pos_;
    return true;
  }
  while (pos_ < size) {
    unsigned char c = p[pos_];
    if (c < 0x80) {
      if (!kAsciiWord[c]) break;
      ++pos_;
    } else if (WordCharAt(pos_, &length, &cjk) && !cjk) {
      pos_ += length;
    } else {
      break;
    }
  }
  word->end = pos_;
  return true;
}

std::vector<WordSpan> SplitWords(std::string_view utf8) {
  std::vector<WordSpan> words;
  WordScanner scanner(utf8);
  WordSpan w{};
  while (scanner.Next(&w)) words.push_back(w);
  return words;
}

bool Charmap::Set(const std::string& name) {
  std::string canonical = CanonicalCharmap(name);
  // Opened only to learn whether iconv knows the name. The members change after that, so a failed
  // Set leaves the previous character map in force.
  iconv_t a = iconv_open("UTF-8", canonical.c_str());
  if (a == reinterpret_cast<iconv_t>(-1)) return false;
  iconv_close(a);
  iconvName_ = canonical;
  utf8_ = canonical == "UTF-8";
  return true;
}

std::string Charmap::ToUtf8(std::string_view text) const {
  if (utf8_) return SanitizeUtf8(text);
  // Sanitized once more because Iconv hands back its input unchanged when it cannot open the
  // conversion.
  return SanitizeUtf8(Iconv("UTF-8", iconvName_, text, false));
}

std::string Charmap::FromUtf8(std::string_view utf8) const {
  // UTF-8 goes out as it came in, without the check ToUtf8 makes.
  if (utf8_) return std::string(utf8);
  return Iconv(iconvName_, "UTF-8", utf8, true);
}

namespace {

struct CompressorFree {
  void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

// The stored texts are packed once, on the threads that build documents,
// and read often: a high level pays (level 9 packs the texts of
// /usr/share/doc into 8% less than zlib's fastest level; 12 gains 1% more
// at several times the time).
constexpr int kPackLevel = 9;

libdeflate_compressor* ThreadCompressor() {
  thread_local std::unique_ptr<libdeflate_compressor, CompressorFree> c(
      libdeflate_alloc_compressor(kPackLevel));
  return c.get();
}

}  // namespace

// Data layout: 'R' followed by the text, or 'Z', the text's length as 8
// hexadecimal digits, and the deflated text (a zlib stream).
std::string PackText(const std::string& utf8) {
  if (utf8.size() >= 512 && utf8.size() < 0xffffffffu) {
    char head[10];
    snprintf(head, sizeof head, "Z%08x", static_cast<unsigned>(utf8.size()));
    if (libdeflate_compressor* c = ThreadCompressor()) {
      const size_t bound = libdeflate_zlib_compress_bound(c, utf8.size());
      std::string out(9 + bound, '\0');
      std::memcpy(out.data(), head, 9);
      const size_t used =
          libdeflate_zlib_compress(c, utf8.data(), utf8.size(), out.data() + 9, bound);
      if (used != 0 && used < utf8.size()) {
        out.resize(9 + used);
        return out;
      }
      return "R" + utf8;
    }
    uLongf bound = compressBound(static_cast<uLong>(utf8.size()));
    std::string out(9 + bound, '\0');
    std::memcpy(out.data(), head, 9);
    uLongf used = bound;
    if (compress2(reinterpret_cast<Bytef*>(out.data() + 9), &used,
                  reinterpret_cast<const Bytef*>(utf8.data()), static_cast<uLong>(utf8.size()),
                  Z_BEST_SPEED) == Z_OK &&
        used < utf8.size()) {
      out.resize(9 + used);
      return out;
    }
  }
  return "R" + utf8;
}

namespace {

// One inflate state per thread, reset for each text. uncompress() makes a
// state for each call and, as it inflates in steps, a 32 KiB window too:
// for pieces of a few KiB that cost more than the inflating itself. Only
// the first bytes of a text are inflated so; whole texts, with their
// length known, go through libdeflate, which inflates a buffer at once at
// about twice the speed.
class Inflater {
 public:
  // A failure is only remembered here; Run reports it, and the destructor then leaves the stream
  // alone.
  Inflater() { ready_ = inflateInit(&z_) == Z_OK; }
  ~Inflater() {
    if (ready_) inflateEnd(&z_);
  }
  // zlib's state belongs to this one z_stream; a copy would end it twice.
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  // Inflates `in` into out[0, outSize) with `flush`; the status of
  // inflate(), Z_STREAM_ERROR when no state could be made. *used is the
  // number of bytes written.
  int Run(std::string_view in, char* out, size_t outSize, int flush, size_t* used) {
    *used = 0;
    // The reset drops whatever the last text left behind, so a text inflated only in part does not
    // disturb the next one.
    if (!ready_ || inflateReset(&z_) != Z_OK) return Z_STREAM_ERROR;
    z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    // zlib counts in uInt, so the caller must make sure that both sizes fit; UnpackTextPrefix does
    // so before calling.
    z_.avail_in = static_cast<uInt>(in.size());
    z_.next_out = reinterpret_cast<Bytef*>(out);
    z_.avail_out = static_cast<uInt>(outSize);
    const int rc = inflate(&z_, flush);
    *used = outSize - z_.avail_out;
    return rc;
  }

 private:
  z_stream z_{};
  bool ready_ = false;
};

Inflater& ThreadInflater() {
  // Each thread has its own state, made at its first call and ended with the thread, so no lock is
  // needed.
  thread_local Inflater inflater;
  return inflater;
}

struct DecompressorFree {
  void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

// Null when it could not be made.
libdeflate_decompressor* ThreadDecompressor() {
  // The thread keeps ownership, so callers must not free the pointer. If the allocation fails, it
  // stays null for this thread and UnpackText uses zlib instead.
  thread_local std::unique_ptr<libdeflate_decompressor, DecompressorFree> d(
      libdeflate_alloc_decompressor());
  return d.get();
}

// The length in the head of a deflated text, read as it always was.
unsigned long PackedLength(std::string_view data) {
  // Needs at least nine bytes of data. The copy ends the digits with a zero; otherwise strtoul
  // could read on into deflated bytes that happen to look like digits.
  char digits[9];
  std::memcpy(digits, data.data() + 1, 8);
  digits[8] = '\0';
  return std::strtoul(digits, nullptr, 16);
}

}  // namespace

std::string UnpackText(std::string_view data) {
  if (data.empty()) return std::string();
  if (data[0] == 'R') return std::string(data.substr(1));
  // An unknown or cut-off head gives "", the same as an empty text; a caller who must tell them
  // apart compares lengths, as StoredText::Unpack does.
  if (data[0] != 'Z' || data.size() < 9) return std::string();
  unsigned long length = PackedLength(data);
  std::string out(length, '\0');
  const std::string_view in = data.substr(9);
  // The text is whole only when its stream ends, checked, within the
  // length its head tells; a shorter one is what it holds.
  if (libdeflate_decompressor* d = ThreadDecompressor()) {
    // Given a place for the count, libdeflate accepts a text shorter than the buffer; without one
    // it would report that as an error.
    size_t used = 0;
    if (libdeflate_zlib_decompress(d, in.data(), in.size(), out.data(), out.size(), &used) !=
        LIBDEFLATE_SUCCESS)
      return std::string();
    out.resize(used);
    return out;
  }
  // uncompress takes the size of the buffer in `used` and leaves the number of bytes written
  // there.
  uLongf used = length;
  if (uncompress(reinterpret_cast<Bytef*>(out.data()), &used,
                 reinterpret_cast<const Bytef*>(in.data()), static_cast<uLong>(in.size())) != Z_OK)
    return std::string();
  out.resize(used);
  return out;
}

std::string UnpackTextPrefix(const std::string& data, size_t maxBytes) {
  if (data.empty() || data[0] != 'Z' || data.size() < 9) return UnpackText(data);
  unsigned long length = PackedLength(data);
  // The whole text is wanted, so the faster way, which also verifies the checksum, serves.
  if (length <= maxBytes) return UnpackText(data);
  const std::string_view in = std::string_view(data).substr(9);
  // Sizes zlib's uInt cannot hold: unpack everything and cut afterwards.
  if (in.size() > std::numeric_limits<uInt>::max() || maxBytes > std::numeric_limits<uInt>::max())
    return UnpackText(data).substr(0, maxBytes);
  std::string out(maxBytes, '\0');
  size_t used = 0;
  int rc = ThreadInflater().Run(in, out.data(), maxBytes, Z_SYNC_FLUSH, &used);
  // Stopping because the output is full is the normal end here, so Z_OK and Z_BUF_ERROR count as
  // success. The end of the stream, and with it the checksum, is usually not reached.
  if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) return std::string();
  out.resize(used);
  return out;
}

std::string FormatDate(const std::string& dateTemplate, time_t when) {
  static const char* const kDays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                      "Thursday", "Friday", "Saturday"};
  static const char* const kMonths[] = {"January",   "February", "March",    "April",
                                        "May",       "June",     "July",     "August",
                                        "September", "October",  "November", "December"};
  struct tm t {};
  // The date is told in the local time zone of the process.
  localtime_r(&when, &t);
  std::string out;
  size_t i = 0;
  while (i < dateTemplate.size()) {
    // A '$' at the very end compares as one character against two, so it does not match and is
    // copied as it stands.
    if (dateTemplate.compare(i, 2, "${") == 0) {
      size_t close = dateTemplate.find('}', i);
      // Without a closing brace the "${" is ordinary text and is copied below character by
      // character.
      if (close != std::string::npos) {
        std::string name = dateTemplate.substr(i + 2, close - i - 2);
        char buf[32];
        buf[0] = 0;
        if (name == "d0") {
          snprintf(buf, sizeof buf, "%d", t.tm_mday);
        } else if (name == "dd") {
          snprintf(buf, sizeof buf, "%02d", t.tm_mday);
        } else if (name == "dy") {
          // The first three letters: "Wednesday" gives "Wed". The month's short form is made the
          // same way.
          snprintf(buf, sizeof buf, "%.3s", kDays[t.tm_wday]);
        } else if (name == "day") {
          snprintf(buf, sizeof buf, "%s", kDays[t.tm_wday]);
        } else if (name == "m0") {
          snprintf(buf, sizeof buf, "%d", t.tm_mon + 1);
        } else if (name == "mm") {
          snprintf(buf, sizeof buf, "%02d", t.tm_mon + 1);
        } else if (name == "mon") {
          snprintf(buf, sizeof buf, "%.3s", kMonths[t.tm_mon]);
        } else if (name == "month") {
          snprintf(buf, sizeof buf, "%s", kMonths[t.tm_mon]);
        } else if (name == "yy") {
          // tm_year counts from 1900: 105 stands for 2005, and 2005 % 100 is printed as "05".
          snprintf(buf, sizeof buf, "%02d", (t.tm_year + 1900) % 100);
        } else if (name == "yyyy") {
          snprintf(buf, sizeof buf, "%04d", t.tm_year + 1900);
        } else {
          out.append(dateTemplate, i, close - i + 1);  // unknown: kept as written
          i = close + 1;
          continue;
        }
        // The value goes straight to the output and is not searched for placeholders; the scan
        // resumes after the brace. On 7 March 2024, "${dd}.${mm}.${yyyy}" gives "07.03.2024".
        out += buf;
        i = close + 1;
        continue;
      }
    }
    out += dateTemplate[i++];
  }
  return out;
}

}  // namespace vdk
