// Query strings become symbols: the server does this for every page
// request and the template runner for its QUERY argument.
#include <cstring>

#include "internal.h"

namespace {

// Gives -1 for the terminating zero too, so UrlDecodeValue stops testing at the end of the text
// and never reads past it.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string UrlDecodeValue(const char* text) {
  std::string out;
  for (const char* p = text ? text : ""; *p; ++p) {
    if (*p == '+') {
      out += ' ';
    } else if (*p == '%' && HexValue(p[1]) >= 0 && HexValue(p[2]) >= 0) {
      // "%41" gives 4 * 16 + 1 = 65, an "A"; a "%" without two hex digits behind it is copied as
      // it stands.
      out += char(HexValue(p[1]) * 16 + HexValue(p[2]));
      p += 2;
    } else {
      out += *p;
    }
  }
  return out;
}

void QueryToSymbols(GlobalData* g, const char* query) {
  if (!g || !query) return;
  std::string all = query;
  size_t start = 0;
  while (start <= all.size()) {
    size_t end = all.find('&', start);
    if (end == std::string::npos) end = all.size();
    std::string part = all.substr(start, end - start);
    // At the last part end is all.size(), so start passes the size and the loop ends.
    start = end + 1;
    size_t eq = part.find('=');
    if (part.empty() || eq == std::string::npos) continue;
    std::string name = part.substr(0, eq);
    std::string value = UrlDecodeValue(part.c_str() + eq + 1);
    const char* earlier = TabSymbGet(g, name.c_str(), nullptr);
    // A repeated name collects its values: "a=1&a=2" leaves "1 2". A value the symbol held before
    // this call is kept in front as well.
    if (earlier && earlier[0]) value = std::string(earlier) + " " + value;
    TabSymbAdd(g, name.c_str(), value.c_str(), 0);
  }
}
