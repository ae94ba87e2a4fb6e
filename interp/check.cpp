// The template check: finds the places where a template puts a symbol's
// value into the text of a command instead of passing it by name.
//
// A line is substituted before it is parsed, so a value that holds ")" or a
// quote ends a parameter list early and whatever follows runs as a command
// of its own. Any symbol may come from a request (the query string sets any
// name it likes), so the check does not guess which symbols are safe: every
// textual reference in a command's parameters, in a function's parameters
// and at the start of a conditional's rest is reported, as is a value that
// begins a line. Written "$$name", a parameter is passed by name and stays
// data; written "$name(%u)" it can hold no character that means anything to
// a parser.
//
// The scan walks a line as TabSymbSubstLine does with nested substitution
// off: right to left, an escape pair is skipped, every other marker is a
// reference whose extent is read from the line as written by substitution's
// own scanners (ScanRef, ScanFormat, ParamListEnd). Values themselves are
// unknown and never looked at.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "internal.h"

namespace {

bool IsWordChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.';
}

constexpr size_t kCommandWordMax = 18;  // as the page loop reads a command word

// One reference of a line as written: [start, end) covers the marker, the
// name, a function's parameter list and a format.
struct Ref {
  RefKind kind;
  size_t start = 0;
  size_t end = 0;
  std::string name;
  bool urlEncoded = false;  // the format is "(%u)": no parser-significant character survives
  bool escaped = false;     // the format escapes the value for HTML, a URL or JSON (%h, %u, %j)
  const FceEntry* function = nullptr;
  size_t listOpen = 0;  // a function's "(" (npos: no list)
  size_t listEnd = 0;   // behind its ")"
};

// Where a reference's format, if any, ends; tells whether it is exactly
// "%u".
size_t ReadFormat(const std::string& line, size_t at, bool* urlEncoded, bool* escaped) {
  const RefFormat f = ScanFormat(line.c_str(), uint32_t(line.size()), uint32_t(at));
  const std::string_view format(f.text, f.present ? f.length : 0);
  *urlEncoded = format == "%u";
  *escaped = !format.empty() && std::strchr("huj", format.back()) != nullptr;
  return f.end;
}

// The references of a line, right to left as substitution finds them, and
// the positions of escape pairs ("$$", "##", "{{": the first character).
void ScanReferences(const std::string& line, std::vector<Ref>* refs, std::vector<size_t>* escapes) {
  const char* text = line.c_str();
  const uint32_t length = uint32_t(line.size());
  int64_t pos = int64_t(line.size()) - 1;
  while (pos >= 0) {
    int32_t found = LastMarkerAt(text, pos);
    if (found < 0) break;
    const size_t m = size_t(found);
    const char c = line[m];
    if (m > 0 && line[m - 1] == c) {
      escapes->push_back(m - 1);
      pos = int64_t(m) - 2;
      continue;
    }
    pos = int64_t(m) - 1;
    const RefScan scan = ScanRef(text, length, uint32_t(m));
    if (scan.kind == RefKind::kNone) continue;  // the marker stays as text
    Ref ref;
    ref.kind = scan.kind;
    ref.start = m;
    ref.name = std::string(scan.name, scan.nameLength);
    size_t end = std::min(size_t(scan.nameEnd), line.size());
    if (scan.kind == RefKind::kFunction) {
      ref.function = scan.function;
      bool hasList = false;
      ref.listEnd = ParamListEnd(text, uint32_t(end), kFceMaxParams, &hasList);
      ref.listOpen = hasList ? line.find('(', end) : std::string::npos;
      end = ref.listEnd;
    }
    ref.end = ReadFormat(line, end, &ref.urlEncoded, &ref.escaped);
    refs->push_back(ref);
  }
}

// The commands whose parenthesised list is followed by a rest that the page
// loop runs as a line of its own.
bool HasRunnableRest(const std::string& word) {
  for (const char* w : {"#IFDEF", "#IFNDEF", "#IF", "#INCLUDE"})
    if (ZelStrICmp(w, word.c_str()) == 0) return true;
  return false;
}

// How many parameters the page loop reads for a command word: its row's
// count.
int ListCount(const std::string& word) {
  for (int i = 0; i < kCmdTableSize; ++i)
    if (ZelStrICmp(kCmdTable[i].word, word.c_str()) == 0) return kCmdTable[i].count;
  return kFceMaxParams;
}

bool StoresOnly(const std::string& word) {
  return ZelStrICmp(word.c_str(), "#DEFINE") == 0 || ZelStrICmp(word.c_str(), "#CONST") == 0;
}

// A stretch of the line that belongs to a command's arguments.
struct CommandPart {
  size_t from, to;
  std::string word;
};

class LineCheck {
 public:
  LineCheck(const std::string& line, int number, bool pageText, std::vector<CheckFinding>* out)
      : line_(line), number_(number), pageText_(pageText), out_(out) {
    ScanReferences(line_, &refs_, &escapes_);
  }

  bool HasValues() const {
    for (const Ref& r : refs_)
      if (r.kind == RefKind::kSymbol || (r.kind == RefKind::kFunction && r.function->textResult))
        return true;
    return false;
  }

  void Run() {
    Examine(0, false);
    for (const Ref& r : refs_) {
      if (r.kind != RefKind::kSymbol || r.urlEncoded) continue;
      if (const Ref* f = EnclosingFunction(r)) {
        Report("$" + r.name + " is substituted into the parameters of #" + f->name +
               "; pass it by name: $$" + r.name);
        continue;
      }
      if (const CommandPart* part = PartOf(r.start)) {
        Report("$" + r.name + " is substituted into the command " + part->word +
               "; pass it by name: $$" + r.name);
      } else if (pageText_ && !r.escaped && !Begins(r.start)) {
        Report("$" + r.name + " is written into the page as it is; write $" + r.name +
               "(%h) (or %u in a URL, %j in JSON)");
      }
    }
    for (const Ref& r : refs_) {
      if (r.kind != RefKind::kFunction || !r.function->textResult || r.urlEncoded) continue;
      const CommandPart* part = PartOf(r.start);
      if (part && !StoresOnly(part->word) && !EnclosingFunction(r))
        Report("the result of #" + r.name + " is substituted into the command " + part->word +
               "; store it with #DEFINE first and pass it by name");
    }
  }

 private:
  const Ref* RefAt(size_t at) const {
    for (const Ref& r : refs_)
      if (r.start == at) return &r;
    return nullptr;
  }

  bool IsEscape(size_t at) const {
    for (size_t e : escapes_)
      if (e == at) return true;
    return false;
  }

  const Ref* EnclosingFunction(const Ref& inner) const {
    for (const Ref& f : refs_)
      if (f.kind == RefKind::kFunction && f.listOpen != std::string::npos &&
          f.listOpen < inner.start && inner.start < f.listEnd)
        return &f;
    return nullptr;
  }

  const CommandPart* PartOf(size_t at) const {
    for (const CommandPart& p : parts_)
      if (p.from <= at && at < p.to) return &p;
    return nullptr;
  }

  void Report(const std::string& what) { out_->push_back({number_, what}); }

  // Whether a reference begins the line or a condition's rest (reported
  // as such by Examine).
  bool Begins(size_t at) const {
    for (size_t b : begins_)
      if (b == at) return true;
    return false;
  }

  // Examines the line from `at` the way the page loop dispatches it; `rest`
  // is set for the rest of a conditional.
  void Examine(size_t at, bool rest) {
    size_t q = at;
    while (q < line_.size() && std::isspace(static_cast<unsigned char>(line_[q]))) ++q;
    if (q >= line_.size()) return;
    if (const Ref* r = RefAt(q)) {
      begins_.push_back(q);
      if (r->kind == RefKind::kSymbol && !r->urlEncoded)
        Report("$" + r->name +
               std::string(rest ? " begins the rest of a condition" : " begins the line") +
               ": a value that begins with \"#\" would run as a command");
      else if (r->kind == RefKind::kFunction && r->function->textResult)
        Report("the result of #" + r->name +
               " begins the line: a value that begins with \"#\" would run as a command");
      return;
    }
    if (line_[q] != '#') return;  // page text
    if (IsEscape(q)) ++q;         // "##" becomes "#" before the line runs
    size_t n = 1;
    while (n <= kCommandWordMax && q + n < line_.size() && IsWordChar(line_[q + n])) ++n;
    const std::string word = line_.substr(q, n);
    if (ZelStrNICmp(word.c_str(), "#LAB", 4) == 0) {
      parts_.push_back({q + 4, line_.size(), "#LAB"});
      return;
    }
    if (ZelStrICmp(word.c_str(), "#REM") == 0) return;
    if (!HasRunnableRest(word)) {
      parts_.push_back({q + n, line_.size(), word});
      return;
    }
    size_t open = line_.find('(', q + n);
    if (open == std::string::npos) {
      parts_.push_back({q + n, line_.size(), word});
      return;
    }
    bool hasList = false;
    size_t end = ParamListEnd(line_.c_str(), uint32_t(q + n), ListCount(word), &hasList);
    parts_.push_back({q + n, end, word});
    Examine(end, true);
  }

  const std::string& line_;
  int number_;
  bool pageText_;  // also values written into the page unescaped
  std::vector<CheckFinding>* out_;
  std::vector<size_t> begins_;  // references that begin the line or a rest
  std::vector<Ref> refs_;
  std::vector<size_t> escapes_;
  std::vector<CommandPart> parts_;
};

// "#NSUB OFF" (or any word but ON) turns nested substitution off, "#NSUB ON"
// on; returns whether the line is such a command and sets *off.
bool NsubCommand(const std::string& line, bool* off) {
  size_t p = 0;
  while (p < line.size() && std::isspace(static_cast<unsigned char>(line[p]))) ++p;
  if (ZelStrNICmp(line.c_str() + p, "#NSUB", 5) != 0) return false;
  p += 5;
  if (p < line.size() && IsWordChar(line[p])) return false;
  while (p < line.size() && (line[p] == ' ' || line[p] == '\t')) ++p;
  *off = ZelStrNICmp(line.c_str() + p, "ON", 2) != 0 ||
         (p + 2 < line.size() && !std::strchr(" \t,)", line[p + 2]));
  return true;
}

bool IsRemark(const std::string& line) {
  size_t p = 0;
  while (p < line.size() && std::isspace(static_cast<unsigned char>(line[p]))) ++p;
  return ZelStrNICmp(line.c_str() + p, "#REM", 4) == 0 &&
         (p + 4 >= line.size() || !IsWordChar(line[p + 4]));
}

}  // namespace

std::vector<CheckRef> CheckLineReferences(const std::string& line) {
  std::vector<Ref> refs;
  std::vector<size_t> escapes;
  ScanReferences(line, &refs, &escapes);
  std::vector<CheckRef> out;
  for (const Ref& r : refs) out.push_back({r.start, r.end, false});
  for (size_t e : escapes) out.push_back({e, e + 2, true});
  std::sort(out.begin(), out.end(),
            [](const CheckRef& a, const CheckRef& b) { return a.start > b.start; });
  return out;
}

std::vector<CheckFinding> CheckTemplateText(const std::string& source, bool pageText) {
  // The lines as the template table makes them: CR LF is LF, a backslash at
  // a line end joins two lines.
  std::string text;
  text.reserve(source.size());
  for (size_t i = 0; i < source.size(); ++i)
    if (!(source[i] == '\r' && i + 1 < source.size() && source[i + 1] == '\n')) text += source[i];
  std::vector<CheckFinding> findings;
  bool nestedOff = false;
  bool nestedReported = false;
  int number = 1;
  size_t start = 0;
  while (start <= text.size()) {
    std::string line;
    int first = number;
    size_t i = start;
    for (; i < text.size(); ++i) {
      if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\n') {
        line += "  ";
        ++i;
        ++number;
        continue;
      }
      if (text[i] == '\n') break;
      line += text[i];
    }
    bool off = false;
    if (NsubCommand(line, &off)) {
      nestedOff = off;
    } else if (!IsRemark(line)) {
      LineCheck check(line, first, pageText, &findings);
      if (!nestedOff && !nestedReported && check.HasValues()) {
        nestedReported = true;
        findings.push_back({first,
                            "a value is substituted while nested substitution is on, so references "
                            "inside it run; write #NSUB OFF before the first one"});
      }
      check.Run();
    }
    if (i >= text.size()) break;
    start = i + 1;
    ++number;
  }
  return findings;
}
