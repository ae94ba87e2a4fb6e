// CClient: the socket side of one connection: accept, receive, the send
// queue and the file pump, the access-log line; the request that arrived is
// handed to the route and its handler.
#include "client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QPointer>
#include <QTimer>
#include <algorithm>

#include <cerrno>
#include <cstdlib>
#include <ctime>

#include "page_pool.h"
#include "peer_uid.h"
#include "socket_error.h"

namespace {

// The send queue is refilled from a file only below this many bytes, so a
// file of any size needs no more memory than this.
constexpr size_t kFileHighWater = size_t{64} * 1024;

// The most one sendfile call is asked to send (a file not in the page
// cache is read from the disk within the call, and the event loop waits).
constexpr int64_t kSendfileChunk = int64_t{2} << 20;

// Bytes read and dropped when a connection closes with input still waiting.
constexpr size_t kDrainOnClose = size_t{256} * 1024;

}  // namespace

namespace {

int64_t MonotonicMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace

CClient::CClient(HttpServer* s) : server_(s), owner_(s->owner()) {
  access_.acceptTime = std::time(nullptr);
  lastInputMs_ = MonotonicMs();
}

CClient::~CClient() { Close(); }

bool CClient::Accept(int listenFd, const sockaddr_in& local) {
  // The peer's address comes with the accept, and the listener is bound to
  // one address, which is this end's: no lookup of either.
  local_ = local;
  peerSize_ = sizeof peer_;
  int fd = accept4(listenFd, reinterpret_cast<sockaddr*>(&peer_), &peerSize_,
                   SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (fd < 0) return false;
  fd_ = fd;
  return true;
}

// A browser sends its request right behind the connection, so it has
// usually arrived by the time the connection is accepted: it is read at
// once, and a request answered at once never joins the readiness set.
void CClient::StartReading() {
  if (fd_ < 0 || reading_ || requestDone_) return;
  reading_ = true;
  OnReceive();
  if (fd_ >= 0 && !completed_) SetWatch(reading_, writing_);
}

void CClient::WaitWritable() { SetWatch(reading_, true); }

void CClient::SetWatch(bool reading, bool writing) {
  reading_ = reading;
  writing_ = writing;
  if (fd_ < 0) return;
  const uint32_t events = (reading ? EPOLLIN : 0u) | (writing ? EPOLLOUT : 0u);
  if (watch_.Set(server_->poll(), fd_, events, this)) return;
  const int err = errno;
  if (writing) {
    // The rest of the answer could never go out.
    WriteFailed(err);
    return;
  }
  owner_->StatusPrintf("Unable to watch client socket!\n   %s\n",
                       SocketErrorText(SocketErrorCode(err)));
  requestDone_ = true;
  Close();
  server_->PostKillSocket(this);
}

void CClient::OnSocketEvent(uint32_t events) {
  // An error or the peer's end wakes whichever side is waiting: the read or
  // the write then tells what happened.
  constexpr uint32_t kEnded = EPOLLHUP | EPOLLERR;
  if (lingering_) {
    if (events & (EPOLLIN | kEnded)) LingerRead();
    return;
  }
  if (reading_ && (events & (EPOLLIN | kEnded))) OnReceive();
  if (writing_ && fd_ >= 0 && (events & (EPOLLOUT | kEnded))) OnWritable();
}

// A request that has not arrived whole by its deadline is given up: the
// connection is closed without an answer and removed from the event loop.
void CClient::OnRequestDeadline() {
  if (requestDone_ || fd_ < 0) return;
  owner_->DebugPrintf("Request timeout on client: %s\n", peerAddress_.c_str());
  requestDone_ = true;
  Close();
  server_->PostKillSocket(this);
}

bool CClient::IsLocalClient() {
  const sockaddr_storage& address = peer_;
  char text[INET6_ADDRSTRLEN] = "";
  bool ok = fd_ >= 0 && peerSize_ > 0;
  if (ok && address.ss_family == AF_INET) {
    auto* in = reinterpret_cast<const sockaddr_in*>(&address);
    ok = inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) != nullptr;
    peerPort_ = ntohs(in->sin_port);
  } else if (ok && address.ss_family == AF_INET6) {
    auto* in6 = reinterpret_cast<const sockaddr_in6*>(&address);
    ok = inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text) != nullptr;
    peerPort_ = ntohs(in6->sin6_port);
  } else {
    ok = false;
  }
  if (!ok) {
    owner_->StatusMessage("Can't get client name\n");
    return false;
  }
  peerAddress_ = text;
  access_.host = peerAddress_;
  if (peerAddress_ != "127.0.0.1") return false;
  access_.host = "Local loopback";
  owner_->DebugPrintf("Local loopback (%s)\n", peerAddress_.c_str());
  return true;
}

bool CClient::IsServerUser(uid_t* uid, bool* known) {
  *known = false;
  if (fd_ < 0 || peer_.ss_family != AF_INET || local_.sin_family != AF_INET) return false;
  const auto& peer = reinterpret_cast<const sockaddr_in&>(peer_);
  *known = PeerSocketUid(peer, local_, uid) == PeerLookup::kFound;
  static const uid_t self = getuid();
  return *known && *uid == self;
}

void CClient::Close() {
  StopFile();
  // (A closed client may outlive its server: it must not be asked then.)
  if (watch_.watched()) watch_.Forget(server_->poll());
  reading_ = writing_ = false;
  if (fd_ < 0) return;
  if (!NothingMoreToRead()) {
    char scratch[4096];
    for (size_t drained = 0; drained < kDrainOnClose;) {
      ssize_t n = recv(fd_, scratch, sizeof scratch, MSG_DONTWAIT);
      if (n <= 0) break;
      drained += size_t(n);
    }
  }
  // (No shutdown for receiving first: on this system it sends nothing and
  // changes nothing of what a close does, and each call on the socket after
  // the answer costs as much as a tenth of a small file's answer.)
  ::close(fd_);
  fd_ = -1;
  queue_.clear();
  queueHead_ = 0;
}

// Whether input can be waiting at the close without a read to tell: not
// when the peer has ended, nor after a GET request that came alone (nothing
// behind its blank line, no body announced) in a read that took all there
// was. Anything else is drained first.
bool CClient::NothingMoreToRead() const {
  if (peerEnded_) return true;
  if (!requestDone_ || !lastReadShort_ || reader_.state() != RequestReader::kComplete ||
      reader_.followed() || methodNumber_ != 1)
    return false;
  const std::vector<std::string>& lines = reader_.lines();
  return FindHeader(lines, "Content-length").count == 0 &&
         FindHeader(lines, "Transfer-encoding").count == 0;
}

// --- Receiving ---------------------------------------------------------------

void CClient::OnReceive() {
  if (requestDone_) {
    DiscardInput();
    return;
  }
  if (!ReadRequest()) return;
  requestDone_ = true;
  server_->PostRequestArrived();
  DispatchRequest();
  // A page on a worker answers when it comes back (RunPage).
  if (!pagePending_) AnswerQueued();
}

void CClient::Linger(int ms) {
  if (fd_ < 0 || lingering_) {
    if (!lingering_) Q_EMIT lingered(this);
    return;
  }
  ::shutdown(fd_, SHUT_WR);
  lingering_ = true;
  SetWatch(true, false);
  QTimer::singleShot(ms, this, [this] {
    if (!lingering_) return;
    lingering_ = false;
    Close();
    Q_EMIT lingered(this);
  });
  LingerRead();
}

void CClient::LingerRead() {
  char scratch[4096];
  for (;;) {
    ssize_t n = recv(fd_, scratch, sizeof scratch, MSG_DONTWAIT);
    if (n > 0) continue;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    // The peer ended (or the connection failed): nothing more will come.
    break;
  }
  peerEnded_ = true;
  lingering_ = false;
  Close();
  Q_EMIT lingered(this);
}

bool CClient::AnsweredUnread() const {
  return !peerEnded_ && reader_.state() == RequestReader::kTooLarge;
}

int64_t CClient::SilentMs() const { return MonotonicMs() - lastInputMs_; }

void CClient::ReadWaiting() {
  // A request is at most kRequestLimit bytes: a few reads take all of it.
  QPointer<CClient> alive(this);
  for (int reads = 0; reads < 8 && alive && reading_ && !requestDone_ && fd_ >= 0; ++reads) {
    const int64_t before = received_;
    lastReadShort_ = false;
    OnReceive();
    if (!alive || lastReadShort_ || received_ == before) break;
  }
}

void CClient::DiscardInput() {
  char scratch[4096];
  for (;;) {
    ssize_t n = recv(fd_, scratch, sizeof scratch, MSG_DONTWAIT);
    if (n > 0) continue;
    if (n < 0 && errno == EINTR) continue;
    // End of stream or an error: nothing more will come.
    if (n == 0) peerEnded_ = true;
    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) SetWatch(false, writing_);
    return;
  }
}

bool CClient::ReadRequest() {
  // One byte beyond the room left is enough to know the request is too long.
  char buffer[16384];
  const size_t want = std::min(sizeof buffer, reader_.room() + 1);
  ssize_t got = recv(fd_, buffer, want, 0);
  if (got < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return false;
    if (errno == ECONNRESET) owner_->DebugMessage("Connection reset by peer\n");
    SetWatch(false, writing_);
    reader_.Finish();
    return true;
  }
  if (got == 0) {
    // Readable with nothing waiting: the peer has ended.
    peerEnded_ = true;
    SetWatch(false, writing_);
    reader_.Finish();
    return true;
  }
  lastReadShort_ = size_t(got) < want;
  lastInputMs_ = MonotonicMs();
  received_ += got;
  return reader_.Add(buffer, size_t(got)) != RequestReader::kMore;
}

void CClient::DispatchRequest() {
  const Request request = MakeRequest(reader_);
  if (!request.lines.empty()) access_.requestLine = request.lines[0];
  RouteSettings settings;
  settings.debug = owner_->DebugEnabled();
  if (!request.lines.empty() && request.line.hasUri && !request.line.isTemplate) {
    settings.htmlBox = owner_->HtmlBox();
    settings.language = owner_->Language();
  }
  settings.listenPort = owner_->ListenPort();
  const Route route = RouteRequest(request, settings);
  if (route.parsed) methodNumber_ = request.line.methodNumber;
  if (settings.debug)
    for (const std::string& line : route.debug) owner_->DebugMessage(line);
  switch (route.kind) {
    case Route::kStatusPage: SendStatusPage(route.status, route.argument); break;
    case Route::kFile: ServeFile(*this, *owner_, request, route.filePath); break;
    case Route::kTemplatePage: ServeTemplatePage(*this, *owner_, request); break;
    case Route::kOriginal: ServeOriginal(*this, *owner_, request); break;
  }
}

void CClient::RunPage(std::function<void()> work, std::function<void(Responder&)> answer) {
  pagePending_ = true;
  QPointer<CClient> self(this);
  server_->pages()->Run(std::move(work), [self, answer = std::move(answer)] {
    // The connection may be gone (a sweep, the server going down): the page
    // is then thrown away.
    if (!self) return;
    self->pagePending_ = false;
    answer(*self);
    self->AnswerQueued();
  });
}

// --- Sending -----------------------------------------------------------------

bool CClient::Enqueue(const char* bytes, size_t length, bool last, bool more) {
  if (fd_ < 0 || broken_) return false;
  if (last) lastQueued_ = true;
  // The end of an answer waits in the socket for the end of the stream,
  // which the close sends at once (TryComplete) in the same packet: the peer
  // is woken once less. (An answer given before its request was read ends
  // with a lingering shutdown instead, later: its bytes go at once.)
  if (last && !AnsweredUnread()) more = true;
  if (queueHead_ == queue_.size()) {
    queue_.clear();
    queueHead_ = 0;
    if (last) LogAnswer();
    while (length > 0) {
      ssize_t n = send(fd_, bytes, length, MSG_NOSIGNAL | (more ? MSG_MORE : 0));
      if (n < 0) {
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) break;
        WriteFailed(errno);
        return false;
      }
      bytes += n;
      length -= size_t(n);
    }
  }
  if (length > 0) {
    if (queueHead_ > 0 && queueHead_ >= queue_.size() / 2) {
      queue_.erase(0, queueHead_);
      queueHead_ = 0;
    }
    queue_.append(bytes, length);
    WaitWritable();
  }
  return true;
}

void CClient::OnWritable() {
  if (lastQueued_ && fileFd_ < 0) LogAnswer();
  while (queueHead_ < queue_.size()) {
    ssize_t n = send(fd_, queue_.data() + queueHead_, queue_.size() - queueHead_, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return;
      WriteFailed(errno);
      return;
    }
    queueHead_ += size_t(n);
  }
  queue_.clear();
  queueHead_ = 0;
  // The write notification stays while a file is pumped: a socket that
  // fills again would otherwise leave the readiness set and join it again
  // for each round.
  PumpFile();
  if (!HasUnsentBytes()) {
    TryComplete();
    // (Closed when the answer was complete: the close leaves the set.)
    if (fd_ >= 0) SetWatch(reading_, false);
    Q_EMIT drained(this);
  }
}

void CClient::WriteFailed(int err) {
  const char* text = SocketErrorText(SocketErrorCode(err));
  if (fileFd_ >= 0) {
    owner_->StatusPrintf("Failed to write data to client socket!\n%s\n", text);
  } else {
    owner_->StatusMessage("Failed to write raw to client socket!\n");
    owner_->StatusPrintf("   %s\n", text);
  }
  broken_ = true;
  StopFile();
  queue_.clear();
  queueHead_ = 0;
  SetWatch(reading_, false);
  TryComplete();
  Q_EMIT drained(this);
}

// Sends the rest of the file straight from its descriptor once the queue is
// empty; where the socket takes no more, the write notification goes on.
void CClient::PumpFile() {
  while (fileFd_ >= 0 && !broken_ && queueHead_ == queue_.size()) {
    const size_t want = size_t(std::min<int64_t>(fileLeft_, kSendfileChunk));
    // The line of the answer counts the bytes this last call is asked for.
    if (int64_t(want) == fileLeft_) LogAnswer(fileLeft_);
    ssize_t n = want ? sendfile(fd_, fileFd_, &fileOffset_, want) : 0;
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        WaitWritable();
        return;
      }
      if (errno == EINVAL || errno == ENOSYS) {
        PumpFileByRead();
        return;
      }
      WriteFailed(errno);
      return;
    }
    if (n == 0) {
      // The end of the file (it may have shrunk): the body ends here.
      StopFile();
      break;
    }
    access_.bytes += n;
    fileLeft_ -= n;
    if (fileLeft_ <= 0) StopFile();
  }
}

// Where sendfile cannot take the file, its blocks go through the queue.
void CClient::PumpFileByRead() {
  while (fileFd_ >= 0 && !broken_ && queue_.size() - queueHead_ < kFileHighWater) {
    char block[16384];
    ssize_t n = pread(fileFd_, block, sizeof block, fileOffset_);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      StopFile();
      break;
    }
    access_.bytes += n;
    fileOffset_ += n;
    Enqueue(block, size_t(n));
  }
}

void CClient::StopFile() {
  if (fileFd_ >= 0) ::close(fileFd_);
  fileFd_ = -1;
}

void CClient::AnswerQueued() {
  answerQueued_ = true;
  TryComplete();
}

void CClient::TryComplete() {
  if (!answerQueued_ || completed_ || HasUnsentBytes()) return;
  completed_ = true;
  LogAnswer();
  // The socket closes now, not when the server removes the connection: the
  // end of the answer waits for it (Enqueue, the corked file), and the
  // removal may come late (after the other connections of the pass, or a
  // message box's own event loop).
  if (!AnsweredUnread()) Close();
  server_->PostKillSocket(this);
}

// The access-log line of the answer, written just before the write that can
// end the answer (or, where that write is not known beforehand, once the
// answer went out), so that however the server ends (a kill included) no
// answer a peer received lacks its line.
void CClient::LogAnswer(int64_t bytesToCome) {
  if (logged_) return;
  logged_ = true;
  if (!owner_->LoggingEnabled()) return;
  if (bytesToCome == 0) {
    owner_->WriteAccessRecord(access_);
    return;
  }
  AccessRecord record = access_;
  record.bytes += bytesToCome;
  owner_->WriteAccessRecord(record);
}
