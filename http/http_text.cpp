/*
 * Builds the text that goes into responses: the header side (date, content type, reason phrase)
 * and the HTML bodies of the error pages. A body starts as a page from the string table, and the
 * one value put into it passes through EscapeHtml first unless it is a number. The functions
 * depend on their arguments and fixed tables alone, apart from the date cache, which is kept per
 * thread and so needs no lock.
 */
#include "http_text.h"

#include <strings.h>

#include <cstdio>

#include "string_table.h"

std::string HttpDate(time_t when) {
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // Formatting a date costs more than the rest of a header block, and one
  // answer after another asks for the same second (and a file's answers for
  // the same modification time): the last two are kept.
  struct Recent {
    // Tells an unused slot from one that holds time 0, which is a valid date (Thu, 01 Jan 1970).
    bool filled = false;
    time_t when = 0;
    char text[64];
  };
  thread_local Recent recent[2];
  thread_local int older = 0;
  for (const Recent& r : recent)
    if (r.filled && r.when == when) return r.text;
  Recent& r = recent[older];
  // The slots are replaced in the order they were filled, since a hit leaves `older` alone: after
  // A, B and A again, a new time C overwrites A.
  older ^= 1;
  struct tm t {};
  gmtime_r(&when, &t);
  std::snprintf(r.text, sizeof r.text, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[t.tm_wday % 7],
                t.tm_mday, kMonths[t.tm_mon % 12], t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec);
  r.when = when;
  r.filled = true;
  return r.text;
}

const char* ContentTypeFor(const std::string& path) {
  struct Type {
    const char* extension;
    const char* type;
  };
  static constexpr Type kTypes[] = {
      {".gif", "image/gif"},
      {".jpg", "image/jpg"},
      {".htm", "text/html"},
      {".hts", "text/html"},
      {".html", "text/html"},
      {".txt", "text/plain"},
      {".css", "text/css"},
      // What a site of today is made of besides.
      {".png", "image/png"},
      {".jpeg", "image/jpeg"},
      {".svg", "image/svg+xml"},
      {".ico", "image/x-icon"},
      {".webp", "image/webp"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".json", "application/json"},
      {".pdf", "application/pdf"},
      {".woff2", "font/woff2"},
      {".xml", "text/xml"},
  };
  // Only a dot after the last slash starts an extension: "/a.b/file" has its dot at 2 and its
  // slash at 5, so it gets "", and FileHead then leaves out the Content-type line.
  size_t dot = path.rfind('.');
  size_t slash = path.rfind('/');
  if (dot == std::string::npos || (slash != std::string::npos && slash > dot)) return "";
  const char* extension = path.c_str() + dot;
  for (const Type& t : kTypes)
    if (strcasecmp(extension, t.extension) == 0) return t.type;
  return "";
}

const char* ReasonPhrase(int code) {
  switch (code) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Error";
  }
}

std::string EscapeHtml(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  // One pass over the input, so the "&" of a reference just written is not escaped again: "a<b"
  // becomes "a&lt;b". Apostrophes stay as they are, so the result suits double-quoted attributes,
  // not single-quoted ones.
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

namespace {

// Fills the first "%s" (or "%d") of a page text. Translations are trusted
// no more than the argument: nothing else of the text is interpreted.
std::string Fill(const std::string& page, const char* placeholder, const std::string& value) {
  size_t at = page.find(placeholder);
  if (at == std::string::npos) return page;
  // The 2 is the length of either placeholder. The inserted value is not searched, so a path
  // containing "%s" appears literally.
  return page.substr(0, at) + value + page.substr(at + 2);
}

}  // namespace

std::string OriginalChangedPageText(const std::string& path) {
  return Fill(res::Bytes(res::kPageOriginalChanged), "%s", EscapeHtml(path));
}

std::string StatusPageText(int code, const std::string& argument) {
  switch (code) {
    case 400: return res::Bytes(res::kPage400);
    case 401: return res::Bytes(res::kPage401);
    case 403: return res::Bytes(res::kPage403);
    case 503: return res::Bytes(res::kPage503);
    case 404: return Fill(res::Bytes(res::kPage404), "%s", EscapeHtml(argument));
    case 405: return Fill(res::Bytes(res::kPage405), "%s", EscapeHtml(argument));
    default: return Fill(res::Bytes(res::kPage500), "%d", std::to_string(code));
  }
}
