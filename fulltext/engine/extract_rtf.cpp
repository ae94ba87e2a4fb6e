// RTF: the text of a document without its control words, groups of
// tables (fonts, colours, styles), pictures and objects; the title, author,
// subject and dates from its information group.
#include <cstring>

#include "extract_formats.h"
#include "internal.h"

namespace vdk {
namespace {

// Destinations whose text is not the document's.
const char* const kSkipped[] = {
    "fonttbl",
    "colortbl",
    "stylesheet",
    "pict",
    "object",
    "listtable",
    "listoverridetable",
    "revtbl",
    "rsidtbl",
    "generator",
    "xmlnstbl",
    "themedata",
    "colorschememapping",
    "datastore",
    "latentstyles",
    "pgdsctbl",
    "fldinst",
    "filetbl",
    "header",
    "footer",
    "headerl",
    "headerr",
    "footerl",
    "footerr",
    "headerf",
    "footerf",
    "bkmkstart",
    "bkmkend",
    "nonshppict",
    "objdata",
    "blipuid",
    "mmathPr",
    "listtext",
    "template",
    "operator",
    "company",
    "manager",
    "category",
    "doccomm",
    "hlinkbase",
    "comment",
    "userprops",
    "docvar",
    "wgrffmtfilter",
    "xe",
    "tc",
};

// The reader's state inside one pair of braces. An opening brace copies the enclosing state and a
// closing brace drops the copy, so a setting made in a group reaches its nested groups and ends
// with it.
struct Group {
  bool skip = false;
  int uc = 1;                   // characters that stand for a \u character
  std::string* into = nullptr;  // a field of the information group, or null: the text
  bool info = false;
  bool time = false;  // \creatim or \revtim
};

// Filled piecemeal by the number words of a time group. The year starts at 0, so a date that was
// never given yields 0 from Time().
struct Date {
  int yr = 0, mo = 1, dy = 1, hr = 0, min = 0;
  time_t Time() const {
    if (yr < 1900 || mo < 1 || mo > 12 || dy < 1 || dy > 31) return 0;
    struct tm t {};
    // struct tm counts years from 1900 and months from 0: March 2024 becomes 124 and 2.
    t.tm_year = yr - 1900;
    t.tm_mon = mo - 1;
    t.tm_mday = dy;
    t.tm_hour = hr;
    t.tm_min = min;
    // Leaves it to mktime to work out whether daylight saving applies; the fields are taken as
    // local time.
    t.tm_isdst = -1;
    return mktime(&t);
  }
};

// Reads in one forward pass with a stack of groups. Plain bytes gather in bytes_ until a flush
// converts them and sends them to the body or an information field. The fields only grow, so a
// reader serves one Read.
class RtfReader {
 public:
  explicit RtfReader(std::string_view rtf) : in_(rtf) { charmap_.Set("CP1252"); }

  bool Read(Extracted* out, std::string* reason) {
    std::vector<Group> stack{Group{}};
    Date* date = nullptr;
    size_t skipChars = 0;  // of the characters that stand for a \u character
    for (size_t i = 0; i < in_.size();) {
      char c = in_[i];
      // Taken afresh on each turn, because pushing a group may move the stack's storage.
      Group& g = stack.back();
      if (c == '{') {
        // The stack holds a base entry besides the open groups, so 1000 nested groups pass and the
        // next one fails.
        if (stack.size() > 1000) {
          *reason = "RTF groups nested too deeply";
          return false;
        }
        // Bytes gathered so far belong to the outer group and must go where its state sends them.
        Flush(g);
        Group inner = g;
        inner.time = false;
        stack.push_back(inner);
        ++i;
        continue;
      }
      if (c == '}') {
        Flush(g);
        if (stack.back().time) date = nullptr;
        // The base entry stays, so a surplus closing brace leaves back() valid.
        if (stack.size() > 1) stack.pop_back();
        ++i;
        continue;
      }
      // Bare line breaks only wrap the source: they are neither text nor one of the replacement
      // characters to skip.
      if (c == '\r' || c == '\n') {
        ++i;
        continue;
      }
      if (c != '\\') {
        if (skipChars > 0) {
          --skipChars;
        } else if (!g.skip) {
          bytes_ += c;
        }
        ++i;
        continue;
      }
      // A control symbol or word.
      if (i + 1 >= in_.size()) break;
      char s = in_[i + 1];
      if (s == '\\' || s == '{' || s == '}') {
        if (skipChars > 0) {
          --skipChars;
        } else if (!g.skip) {
          bytes_ += s;
        }
        i += 2;
        continue;
      }
      if (s == '\'') {
        unsigned v = 0;
        bool ok = i + 3 < in_.size() && std::isxdigit(static_cast<unsigned char>(in_[i + 2])) &&
                  std::isxdigit(static_cast<unsigned char>(in_[i + 3]));
        if (ok)
          v = static_cast<unsigned>(std::stoul(std::string(in_.substr(i + 2, 2)), nullptr, 16));
        // A malformed escape loses just its backslash and quote; what follows is read as ordinary
        // input.
        i += ok ? 4 : 2;
        if (skipChars > 0) {
          --skipChars;
        } else if (ok && !g.skip) {
          bytes_ += static_cast<char>(v);
        }
        continue;
      }
      // Marks a destination that readers may ignore if they do not know it; here the whole group
      // is skipped, whatever word follows.
      if (s == '*') {
        g.skip = true;
        i += 2;
        continue;
      }
      if (!std::isalpha(static_cast<unsigned char>(s))) {
        // \~ a space that does not break, \_ a hyphen that does not, \- a
        // place a word may break: none of them a word's end.
        if (!g.skip) {
          if (s == '~') Text(g, " ");
          if (s == '_') Text(g, "-");
          if (s == '\n' || s == '\r') Text(g, "\n");
        }
        i += 2;
        continue;
      }
      // Takes at most 32 letters as the word.
      size_t j = i + 1;
      while (j < in_.size() && std::isalpha(static_cast<unsigned char>(in_[j])) && j - i < 33) ++j;
      std::string word(in_.substr(i + 1, j - i - 1));
      bool hasNumber = false;
      long number = 0;
      size_t k = j;
      if (k < in_.size() && (in_[k] == '-' || std::isdigit(static_cast<unsigned char>(in_[k])))) {
        size_t d = k + (in_[k] == '-' ? 1 : 0);
        while (d < in_.size() && std::isdigit(static_cast<unsigned char>(in_[d])) && d - k < 10)
          ++d;
        hasNumber = d > k + (in_[k] == '-' ? 1 : 0);
        if (hasNumber) number = std::strtol(std::string(in_.substr(k, d - k)).c_str(), nullptr, 10);
        k = d;
      }
      // One space after a control word is its delimiter, not text; a second space would be kept.
      if (k < in_.size() && in_[k] == ' ') ++k;
      i = k;
      if (date != nullptr && hasNumber) {
        if (word == "yr") date->yr = static_cast<int>(number);
        if (word == "mo") date->mo = static_cast<int>(number);
        if (word == "dy") date->dy = static_cast<int>(number);
        if (word == "hr") date->hr = static_cast<int>(number);
        if (word == "min") date->min = static_cast<int>(number);
        continue;
      }
      if (word == "u" && hasNumber) {
        if (!g.skip) {
          Flush(g);
          // Codes above 32767 are written as negative 16-bit numbers: -3913 stands for 61623.
          long code = number < 0 ? number + 65536 : number;
          if (code > 0 && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF)) {
            std::string utf8;
            Xapian::Unicode::append_utf8(utf8, static_cast<unsigned>(code));
            Text(g, utf8);
          }
        }
        skipChars = static_cast<size_t>(g.uc);
        continue;
      }
      skipChars = 0;
      if (word == "uc" && hasNumber) g.uc = static_cast<int>(std::max(0L, std::min(number, 10L)));
      if (word == "ansicpg" && hasNumber) {
        // Earlier bytes must be converted with the code page they were written under, before it
        // changes.
        Flush(g);
        if (number == 65001 || !charmap_.Set("CP" + std::to_string(number))) charmap_.Set("CP1252");
      }
      if (word == "info") g.info = true;
      if (g.info && word == "title") g.into = &title_;
      if (g.info && word == "author") g.into = &author_;
      if (g.info && word == "subject") g.into = &subject_;
      if (g.info && word == "keywords") g.into = &keywords_;
      if (g.info && (word == "creatim" || word == "revtim")) {
        g.time = true;
        // From here until this group closes, words with a number are taken as date parts and go no
        // further.
        date = word == "creatim" ? &created_ : &revised_;
      }
      for (const char* skipped : kSkipped) {
        if (word == skipped) g.skip = true;
      }
      if (g.skip) continue;
      if (word == "par" || word == "line" || word == "row" || word == "sect" || word == "page") {
        Text(g, "\n");
      } else if (word == "tab" || word == "cell") {
        // Cells become tabs and rows become line breaks, so a table reads as tab-separated lines.
        Text(g, "\t");
      } else if (word == "emdash") {
        Text(g, "\u2014");
      } else if (word == "endash") {
        Text(g, "\u2013");
      } else if (word == "lquote") {
        Text(g, "\u2018");
      } else if (word == "rquote") {
        Text(g, "\u2019");
      } else if (word == "ldblquote") {
        Text(g, "\u201c");
      } else if (word == "rdblquote") {
        Text(g, "\u201d");
      } else if (word == "bullet") {
        Text(g, "\u2022");
      }
    }
    // Input that ends without its closing braces still delivers its last bytes.
    Flush(stack.back());
    out->mime = "text/rtf";
    out->text = CleanText(text_);
    while (!out->text.empty() && (out->text.back() == '\n' || out->text.back() == ' '))
      out->text.pop_back();
    out->title = CollapseSpace(title_);
    out->author = CollapseSpace(author_);
    out->description = CollapseSpace(subject_);
    out->keywords = CollapseSpace(keywords_);
    // The revision date wins; the creation date serves when there is no usable revision, and 0
    // means neither.
    out->date = revised_.Time() > 0 ? revised_.Time() : created_.Time();
    return true;
  }

 private:
  // In the info group, text goes to the field its destination names;
  // the info group's other text is no one's.
  void Text(Group& g, std::string_view utf8) {
    // Pending bytes come earlier in the document, so they go out first to keep the order. Callers
    // test g.skip themselves before coming here.
    Flush(g);
    if (g.into != nullptr) {
      *g.into += utf8;
    } else if (!g.info) {
      text_ += utf8;
    }
  }
  void Flush(Group& g) {
    if (bytes_.empty()) return;
    // The run is converted as a whole, so a character of several bytes, written as successive hex
    // escapes, is not split.
    std::string utf8 = charmap_.ToUtf8(bytes_);
    // Emptied before the skip test, so that skipped bytes cannot surface in a later group.
    bytes_.clear();
    if (g.skip) return;
    if (g.into != nullptr) {
      *g.into += utf8;
    } else if (!g.info) {
      text_ += utf8;
    }
  }

  // A view only: the caller's bytes must outlive the reader.
  std::string_view in_;
  Charmap charmap_;
  std::string bytes_;  // characters in the document's code page, not yet converted
  std::string text_, title_, author_, subject_, keywords_;
  Date created_, revised_;
};

}  // namespace

ExtractResult ReadRtf(std::string_view bytes, Extracted* out, std::string* reason) {
  // On input shorter than five bytes substr returns what there is, so it fails the comparison
  // instead of reading past the end.
  if (bytes.substr(0, 5) != "{\\rtf") {
    *reason = "not RTF: no {\\rtf at the start";
    return ExtractResult::kFailed;
  }
  RtfReader reader(bytes);
  if (!reader.Read(out, reason)) return ExtractResult::kFailed;
  return ExtractResult::kOk;
}

}  // namespace vdk
