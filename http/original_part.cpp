// /original of a document inside a file: an archive member, a mailbox
// message, a mail's attachment or a compressed file's content goes out as
// its own decoded bytes, with its own type and file name, never as the bytes
// of the file that holds it.
#include <string>

#include "handlers.h"
#include "http_text.h"
#include "server.h"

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

}  // namespace

bool ServeDocumentPart(Responder& respond, ServerOwner& owner, const Request& request,
                       const std::string& key) {
  ServerOwner::DocumentPart part;
  bool failed = false;
  if (!owner.DocumentPartOf(key, &part, &failed)) {
    if (!failed) return false;
    owner.DebugPrintf("Document %s cannot be taken out of its file\nSending 404 error\n",
                      key.c_str());
    ServeMissingPage(respond, owner, request.line.uri);
    return true;
  }
  owner.DebugPrintf("Sending %s from %s\n", part.name.c_str(), part.file.c_str());
  std::string type = ContentTypeFor(part.name);
  if (type.empty()) type = part.mime;
  if (type.empty()) type = "application/octet-stream";
  if (type.compare(0, 5, "text/") == 0 && type.find("charset") == std::string::npos &&
      ValidUtf8(part.bytes)) {
    type += "; charset=utf-8";
  }
  respond.Part(part.bytes, type, part.name);
  return true;
}
