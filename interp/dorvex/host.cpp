// The template runner's host functions: page text goes to standard output as
// it is produced, messages to standard error when -m asked for them, host
// commands it does not know are written to the page unchanged.
#include "host.h"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void LineOutput(GlobalData*, const char* text) { std::fputs(text, stdout); }

// The length of the UTF-8 sequence at `s` (1 to 4), 0 when it is none.
size_t Utf8Length(const unsigned char* s) {
  const unsigned char c = s[0];
  size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
  if (n == 0 || (n == 2 && c < 0xC2)) return 0;
  for (size_t i = 1; i < n; ++i)
    if ((s[i] & 0xC0) != 0x80) return 0;
  return n;
}

// A message for a terminal that shows UTF-8: the interpreter's own words
// are code page 1250 bytes, the template text in them is whatever the
// template holds, so only the bytes that are no UTF-8 are taken as 1250.
std::string ForUtf8Terminal(const char* text) {
  static iconv_t cp1250 = iconv_open("UTF-8", "CP1250");
  std::string out;
  const auto* s = reinterpret_cast<const unsigned char*>(text);
  while (*s) {
    if (size_t n = Utf8Length(s)) {
      out.append(reinterpret_cast<const char*>(s), n);
      s += n;
      continue;
    }
    char in = char(*s++), converted[8];
    char* from = &in;
    char* to = converted;
    size_t inLeft = 1, outLeft = sizeof converted;
    if (cp1250 != iconv_t(-1) && iconv(cp1250, &from, &inLeft, &to, &outLeft) != size_t(-1))
      out.append(converted, sizeof converted - outLeft);
    else
      out += '?';
  }
  return out;
}

// Whether standard error is a terminal of a UTF-8 locale.
bool Utf8Terminal() {
  static const bool utf8 = [] {
    if (!isatty(STDERR_FILENO)) return false;
    locale_t user = newlocale(LC_CTYPE_MASK, "", nullptr);
    if (user == nullptr) return false;
    const bool yes = std::strcmp(nl_langinfo_l(CODESET, user), "UTF-8") == 0;
    freelocale(user);
    return yes;
  }();
  return utf8;
}

void MessageOutput(GlobalData* g, const char* text) {
  if (!g || !g->messages) return;
  if (Utf8Terminal())
    std::fputs(ForUtf8Terminal(text).c_str(), stderr);
  else
    std::fputs(text, stderr);
  std::fputc('\n', stderr);
}

int32_t Command(GlobalData*, ZelString* line, uint32_t) {
  if (line && line->text) std::fputs(line->text, stdout);
  return 1;
}

// Server variables are the process's environment variables.
void ServerVariable(GlobalData*, const char* name, char* buffer, int size) {
  const char* value = name ? std::getenv(name) : nullptr;
  std::snprintf(buffer, size_t(size), "%s", value ? value : "");
}

}  // namespace

// The search hooks do nothing.
const HostFunctions kRunnerHost = {LineOutput, MessageOutput, Command, ServerVariable,
                                   nullptr,    nullptr,       nullptr};
