// The header blocks: the lines in the order peers have always received them.
#include "headers.h"

#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "http_text.h"

namespace {

std::string Printf64(const char* format, int64_t value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

bool IsText(const char* type) {
  return std::strncmp(type, "text/", 5) == 0 || std::strstr(type, "javascript");
}

// The lines every block begins with.
std::string Opening(int code, time_t now) {
  return StatusLine(code) + "Date: " + HttpDate(now) +
         "\r\n"
         "Server: RorAro/1.0\r\n"
         "MIME-version: 1.0\r\n";
}

std::string ContentLength(int64_t length) {
  return Printf64("Content-length: %" PRId64 "\r\n", length);
}

// A Content-Disposition header for a file name: the name as ASCII (other
// bytes, quotes and backslashes as "_"), and as UTF-8 in RFC 5987 form.
std::string Disposition(const std::string& name) {
  std::string ascii;
  std::string encoded;
  for (unsigned char c : name) {
    ascii += (c < 0x20 || c >= 0x7f || c == '"' || c == '\\') ? '_' : static_cast<char>(c);
    if (std::isalnum(c) || std::strchr("!#$&+-.^_`|~", c) != nullptr) {
      encoded += static_cast<char>(c);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      encoded += hex;
    }
  }
  if (ascii.empty()) ascii = encoded = "document";
  return "Content-Disposition: inline; filename=\"" + ascii + "\"; filename*=UTF-8''" + encoded +
         "\r\n";
}

}  // namespace

std::string StatusLine(int code) {
  if (code == 200) return "HTTP/1.0 200 OK\r\n";
  return Printf64("HTTP/1.0 %" PRId64 " ", code) + ReasonPhrase(code) + "\r\n";
}

std::string StatusPageHead(int code, time_t now, int64_t length) {
  return Opening(code, now) + "Content-type: text/html; charset=utf-8\r\n" + ContentLength(length) +
         "\r\n";
}

std::string FileHead(int status, time_t now, time_t modified, int64_t size, const char* contentType,
                     const std::string& charset, bool sandboxed) {
  std::string block = Opening(status, now);
  if (contentType[0]) {
    block += std::string("Content-type: ") + contentType;
    if (IsText(contentType)) block += "; charset=" + charset;
    block += "\r\n";
  }
  if (sandboxed) {
    // Its scripts could otherwise drive the server's own pages.
    block += "Content-Security-Policy: sandbox\r\n";
    block += "X-Content-Type-Options: nosniff\r\n";
  }
  block += "Last-modified: " + HttpDate(modified) + "\r\n";
  return block + ContentLength(size) + "\r\n";
}

std::string PageHead(int status, time_t now, int64_t length, const std::string& type,
                     const std::string& charset) {
  const std::string date = HttpDate(now);
  return Opening(status, now) + "Content-type: " + type + "; charset=" + charset +
         "\r\n"
         "Cache-control: no-cache\r\n"
         "Last-modified: " +
         date + "\r\nExpires: " + date + "\r\n" + ContentLength(length) + "\r\n";
}

std::string PartHead(time_t now, const std::string& type, const std::string& name, int64_t length) {
  // A document of the user's runs nothing in the server's origin.
  return Opening(200, now) + "Content-type: " + type + "\r\n" + Disposition(name) +
         "Content-Security-Policy: sandbox\r\nX-Content-Type-Options: nosniff\r\n" +
         ContentLength(length) + "\r\n";
}
