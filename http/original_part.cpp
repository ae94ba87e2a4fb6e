// /original of a document inside a file: an archive member, a mailbox
// message, a mail's attachment or a compressed file's content goes out as
// its own decoded bytes, with its own type and file name, never as the bytes
// of the file that holds it.
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "client.h"
#include "http_text.h"

namespace {

bool ValidUtf8(const std::string& s) {
  size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += n;
  }
  return true;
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

bool CClient::SendDocumentPart(const std::string& key) {
  ServerOwner::DocumentPart part;
  bool failed = false;
  if (!owner->DocumentPartOf(key, &part, &failed)) {
    if (!failed) return false;
    owner->DebugPrintf("Document %s cannot be taken out of its file\nSending 404 error\n",
                       key.c_str());
    SendMissingPage(uri);
    return true;
  }
  owner->DebugPrintf("Sending %s from %s\n", part.name.c_str(), part.file.c_str());
  std::string type = ContentTypeFor(part.name);
  if (type.empty()) type = part.mime;
  if (type.empty()) type = "application/octet-stream";
  if (type.compare(0, 5, "text/") == 0 && type.find("charset") == std::string::npos &&
      ValidUtf8(part.bytes)) {
    type += "; charset=utf-8";
  }
  std::string block;
  if (reader.http1()) {
    AddHeader(&block, "HTTP/1.0 200 OK\r\n");
    AddHeader(&block, "Date: " + HttpDate(std::time(nullptr)) + "\r\n");
    AddHeader(&block, "Server: RorAro/1.0\r\n");
    AddHeader(&block, "MIME-version: 1.0\r\n");
    AddHeader(&block, "Content-type: " + type + "\r\n");
    AddHeader(&block, Disposition(part.name));
    // A document of the user's runs nothing in the server's origin.
    AddHeader(&block, "Content-Security-Policy: sandbox\r\n");
    AddHeader(&block, "X-Content-Type-Options: nosniff\r\n");
    char length[64];
    std::snprintf(length, sizeof length, "Content-length: %zu\r\n", part.bytes.size());
    AddHeader(&block, length);
    AddHeader(&block, "\r\n");
  }
  block += part.bytes;
  access.bytes += static_cast<int64_t>(part.bytes.size());
  SendRaw(block.data(), block.size(), true);
  return true;
}
