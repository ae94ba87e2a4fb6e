#include "profile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

// One line of the file as it stands, with its line end, and what it is.
struct Line {
  // kOther covers empty lines and those beginning with ";"; no name lookup matches them, but a
  // write carries them along.
  enum Kind { kOther, kSection, kKey } kind = kOther;
  std::string raw;        // the bytes of the line, line end included
  std::string name;       // section or key name, trimmed
  std::string value;      // the key's value, trimmed and unquoted
  bool hasValue = false;  // the key line holds "="
};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && IsBlank(s[b])) ++b;
  while (e > b && IsBlank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

// Does not depend on the locale; bytes outside A to Z must match exactly.
char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

bool SameName(const std::string& a, const char* b) {
  size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i)
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  return true;
}

// Blanks around the line, the name and the value are dropped: ` Name = "a b" ` gives the name Name
// and the value a b.
Line Classify(std::string raw) {
  Line line;
  size_t end = raw.size();
  while (end > 0 && (raw[end - 1] == '\n' || raw[end - 1] == '\r')) --end;
  std::string body = Trim(raw.substr(0, end));
  line.raw = std::move(raw);
  if (body.empty() || body[0] == ';') return line;
  if (body[0] == '[') {
    size_t close = body.find(']');
    line.kind = Line::kSection;
    // Without a "]" the rest of the line is the name; text after a "]" is ignored.
    line.name = Trim(body.substr(1, close == std::string::npos ? std::string::npos : close - 1));
    return line;
  }
  line.kind = Line::kKey;
  // The first "=" splits the line, so "a=b=c" has the name a and the value b=c.
  size_t eq = body.find('=');
  if (eq == std::string::npos) {
    line.name = body;
    return line;
  }
  line.name = Trim(body.substr(0, eq));
  line.value = Trim(body.substr(eq + 1));
  line.hasValue = true;
  // Quotes go after trimming, so blanks inside them survive. The length test keeps a lone quote
  // from counting as a pair.
  size_t n = line.value.size();
  if (n >= 2 && (line.value[0] == '"' || line.value[0] == '\'') &&
      line.value[n - 1] == line.value[0])
    line.value = line.value.substr(1, n - 2);
  return line;
}

// Reads the whole file. A file that does not exist reads as empty with
// *missing set; any other failure returns false.
bool ReadAll(const std::string& file, std::string* text, bool* missing) {
  text->clear();
  *missing = false;
  FILE* f = std::fopen(file.c_str(), "rb");
  if (!f) {
    *missing = errno == ENOENT;
    return *missing;
  }
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text->append(buf, n);
  bool ok = !std::ferror(f);
  std::fclose(f);
  if (ok) {
    // fopen for reading can succeed on a directory, so the file type is checked as well.
    struct stat st;
    if (stat(file.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) ok = false;
  }
  return ok;
}

// Each line keeps its own end, so joining the raw fields gives back the text exactly. No raw field
// is empty, which the writer relies on when it calls back(); only the last line can lack a "\n".
std::vector<Line> Parse(const std::string& text) {
  std::vector<Line> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    size_t next = nl == std::string::npos ? text.size() : nl + 1;
    lines.push_back(Classify(text.substr(pos, next - pos)));
    pos = next;
  }
  return lines;
}

// Index of the first section line named `section`, or -1.
long FindSection(const std::vector<Line>& lines, const char* section) {
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i].kind == Line::kSection && SameName(lines[i].name, section)) return long(i);
  return -1;
}

// One past the last line of the section that starts at `head`.
size_t SectionEnd(const std::vector<Line>& lines, size_t head) {
  size_t i = head + 1;
  while (i < lines.size() && lines[i].kind != Line::kSection) ++i;
  return i;
}

// A line break in a name or value would be read back as extra lines. Null passes, as it asks the
// writer for a deletion.
bool HasLineBreak(const char* s) { return s && std::strpbrk(s, "\r\n") != nullptr; }

// The reader trims names, so a name with blanks around it would be written
// where no one finds it again.
bool HasOuterBlank(const char* s) {
  size_t n = s ? std::strlen(s) : 0;
  return n > 0 && (IsBlank(s[0]) || IsBlank(s[n - 1]));
}

// A key line that begins with ";" reads as a comment, one that begins with
// "[" as a section.
bool ReadsAsKey(const char* key) { return !key || (key[0] != ';' && key[0] != '['); }

// Writes text to a temporary file beside `target`, flushes it and renames it
// over `target`. On any failure the temporary file is removed and `target`
// is untouched.
bool ReplaceFile(const std::string& target, const std::string& text, const struct stat* old) {
  size_t slash = target.rfind('/');
  std::string dir = slash == std::string::npos ? std::string(".")
                    : slash == 0               ? std::string("/")
                                               : target.substr(0, slash);
  std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  // The temporary file shares the target's directory because rename does not work across file
  // systems.
  std::string pattern = dir + "/." + base + ".XXXXXX";
  std::vector<char> tmp(pattern.begin(), pattern.end());
  tmp.push_back(0);
  int fd = mkstemp(tmp.data());
  if (fd < 0) return false;
  bool ok = true;
  size_t done = 0;
  // write may take only part of the data, so the loop goes on from done, and it repeats a call
  // interrupted by a signal.
  while (ok && done < text.size()) {
    ssize_t w = write(fd, text.data() + done, text.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0)
      ok = false;
    else
      done += size_t(w);
  }
  // mkstemp creates the file for its owner alone, so the mode is set explicitly: the old file's
  // bits, or for a new file what the umask allows, such as 0644 with a umask of 022.
  mode_t mode;
  if (old) {
    mode = old->st_mode & 07777;
  } else {
    // The umask can be read only by setting it, so the second call puts it back.
    mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  if (ok && fchmod(fd, mode) != 0) ok = false;
  // Flushing before the rename keeps the target's name from pointing at data not yet on disk after
  // a crash.
  if (ok && fsync(fd) != 0) ok = false;
  if (close(fd) != 0) ok = false;
  if (ok && std::rename(tmp.data(), target.c_str()) != 0) ok = false;
  if (!ok) unlink(tmp.data());
  return ok;
}

}  // namespace

// A null section lists the section names and a null key lists the section's keys, each name
// followed by a zero, so *out must be read by its size. Otherwise true means that the key was
// found with a value; false leaves the default in *out.
bool ProfileGetString(const std::string& file, const char* section, const char* key,
                      const char* def, std::string* out) {
  out->clear();
  std::string text;
  bool missing;
  bool readable = ReadAll(file, &text, &missing) && !missing;
  std::vector<Line> lines = Parse(text);

  if (!section) {
    for (const Line& l : lines)
      if (l.kind == Line::kSection) {
        *out += l.name;
        *out += '\0';
      }
    return readable;
  }
  // A failed read may leave part of the file in text; -1 keeps values from being taken from it.
  long head = readable ? FindSection(lines, section) : -1;
  if (!key) {
    if (head < 0) return false;
    size_t end = SectionEnd(lines, size_t(head));
    for (size_t i = size_t(head) + 1; i < end; ++i)
      if (lines[i].kind == Line::kKey) {
        *out += lines[i].name;
        *out += '\0';
      }
    return true;
  }
  if (head >= 0) {
    size_t end = SectionEnd(lines, size_t(head));
    for (size_t i = size_t(head) + 1; i < end; ++i)
      if (lines[i].kind == Line::kKey && SameName(lines[i].name, key)) {
        // A key without "=" ends the search and gives the default, even if the same key follows
        // with a value.
        if (!lines[i].hasValue) break;
        *out = lines[i].value;
        return true;
      }
  }
  std::string d = def ? def : "";
  while (!d.empty() && IsBlank(d.back())) d.pop_back();
  *out = d;
  return false;
}

bool ProfileWriteString(const std::string& file, const char* section, const char* key,
                        const char* value) {
  if (!section || file.empty()) return false;
  if (HasLineBreak(section) || HasLineBreak(key) || HasLineBreak(value)) return false;
  if (std::strchr(section, ']') || (key && std::strchr(key, '='))) return false;
  if (HasOuterBlank(section) || HasOuterBlank(key) || !ReadsAsKey(key)) return false;

  // Pages on several threads may write one file: each write reads the file,
  // changes a line and renames the new text over it, so two at once would
  // lose one of the changes.
  static std::mutex writeLock;
  std::lock_guard<std::mutex> hold(writeLock);

  // Write through a symbolic link to the file it names.
  std::string target = file;
  char real[PATH_MAX];
  struct stat st;
  bool exists = lstat(file.c_str(), &st) == 0;
  if (exists && S_ISLNK(st.st_mode)) {
    if (!realpath(file.c_str(), real)) return false;
    target = real;
  }
  exists = stat(target.c_str(), &st) == 0;

  std::string text;
  bool missing;
  if (!ReadAll(target, &text, &missing)) return false;
  std::vector<Line> lines = Parse(text);
  std::string eol = "\n";
  if (!lines.empty() && lines[0].raw.size() >= 2 &&
      lines[0].raw.compare(lines[0].raw.size() - 2, 2, "\r\n") == 0)
    eol = "\r\n";

  long head = FindSection(lines, section);
  if (!key) {
    if (head < 0) return true;
    lines.erase(lines.begin() + head, lines.begin() + long(SectionEnd(lines, size_t(head))));
  } else {
    size_t end = head < 0 ? 0 : SectionEnd(lines, size_t(head));
    long found = -1;
    for (size_t i = head < 0 ? 0 : size_t(head) + 1; head >= 0 && i < end; ++i)
      if (lines[i].kind == Line::kKey && SameName(lines[i].name, key)) {
        found = long(i);
        break;
      }
    if (!value) {
      if (found < 0) return true;
      lines.erase(lines.begin() + found);
    } else if (found >= 0) {
      Line& l = lines[size_t(found)];
      bool hadEnd = !l.raw.empty() && l.raw.back() == '\n';
      std::string lineEnd =
          hadEnd ? (l.raw.size() >= 2 && l.raw[l.raw.size() - 2] == '\r' ? "\r\n" : "\n") : "";
      l.raw = l.name + "=" + value + lineEnd;
    } else {
      Line add;
      add.raw = std::string(key) + "=" + value + eol;
      if (head < 0) {
        if (!lines.empty() && lines.back().raw.back() != '\n') lines.back().raw += eol;
        Line sec;
        sec.raw = "[" + std::string(section) + "]" + eol;
        lines.push_back(sec);
        lines.push_back(add);
      } else {
        size_t at = end;
        while (at > size_t(head) + 1 && lines[at - 1].kind == Line::kOther &&
               Trim(lines[at - 1].raw.substr(0, lines[at - 1].raw.find_first_of("\r\n"))).empty())
          --at;
        if (lines[at - 1].raw.back() != '\n') lines[at - 1].raw += eol;
        lines.insert(lines.begin() + long(at), add);
      }
    }
  }
  std::string result;
  for (const Line& l : lines) result += l.raw;
  return ReplaceFile(target, result, exists ? &st : nullptr);
}
