// The connection's answers: error pages, files, documents taken out of
// files and pages with their header blocks (headers.h), and raw writes.
//
// An answer goes to the socket in as few writes as it can: the header block
// and a body of up to kOneWriteMax bytes are assembled and handed over in
// one send; a larger file follows its header block with sendfile from the
// open descriptor. What the socket does not take at once waits in the send
// queue (client.cpp). A small file's body comes from its copy in the
// server's file cache while the file is unchanged.
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "box_open.h"
#include "client.h"
#include "file_cache.h"
#include "headers.h"
#include "http_text.h"
#include "socket_error.h"

void CClient::ShowHeaders(const std::string& block) {
  if (!owner_->DebugEnabled()) return;
  for (size_t at = 0; at < block.size();) {
    size_t end = block.find("\r\n", at);
    end = end == std::string::npos ? block.size() : end + 2;
    owner_->DebugPrintf("Sending client message: %s\n", block.substr(at, end - at).c_str());
    at = end;
  }
}

void CClient::SendStatusPage(int code, const std::string& argument, bool atAcceptance) {
  SendStatusText(code, StatusPageText(code, argument), atAcceptance);
}

void CClient::SendStatusText(int code, const std::string& page, bool atAcceptance) {
  std::string bytes;
  // A current browser shows nothing of an answer without a status line, so
  // HTTP/1.x peers get one; a one-line request still gets the bare page.
  if (atAcceptance || !reader_.Bare())
    bytes = StatusPageHead(code, std::time(nullptr), int64_t(page.size()));
  bytes += page;
  access_.status = code;
  // The page's own line is written before the page goes out.
  if (owner_->LoggingEnabled()) owner_->WriteAccessRecord(access_);
  // (A refused connection's answer is only the page's own line.)
  Enqueue(bytes.data(), bytes.size(), !atAcceptance);  // a failure is ignored
  owner_->DebugPrintf("Sent %03d status message to client\n", code);
}

bool CClient::File(const std::string& filePath, const std::string& requestUri, int status,
                   bool sandboxed) {
  bool sent = true;
  if (SendFileAt(filePath, requestUri, status, sandboxed, &sent)) return sent;
  owner_->DebugPrintf("Couldn't find: %s\nSending 404 error\n", filePath.c_str());
  SendStatusPage(404, requestUri);
  return true;
}

bool CClient::FileIfPresent(const std::string& filePath, const std::string& requestUri, int status,
                            bool* sent) {
  return SendFileAt(filePath, requestUri, status, false, sent);
}

bool CClient::SendFileAt(const std::string& filePath, const std::string& requestUri, int status,
                         bool sandboxed, bool* sent) {
  FileCache* cache = server_->fileCache();
  if (const FileCache::Copy* copy = cache->Find(filePath)) {
    owner_->DebugPrintf("Attempting to open: %s\n", filePath.c_str());
    owner_->DebugMessage("\n");
    owner_->DebugPrintf("Sending: %s\n", filePath.c_str());
    std::string block;
    if (reader_.http1()) {
      block = FileHead(status, std::time(nullptr), copy->modified, copy->size,
                       ContentTypeFor(filePath), owner_->PageCharset(), sandboxed);
      ShowHeaders(block);
    }
    block += copy->body;
    access_.bytes += copy->size;
    if (status != 200) access_.status = status;
    *sent = SendRaw(block.data(), block.size(), true);
    return true;
  }
  timespec readStart{};
  clock_gettime(CLOCK_REALTIME, &readStart);
  // Only regular files are served. A file of the HTML folder is served only
  // when it lies inside the folder: links within it work, a link out of it
  // is a missing file. (Its cached copy above is of a file that passed this
  // check: the copy is used only while the path names that same file.)
  struct stat st {};
  BoxOpener::Result opened = BoxOpener::kMissing;
  const int f = server_->boxOpener()->Open(owner_->HtmlBox(), filePath, !sandboxed, &st, &opened);
  if (opened == BoxOpener::kMissing) return false;
  owner_->DebugPrintf("Attempting to open: %s\n", filePath.c_str());
  if (f < 0) {
    if (opened == BoxOpener::kOutside)
      owner_->DebugPrintf("Outside the HTML folder: %s\n", filePath.c_str());
    owner_->DebugPrintf("Couldn't find: %s\nSending 404 error\n", filePath.c_str());
    SendStatusPage(404, requestUri);
    *sent = true;
    return true;
  }
  std::string body;
  bool whole = false;
  *sent = SendOpenFile(f, st, filePath, status, sandboxed, &body, &whole);
  if (whole) cache->Keep(filePath, st, body, readStart);
  return true;
}

bool CClient::OpenFile(int f, const struct stat& st, const std::string& filePath, int status,
                       bool sandboxed) {
  return SendOpenFile(f, st, filePath, status, sandboxed, nullptr, nullptr);
}

bool CClient::SendOpenFile(int f, const struct stat& st, const std::string& filePath, int status,
                           bool sandboxed, std::string* body, bool* whole) {
  owner_->DebugMessage("\n");
  owner_->DebugPrintf("Sending: %s\n", filePath.c_str());
  std::string block;
  if (reader_.http1()) {
    block = FileHead(status, std::time(nullptr), st.st_mtime, int64_t(st.st_size),
                     ContentTypeFor(filePath), owner_->PageCharset(), sandboxed);
    ShowHeaders(block);
  }
  if (st.st_size <= kOneWriteMax) {
    // Small files: the header block and the body in one write.
    const size_t head = block.size();
    block.resize(head + size_t(st.st_size));
    size_t got = 0;
    while (got < size_t(st.st_size)) {
      ssize_t n = pread(f, block.data() + head + got, size_t(st.st_size) - got, off_t(got));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;  // a read error or a file that shrank: the body ends here
      got += size_t(n);
    }
    block.resize(head + got);
    access_.bytes += int64_t(got);
    if (status != 200) access_.status = status;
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
  // Corked, the header block and the file's bytes leave in full packets,
  // and the last part of one waits for the end of the stream, which the
  // close then sends in the same packet: the peer is woken once less. (The
  // socket is not uncorked: nothing is sent on it after the file.)
  const int one = 1;
  setsockopt(fd_, IPPROTO_TCP, TCP_CORK, &one, sizeof one);
  const bool headerSent = block.empty() || SendRaw(block.data(), block.size());
  if (!headerSent) {
    ::close(f);
    return false;
  }
  if (status != 200) access_.status = status;
  fileFd_ = f;
  fileOffset_ = 0;
  fileLeft_ = int64_t(st.st_size);
  PumpFile();
  return !broken_;
}

bool CClient::Part(const std::string& bytes, const std::string& type, const std::string& name) {
  std::string block;
  if (reader_.http1()) {
    block = PartHead(std::time(nullptr), type, name, int64_t(bytes.size()));
    ShowHeaders(block);
  }
  block += bytes;
  access_.bytes += static_cast<int64_t>(bytes.size());
  return SendRaw(block.data(), block.size(), true);
}

bool CClient::Page(const std::string& page, int status, const std::string& type) {
  std::string block;
  if (reader_.http1()) {
    block = PageHead(status, std::time(nullptr), int64_t(page.size()), type, owner_->PageCharset());
    ShowHeaders(block);
  }
  if (status != 200) access_.status = status;
  if (int64_t(page.size()) <= kOneWriteMax) {
    block += page;
    return SendRaw(block.data(), block.size(), true);
  }
  return SendRaw(block.data(), block.size()) && SendRaw(page.data(), page.size(), true);
}

bool CClient::SendRaw(const char* bytes, size_t length, bool last, bool more) {
  if (broken_) return false;  // the failure was reported when it happened
  if (fd_ < 0) {
    owner_->StatusMessage("Failed to write raw to client socket!\n");
    owner_->StatusPrintf("   %s\n", SocketErrorText(SocketErrorCode(ENOTCONN)));
    return false;
  }
  return Enqueue(bytes, length, last, more);
}
