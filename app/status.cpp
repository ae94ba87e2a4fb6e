// Status output and the access log of the document.
#include <cstdarg>
#include <cstdio>

#include "access_log.h"
#include "web_app.h"
#include "web_doc.h"

namespace {

// Control bytes of a request line are written as \xNN, so that a request
// cannot add lines of its own to the log.
std::string EscapeControls(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out += char(c);
    }
  }
  return out;
}

}  // namespace

void CWebDoc::StatusMessage(const std::string& text) {
  if (app_->statusEnable) AddStatusText(text);
}

void CWebDoc::DebugMessage(const std::string& text) {
  if (app_->statusDebug) StatusMessage(text);
}

bool CWebDoc::DebugEnabled() const { return app_->statusDebug && app_->statusEnable; }

void CWebDoc::AddStatusText(const std::string& text) {
  if (!app_->statusEnable || text.empty()) return;
  std::vector<std::string> done;
  {
    std::lock_guard<std::mutex> lock(statusMutex_);
    partialStatusLine_ += text;
    size_t end;
    while ((end = partialStatusLine_.find('\n')) != std::string::npos) {
      std::string line = partialStatusLine_.substr(0, end);
      partialStatusLine_.erase(0, end + 1);
      while (statusLines_.size() >= size_t(kMaxStatusLines)) statusLines_.erase(statusLines_.begin());
      statusLines_.push_back(line);
      done.push_back(std::move(line));
    }
  }
  if (done.empty()) return;
  if (app_->headless) {
    for (const std::string& line : done) std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
  }
  // Queued: the status window refreshes on the main thread.
  QMetaObject::invokeMethod(this, [this] { Q_EMIT statusChanged(); }, Qt::QueuedConnection);
}

std::vector<std::string> CWebDoc::StatusLines() const {
  std::lock_guard<std::mutex> lock(statusMutex_);
  return statusLines_;
}

void CWebDoc::ClearStatusLines() {
  {
    std::lock_guard<std::mutex> lock(statusMutex_);
    statusLines_.clear();
  }
  Q_EMIT statusChanged();
}

void CWebDoc::OpenAccessLog() {
  std::lock_guard<std::mutex> lock(logMutex_);
  if (accessLog_) std::fclose(accessLog_);
  accessLog_ = nullptr;
  if (app_->loggingEnable) accessLog_ = std::fopen(app_->loggingLogFile.c_str(), "ae");
}

void CWebDoc::WriteAccessRecord(const AccessRecord& record) {
  std::lock_guard<std::mutex> lock(logMutex_);
  if (!app_->loggingEnable || !accessLog_) return;
  AccessRecord safe = record;
  safe.requestLine = EscapeControls(record.requestLine);
  const std::string line = FormatAccessLine(safe);
  std::fwrite(line.data(), 1, line.size(), accessLog_);
}

bool CWebDoc::accessLogOpen() const {
  std::lock_guard<std::mutex> lock(logMutex_);
  return accessLog_ != nullptr;
}

void CWebDoc::CloseAccessLog() {
  std::lock_guard<std::mutex> lock(logMutex_);
  if (accessLog_) std::fclose(accessLog_);
  accessLog_ = nullptr;
}
