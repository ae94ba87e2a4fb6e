// Document formats: which reader a file goes to, and the readers of plain
// text, HTML (title, meta fields and text without markup), PDF through
// poppler, and gzip-compressed files of those. The readers of the other
// formats are in extract_*.cpp.
#include "extract.h"

#include <magic.h>

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-page.h>
#include <zlib.h>

#include <cctype>
#include <cstring>
#include <memory>

#include "extract_formats.h"
#include "internal.h"

namespace vdk {
namespace {

std::string_view Extension(std::string_view name) { return ExtensionOf(name); }

// The lengths are compared first because strncasecmp stops after ext.size() characters: without
// that test "htm" would match an entry "html". An empty extension matches none of the lists used
// here.
bool ExtIn(std::string_view ext, std::initializer_list<const char*> list) {
  for (const char* e : list) {
    if (ext.size() == std::strlen(e) && strncasecmp(ext.data(), e, ext.size()) == 0) return true;
  }
  return false;
}

// Judges the first 8192 bytes. One NUL byte settles it as binary; other control characters may
// make up at most one in a hundred, so a full sample passes with 81 of them and fails with 82, and
// under 100 bytes a single one fails. Empty input counts as text.
bool LooksLikeText(std::string_view bytes) {
  size_t n = std::min<size_t>(bytes.size(), 8192);
  size_t control = 0;
  for (size_t i = 0; i < n; ++i) {
    auto c = static_cast<unsigned char>(bytes[i]);
    if (c == 0) return false;
    // Escape (0x1b) is let through with the line and page controls, so text with terminal colour
    // sequences still passes. Bytes from 0x80 up are not counted, which leaves 8-bit character
    // sets and UTF-8 alone.
    if (c < 0x20 && c != '\n' && c != '\r' && c != '\t' && c != '\f' && c != 0x1b) ++control;
  }
  return control * 100 <= n;
}

bool LooksLikeHtml(std::string_view bytes) {
  std::string head(bytes.substr(0, 1024));
  for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // The bytes of a UTF-8 byte order mark are skipped together with white space, in whatever order
  // they come, so that a marked page is still recognised by its first tag.
  size_t start = head.find_first_not_of(" \t\r\n\xef\xbb\xbf");
  if (start == std::string::npos) return false;
  return head.compare(start, 14, "<!doctype html") == 0 || head.compare(start, 5, "<html") == 0;
}

// Appends to *out as it decodes, so after a failure *out holds what came before the error and the
// caller has to discard it.
bool Inflate(std::string_view bytes, size_t limit, std::string* out, std::string* reason) {
  z_stream z{};
  // 15 is the largest window and 32 asks zlib to recognise a gzip or a zlib header by itself.
  if (inflateInit2(&z, 15 + 32) != Z_OK) {
    *reason = "gzip decoder cannot start";
    return false;
  }
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.avail_in = static_cast<uInt>(bytes.size());
  char buffer[65536];
  int rc = Z_OK;
  while (true) {
    z.next_out = reinterpret_cast<Bytef*>(buffer);
    z.avail_out = sizeof buffer;
    rc = inflate(&z, Z_NO_FLUSH);
    out->append(buffer, sizeof buffer - z.avail_out);
    // Tested after each chunk of at most 64 KB, so a small input that expands enormously is
    // stopped soon after it passes the limit instead of filling memory first.
    if (out->size() > limit) {
      inflateEnd(&z);
      *reason = "gzip content larger than " + std::to_string(limit >> 20) + " MB";
      return false;
    }
    if (rc == Z_STREAM_END) {
      // Concatenated members: go on while input is left.
      if (z.avail_in == 0) break;
      // The reset keeps next_in and avail_in, so decoding resumes at the first byte of the next
      // member and its output is appended to the same string.
      inflateReset(&z);
      continue;
    }
    if (rc != Z_OK) break;
    // Input used up with room left in the buffer means the decoder has nothing more to give: the
    // stream ended early, and rc is still Z_OK, which is reported below as truncated. A full
    // buffer may hide pending output, so then the loop goes round again.
    if (z.avail_in == 0 && z.avail_out != 0) break;
  }
  inflateEnd(&z);
  if (rc != Z_STREAM_END) {
    *reason = rc == Z_DATA_ERROR ? "damaged gzip data" : "truncated gzip data";
    return false;
  }
  return true;
}

void QuietPoppler(const std::string&, void*) {}

ExtractResult ExtractPdf(std::string_view bytes, Extracted* out, std::string* reason) {
  // The initialiser of a function-level static runs once, even with several threads extracting. It
  // replaces poppler's error printer, which is shared by the whole process and would otherwise
  // write about damaged PDFs to the error stream.
  static const bool quiet = [] {
    poppler::set_debug_error_function(QuietPoppler, nullptr);
    return true;
  }();
  (void)quiet;
  // poppler takes the length as an int, so a larger size would not survive the cast below.
  if (bytes.size() > static_cast<size_t>(INT32_MAX)) {
    *reason = "PDF too large";
    return ExtractResult::kFailed;
  }
  // The document reads from the caller's bytes and does not own them; they must stay in place
  // until doc is destroyed at the end of this function.
  std::unique_ptr<poppler::document> doc(
      poppler::document::load_from_raw_data(bytes.data(), static_cast<int>(bytes.size())));
  if (!doc) {
    *reason = "PDF cannot be opened";
    return ExtractResult::kFailed;
  }
  if (doc->is_locked()) {
    *reason = "PDF is encrypted";
    return ExtractResult::kFailed;
  }
  out->mime = "application/pdf";
  auto utf8 = [](const poppler::ustring& u) {
    poppler::byte_array b = u.to_utf8();
    return std::string(b.begin(), b.end());
  };
  // These four replace what the containing file handed down in *out, even when the PDF leaves them
  // empty. FinishTitle later fills an empty title.
  out->title = utf8(doc->get_title());
  out->author = utf8(doc->get_author());
  out->keywords = utf8(doc->get_keywords());
  out->description = utf8(doc->get_subject());
  std::string text;
  for (int i = 0; i < doc->pages(); ++i) {
    std::unique_ptr<poppler::page> page(doc->create_page(i));
    // A page that cannot be built is left out and the rest of the document is still read.
    if (!page) continue;
    text += utf8(page->text());
    // Keeps the last word of one page from joining the first word of the next.
    text += '\n';
  }
  out->text = CleanText(SanitizeUtf8(text));
  return ExtractResult::kOk;
}

// Named character references; the Latin-1 ones in code order from 160.
const char* const kLatin1Entities[] = {
    "nbsp",   "iexcl",  "cent",   "pound",  "curren", "yen",    "brvbar", "sect",   "uml",
    "copy",   "ordf",   "laquo",  "not",    "shy",    "reg",    "macr",   "deg",    "plusmn",
    "sup2",   "sup3",   "acute",  "micro",  "para",   "middot", "cedil",  "sup1",   "ordm",
    "raquo",  "frac14", "frac12", "frac34", "iquest", "Agrave", "Aacute", "Acirc",  "Atilde",
    "Auml",   "Aring",  "AElig",  "Ccedil", "Egrave", "Eacute", "Ecirc",  "Euml",   "Igrave",
    "Iacute", "Icirc",  "Iuml",   "ETH",    "Ntilde", "Ograve", "Oacute", "Ocirc",  "Otilde",
    "Ouml",   "times",  "Oslash", "Ugrave", "Uacute", "Ucirc",  "Uuml",   "Yacute", "THORN",
    "szlig",  "agrave", "aacute", "acirc",  "atilde", "auml",   "aring",  "aelig",  "ccedil",
    "egrave", "eacute", "ecirc",  "euml",   "igrave", "iacute", "icirc",  "iuml",   "eth",
    "ntilde", "ograve", "oacute", "ocirc",  "otilde", "ouml",   "divide", "oslash", "ugrave",
    "uacute", "ucirc",  "uuml",   "yacute", "thorn",  "yuml",
};
// Looked up with exact case, since "dagger" and "Dagger" are different characters.
const struct {
  const char* name;
  unsigned code;
} kOtherEntities[] = {
    {"amp", '&'},       {"lt", '<'},        {"gt", '>'},        {"quot", '"'},
    {"apos", '\''},     {"ndash", 0x2013},  {"mdash", 0x2014},  {"lsquo", 0x2018},
    {"rsquo", 0x2019},  {"sbquo", 0x201A},  {"ldquo", 0x201C},  {"rdquo", 0x201D},
    {"bdquo", 0x201E},  {"hellip", 0x2026}, {"bull", 0x2022},   {"trade", 0x2122},
    {"euro", 0x20AC},   {"dagger", 0x2020}, {"Dagger", 0x2021}, {"permil", 0x2030},
    {"lsaquo", 0x2039}, {"rsaquo", 0x203A}, {"OElig", 0x152},   {"oelig", 0x153},
    {"Scaron", 0x160},  {"scaron", 0x161},  {"Yuml", 0x178},    {"circ", 0x2C6},
    {"tilde", 0x2DC},   {"ensp", 0x2002},   {"emsp", 0x2003},   {"thinsp", 0x2009},
    {"zwnj", 0x200C},   {"zwj", 0x200D},    {"lrm", 0x200E},    {"rlm", 0x200F},
    {"larr", 0x2190},   {"rarr", 0x2192},   {"uarr", 0x2191},   {"darr", 0x2193},
};

// Decodes the reference at text[i] ('&'); returns the characters used, or 0.
size_t DecodeEntity(std::string_view text, size_t i, std::string* out) {
  // The name between "&" and ";" may have 1 to 11 characters. The bound keeps a bare "&" in
  // running text from pairing with a semicolon much further on, and ruling out "&;" makes name[0]
  // below valid.
  size_t semi = text.find(';', i);
  if (semi == std::string_view::npos || semi - i > 12 || semi == i + 1) return 0;
  std::string_view name = text.substr(i + 1, semi - i - 1);
  unsigned code = 0;
  if (name[0] == '#') {
    bool hex = name.size() > 1 && (name[1] == 'x' || name[1] == 'X');
    std::string digits(name.substr(hex ? 2 : 1));
    if (digits.empty()) return 0;
    char* end = nullptr;
    unsigned long v = std::strtoul(digits.c_str(), &end, hex ? 16 : 10);
    // Rejects trailing non-digits, zero, the surrogate range and anything past the last Unicode
    // code point, none of which can be written as a UTF-8 character. The caller then leaves the
    // reference in the text as it stands.
    if (*end != 0 || v == 0 || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 0;
    code = static_cast<unsigned>(v);
  } else {
    // The position in the table gives the code: "eacute" is entry 73, and 160 + 73 = 233, which is
    // U+00E9. For "&eacute;" the function returns 8, counting the "&" and the ";".
    for (size_t k = 0; k < sizeof kLatin1Entities / sizeof kLatin1Entities[0]; ++k) {
      if (name == kLatin1Entities[k]) code = static_cast<unsigned>(160 + k);
    }
    for (const auto& e : kOtherEntities) {
      if (name == e.name) code = e.code;
    }
    if (code == 0) return 0;
  }
  // A no-break space, named or numeric, becomes a plain one because CollapseSpace folds only ASCII
  // white space.
  if (code == 0xA0) code = ' ';
  Xapian::Unicode::append_utf8(*out, code);
  return semi - i + 1;
}

// Makes a single pass, so decoded output is not decoded again: "&amp;lt;" gives "&lt;" and not
// "<". What DecodeEntity refuses is copied unchanged.
std::string DecodeEntities(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '&') {
      size_t used = DecodeEntity(text, i, &out);
      if (used > 0) {
        // One less than the characters used, because the loop adds the last one itself.
        i += used - 1;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

// The value of attribute `name` in a tag's text, or "".
std::string Attribute(std::string_view tag, const char* name) {
  // The search runs on a lower-case copy of the same length, so positions found in it are valid in
  // tag, from which the value is taken with its own case.
  std::string lower(tag);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  size_t n = std::strlen(name);
  size_t pos = 0;
  while ((pos = lower.find(name, pos)) != std::string::npos) {
    // White space must come before the name and "=" after it, so a search for "name" passes over
    // "data-name=" and over "names=".
    bool startOk = pos > 0 && (std::isspace(static_cast<unsigned char>(lower[pos - 1])));
    size_t p = pos + n;
    while (p < lower.size() && std::isspace(static_cast<unsigned char>(lower[p]))) ++p;
    if (!startOk || p >= lower.size() || lower[p] != '=') {
      pos += n;
      continue;
    }
    ++p;
    while (p < lower.size() && std::isspace(static_cast<unsigned char>(lower[p]))) ++p;
    if (p >= tag.size()) return std::string();
    char quote = tag[p];
    size_t end;
    if (quote == '"' || quote == '\'') {
      ++p;
      // A value whose closing quote is absent runs to the end of the tag.
      end = tag.find(quote, p);
      if (end == std::string_view::npos) end = tag.size();
    } else {
      end = p;
      while (end < tag.size() && !std::isspace(static_cast<unsigned char>(tag[end])) &&
             tag[end] != '>')
        ++end;
    }
    return std::string(tag.substr(p, end - p));
  }
  return std::string();
}

// Expects a lower-case name. Table cells count as blocks too, so each cell's text goes on a line
// of its own.
bool IsBlockTag(const std::string& name) {
  static const char* const kBlocks[] = {
      "p",   "br",         "div", "li",      "ul",      "ol",     "h1",     "h2",
      "h3",  "h4",         "h5",  "h6",      "tr",      "td",     "th",     "table",
      "pre", "blockquote", "hr",  "section", "article", "header", "footer", "dd",
      "dt",  "dl",         "nav", "aside",   "form",    "title",  "option", "caption"};
  for (const char* b : kBlocks) {
    if (name == b) return true;
  }
  return false;
}

// Searches the raw bytes before any conversion, which works because the declaration itself is
// ASCII. Both <meta charset="Windows-1251"> and "text/html; charset=windows-1251" give
// "windows-1251"; the lower case is what BytesToUtf8 compares with. Without a declaration the
// result is empty.
std::string CharsetOf(std::string_view bytes) {
  std::string head(bytes.substr(0, 4096));
  for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  size_t p = head.find("charset=");
  if (p == std::string::npos) return std::string();
  p += 8;
  while (p < head.size() && (head[p] == '"' || head[p] == '\'')) ++p;
  size_t e = p;
  while (e < head.size() &&
         (std::isalnum(static_cast<unsigned char>(head[e])) || head[e] == '-' || head[e] == '_'))
    ++e;
  return head.substr(p, e - p);
}

}  // namespace

bool EndsWithNoCase(std::string_view s, std::string_view suffix) {
  if (s.size() < suffix.size()) return false;
  return strncasecmp(s.data() + s.size() - suffix.size(), suffix.data(), suffix.size()) == 0;
}

std::string_view BaseNameOf(std::string_view path) {
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Only the base name is searched, so the dot in "conf.d/README" does not count and the result is
// empty. The view points into name and must not outlive it.
std::string_view ExtensionOf(std::string_view name) {
  std::string_view base = BaseNameOf(name);
  size_t dot = base.rfind('.');
  if (dot == std::string_view::npos) return {};
  return base.substr(dot + 1);
}

// Normalises line ends and drops control characters other than tab and
// line feed.
std::string CleanText(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size(); ++i) {
    char c = utf8[i];
    if (c == '\r') {
      // The CR of a CR LF pair is dropped and its LF copied on the next turn; a CR on its own
      // becomes a line feed.
      if (i + 1 < utf8.size() && utf8[i + 1] == '\n') continue;
      c = '\n';
    }
    if (static_cast<unsigned char>(c) < 0x20 && c != '\n' && c != '\t') {
      // A form feed leaves a line break behind, so the words on either side of a page break stay
      // apart.
      if (c == '\f') out += '\n';
      continue;
    }
    out += c;
  }
  if (out.compare(0, 3, "\xef\xbb\xbf") == 0) out.erase(0, 3);
  return out;
}

// A blank is written only when another character follows it, which drops leading and trailing
// white space without a separate trim: "  a \n b " gives "a b".
std::string CollapseSpace(std::string_view text) {
  std::string out;
  bool space = false;
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') {
      space = true;
    } else {
      if (space && !out.empty()) out += ' ';
      space = false;
      out += c;
    }
  }
  return out;
}

// The bytes are trusted over the declaration: whatever is valid UTF-8 is copied unchanged, and the
// hint matters only when that test fails.
std::string BytesToUtf8(std::string_view bytes, std::string_view charsetHint) {
  if (IsValidUtf8(bytes)) return std::string(bytes);
  Charmap charmap;
  std::string hint(charsetHint);
  // At this point a hint of UTF-8 or ASCII is already disproved by the bytes, and a name the
  // charmap does not accept is no use, so these fall back to code page 1252 as well.
  if (hint.empty() || hint == "utf-8" || hint == "utf8" || hint == "iso-8859-1" ||
      hint == "us-ascii" || !charmap.Set(hint)) {
    charmap.Set("1252");  // the usual meaning of "Latin-1" on the web
  }
  return charmap.ToUtf8(bytes);
}

// Walks the markup once. Text between tags gathers in run; each tag first flushes run under the
// current state (title, preformatted or normal) and only then changes that state. Sets text and
// title, and the author, keywords and description only when a matching meta tag is found.
void ExtractHtml(std::string_view html, Extracted* out) {
  out->mime = "text/html";
  std::string text;
  std::string title;
  bool inTitle = false;
  bool inPre = false;
  std::string heading;   // the text of the first h1, h2 or h3
  int headingState = 0;  // 0 before it, 1 inside it, 2 after it
  size_t i = 0;
  std::string run;  // text since the last tag
  // Files the collected run and empties it. Title text goes to the title alone, while heading text
  // is copied to heading and also stays in the text. With block set, the current line of text is
  // ended too.
  auto flush = [&](bool block) {
    std::string decoded = DecodeEntities(run);
    if (headingState == 1) heading += decoded;
    if (inTitle) {
      title += decoded;
    } else if (inPre) {
      text += decoded;
    } else {
      // A run with words in it keeps one blank at each end where it had white space. "a
      // <b>bold</b> c" arrives as "a ", "bold" and " c" and becomes "a bold c"; the check on
      // text.back() prevents a double blank.
      std::string collapsed = CollapseSpace(decoded);
      if (!collapsed.empty()) {
        bool leadingSpace =
            !decoded.empty() && std::isspace(static_cast<unsigned char>(decoded[0]));
        if (leadingSpace && !text.empty() && text.back() != '\n' && text.back() != ' ') text += ' ';
        text += collapsed;
        bool trailingSpace = std::isspace(static_cast<unsigned char>(decoded.back()));
        if (trailingSpace) text += ' ';
      }
    }
    run.clear();
    if (block) {
      while (!text.empty() && text.back() == ' ') text.pop_back();
      // At most one line feed is added, so nested or empty blocks do not pile up blank lines.
      if (!text.empty() && text.back() != '\n') text += '\n';
    }
  };
  while (i < html.size()) {
    char c = html[i];
    if (c != '<') {
      run += c;
      ++i;
      continue;
    }
    // A comment does not flush, so text on both sides of it forms one run. An unclosed comment
    // takes the rest of the page with it.
    if (html.compare(i, 4, "<!--") == 0) {
      size_t end = html.find("-->", i + 4);
      i = end == std::string_view::npos ? html.size() : end + 3;
      continue;
    }
    size_t close = html.find('>', i);
    // No ">" is left, so no further tag can be complete and the remainder is kept as text.
    if (close == std::string_view::npos) {
      run += html.substr(i);
      break;
    }
    std::string_view tag = html.substr(i + 1, close - i - 1);
    bool endTag = !tag.empty() && tag[0] == '/';
    size_t n0 = endTag ? 1 : 0;
    size_t n1 = n0;
    while (n1 < tag.size() && (std::isalnum(static_cast<unsigned char>(tag[n1])))) ++n1;
    std::string name(tag.substr(n0, n1 - n0));
    for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (name.empty()) {  // "<" that starts no tag, or <!DOCTYPE ...>
      if (tag.empty() || tag[0] != '!') run += html.substr(i, close - i + 1);
      i = close + 1;
      continue;
    }
    i = close + 1;
    // The body of a script or style is no text and may contain "<" that starts no tag, so it is
    // skipped as a whole up to its own end tag, or to the end of the page when there is none.
    if (!endTag && (name == "script" || name == "style")) {
      flush(false);
      std::string endName = "</" + name;
      size_t p = i;
      while (true) {
        p = html.find("</", p);
        if (p == std::string_view::npos) break;
        if (strncasecmp(html.data() + p, endName.c_str(), endName.size()) == 0) break;
        p += 2;
      }
      if (p == std::string_view::npos) {
        i = html.size();
      } else {
        size_t e = html.find('>', p);
        i = e == std::string_view::npos ? html.size() : e + 1;
      }
      continue;
    }
    bool block = IsBlockTag(name);
    // This must come before the state changes below: at "</title>" the waiting run belongs to the
    // title, and with inTitle already cleared it would end up in the text.
    flush(block);
    if (name == "title") inTitle = !endTag;
    if (name == "pre") inPre = !endTag;
    if (name == "h1" || name == "h2" || name == "h3") {
      if (!endTag && headingState == 0) headingState = 1;
      // A heading without text does not use up the chance: after <h1><img></h1> the state returns
      // to 0, and a following <h2>News</h2> supplies "News".
      if (endTag && headingState == 1) headingState = CollapseSpace(heading).empty() ? 0 : 2;
    }
    if (!endTag && name == "meta") {
      std::string metaName = Attribute(tag, "name");
      for (char& ch : metaName)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      std::string content = CollapseSpace(DecodeEntities(Attribute(tag, "content")));
      // When a name is repeated the last meta tag wins.
      if (metaName == "author") out->author = content;
      if (metaName == "keywords") out->keywords = content;
      if (metaName == "description") out->description = content;
    }
  }
  // Files what followed the last tag; without it a page with no closing tags would lose its end.
  flush(true);
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  out->text = CleanText(text);
  out->title = CollapseSpace(title);
  // Only a heading that was closed may stand in for the title. One left open would have collected
  // everything after it.
  if (out->title.empty() && headingState == 2) out->title = CollapseSpace(heading);
}

// Whether a line reads as a title: words and little punctuation. Lines of
// code, shebangs, comments, changelog entries ("pkg (1.0-1) unstable;
// urgency=medium") and format headers with a URL do not.
static bool ReadsAsTitle(const std::string& line) {
  // The limits are in bytes, so they allow fewer characters in scripts that need several bytes
  // each.
  if (line.size() < 3 || line.size() > 120) return false;
  auto first = static_cast<unsigned char>(line[0]);
  if (!std::isalnum(first) && first < 0x80 && first != '"') return false;
  if (line.find_first_of("{}[]<>;=|\\$#@*~^`") != std::string::npos) return false;
  if (line.find("://") != std::string::npos) return false;
  const char last = line.back();
  if (last == ':' || last == ',' || last == '(' || last == '\\') return false;
  size_t words = 0;
  for (unsigned char c : line) words += std::isalpha(c) || c == ' ' || c >= 0x80 ? 1 : 0;
  // At least 70 percent of the bytes must be letters, blanks or non-ASCII. "Release 2.0 notes" has
  // 14 of 17, and 140 >= 119 passes; "2024-01-15" has none and fails.
  return words * 10 >= line.size() * 7;
}

// The title of a plain text: a line underlined with "=" or "-" (as in
// Markdown and reStructuredText), or in a Markdown file a "#" heading, among
// the first lines; else its first line when that reads as a title.
static std::string TextHeading(std::string_view name, const std::string& text) {
  std::string base(name);
  // The name may be that of the compressed file, so "notes.md.gz" has to be recognised as Markdown
  // as well.
  if (EndsWithNoCase(base, ".gz")) base.resize(base.size() - 3);
  const bool markdown = ExtIn(Extension(base), {"md", "markdown", "mdown"});
  std::string previous;
  std::string firstLine;
  size_t i = 0;
  for (int lines = 0; i < text.size() && lines < 40; ++lines) {
    size_t end = text.find('\n', i);
    if (end == std::string::npos) end = text.size();
    std::string line = CollapseSpace(text.substr(i, end - i));
    i = end + 1;
    if (markdown && line.size() > 2 && line[0] == '#') {
      size_t hashes = line.find_first_not_of('#');
      // Only levels one to three count, and a blank must follow. "## Setup ##" gives "Setup" once
      // the closing marks are trimmed.
      if (hashes != std::string::npos && hashes <= 3 && line[hashes] == ' ') {
        std::string heading = line.substr(hashes + 1);
        while (!heading.empty() && (heading.back() == '#' || heading.back() == ' '))
          heading.pop_back();
        if (!heading.empty()) return heading;
      }
    }
    const bool rule = line.size() >= 3 && (line.find_first_not_of('=') == std::string::npos ||
                                           line.find_first_not_of('-') == std::string::npos);
    // The underline must be at least half as long as the line above it: a title of 20 bytes needs
    // 10 or more. This keeps short separators from turning an ordinary long line into a title.
    if (rule && previous.size() >= 2 && previous.size() <= 120 &&
        line.size() * 2 >= previous.size()) {
      bool letters = false;
      for (unsigned char c : previous) letters = letters || std::isalpha(c) || c >= 0x80;
      // A line without any letter, such as a row of figures, or one with code punctuation is not
      // taken as a title.
      if (letters && previous.find_first_of("{};") == std::string::npos) return previous;
    }
    if (firstLine.empty() && !line.empty()) firstLine = line;
    // A rule is not remembered, so a second rule directly below it cannot take it for a title. A
    // blank line empties previous too, so an underline has to touch its title.
    previous = rule ? std::string() : line;
  }
  return ReadsAsTitle(firstLine) ? firstLine : std::string();
}

// The title of a document that names none: its file name, with the folder
// it is in when the name alone says little (README, copyright, changelog,
// a name without an extension).
static std::string NameTitle(std::string_view path) {
  size_t slash = path.rfind('/');
  std::string base(slash == std::string_view::npos ? path : path.substr(slash + 1));
  std::string bare = base;
  if (EndsWithNoCase(bare, ".gz")) bare.resize(bare.size() - 3);
  static const char* const kGeneric[] = {"readme",  "changelog", "changes",   "news",    "copying",
                                         "license", "licence",   "copyright", "authors", "todo",
                                         "install", "history",   "index",     "thanks",  "notice"};
  // Compression is ignored here, so "changelog.gz" counts as a name without an extension. The
  // returned title still has the full file name.
  bool generic = bare.find('.') == std::string::npos;
  for (const char* g : kGeneric)
    generic = generic || strncasecmp(bare.c_str(), g, std::strlen(g)) == 0;
  // A name without a folder, or directly under "/", has nothing to put in front. Past this test
  // slash is at least 1, so slash - 1 below is a valid position.
  if (!generic || slash == std::string_view::npos || slash == 0) return base;
  size_t parent = path.rfind('/', slash - 1);
  std::string folder(path.substr(parent == std::string_view::npos ? 0 : parent + 1,
                                 slash - (parent == std::string_view::npos ? 0 : parent + 1)));
  // For example "/usr/share/doc/bash/changelog.gz" becomes "bash/changelog.gz".
  return folder.empty() ? base : folder + "/" + base;
}

namespace {

bool IsCompressedName(std::string_view ext) { return ExtIn(ext, {"gz", "bz2", "xz", "zst"}); }

// What libmagic says of content that neither the name nor the first bytes
// told: a mail, a mailbox, RTF, HTML, text or nothing known. Each thread
// keeps its own cookie (one is not to be shared).
Format MagicFormat(std::string_view bytes) {
  struct Cookie {
    magic_t m = nullptr;
    bool loaded = false;
    Cookie() {
      // Asks for a MIME type with its charset, and switches off the checks for compressed, ELF,
      // tar and CDF content.
      m = magic_open(MAGIC_MIME | MAGIC_NO_CHECK_COMPRESS | MAGIC_NO_CHECK_ELF |
                     MAGIC_NO_CHECK_TAR | MAGIC_NO_CHECK_CDF);
      loaded = m != nullptr && magic_load(m, nullptr) == 0;
    }
    ~Cookie() {
      if (m != nullptr) magic_close(m);
    }
  };
  // Built on a thread's first call and closed when the thread ends, so the magic database is
  // loaded once per thread and not for each file.
  thread_local Cookie cookie;
  if (!cookie.loaded) return LooksLikeText(bytes) ? Format::kText : Format::kUnknown;
  // The answer is held in the cookie and lasts until its next use, so the views made of it below
  // must not leave this function.
  const char* found = magic_buffer(cookie.m, bytes.data(), std::min<size_t>(bytes.size(), 65536));
  if (found == nullptr) return LooksLikeText(bytes) ? Format::kText : Format::kUnknown;
  std::string_view type(found);
  // Has to be read before the next line cuts the charset off the type.
  const bool binary = type.find("charset=binary") != std::string_view::npos;
  type = type.substr(0, type.find(';'));
  if (type == "message/rfc822" || type == "message/news") return Format::kMail;
  if (type == "application/mbox") return Format::kMbox;
  if (type == "text/rtf") return Format::kRtf;
  if (type == "text/html") return Format::kHtml;
  // PostScript is written in plain characters, so without this line the test for non-binary
  // content would index its program code as text.
  if (type == "application/postscript") return Format::kUnknown;
  // Covers types outside "text/" as well, as long as libmagic reports a character set for them.
  if (type.substr(0, 5) == "text/" || !binary) return Format::kText;
  return Format::kUnknown;
}

// "From " alone could begin an ordinary letter, so the second line must also start like a mail
// header: letters, digits and hyphens, then a colon within 80 bytes of the line end.
bool LooksLikeMbox(std::string_view bytes) {
  if (bytes.substr(0, 5) != "From ") return false;
  size_t eol = bytes.find('\n');
  if (eol == std::string_view::npos) return false;
  // The next line is a header: a name, a colon.
  size_t colon = bytes.find(':', eol + 1);
  if (colon == std::string_view::npos || colon - eol > 80) return false;
  for (size_t i = eol + 1; i < colon; ++i) {
    auto c = static_cast<unsigned char>(bytes[i]);
    if (!std::isalnum(c) && c != '-') return false;
  }
  return colon > eol + 1;
}

// The name of a compressed file's content: "a.txt" of "a.txt.gz", "a.tar"
// of "a.tgz".
std::string InnerName(std::string_view name) {
  std::string_view ext = ExtensionOf(name);
  if (ExtIn(ext, {"tgz", "tbz", "tbz2", "txz"})) {
    // The cut leaves the dot in place: "a.tgz" becomes "a." and then "a.tar".
    return std::string(name.substr(0, name.size() - ext.size())) + "tar";
  }
  if (IsCompressedName(ext)) return std::string(name.substr(0, name.size() - ext.size() - 1));
  return std::string(name);
}

// A document's title when it names none: a heading of a plain text, else
// its file name.
void FinishTitle(std::string_view name, Extracted* x) {
  if (x->title.empty() && x->mime == "text/plain") x->title = TextHeading(name, x->text);
  if (x->title.empty()) x->title = NameTitle(name);
  // A title may come straight from a file name, which on Linux can hold bytes that are not UTF-8.
  x->title = SanitizeUtf8(x->title);
}

}  // namespace

// Decides in a fixed order: a known extension first, then signatures at the start of the content,
// then the looser looks at HTML and mailboxes, and libmagic last. A known extension is believed
// without looking at the bytes, so a mismatch shows up only when the chosen reader fails.
Format DetectFormat(std::string_view name, std::string_view bytes) {
  const std::string_view ext = ExtensionOf(name);
  if (ExtIn(ext, {"tgz", "tbz", "tbz2", "txz", "zip", "tar", "7z", "cpio", "jar"})) {
    return Format::kArchive;
  }
  if (IsCompressedName(ext)) {
    // The name under the compression decides: "a.tar.gz" is an archive to be listed, "a.txt.gz" a
    // single compressed file.
    return EndsWithNoCase(InnerName(name), ".tar") ? Format::kArchive : Format::kCompressed;
  }
  if (ExtIn(ext, {"odt", "ods", "odp", "odg", "ott", "ots", "otp", "fodt"})) return Format::kOdf;
  if (ExtIn(ext, {"docx", "xlsx", "pptx", "docm", "xlsm", "pptm", "dotx"})) return Format::kOoxml;
  if (ExtIn(ext, {"epub"})) return Format::kEpub;
  if (ExtIn(ext, {"eml"})) return Format::kMail;
  if (ExtIn(ext, {"mbox", "mbx"})) return Format::kMbox;
  if (ExtIn(ext, {"rtf"})) return Format::kRtf;
  if (ExtIn(ext, {"pdf"})) return Format::kPdf;
  if (ExtIn(ext, {"htm", "html", "xhtml", "shtml"})) return Format::kHtml;
  // Yields 0 past the end, so files of no or one byte need no length check of their own.
  auto at = [&](size_t i) { return i < bytes.size() ? static_cast<unsigned char>(bytes[i]) : 0u; };
  if (at(0) == 0x1f && at(1) == 0x8b) return Format::kCompressed;
  if (bytes.substr(0, 3) == "BZh" ||
      bytes.substr(0, 6) ==
          "\xfd"
          "7zXZ" ||
      bytes.substr(0, 4) == "\x28\xb5\x2f\xfd") {
    return Format::kCompressed;
  }
  if (bytes.substr(0, 5) == "%PDF-") return Format::kPdf;
  if (bytes.substr(0, 5) == "{\\rtf") return Format::kRtf;
  // Office documents and e-books are ZIP files too, so the entries have to tell them from a plain
  // archive.
  if (bytes.substr(0, 4) == "PK\x03\x04") return ZipDocumentFormat(bytes);
  // A tar file has no mark at its start; "ustar" stands at offset 257 of its first header, hence
  // the minimum size.
  if (bytes.substr(0, 6) == "7z\xbc\xaf\x27\x1c" ||
      (bytes.size() > 262 && bytes.substr(257, 5) == "ustar")) {
    return Format::kArchive;
  }
  if (LooksLikeHtml(bytes)) return Format::kHtml;
  if (LooksLikeMbox(bytes)) return Format::kMbox;
  if (bytes.substr(0, 4) == "%!PS") return Format::kUnknown;
  if (ExtIn(ext, {"txt", "text"})) return LooksLikeText(bytes) ? Format::kText : Format::kUnknown;
  return MagicFormat(bytes);
}

std::string JoinPart(const std::string& base, const std::string& name, char joint) {
  // An empty base gives the bare name, so no path begins with the joint.
  return base.empty() ? name : base + joint + name;
}

// Goes by the content and not by the name, so gzip data under another extension still reaches the
// right decoder.
bool Decompress(std::string_view bytes, size_t limit, std::string* out, std::string* reason) {
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0x1f &&
      static_cast<unsigned char>(bytes[1]) == 0x8b) {
    return Inflate(bytes, limit, out, reason);
  }
  return DecompressOther(bytes, limit, out, reason);
}

// Turns one file or part into documents. Compressed content comes back here under its inner name,
// archives and mails go to readers that get the same context, and the other formats are read into
// one record that is appended to ctx.docs.
ExtractResult ReadPart(ExtractContext& ctx, std::string_view name, std::string_view bytes,
                       const Extracted& base, int depth, std::string* reason) {
  const Format format = DetectFormat(name, bytes);
  switch (format) {
    case Format::kCompressed: {
      // The total is kept in ctx and so spans everything taken out of the outer file. Testing it
      // first also keeps the subtraction below from going under zero.
      if (ctx.expanded >= kMaxExpandedBytes) {
        *reason =
            "more than " + std::to_string(kMaxExpandedBytes >> 20) + " MB taken out of one file";
        return ExtractResult::kFailed;
      }
      std::string inner;
      if (!Decompress(bytes, std::min(kMaxInflatedBytes, kMaxExpandedBytes - ctx.expanded), &inner,
                      reason)) {
        return ExtractResult::kFailed;
      }
      ctx.expanded += inner.size();
      const std::string innerName = InnerName(name);
      // What is compressed twice is no document anyone reads.
      if (DetectFormat(innerName, inner) == Format::kCompressed) return ExtractResult::kNotDocument;
      // Lets FinishTitle build the title from the name on disk, "report.txt.gz", while the format
      // is detected from "report.txt". It is cleared afterwards so that a later part read with
      // this context does not inherit it.
      ctx.titleName = std::string(name);
      ExtractResult r = ReadPart(ctx, innerName, inner, base, depth, reason);
      ctx.titleName.clear();
      return r;
    }
    case Format::kArchive: return ReadArchive(ctx, name, bytes, base, depth, reason);
    case Format::kMail: return ReadMail(ctx, bytes, base, depth, false, reason);
    case Format::kMbox: return ReadMbox(ctx, bytes, base, depth, reason);
    default: break;
  }
  // Starts from a copy, so what the containing file passed down stays wherever the reader sets
  // nothing, and base can serve for the next part.
  Extracted x = base;
  ExtractResult r = ExtractResult::kOk;
  switch (format) {
    case Format::kPdf: r = ExtractPdf(bytes, &x, reason); break;
    case Format::kRtf: r = ReadRtf(bytes, &x, reason); break;
    case Format::kOdf: r = ReadOdf(bytes, &x, reason); break;
    case Format::kOoxml: r = ReadOoxml(name, bytes, &x, reason); break;
    case Format::kEpub: r = ReadEpub(bytes, &x, reason); break;
    case Format::kHtml: ExtractHtml(BytesToUtf8(bytes, CharsetOf(bytes)), &x); break;
    case Format::kText:
      x.mime = "text/plain";
      x.text = CleanText(BytesToUtf8(bytes, ""));
      break;
    default:
      // A file that calls itself text but is not gets reported as a failure with a reason; other
      // unknown content is passed over as no document.
      if (ExtIn(ExtensionOf(name), {"txt", "text"})) {
        *reason = "binary content in a text file";
        return ExtractResult::kFailed;
      }
      return ExtractResult::kNotDocument;
  }
  // Nothing is appended for a failed reader, so half-filled records do not reach the caller.
  if (r != ExtractResult::kOk) return r;
  FinishTitle(ctx.titleName.empty() ? name : std::string_view(ctx.titleName), &x);
  ctx.docs->push_back(std::move(x));
  return ExtractResult::kOk;
}

ExtractResult ExtractDocuments(std::string_view name, std::string_view bytes,
                               std::vector<Extracted>* docs, std::vector<PartFailure>* failures,
                               std::string* reason) {
  ExtractContext ctx;
  ctx.docs = docs;
  ctx.failures = failures;
  try {
    ExtractResult r = ReadPart(ctx, name, bytes, Extracted(), 0, reason);
    // A container can be read without error and yield nothing; with no failure to report either,
    // the caller is told that there is no document.
    if (r == ExtractResult::kOk && docs->empty() && failures->empty()) {
      return ExtractResult::kNotDocument;
    }
    return r;
  } catch (const std::bad_alloc&) {
    // Drops the partial results, so the caller does not take an incomplete list for the whole
    // file; the failure covers the file as a whole.
    docs->clear();
    failures->clear();
    *reason = kMemoryExhausted;
    return ExtractResult::kFailed;
  }
}

ExtractResult ExtractDocument(std::string_view name, std::string_view bytes, Extracted* out,
                              std::string* reason) {
  std::vector<Extracted> docs;
  std::vector<PartFailure> failures;
  ExtractResult r = ExtractDocuments(name, bytes, &docs, &failures, reason);
  if (r != ExtractResult::kOk) return r;
  // Success with an empty list means that failures has an entry, because ExtractDocuments turns
  // the case where both are empty into kNotDocument. That makes front() valid.
  if (docs.empty()) {
    *reason = failures.front().reason;
    return ExtractResult::kFailed;
  }
  *out = std::move(docs.front());
  return ExtractResult::kOk;
}

// Takes the same path through the formats as ReadPart, so that a part found when indexing can be
// found again, but returns original bytes instead of text. VdkDocPartRead passes as part what
// follows the file name and "#" in the key.
bool PartOriginal(std::string_view name, std::string_view bytes, const std::string& part,
                  std::string* out, std::string* partName, std::string* mime, std::string* reason) {
  switch (DetectFormat(name, bytes)) {
    case Format::kCompressed: {
      std::string inner;
      if (!Decompress(bytes, kMaxInflatedBytes, &inner, reason)) return false;
      const std::string innerName = InnerName(name);
      // Compression adds no step to the part's path, so part is handed on unchanged. For
      // "mails.mbox.gz" the mailbox inside resolves it.
      if (!part.empty()) return PartOriginal(innerName, inner, part, out, partName, mime, reason);
      *out = std::move(inner);
      *partName = std::string(BaseNameOf(innerName));
      *mime = "";
      // The type is left empty because decompression does not reveal it; VdkDocPartRead then fills
      // in the one stored in the index.
      return true;
    }
    case Format::kArchive: return ArchivePartOriginal(bytes, part, out, partName, mime, reason);
    case Format::kMail: return MailPartOriginal(bytes, part, out, partName, mime, reason);
    case Format::kMbox: return MboxPartOriginal(bytes, part, out, partName, mime, reason);
    default: *reason = "the file holds no documents of its own"; return false;
  }
}

}  // namespace vdk
