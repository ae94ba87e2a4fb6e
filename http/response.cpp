// Responses: error pages, file bodies, the header blocks and raw writes.
//
// An answer goes to the socket in as few writes as it can: the header block
// and a body of up to kOneWriteMax bytes are assembled and handed over in
// one send; a larger file follows its header block with sendfile from the
// open descriptor. What the socket does not take at once waits in the send
// queue (client.cpp). A small file's body comes from its copy in the
// server's file cache while the file is unchanged.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "client.h"
#include "file_cache.h"
#include "http_text.h"
#include "socket_error.h"

namespace {

std::string Printf64(const char* format, int64_t value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

bool IsText(const char* type) {
  return std::strncmp(type, "text/", 5) == 0 || std::strstr(type, "javascript");
}

// Whether the open file `fd` lies inside the real path of `folder`: the
// path the descriptor was opened by may lead through links, and only where
// it ends counts.
bool OpenFileInside(int fd, const std::string& folder) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char target[PATH_MAX];
  ssize_t n = readlink(link, target, sizeof target);
  if (n <= 0 || size_t(n) >= sizeof target || target[0] != '/') return false;
  const std::string real(target, size_t(n));
  char* resolved = realpath(folder.c_str(), nullptr);
  if (!resolved) return false;
  const std::string box = resolved;
  std::free(resolved);
  if (box == "/") return true;
  return real.compare(0, box.size(), box) == 0 && real.size() > box.size() &&
         real[box.size()] == '/';
}

}  // namespace

// Appends one header line, and shows it when debug output is on.
void CClient::AddHeader(std::string* block, const std::string& line) {
  owner->DebugPrintf("Sending client message: %s\n", line.c_str());
  *block += line;
}

void CClient::SendStatusPage(int code, const std::string& argument, bool atAcceptance) {
  SendStatusText(code, StatusPageText(code, argument), atAcceptance);
}

void CClient::SendStatusText(int code, const std::string& page, bool atAcceptance) {
  std::string bytes;
  // A current browser shows nothing of an answer without a status line, so
  // HTTP/1.x peers get one; a one-line request still gets the bare page.
  if (atAcceptance || !reader.Bare()) {
    char status[64];
    std::snprintf(status, sizeof status, "HTTP/1.0 %d %s\r\n", code, ReasonPhrase(code));
    bytes = status;
    bytes += "Date: " + HttpDate(std::time(nullptr)) + "\r\n";
    bytes += "Server: RorAro/1.0\r\n";
    bytes += "MIME-version: 1.0\r\n";
    // The texts of the string table (and its translations) are UTF-8.
    bytes += "Content-type: text/html; charset=utf-8\r\n";
    bytes += Printf64("Content-length: %" PRId64 "\r\n", int64_t(page.size()));
    bytes += "\r\n";
  }
  bytes += page;
  access.status = code;
  // The page's own line is written before the page goes out.
  if (owner->LoggingEnabled()) owner->WriteAccessRecord(access);
  // (A refused connection's answer is only the page's own line.)
  Enqueue(bytes.data(), bytes.size(), !atAcceptance);  // a failure is ignored
  owner->DebugPrintf("Sent %03d status message to client\n", code);
}

bool CClient::SendFile(const std::string& filePath, const std::string& requestUri, bool noHeaders,
                       int status, bool sandboxed) {
  owner->DebugPrintf("Attempting to open: %s\n", filePath.c_str());
  FileCache* cache = server->fileCache();
  if (const FileCache::Copy* copy = cache->Find(filePath)) {
    owner->DebugMessage("\n");
    owner->DebugPrintf("Sending: %s\n", filePath.c_str());
    std::string block = noHeaders
                            ? std::string()
                            : FileHeaders(copy->size, copy->modified, filePath, status, sandboxed);
    block += copy->body;
    access.bytes += copy->size;
    if (status != 200) access.status = status;
    return SendRaw(block.data(), block.size(), true);
  }
  timespec readStart{};
  clock_gettime(CLOCK_REALTIME, &readStart);
  // O_NONBLOCK: opening a FIFO must not wait for a writer. Only regular files
  // are served; a folder opens fine here but is no file.
  int f = open(filePath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  struct stat st {};
  if (f >= 0 && (fstat(f, &st) != 0 || !S_ISREG(st.st_mode))) {
    ::close(f);
    f = -1;
  }
  // A file of the HTML folder is served only when it lies inside the folder:
  // links within it work, a link out of it is a missing file. (Its cached
  // copy above is of a file that passed this check: the copy is used only
  // while the path names that same file.)
  if (f >= 0 && !sandboxed && !OpenFileInside(f, owner->HtmlBox())) {
    owner->DebugPrintf("Outside the HTML folder: %s\n", filePath.c_str());
    ::close(f);
    f = -1;
  }
  if (f < 0) {
    owner->DebugPrintf("Couldn't find: %s\nSending 404 error\n", filePath.c_str());
    SendStatusPage(404, requestUri);
    return true;
  }
  std::string body;
  bool whole = false;
  const bool sent = SendOpenFile(f, st, filePath, noHeaders, status, sandboxed, &body, &whole);
  if (whole) cache->Keep(filePath, st, body, readStart);
  return sent;
}

bool CClient::SendOpenFile(int f, const struct stat& st, const std::string& filePath,
                           bool noHeaders, int status, bool sandboxed, std::string* body,
                           bool* whole) {
  owner->DebugMessage("\n");
  owner->DebugPrintf("Sending: %s\n", filePath.c_str());
  std::string block =
      noHeaders ? std::string()
                : FileHeaders(int64_t(st.st_size), st.st_mtime, filePath, status, sandboxed);
  if (st.st_size <= kOneWriteMax) {
    // Small files: the header block and the body in one write.
    const size_t head = block.size();
    block.resize(head + size_t(st.st_size));
    size_t got = 0;
    while (got < size_t(st.st_size)) {
      ssize_t n = read(f, block.data() + head + got, size_t(st.st_size) - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;  // a read error or a file that shrank: the body ends here
      got += size_t(n);
    }
    block.resize(head + got);
    access.bytes += int64_t(got);
    if (status != 200) access.status = status;
    // The file is closed once the answer is on its way: the peer need not
    // wait for that.
    const bool sent = SendRaw(block.data(), block.size(), true);
    ::close(f);
    if (whole && got == size_t(st.st_size)) {
      *whole = true;
      *body = block.substr(head);
    }
    return sent;
  }
  // The header block waits in the socket for the file's first bytes, so
  // that both leave in the same packets.
  headerOfFile_ = true;
  const bool headerSent = block.empty() || SendRaw(block.data(), block.size());
  headerOfFile_ = false;
  if (!headerSent) {
    ::close(f);
    return false;
  }
  if (status != 200) access.status = status;
  fileFd_ = f;
  fileLeft_ = int64_t(st.st_size);
  PumpFile();
  return !broken_;
}

std::string CClient::FileHeaders(int64_t size, time_t modified, const std::string& filePath,
                                 int status, bool sandboxed) {
  std::string block;
  if (!reader.http1()) return block;
  AddHeader(&block, status == 200 ? std::string("HTTP/1.0 200 OK\r\n")
                                  : Printf64("HTTP/1.0 %" PRId64 " ", status) +
                                        ReasonPhrase(status) + "\r\n");
  AddHeader(&block, "Date: " + HttpDate(std::time(nullptr)) + "\r\n");
  AddHeader(&block, "Server: RorAro/1.0\r\n");
  AddHeader(&block, "MIME-version: 1.0\r\n");
  const char* type = ContentTypeFor(filePath);
  if (type[0]) {
    std::string line = std::string("Content-type: ") + type;
    if (IsText(type)) line += "; charset=" + owner->PageCharset();
    AddHeader(&block, line + "\r\n");
  }
  if (sandboxed) {
    // A document of the user's runs nothing in the server's origin: its
    // scripts could otherwise drive the server's own pages.
    AddHeader(&block, "Content-Security-Policy: sandbox\r\n");
    AddHeader(&block, "X-Content-Type-Options: nosniff\r\n");
  }
  AddHeader(&block, "Last-modified: " + HttpDate(modified) + "\r\n");
  AddHeader(&block, Printf64("Content-length: %" PRId64 "\r\n", size));
  AddHeader(&block, "\r\n");
  return block;
}

bool CClient::SendPage(const std::string& page, int status, const std::string& type) {
  std::string block;
  if (reader.http1()) {
    const std::string now = HttpDate(std::time(nullptr));
    AddHeader(&block, status == 200 ? std::string("HTTP/1.0 200 OK\r\n")
                                    : Printf64("HTTP/1.0 %" PRId64 " ", status) +
                                          ReasonPhrase(status) + "\r\n");
    AddHeader(&block, "Date: " + now + "\r\n");
    AddHeader(&block, "Server: RorAro/1.0\r\n");
    AddHeader(&block, "MIME-version: 1.0\r\n");
    AddHeader(&block, "Content-type: " + type + "; charset=" + owner->PageCharset() + "\r\n");
    AddHeader(&block, "Cache-control: no-cache\r\n");
    AddHeader(&block, "Last-modified: " + now + "\r\n");
    AddHeader(&block, "Expires: " + now + "\r\n");
    AddHeader(&block, Printf64("Content-length: %" PRId64 "\r\n", int64_t(page.size())));
    AddHeader(&block, "\r\n");
  }
  if (status != 200) access.status = status;
  if (int64_t(page.size()) <= kOneWriteMax) {
    block += page;
    return SendRaw(block.data(), block.size(), true);
  }
  return SendRaw(block.data(), block.size()) && SendRaw(page.data(), page.size(), true);
}

bool CClient::SendRaw(const char* bytes, size_t length, bool last) {
  if (broken_) return false;  // the failure was reported when it happened
  if (fd_ < 0) {
    owner->StatusMessage("Failed to write raw to client socket!\n");
    owner->StatusPrintf("   %s\n", SocketErrorText(SocketErrorCode(ENOTCONN)));
    return false;
  }
  return Enqueue(bytes, length, last);
}
