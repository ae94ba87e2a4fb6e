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
// The scan mirrors TabSymbSubstLine with nested substitution off: right to
// left, an escape pair is skipped, every other marker is a reference whose
// extent is read from the line as written. Values themselves are unknown
// and never looked at.
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "internal.h"

namespace {

bool IsNameChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-' || c == '.';
}

bool IsWordChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.';
}

constexpr size_t kCommandWordMax = 18;  // as the page loop reads a command word

const FceEntry* FindFunction(const std::string& name) {
  for (int i = 0; i < kFceTableSize; ++i)
    if (ZelStrICmp(kFceTable[i].name, name.c_str()) == 0) return &kFceTable[i];
  return nullptr;
}

enum class RefKind { kSymbol, kHighlight, kFunction };

// One reference of a line as written: [start, end) covers the marker, the
// name, a function's parameter list and a format.
struct Ref {
  RefKind kind;
  size_t start = 0;
  size_t end = 0;
  std::string name;
  bool urlEncoded = false;  // the format is "(%u)": no parser-significant character survives
  const FceEntry* function = nullptr;
  size_t listOpen = 0;  // a function's "(" (npos: no list)
  size_t listEnd = 0;   // behind its ")"
};

// Where GetParamTab stops reading a list that opens at `open`: behind the
// ")" that closes it (quotes start and end parameters), or the line end.
size_t ListEnd(const std::string& line, size_t open) {
  size_t p = open + 1;
  const size_t n = line.size();
  while (p < n) {
    while (p < n && (line[p] == ' ' || line[p] == '\t')) ++p;
    if (p >= n) return n;
    if (line[p] == ')') return p + 1;
    if (line[p] == '\'' || line[p] == '"') {
      size_t close = line.find(line[p], p + 1);
      if (close == std::string::npos) return n;
      p = close + 1;
    } else {
      while (p < n && !std::strchr("),; \t\n\r", line[p])) ++p;
    }
    while (p < n && (line[p] == ' ' || line[p] == '\t')) ++p;
    if (p < n && std::strchr(",; \t\n\r", line[p])) ++p;
  }
  return n;
}

// The format that may follow a reference ending at `at`; returns the end of
// the reference and tells whether the format is exactly "%u".
size_t ReadFormat(const std::string& line, size_t at, bool* urlEncoded) {
  *urlEncoded = false;
  if (at >= line.size() || line[at] != '(') return at;
  char q = at + 1 < line.size() ? line[at + 1] : 0;
  std::string format;
  size_t end;
  if (q == '"' || q == '\'' || q == '`') {
    size_t close = line.find(q, at + 2);
    format = line.substr(at + 2, close == std::string::npos ? std::string::npos : close - at - 2);
    size_t paren = close == std::string::npos ? std::string::npos : line.find(')', close + 1);
    end = paren == std::string::npos ? line.size() : paren + 1;
  } else {
    size_t close = line.find(')', at + 1);
    format = line.substr(at + 1, close == std::string::npos ? std::string::npos : close - at - 1);
    end = close == std::string::npos ? line.size() : close + 1;
  }
  *urlEncoded = format == "%u";
  return end;
}

// The references of a line, right to left as substitution finds them, and
// the positions of escape pairs ("$$", "##", "{{": the first character).
void ScanReferences(const std::string& line, std::vector<Ref>* refs, std::vector<size_t>* escapes) {
  int64_t pos = int64_t(line.size()) - 1;
  while (pos >= 0) {
    size_t m = line.find_last_of("$#{", size_t(pos));
    if (m == std::string::npos) break;
    const char c = line[m];
    if (m > 0 && line[m - 1] == c) {
      escapes->push_back(m - 1);
      pos = int64_t(m) - 2;
      continue;
    }
    Ref ref;
    ref.start = m;
    size_t end = m + 1;
    bool hasName = true;
    if (m + 1 < line.size() && line[m + 1] == '{') {
      size_t close = line.find('}', m + 2);
      ref.name = line.substr(m + 2, close == std::string::npos ? std::string::npos : close - m - 2);
      end = close == std::string::npos ? line.size() : close + 1;
    } else if (c == '{') {
      if (line.compare(m, 7, "{hl_on}") == 0)
        ref.name = "HighlightOn";
      else if (line.compare(m, 7, "{hl_of}") == 0)
        ref.name = "HighlightOff";
      else
        hasName = false;
      end = m + 7;
    } else {
      while (end < line.size() && IsNameChar(line[end])) ++end;
      ref.name = line.substr(m + 1, end - m - 1);
    }
    pos = int64_t(m) - 1;
    if (c == '$' || (c == '{' && hasName)) {
      ref.kind = c == '$' ? RefKind::kSymbol : RefKind::kHighlight;
      ref.end = ReadFormat(line, std::min(end, line.size()), &ref.urlEncoded);
      refs->push_back(ref);
      continue;
    }
    if (c != '#') continue;
    ref.function = FindFunction(ref.name);
    if (!ref.function) continue;  // not a function: the marker stays as text
    ref.kind = RefKind::kFunction;
    size_t open = line.find('(', end);
    if (open == std::string::npos) {
      ref.listOpen = std::string::npos;
      ref.listEnd = end;
    } else {
      ref.listOpen = open;
      ref.listEnd = ListEnd(line, open);
    }
    ref.end = ReadFormat(line, ref.listEnd, &ref.urlEncoded);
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
  LineCheck(const std::string& line, int number, std::vector<CheckFinding>* out)
      : line_(line), number_(number), out_(out) {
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

  // Examines the line from `at` the way the page loop dispatches it; `rest`
  // is set for the rest of a conditional.
  void Examine(size_t at, bool rest) {
    size_t q = at;
    while (q < line_.size() && std::isspace(static_cast<unsigned char>(line_[q]))) ++q;
    if (q >= line_.size()) return;
    if (const Ref* r = RefAt(q)) {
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
    size_t end = ListEnd(line_, open);
    parts_.push_back({q + n, end, word});
    Examine(end, true);
  }

  const std::string& line_;
  int number_;
  std::vector<CheckFinding>* out_;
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

std::vector<CheckFinding> CheckTemplateText(const std::string& source) {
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
      LineCheck check(line, first, &findings);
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
