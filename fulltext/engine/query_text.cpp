// The forms of a query that the query parser does not take as a user means
// them: a query of excluded words only, a single date, and the date and
// size ranges in the forms the pages show.
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "search.h"

namespace vdk {
namespace {

bool AllDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

int Number(std::string_view s) { return std::atoi(std::string(s).c_str()); }

int FullYear(std::string_view s) {
  int y = Number(s);
  if (s.size() <= 2) y += y < 70 ? 2000 : 1900;
  return y;
}

std::vector<std::string_view> Split(std::string_view s, char separator) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (size_t i = 0; i <= s.size(); ++i) {
    if (i == s.size() || s[i] == separator) {
      parts.push_back(s.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

// The first and the last day (YYYYMMDD) a date stands for: a year, a month
// or a day, written YYYY, YYYY-MM, YYYY-MM-DD, YYYYMMDD, D.M.YYYY or with
// slashes in the session's DateIn order. False when it is no date.
bool DateBounds(std::string_view text, const std::string& dateIn, std::string* first,
                std::string* last) {
  int y = 0, m = 0, d = 0;
  if (text.size() == 4 && AllDigits(text)) {
    y = Number(text);
  } else if (text.size() == 8 && AllDigits(text)) {
    y = Number(text.substr(0, 4));
    m = Number(text.substr(4, 2));
    d = Number(text.substr(6, 2));
  } else if (text.find('-') != std::string_view::npos) {
    auto p = Split(text, '-');
    if (p.size() > 3 || p[0].size() != 4) return false;
    for (auto part : p)
      if (!AllDigits(part) || part.size() > 4) return false;
    y = Number(p[0]);
    m = Number(p[1]);
    if (p.size() == 3) d = Number(p[2]);
  } else {
    const char separator = text.find('.') != std::string_view::npos ? '.' : '/';
    auto p = Split(text, separator);
    if (separator == '.' && !p.empty() && p.back().empty()) p.pop_back();  // "25.5.2023."
    if (p.size() != 3) return false;
    for (auto part : p)
      if (!AllDigits(part) || part.size() > 4) return false;
    std::string order = separator == '.' ? "DMY" : dateIn;
    for (size_t i = 0; i < 3; ++i) {
      if (order[i] == 'D') d = Number(p[i]);
      if (order[i] == 'M') m = Number(p[i]);
      if (order[i] == 'Y') y = FullYear(p[i]);
    }
    if (d == 0) return false;
  }
  if (y < 1000 || y > 9999 || m < 0 || m > 12 || d < 0 || d > 31 || (d > 0 && m == 0)) return false;
  char text8[16];
  std::snprintf(text8, sizeof text8, "%04d%02d%02d", y, m == 0 ? 1 : m, d == 0 ? 1 : d);
  *first = text8;
  std::snprintf(text8, sizeof text8, "%04d%02d%02d", y, m == 0 ? 12 : m, d == 0 ? 31 : d);
  *last = text8;
  return true;
}

// Bytes: a number with an optional fraction and an optional k, M or G
// (powers of 1024) and an optional B. Negative for no size.
double SizeBytes(std::string_view text) {
  std::string s(text);
  if (!s.empty() && (s.back() == 'B' || s.back() == 'b')) s.pop_back();
  double unit = 1;
  if (!s.empty()) {
    switch (s.back()) {
      case 'k':
      case 'K': unit = 1024; break;
      case 'm':
      case 'M': unit = 1024.0 * 1024; break;
      case 'g':
      case 'G': unit = 1024.0 * 1024 * 1024; break;
      default: break;
    }
    if (unit > 1) s.pop_back();
  }
  for (char& c : s)
    if (c == ',') c = '.';
  if (s.empty() || s.find_first_not_of("0123456789.") != std::string::npos) return -1;
  return std::strtod(s.c_str(), nullptr) * unit;
}

}  // namespace

Xapian::Query DateRange::operator()(const std::string& begin, const std::string& end) {
  std::string lo, hi, unused;
  if (!begin.empty() && !DateBounds(begin, dateIn_, &lo, &unused)) throw RangeError("date", begin);
  if (!end.empty() && !DateBounds(end, dateIn_, &unused, &hi)) throw RangeError("date", end);
  if (begin.empty()) return Xapian::Query(Xapian::Query::OP_VALUE_LE, slot, hi);
  if (end.empty()) return Xapian::Query(Xapian::Query::OP_VALUE_GE, slot, lo);
  if (lo > hi) throw RangeError("date", begin + ".." + end, "ends before it begins");
  return Xapian::Query(Xapian::Query::OP_VALUE_RANGE, slot, lo, hi);
}

Xapian::Query SizeRange::operator()(const std::string& begin, const std::string& end) {
  const double lo = begin.empty() ? 0 : SizeBytes(begin);
  const double hi = end.empty() ? 0 : SizeBytes(end);
  if (lo < 0) throw RangeError("size", begin);
  if (hi < 0) throw RangeError("size", end);
  if (!end.empty() && lo > hi)
    throw RangeError("size", begin + ".." + end, "ends before it begins");
  if (end.empty())
    return Xapian::Query(Xapian::Query::OP_VALUE_GE, slot, Xapian::sortable_serialise(lo));
  return Xapian::Query(Xapian::Query::OP_VALUE_RANGE, slot, Xapian::sortable_serialise(lo),
                       Xapian::sortable_serialise(hi));
}

std::string RewriteQuery(const std::string& utf8) {
  // The words outside quotes, as the parser splits them at blanks.
  std::vector<std::pair<size_t, size_t>> words;
  bool quoted = false;
  size_t start = std::string::npos;
  for (size_t i = 0; i <= utf8.size(); ++i) {
    const char c = i < utf8.size() ? utf8[i] : ' ';
    if (c == '"') quoted = !quoted;
    const bool blank = !quoted && (c == ' ' || c == '\t' || c == '\r' || c == '\n');
    if (blank && start != std::string::npos) {
      words.emplace_back(start, i);
      start = std::string::npos;
    } else if (!blank && start == std::string::npos) {
      start = i;
    }
  }
  std::string out;
  // Only excluded words: the parser would take "-word" as the word itself.
  bool onlyExcluded = !words.empty();
  for (const auto& [b, e] : words) onlyExcluded = onlyExcluded && e - b > 1 && utf8[b] == '-';
  for (const auto& [b, e] : words) {
    std::string word = utf8.substr(b, e - b);
    if (onlyExcluded) word = "NOT " + word.substr(1);
    // A single date is the range of that year, month or day, a single size
    // that size (so that either is read, and refused when it is neither).
    if (word.size() > 5 &&
        (strncasecmp(word.c_str(), "date:", 5) == 0 ||
         strncasecmp(word.c_str(), "size:", 5) == 0) &&
        word.find("..") == std::string::npos)
      word += ".." + word.substr(5);
    if (!out.empty()) out += ' ';
    out += word;
  }
  return out;
}

}  // namespace vdk
