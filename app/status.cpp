// Status output and the access log of the document.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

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
      while (statusLines_.size() >= size_t(kMaxStatusLines))
        statusLines_.erase(statusLines_.begin());
      statusLines_.push_back(line);
      ++statusSerial_;
      done.push_back(std::move(line));
    }
  }
  if (done.empty()) return;
  if (app_->headless) {
    for (const std::string& line : done) std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
  }
  // Queued: the status window refreshes on the main thread, once for the
  // lines of one event-loop pass. Lines come from the page threads too: the
  // loop is woken through statusWake_, with nothing of the toolkit passed
  // between the threads.
  if (statusChangedPending_.exchange(true)) return;
  if (statusWake_ && statusWake_->ok()) {
    statusWake_->Wake();
    return;
  }
  QMetaObject::invokeMethod(
      this,
      [this] {
        statusChangedPending_ = false;
        Q_EMIT statusChanged();
      },
      Qt::QueuedConnection);
}

std::vector<std::string> CWebDoc::StatusLines() const {
  std::lock_guard<std::mutex> lock(statusMutex_);
  return statusLines_;
}

std::vector<std::string> CWebDoc::StatusLinesAfter(uint64_t seen, uint64_t* newest) const {
  std::lock_guard<std::mutex> lock(statusMutex_);
  *newest = statusSerial_;
  if (seen >= statusSerial_) return {};
  const uint64_t fresh = statusSerial_ - seen;
  const size_t from = fresh >= statusLines_.size() ? 0 : statusLines_.size() - size_t(fresh);
  return std::vector<std::string>(statusLines_.begin() + std::ptrdiff_t(from), statusLines_.end());
}

void CWebDoc::ClearStatusLines() {
  {
    std::lock_guard<std::mutex> lock(statusMutex_);
    statusLines_.clear();
  }
  Q_EMIT statusChanged();
}

// The access log is written without a buffer of its own: each line goes to
// the file in one write as the request is answered, so a kill or a crash of
// the server loses no line that was answered and tears none (the file is
// opened for appending, and a write of one line is not interleaved with
// another's).
void CWebDoc::OpenAccessLog() {
  std::lock_guard<std::mutex> lock(logMutex_);
  if (accessLogFd_ >= 0) ::close(accessLogFd_);
  accessLogFd_ = -1;
  accessLogFailed_ = false;
  if (!app_->loggingEnable) return;
  accessLogFd_ =
      ::open(app_->loggingLogFile.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (accessLogFd_ < 0 && errno == EACCES)  // writable only: no repair
    accessLogFd_ = ::open(app_->loggingLogFile.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (accessLogFd_ < 0) return;
  // A line torn by an earlier end (a full disk, a power cut) is ended, so
  // that the first new line does not run on from it.
  struct stat st {};
  char last = '\n';
  if (fstat(accessLogFd_, &st) == 0 && st.st_size > 0 &&
      pread(accessLogFd_, &last, 1, st.st_size - 1) == 1 && last != '\n') {
    ssize_t ignored = ::write(accessLogFd_, "\n", 1);
    (void)ignored;
  }
}

void CWebDoc::WriteAccessRecord(const AccessRecord& record) {
  std::string failure;
  {
    std::lock_guard<std::mutex> lock(logMutex_);
    if (!app_->loggingEnable || accessLogFd_ < 0) return;
    AccessRecord safe = record;
    safe.requestLine = EscapeControls(record.requestLine);
    const std::string line = FormatAccessLine(safe);
    // A line after one that could not be taken back starts on a line of
    // its own.
    const std::string text = accessLogTorn_ ? "\n" + line : line;
    ssize_t n;
    do {
      n = ::write(accessLogFd_, text.data(), text.size());
    } while (n < 0 && errno == EINTR);
    const int err = errno;
    if (n == ssize_t(text.size())) {
      accessLogFailed_ = false;
      accessLogTorn_ = false;
    } else {
      // A part of the line (a full disk) is cut off again, back to where the
      // line began, so that no torn line runs on into the next one.
      bool takenBack = n <= 0;
      if (n > 0) {
        const off_t end = lseek(accessLogFd_, 0, SEEK_CUR);
        takenBack = end >= n && ftruncate(accessLogFd_, end - n) == 0;
        if (!takenBack) accessLogTorn_ = true;
      }
      if (!accessLogFailed_) {
        // Reported once, until a line can be written again.
        accessLogFailed_ = true;
        failure = "Access log " + app_->loggingLogFile + " cannot be written: " +
                  (n < 0       ? std::strerror(err)
                   : takenBack ? "the line did not fit and was taken back"
                               : "the line was cut short") +
                  "\n";
      }
    }
  }
  if (!failure.empty()) StatusMessage(failure);
}

bool CWebDoc::accessLogOpen() const {
  std::lock_guard<std::mutex> lock(logMutex_);
  return accessLogFd_ >= 0;
}

void CWebDoc::CloseAccessLog() {
  std::lock_guard<std::mutex> lock(logMutex_);
  if (accessLogFd_ >= 0) ::close(accessLogFd_);
  accessLogFd_ = -1;
}
