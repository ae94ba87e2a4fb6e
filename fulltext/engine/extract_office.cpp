// Office documents and e-books: OpenDocument (text, spreadsheet,
// presentation), Office Open XML (docx, xlsx, pptx) and EPUB, zips of XML
// read through libarchive and libxml2. Text comes from the body, its
// tables and notes; title, author and dates from the document's metadata.
#include <libxml/parser.h>
#include <libxml/xmlreader.h>

#include <algorithm>
#include <cstring>

#include "extract_formats.h"
#include "internal.h"

namespace vdk {
namespace {

void QuietXml(void*, const xmlError*) {}

// Walks an XML text: start(localName, reader) at each element, end(localName)
// after it, text(characters) for its character data. False with *reason when
// the XML is damaged.
template <class Start, class End, class Text>
bool WalkXml(std::string_view xml, Start start, End end, Text text, std::string* reason) {
  static const bool ready = [] {
    xmlInitParser();
    return true;
  }();
  (void)ready;
  // The reader takes its length as an int, so a larger size would not survive the cast below.
  if (xml.size() > static_cast<size_t>(INT32_MAX)) {
    *reason = "XML too large";
    return false;
  }
  // NONET keeps libxml2 from going to the network for anything the document refers to. The reader
  // works on the caller's bytes, which stay valid for the whole walk.
  xmlTextReaderPtr r = xmlReaderForMemory(
      xml.data(), static_cast<int>(xml.size()), nullptr, nullptr,
      XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_COMPACT);
  if (r == nullptr) {
    *reason = "XML cannot be read";
    return false;
  }
  xmlTextReaderSetStructuredErrorHandler(
      r, [](void* ctx, xmlErrorPtr e) { QuietXml(ctx, e); }, nullptr);
  int rc;
  // Read returns 1 for each node, 0 at the end and a negative value on an error, so rc still tells
  // after the loop how it ended.
  while ((rc = xmlTextReaderRead(r)) == 1) {
    const char* local = reinterpret_cast<const char*>(xmlTextReaderConstLocalName(r));
    if (local == nullptr) local = "";
    switch (xmlTextReaderNodeType(r)) {
      case XML_READER_TYPE_ELEMENT: {
        const bool empty = xmlTextReaderIsEmptyElement(r) == 1;
        start(local, r);
        // libxml2 reports no end for an element written as <a/>, so it is supplied here. Without
        // it, counters raised in start, such as those in XmlText, would never come down again.
        if (empty) end(local);
        break;
      }
      case XML_READER_TYPE_END_ELEMENT: end(local); break;
      case XML_READER_TYPE_TEXT:
      case XML_READER_TYPE_CDATA:
      // Blank text has this type where xml:space="preserve" applies, so a run holding a single
      // space is kept. Other blank text, such as indentation between elements, falls to the
      // default case.
      case XML_READER_TYPE_SIGNIFICANT_WHITESPACE: {
        const char* value = reinterpret_cast<const char*>(xmlTextReaderConstValue(r));
        if (value != nullptr) text(std::string_view(value));
        break;
      }
      default: break;
    }
  }
  // Freed before rc is looked at, so the failing and the successful path both release the reader.
  xmlFreeTextReader(r);
  if (rc < 0) {
    *reason = "damaged XML";
    return false;
  }
  return true;
}

// The name is given as written in the document, with its prefix where it has one, as in "text:c".
// A missing attribute and an empty one both give an empty string. The value is a fresh copy that
// must go back through xmlFree.
std::string Attr(xmlTextReaderPtr r, const char* name) {
  xmlChar* v = xmlTextReaderGetAttribute(r, reinterpret_cast<const xmlChar*>(name));
  if (v == nullptr) return std::string();
  std::string s(reinterpret_cast<const char*>(v));
  xmlFree(v);
  return s;
}

// A date of ISO 8601 ("2023-05-01", "2023-05-01T10:20:30Z", with a fraction
// or an offset; "2023" alone), or 0. Without a zone it is local time.
time_t ParseIsoDate(const std::string& text) {
  int y = 0, mo = 1, d = 1, h = 0, mi = 0, s = 0;
  // n tells how many fields were read, and the rest keep their defaults: "2023" gives n = 1 and
  // means 1 January 2023, 00:00:00.
  int n = std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d", &y, &mo, &d, &h, &mi, &s);
  if (n < 1 || y < 1900 || y > 9999 || mo < 1 || mo > 12 || d < 1 || d > 31) return 0;
  struct tm t {};
  t.tm_year = y - 1900;
  t.tm_mon = mo - 1;
  t.tm_mday = d;
  t.tm_hour = h;
  t.tm_min = mi;
  t.tm_sec = s;
  size_t tpos = text.find('T');
  if (n >= 4 && tpos != std::string::npos) {
    // The search starts at the 'T' so that the hyphens of the date are not taken for an offset; it
    // also passes over a fraction of a second.
    size_t zone = text.find_first_of("Z+-", tpos);
    if (zone != std::string::npos) {
      time_t utc = timegm(&t);
      if (text[zone] == 'Z') return utc;
      int zh = 0, zm = 0;
      if (std::sscanf(text.c_str() + zone + 1, "%2d:%2d", &zh, &zm) >= 1) {
        // Local time is ahead of UTC by a positive offset, so that is subtracted. For
        // "2023-05-01T10:20:30+02:00" the offset is (2 * 60 + 0) * 60 = 7200 seconds, which gives
        // 08:20:30 UTC.
        const long offset = (zh * 60L + zm) * 60L;
        return text[zone] == '+' ? utc - offset : utc + offset;
      }
      return utc;
    }
  }
  // A negative value lets mktime work out whether summer time applied on that day.
  t.tm_isdst = -1;
  return mktime(&t);
}

// The Dublin Core and similar fields of a metadata part (ODF meta.xml,
// OOXML docProps/core.xml, an EPUB package's metadata).
struct Meta {
  std::string title, creator, keywords, description, created, modified, date;
};

// The start callback points into at the field an element fills, text appends to it, and end clears
// it. Elements are matched by local name alone, so one routine serves the different namespaces of
// the three formats.
bool ReadMeta(std::string_view xml, Meta* meta, std::string* reason) {
  std::string* into = nullptr;
  std::string keywordSep;
  auto start = [&](const char* local, xmlTextReaderPtr) {
    into = nullptr;
    // The test for an empty field makes the first title with text win. The creator, description
    // and date below follow the same rule, so a later element cannot lengthen or replace them.
    if (!std::strcmp(local, "title") && meta->title.empty()) into = &meta->title;
    if ((!std::strcmp(local, "creator") || !std::strcmp(local, "initial-creator")) &&
        meta->creator.empty())
      into = &meta->creator;
    if (!std::strcmp(local, "keyword") || !std::strcmp(local, "keywords")) {
      // Keywords may be spread over several elements, so these are joined: "tax" and "2023" give
      // "tax, 2023".
      if (!meta->keywords.empty()) meta->keywords += ", ";
      into = &meta->keywords;
    }
    if ((!std::strcmp(local, "description") || !std::strcmp(local, "subject")) &&
        meta->description.empty())
      into = &meta->description;
    if (!std::strcmp(local, "creation-date") || !std::strcmp(local, "created"))
      into = &meta->created;
    if (!std::strcmp(local, "modified")) into = &meta->modified;
    if (!std::strcmp(local, "date") && meta->date.empty()) into = &meta->date;
  };
  auto end = [&](const char*) { into = nullptr; };
  auto text = [&](std::string_view t) {
    if (into != nullptr) *into += t;
  };
  return WalkXml(xml, start, end, text, reason);
}

// Overwrites title, author, keywords and description even when the metadata has none, whereas the
// date is replaced only if one of the three can be read.
void ApplyMeta(const Meta& m, Extracted* out) {
  out->title = CollapseSpace(m.title);
  out->author = CollapseSpace(m.creator);
  out->keywords = CollapseSpace(m.keywords);
  out->description = CollapseSpace(m.description);
  // The document's date: when it was last changed, else made.
  for (const std::string* d : {&m.modified, &m.date, &m.created}) {
    time_t t = ParseIsoDate(CollapseSpace(*d));
    // ParseIsoDate gives 0 for text it cannot read, and the next candidate is then tried. Dates
    // before 1970 are negative and passed over as well.
    if (t > 0) {
      out->date = t;
      break;
    }
  }
}

// Text of document XML: character data inside the elements `textIn` names
// (all of it when null), with line ends after `lines`, tabs after `cells`.
struct TextRules {
  std::vector<const char*> textIn;  // empty: all character data
  std::vector<const char*> lines;
  std::vector<const char*> cells;
  std::vector<const char*> tabs;    // elements that stand for a tab
  std::vector<const char*> breaks;  // elements that stand for a line end
  std::vector<const char*> spaces;  // elements that stand for a space
  std::vector<const char*> skip;    // elements whose text is left out
};

bool In(const std::vector<const char*>& list, const char* local) {
  return std::any_of(list.begin(), list.end(),
                     [&](const char* n) { return !std::strcmp(n, local); });
}

// Two counters follow the nesting: inText for elements whose text is wanted, skipping for those
// left out. Skipping wins over the other rules. New text is added to what out already holds, so
// several parts can be read into one string.
bool XmlText(std::string_view xml, const TextRules& rules, std::string* out, std::string* reason) {
  int inText = 0;
  int skipping = 0;
  auto start = [&](const char* local, xmlTextReaderPtr r) {
    if (In(rules.skip, local)) ++skipping;
    if (In(rules.textIn, local)) ++inText;
    if (skipping) return;
    // Tabs, breaks and spaces are not tested against inText. In Word documents a tab or break
    // stands beside the "t" elements rather than inside one, and such a test would lose it.
    if (In(rules.tabs, local)) *out += '\t';
    if (In(rules.breaks, local)) *out += '\n';
    if (In(rules.spaces, local)) {
      std::string c = Attr(r, "text:c");
      // Without a count the element stands for one space. The clamp turns "0" or unreadable text
      // into 1 and "5000" into 100, so a single attribute cannot blow up the text.
      int n = c.empty() ? 1 : std::clamp(std::atoi(c.c_str()), 1, 100);
      out->append(static_cast<size_t>(n), ' ');
    }
  };
  auto end = [&](const char* local) {
    // Lowered even while skipping, because start raised it there too; otherwise the count would
    // stay too high after a skipped element.
    if (In(rules.textIn, local) && inText > 0) --inText;
    if (In(rules.skip, local) && skipping > 0) {
      --skipping;
      return;
    }
    if (skipping) return;
    // The test for an existing line end keeps nested elements from each adding one: a paragraph
    // inside a list item ends in a single '\n'.
    if (In(rules.lines, local) && !out->empty() && out->back() != '\n') *out += '\n';
    if (In(rules.cells, local)) *out += '\t';
  };
  auto text = [&](std::string_view t) {
    if (skipping || (!rules.textIn.empty() && inText == 0)) return;
    *out += t;
  };
  return WalkXml(xml, start, end, text, reason);
}

std::string Finish(const std::string& text) {
  std::string t = CleanText(SanitizeUtf8(text));
  while (!t.empty() && (t.back() == '\n' || t.back() == ' ' || t.back() == '\t')) t.pop_back();
  return t;
}

// The number in a member name ("ppt/slides/slide12.xml" gives 12).
long NumberIn(const std::string& path) {
  size_t end = path.rfind('.');
  size_t begin = end;
  while (begin > 0 && std::isdigit(static_cast<unsigned char>(path[begin - 1]))) --begin;
  return begin < end ? std::atol(path.substr(begin, end - begin).c_str()) : 0;
}

bool StartsWith(const std::string& s, const char* prefix) {
  return s.compare(0, std::strlen(prefix), prefix) == 0;
}

std::string PercentDecode(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // A '%' without two hex digits after it is copied as it stands, so "100%" is unchanged while
    // "a%20b" becomes "a b". The digit test also keeps std::stoi from throwing.
    if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
      out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// A path relative to folder `base` ("OEBPS/"), with "." and ".." taken out.
std::string Resolve(const std::string& base, const std::string& href) {
  // The fragment is cut before decoding, so an encoded "%23" stays part of the file name. From
  // base "OEBPS/" and "../Text/ch%201.xhtml#p2" the result is "Text/ch 1.xhtml".
  std::string joined = base + PercentDecode(href.substr(0, href.find('#')));
  std::vector<std::string> parts;
  size_t i = 0;
  // The bound includes the size itself; after the last segment i becomes size + 1 and ends the
  // loop. A ".." with nothing left to remove is dropped, so the result does not climb above the
  // root of the zip.
  while (i <= joined.size()) {
    size_t slash = joined.find('/', i);
    if (slash == std::string::npos) slash = joined.size();
    std::string p = joined.substr(i, slash - i);
    if (p == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!p.empty() && p != ".") {
      parts.push_back(p);
    }
    i = slash + 1;
  }
  std::string out;
  for (const std::string& p : parts) out += (out.empty() ? "" : "/") + p;
  return out;
}

}  // namespace

Format ZipDocumentFormat(std::string_view bytes) {
  // OpenDocument and EPUB put an uncompressed member "mimetype" first.
  if (bytes.size() > 38 && bytes.substr(30, 8) == "mimetype") {
    std::string_view head = bytes.substr(38, 80);
    if (head.find("application/vnd.oasis.opendocument") != std::string_view::npos)
      return Format::kOdf;
    if (head.find("application/epub+zip") != std::string_view::npos) return Format::kEpub;
  }
  std::vector<std::string> names;
  std::string reason;
  if (!ListZipMembers(bytes, &names, &reason)) return Format::kArchive;
  bool types = false, word = false, cell = false, slides = false, mimetype = false;
  for (const std::string& n : names) {
    types = types || n == "[Content_Types].xml";
    word = word || n == "word/document.xml";
    cell = cell || n == "xl/workbook.xml";
    slides = slides || n == "ppt/presentation.xml";
    mimetype = mimetype || n == "META-INF/container.xml";
  }
  // The content types part alone is not enough, nor is a main part without it; such a zip is
  // treated as a plain archive.
  if (types && (word || cell || slides)) return Format::kOoxml;
  return Format::kArchive;
}

ExtractResult ReadOdf(std::string_view bytes, Extracted* out, std::string* reason) {
  std::map<std::string, std::string> m;
  auto want = [](const std::string& p) {
    return p == "mimetype" || p == "content.xml" || p == "meta.xml";
  };
  if (!ReadZipMembers(bytes, want, &m, reason)) return ExtractResult::kFailed;
  if (m.find("content.xml") == m.end()) {
    *reason = "OpenDocument without content.xml";
    return ExtractResult::kFailed;
  }
  out->mime = CollapseSpace(m["mimetype"]);
  // The prefix is 35 characters long, final dot included. A missing or different mimetype member
  // falls back to the text type instead of failing the document.
  if (out->mime.compare(0, 35, "application/vnd.oasis.opendocument.") != 0)
    out->mime = "application/vnd.oasis.opendocument.text";
  TextRules rules;
  // Text outside the body is dropped. Inside it, a note starts on a new line and its citation mark
  // is skipped, as is the content kept for tracked changes.
  rules.textIn = {"body"};
  rules.lines = {"p", "h", "table-row", "list-item"};
  rules.cells = {"table-cell"};
  rules.tabs = {"tab"};
  rules.breaks = {"line-break", "note"};
  rules.spaces = {"s"};
  rules.skip = {"tracked-changes", "automatic-styles", "font-face-decls", "note-citation"};
  std::string text;
  if (!XmlText(m["content.xml"], rules, &text, reason)) {
    *reason = "OpenDocument content: " + *reason;
    return ExtractResult::kFailed;
  }
  out->text = Finish(text);
  Meta meta;
  std::string why;
  // Metadata is optional: if it is absent or damaged the document still succeeds, and ApplyMeta is
  // not run on a half-read Meta.
  if (m.count("meta.xml") && ReadMeta(m["meta.xml"], &meta, &why)) ApplyMeta(meta, out);
  return ExtractResult::kOk;
}

ExtractResult ReadOoxml(std::string_view, std::string_view bytes, Extracted* out,
                        std::string* reason) {
  std::map<std::string, std::string> m;
  auto want = [](const std::string& p) {
    return p == "docProps/core.xml" || p == "word/document.xml" || p == "word/footnotes.xml" ||
           p == "word/endnotes.xml" || p == "xl/sharedStrings.xml" ||
           (StartsWith(p, "xl/worksheets/sheet") && !StartsWith(p, "xl/worksheets/_rels")) ||
           StartsWith(p, "ppt/slides/slide") || StartsWith(p, "ppt/notesSlides/notesSlide") ||
           p == "ppt/presentation.xml" || p == "xl/workbook.xml";
  };
  if (!ReadZipMembers(bytes, want, &m, reason)) return ExtractResult::kFailed;
  TextRules rules;
  // In the Word, Excel and PowerPoint parts read here, visible text sits in elements with the
  // local name "t". Cell values held in "v" elements, such as numbers and indexes into the shared
  // strings, are therefore not taken.
  rules.textIn = {"t"};
  rules.lines = {"p", "tr", "si", "row"};
  rules.cells = {"tc", "c"};
  rules.tabs = {"tab"};
  rules.breaks = {"br", "cr"};
  std::vector<std::string> parts;
  // The main part present decides the type and which parts are read, in order. Footnotes, endnotes
  // and shared strings may be listed without existing, as the loop below passes over absent ones.
  if (m.count("word/document.xml")) {
    out->mime = "application/vnd.openxmlformats-officedocument.wordprocessingml.document";
    parts = {"word/document.xml", "word/footnotes.xml", "word/endnotes.xml"};
  } else if (m.count("xl/workbook.xml")) {
    out->mime = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";
    parts.push_back("xl/sharedStrings.xml");
    std::vector<std::string> sheets;
    for (const auto& [p, data] : m)
      if (StartsWith(p, "xl/worksheets/sheet")) sheets.push_back(p);
    // The map yields names in text order, with sheet10 before sheet2; comparing the numbers
    // restores 2 before 10. Slides and notes are sorted likewise.
    std::sort(sheets.begin(), sheets.end(),
              [](const std::string& a, const std::string& b) { return NumberIn(a) < NumberIn(b); });
    parts.insert(parts.end(), sheets.begin(), sheets.end());
  } else if (m.count("ppt/presentation.xml")) {
    out->mime = "application/vnd.openxmlformats-officedocument.presentationml.presentation";
    std::vector<std::string> slides, notes;
    for (const auto& [p, data] : m) {
      if (StartsWith(p, "ppt/slides/slide")) slides.push_back(p);
      if (StartsWith(p, "ppt/notesSlides/notesSlide")) notes.push_back(p);
    }
    auto byNumber = [](const std::string& a, const std::string& b) {
      return NumberIn(a) < NumberIn(b);
    };
    std::sort(slides.begin(), slides.end(), byNumber);
    std::sort(notes.begin(), notes.end(), byNumber);
    parts = slides;
    // The notes follow after the last slide and are not placed beside the slide they belong to.
    parts.insert(parts.end(), notes.begin(), notes.end());
  } else {
    *reason = "Office Open XML document without a document, workbook or presentation";
    return ExtractResult::kFailed;
  }
  std::string text;
  for (const std::string& p : parts) {
    auto it = m.find(p);
    if (it == m.end()) continue;
    if (!XmlText(it->second, rules, &text, reason)) {
      *reason = p + ": " + *reason;
      return ExtractResult::kFailed;
    }
    // Keeps the last word of one part from running into the first of the next.
    if (!text.empty() && text.back() != '\n') text += '\n';
  }
  out->text = Finish(text);
  Meta meta;
  std::string why;
  if (m.count("docProps/core.xml") && ReadMeta(m["docProps/core.xml"], &meta, &why))
    ApplyMeta(meta, out);
  return ExtractResult::kOk;
}

// Goes from the container to the package, from there to the manifest and the spine, and then reads
// the chapters in spine order. Members the spine does not name add no text.
ExtractResult ReadEpub(std::string_view bytes, Extracted* out, std::string* reason) {
  std::map<std::string, std::string> m;
  auto want = [](const std::string& p) {
    std::string_view ext = ExtensionOf(p);
    return p == "META-INF/container.xml" || ext == "opf" || ext == "xhtml" || ext == "html" ||
           ext == "htm" || ext == "xml";
  };
  if (!ReadZipMembers(bytes, want, &m, reason)) return ExtractResult::kFailed;
  std::string opfPath;
  auto container = m.find("META-INF/container.xml");
  if (container != m.end()) {
    auto start = [&](const char* local, xmlTextReaderPtr r) {
      if (!std::strcmp(local, "rootfile") && opfPath.empty()) opfPath = Attr(r, "full-path");
    };
    std::string why;
    // The result is ignored on purpose: if no usable path was found, the search for an .opf member
    // below takes over.
    WalkXml(
        container->second, start, [](const char*) {}, [](std::string_view) {}, &why);
  }
  if (opfPath.empty() || m.find(opfPath) == m.end()) {
    for (const auto& [p, data] : m)
      if (ExtensionOf(p) == "opf") opfPath = p;
  }
  auto opf = m.find(opfPath);
  if (opf == m.end()) {
    *reason = "e-book without a package (.opf)";
    return ExtractResult::kFailed;
  }
  // Manifest paths are relative to the package's folder: "OEBPS/content.opf" gives "OEBPS/". With
  // no slash, rfind gives npos, npos + 1 wraps to 0, and the folder is empty.
  const std::string folder = opfPath.substr(0, opfPath.rfind('/') + 1);
  std::map<std::string, std::string> hrefs;  // manifest: id to member path
  std::vector<std::string> spine;
  auto start = [&](const char* local, xmlTextReaderPtr r) {
    // Paths are resolved to the form used as keys in m, so that a chapter can be looked up
    // directly. If an id occurs twice the later item wins.
    if (!std::strcmp(local, "item")) hrefs[Attr(r, "id")] = Resolve(folder, Attr(r, "href"));
    if (!std::strcmp(local, "itemref")) spine.push_back(Attr(r, "idref"));
  };
  if (!WalkXml(
          opf->second, start, [](const char*) {}, [](std::string_view) {}, reason)) {
    *reason = "e-book package: " + *reason;
    return ExtractResult::kFailed;
  }
  Meta meta;
  std::string why;
  // The same XML has just been walked to its end without an error, so the result is not checked
  // again.
  ReadMeta(opf->second, &meta, &why);
  ApplyMeta(meta, out);
  out->mime = "application/epub+zip";
  std::string text;
  for (const std::string& id : spine) {
    auto h = hrefs.find(id);
    if (h == hrefs.end()) continue;
    auto chapter = m.find(h->second);
    // A spine entry whose id is unknown or whose member was not read is passed over, and the rest
    // of the book is still extracted.
    if (chapter == m.end()) continue;
    Extracted x;
    ExtractHtml(BytesToUtf8(chapter->second, ""), &x);
    if (!text.empty()) text += "\n\n";
    text += x.text;
  }
  out->text = Finish(text);
  return ExtractResult::kOk;
}

}  // namespace vdk
