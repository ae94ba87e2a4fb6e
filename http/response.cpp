// Responses: error pages, file bodies, the header blocks and raw writes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <ctime>

#include "client.h"
#include "http_text.h"
#include "socket_error.h"

namespace {

std::string Printf64(const char* format, int64_t value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

}  // namespace

void CClient::SendStatusPage(int code, const std::string& argument, bool atAcceptance) {
  const std::string page = StatusPageText(code, argument);
  std::string bytes;
  // A current browser shows nothing of an answer without a status line, so
  // HTTP/1.x peers get one; a one-line request still gets the bare page.
  if (atAcceptance || reader.MentionsHttp1()) {
    char status[64];
    std::snprintf(status, sizeof status, "HTTP/1.0 %d %s\r\n", code, ReasonPhrase(code));
    bytes = status;
    bytes += "Date: " + HttpDate(std::time(nullptr)) + "\r\n";
    bytes += "Server: RorAro/1.0\r\n";
    bytes += "MIME-version: 1.0\r\n";
    bytes += "Content-type: text/html\r\n";
    bytes += Printf64("Content-length: %" PRId64 "\r\n", int64_t(page.size()));
    bytes += "\r\n";
  }
  bytes += page;
  Enqueue(bytes.data(), bytes.size());  // a failure is ignored
  access.status = code;
  if (owner->LoggingEnabled()) owner->WriteAccessRecord(access);
  owner->DebugPrintf("Sent %03d status message to client\n", code);
}

bool CClient::SendFile(const std::string& filePath, const std::string& requestUri,
                       bool noHeaders) {
  owner->DebugPrintf("Attempting to open: %s\n", filePath.c_str());
  // O_NONBLOCK: opening a FIFO must not wait for a writer. Only regular files
  // are served; a folder opens fine here but is no file.
  int f = open(filePath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  struct stat st {};
  if (f >= 0 && (fstat(f, &st) != 0 || !S_ISREG(st.st_mode))) {
    ::close(f);
    f = -1;
  }
  if (f < 0) {
    owner->DebugPrintf("Couldn't find: %s\nSending 404 error\n", filePath.c_str());
    SendStatusPage(404, requestUri);
    return true;
  }
  owner->DebugMessage("\n");
  owner->DebugPrintf("Sending: %s\n", filePath.c_str());
  if (!noHeaders && !SendFileHeaders(int64_t(st.st_size), st.st_mtime, true, filePath)) {
    ::close(f);
    return false;
  }
  fileFd_ = f;
  PumpFile();
  return !broken_;
}

bool CClient::SendFileHeaders(int64_t size, time_t modified, bool haveStatus,
                              const std::string& filePath) {
  if (!reader.http1()) return true;
  if (!SendLine("HTTP/1.0 200 OK\r\n")) return false;
  SendLine("Date: " + HttpDate(std::time(nullptr)) + "\r\n");
  SendLine("Server: RorAro/1.0\r\n");
  SendLine("MIME-version: 1.0\r\n");
  const char* type = ContentTypeFor(filePath);
  if (type[0]) {
    SendLine("Content-type: ");
    SendLine(type);
    SendLine("\r\n");
  }
  if (haveStatus) SendLine("Last-modified: " + HttpDate(modified) + "\r\n");
  SendLine(Printf64("Content-length: %" PRId64 "\r\n", size));
  SendLine("\r\n");
  return true;
}

bool CClient::SendPageHeaders(int64_t length) {
  if (!reader.http1()) return true;
  if (!SendLine("HTTP/1.0 200 OK\r\n")) return false;
  const std::string now = HttpDate(std::time(nullptr));
  SendLine("Date: " + now + "\r\n");
  SendLine("Server: RorAro/1.0\r\n");
  SendLine("MIME-version: 1.0\r\n");
  SendLine("Content-type: text/html\r\n");
  SendLine("Cache-control: no-cache\r\n");
  SendLine("Last-modified: " + now + "\r\n");
  SendLine("Expires: " + now + "\r\n");
  SendLine(Printf64("Content-length: %" PRId64 "\r\n", length));
  SendLine("\r\n");
  return true;
}

bool CClient::SendLine(const std::string& text) {
  owner->DebugPrintf("Sending client message: %s\n", text.c_str());
  return SendRaw(text.data(), text.size());
}

bool CClient::SendRaw(const char* bytes, size_t length) {
  if (broken_) return false;  // the failure was reported when it happened
  if (fd_ < 0) {
    owner->StatusMessage("Failed to write raw to client socket!\n");
    owner->StatusPrintf("   %s\n", SocketErrorText(SocketErrorCode(ENOTCONN)));
    return false;
  }
  return Enqueue(bytes, length);
}
