// Text rules of the engine bridge: path rule, date template, argument lists.
#include "bridge_text.h"

#include <langinfo.h>
#include <locale.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// The longest short date format the date template is made from; a longer
// locale format is cut here, as the locale buffer was 90 characters.
constexpr size_t kShortFormatMax = 89;

// The -1 for a character that is no hex digit lets Unescape test both digits before it uses either
// value.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsOctal(char c) { return c >= '0' && c <= '7'; }

bool IsListSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Decodes the escapes of one argument (the raw text between its bounds).
std::string Unescape(const std::string& raw) {
  std::string out;
  for (size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    // A backslash that ends the text has nothing to escape and stays as a plain backslash.
    if (c != '\\' || i + 1 >= raw.size()) {
      out += c;
      continue;
    }
    char e = raw[++i];
    switch (e) {
      case 'a': out += '\a'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'v': out += '\v'; break;
      case 'x':
        // Exactly two digits are read: \x41 gives 4 * 16 + 1 = 65, "A". With fewer, only the
        // backslash is lost, so \x4 gives "x4".
        if (i + 2 < raw.size() && HexValue(raw[i + 1]) >= 0 && HexValue(raw[i + 2]) >= 0) {
          out += char(HexValue(raw[i + 1]) * 16 + HexValue(raw[i + 2]));
          i += 2;
        } else {
          out += 'x';
        }
        break;
      default:
        // Three octal digits are needed, and the mask keeps the low byte: \101 gives 64 + 0 + 1 =
        // 65, while \777 gives 511, cut to 255.
        if (IsOctal(e) && i + 2 < raw.size() && IsOctal(raw[i + 1]) && IsOctal(raw[i + 2])) {
          out += char(((e - '0') * 64 + (raw[i + 1] - '0') * 8 + (raw[i + 2] - '0')) & 0xFF);
          i += 2;
        } else {
          out += e;
        }
        break;
    }
  }
  return out;
}

}  // namespace

std::string ResolvePath(const std::string& base, const std::string& path) {
  if (!path.empty() && (IsSeparator(path[0]) || (path.size() > 1 && path[1] == ':'))) return path;
  if (base.empty()) return std::string();
  std::string rest = path;
  // cut is the index of the last character of base that is kept. With base "/srv/app" and path
  // "../data" it starts at 7, the climb takes it to the separator at 4, and "/srv/" + "data" gives
  // "/srv/data".
  size_t cut = base.size() - 1;
  while (rest.compare(0, 2, "..") == 0) {
    // A bare ".." at the end has no separator behind it to remove.
    rest.erase(0, rest.size() > 2 ? 3 : 2);
    // After an earlier climb cut stands on a separator; without this step the next ".." would stop
    // there at once and climb nothing. At index 0 climbing ends, so surplus ".." parts have no
    // further effect.
    if (cut > 0) --cut;
    while (cut > 0 && !IsSeparator(base[cut])) --cut;
  }
  while (rest.size() >= 2 && rest[0] == '.' && IsSeparator(rest[1])) rest.erase(0, 1);
  std::string result = base.substr(0, cut + 1);
  // A plain relative name is joined with a separator rather than glued on.
  if (!rest.empty() && !IsSeparator(rest[0]) && !IsSeparator(result.back())) result += '/';
  return result + rest;
}

std::string DateTemplateFromShortFormat(const std::string& format) {
  std::string out;
  for (size_t i = 0; i < format.size();) {
    char c = format[i];
    // The length of a run of equal letters chooses the form: for d and M, one to three letters
    // each have their own symbol and four or more give the full name.
    size_t run = 1;
    while (i + run < format.size() && format[i + run] == c) ++run;
    switch (c) {
      case 'd':
        out += run == 1 ? "${d0}" : run == 2 ? "${dd}" : run == 3 ? "${dy}" : "${day}";
        break;
      case 'M':
        out += run == 1 ? "${m0}" : run == 2 ? "${mm}" : run == 3 ? "${mon}" : "${month}";
        break;
      case 'y': out += run <= 2 ? "${yy}" : "${yyyy}"; break;
      case 'g': break;
      // Separators and other letters pass through unchanged, the whole run at once.
      default: out.append(run, c); break;
    }
    i += run;
  }
  return out;
}

std::string ShortFormatFromStrftime(const std::string& format) {
  std::string out;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%' || i + 1 >= format.size()) {
      out += format[i];
      continue;
    }
    char c = format[++i];
    bool padless = false;
    // Flags and the E and O modifiers change only the digits used.
    while ((c == '-' || c == '_' || c == '0' || c == '^' || c == '#' || c == 'E' || c == 'O') &&
           i + 1 < format.size()) {
      // Only "-" changes the result, by choosing the one-letter form: "%-d" gives "d" where "%d"
      // gives "dd".
      if (c == '-') padless = true;
      c = format[++i];
    }
    switch (c) {
      case 'd': out += padless ? "d" : "dd"; break;
      case 'e': out += "d"; break;
      case 'm': out += padless ? "M" : "MM"; break;
      case 'y': out += "yy"; break;
      case 'Y': out += "yyyy"; break;
      case 'b':
      case 'h': out += "MMM"; break;
      case 'B': out += "MMMM"; break;
      case 'a': out += "ddd"; break;
      case 'A': out += "dddd"; break;
      case 'D': out += "MM/dd/yy"; break;
      case 'F': out += "yyyy-MM-dd"; break;
      case '%': out += '%'; break;
      // Just the conversion vanishes; literal text around it stays, so "%H:%d" gives ":dd".
      default: break;
    }
  }
  return out;
}

std::string LocaleDateTemplate() {
  // A locale object of its own leaves the process-wide locale alone, so other threads are not
  // disturbed.
  locale_t user = newlocale(LC_TIME_MASK, "", nullptr);
  locale_t loc = user ? user : newlocale(LC_TIME_MASK, "C", nullptr);
  std::string format = loc ? nl_langinfo_l(D_FMT, loc) : "%m/%d/%y";
  // The text from nl_langinfo_l belongs to the locale object; format already holds a copy, so the
  // object can go now.
  if (loc) freelocale(loc);
  std::string shortFormat = ShortFormatFromStrftime(format);
  if (shortFormat.size() > kShortFormatMax) shortFormat.resize(kShortFormatMax);
  return DateTemplateFromShortFormat(shortFormat);
}

const std::string& CommandArgs::Arg(size_t i) const {
  // Static, because the function returns a reference that must outlive the call.
  static const std::string kNone;
  return i < args.size() ? args[i] : kNone;
}

CommandArgs ParseCommandArgs(const std::string& line) {
  CommandArgs result;
  const size_t paren = line.find('(');
  if (paren == std::string::npos) return result;
  result.hasList = true;
  // Quotes are not looked at here: a ")" inside a quoted argument ends the list too unless written
  // "\)". Without a closing ")" the list runs to the end of the line.
  size_t end = paren + 1;
  while (end < line.size() && line[end] != ')')
    end += line[end] == '\\' && end + 1 < line.size() ? 2 : 1;
  if (end > line.size()) end = line.size();

  size_t firstStart = std::string::npos;  // where the first argument's text begins
  size_t p = paren + 1;
  // Commas are skipped in runs, so (a,,b) gives two arguments; an empty one in the middle has to
  // be written as "".
  for (;;) {
    while (p < end && (line[p] == ',' || IsListSpace(line[p]))) ++p;
    if (p >= end) break;
    if (line[p] == '"' || line[p] == '\'') {
      const char quote = line[p];
      size_t q = p + 1;
      while (q < end && line[q] != quote) q += line[q] == '\\' && q + 1 < end ? 2 : 1;
      // An open quote discards the arguments read so far as well, and readable stays false.
      if (q >= end) {
        result.args.clear();
        result.symbols.clear();
        result.echo = line.substr(paren);
        return result;
      }
      if (firstStart == std::string::npos) firstStart = p + 1;
      result.args.push_back(Unescape(line.substr(p + 1, q - p - 1)));
      // A quoted argument names no symbol, even if it begins with "$"; the empty entry keeps
      // symbols in step with args.
      result.symbols.emplace_back();
      p = q + 1;
    } else {
      size_t q = p;
      while (q < end && line[q] != ',') q += line[q] == '\\' && q + 1 < end ? 2 : 1;
      if (q > end) q = end;
      size_t last = q;
      while (last > p && IsListSpace(line[last - 1])) --last;
      if (firstStart == std::string::npos) firstStart = p;
      result.args.push_back(Unescape(line.substr(p, last - p)));
      const std::string& arg = result.args.back();
      // The "$" is tested in the raw text, so "\$name" stays an ordinary argument, as does a lone
      // "$".
      result.symbols.push_back(line[p] == '$' && arg.size() > 1 ? arg.substr(1) : std::string());
      p = q;
    }
  }
  result.readable = true;
  if (result.args.empty())
    result.echo = line.substr(paren);
  else
    result.echo = line.substr(paren, firstStart - paren) + result.args[0];
  return result;
}

std::string TrimKey(const std::string& text) {
  // The cast matters: where char is signed, bytes from 128 up, as in UTF-8 text, would be negative
  // and get trimmed.
  size_t end = text.size();
  while (end > 0 && static_cast<unsigned char>(text[end - 1]) <= 32) --end;
  std::string out = text.substr(0, end);
  for (char& c : out)
    if (c == '\r' || c == '\n') c = ' ';
  return out;
}

int32_t ReadDecimal(const char* text) {
  if (!text) return 0;
  char* end = nullptr;
  // strtoll itself stops at the 64-bit limits, so even longer numbers reach the clamps below:
  // 99999999999 gives 2147483647.
  long long value = std::strtoll(text, &end, 10);
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return int32_t(value);
}

std::vector<std::string> SplitAny(const std::string& text, const char* separators, size_t max) {
  std::vector<std::string> out;
  size_t i = 0;
  // Once max pieces are taken the rest of the text is dropped, not added to the last piece. The
  // zero-byte tests below are needed because strchr also finds the terminator of separators.
  while (i < text.size() && out.size() < max) {
    while (i < text.size() && text[i] && std::strchr(separators, text[i])) ++i;
    if (i >= text.size()) break;
    size_t j = i;
    while (j < text.size() && !(text[j] && std::strchr(separators, text[j]))) ++j;
    out.push_back(text.substr(i, j - i));
    i = j;
  }
  return out;
}

std::vector<size_t> ChosenNames(const std::string& text, const std::vector<std::string>& names) {
  const std::vector<std::string> words = SplitAny(text, " ,");
  std::vector<size_t> chosen;
  for (size_t at = 0; at < words.size();) {
    // An index of names.size() stands for no match yet.
    size_t best = names.size();
    size_t bestWords = 0;
    std::string spelt;
    // Longer spellings overwrite shorter matches. With the names "News" and "News Archive", the
    // text "News Archive,Web" matches at n = 1 and again at n = 2, so the second name is chosen
    // and two words are used up.
    for (size_t n = 1; at + n <= words.size(); ++n) {
      if (n > 1) spelt += ' ';
      spelt += words[at + n - 1];
      for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == spelt) {
          best = i;
          bestWords = n;
        }
    }
    if (best == names.size()) {
      ++at;
      continue;
    }
    // A repeated name keeps its first place, but its words are still passed over.
    if (std::find(chosen.begin(), chosen.end(), best) == chosen.end()) chosen.push_back(best);
    at += bestWords;
  }
  return chosen;
}

bool IsYes(const char* text) {
  return text && (text[0] == 'Y' || text[0] == 'y' || text[0] == '1');
}
