#include "peer_uid.h"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

// The kernel's TCP states that name no socket a process still owns: a
// connection in TIME_WAIT is the kernel's alone (its owner reads as 0), a
// request socket has no process yet.
constexpr int kStateTimeWait = 6;
constexpr int kStateNewSynRecv = 12;

bool Owned(int state) { return state != kStateTimeWait && state != kStateNewSynRecv; }

// The thread's diagnostics socket, made once: making and closing one for
// each connection would cost more than the rest of a small answer. -1 when
// none can be made.
class DiagSocket {
 public:
  DiagSocket() {
    fd = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0) return;
    // The answer is made while the request is sent; the limit only guards
    // against a kernel that never answers.
    timeval limit{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  }
  ~DiagSocket() {
    if (fd >= 0) ::close(fd);
  }
  DiagSocket(const DiagSocket&) = delete;
  DiagSocket& operator=(const DiagSocket&) = delete;
  // Drops what an earlier lookup left unread (an answer that came late),
  // when one did: the read that finds nothing would cost as much as the
  // rest of a lookup.
  void Drain() {
    if (!unanswered) return;
    char scratch[512];
    while (recv(fd, scratch, sizeof scratch, MSG_DONTWAIT) > 0) {
    }
    unanswered = false;
  }
  int fd = -1;
  // A request was sent whose answer was not read (it may come later).
  bool unanswered = false;
};

}  // namespace

PeerLookup PeerSocketUidNetlink(const sockaddr_in& peer, const sockaddr_in& local, uid_t* uid,
                                bool* usable) {
  *usable = false;
  thread_local DiagSocket nl;
  if (nl.fd < 0) return PeerLookup::kUnknown;
  nl.Drain();
  thread_local uint32_t sequence = 0;
  const uint32_t seq = ++sequence;

  struct {
    nlmsghdr header;
    inet_diag_req_v2 request;
  } message{};
  message.header.nlmsg_len = sizeof message;
  message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  message.header.nlmsg_flags = NLM_F_REQUEST;
  message.header.nlmsg_seq = seq;
  message.request.sdiag_family = AF_INET;
  message.request.sdiag_protocol = IPPROTO_TCP;
  message.request.idiag_states = ~0u;
  // The peer's socket, seen from its own side.
  message.request.id.idiag_sport = peer.sin_port;
  message.request.id.idiag_dport = local.sin_port;
  message.request.id.idiag_src[0] = peer.sin_addr.s_addr;
  message.request.id.idiag_dst[0] = local.sin_addr.s_addr;
  message.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;

  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  ssize_t sent;
  do {
    sent = sendto(nl.fd, &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel),
                  sizeof kernel);
  } while (sent < 0 && errno == EINTR);
  if (sent != ssize_t(sizeof message)) return PeerLookup::kUnknown;
  nl.unanswered = true;

  alignas(nlmsghdr) char buffer[8192];
  ssize_t got;
  do {
    got = recv(nl.fd, buffer, sizeof buffer, 0);
  } while (got < 0 && errno == EINTR);
  if (got <= 0) return PeerLookup::kUnknown;
  int left = int(got);
  for (auto* h = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(h, left); h = NLMSG_NEXT(h, left)) {
    if (h->nlmsg_seq != seq) continue;  // of an earlier lookup
    // The kernel answers a lookup of one socket with one message.
    nl.unanswered = false;
    if (h->nlmsg_type == NLMSG_ERROR) {
      if (h->nlmsg_len < NLMSG_LENGTH(sizeof(nlmsgerr))) return PeerLookup::kUnknown;
      const auto* err = static_cast<const nlmsgerr*>(NLMSG_DATA(h));
      // No such socket is an answer; any other error says the way is closed
      // (no diagnostics module, a filter of the system's).
      if (err->error == -ENOENT) *usable = true;
      return PeerLookup::kUnknown;
    }
    if (h->nlmsg_type != SOCK_DIAG_BY_FAMILY || h->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
      continue;
    const auto* found = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
    *usable = true;
    if (found->id.idiag_sport != peer.sin_port || found->id.idiag_dport != local.sin_port ||
        found->id.idiag_src[0] != peer.sin_addr.s_addr ||
        found->id.idiag_dst[0] != local.sin_addr.s_addr || !Owned(found->idiag_state))
      return PeerLookup::kUnknown;
    *uid = found->idiag_uid;
    return PeerLookup::kFound;
  }
  return PeerLookup::kUnknown;
}

// Lines of the table: "sl local rem st tx:rx tr:when retr uid timeout
// inode ...", addresses as 8 hexadecimal digits of the address in memory
// order, ports as 4 of the port's value, the state in hexadecimal.
PeerLookup PeerUidFromProcTable(const std::string& table, const sockaddr_in& peer,
                                const sockaddr_in& local, uid_t* uid) {
  std::istringstream lines(table);
  std::string line;
  std::getline(lines, line);  // the heading
  while (std::getline(lines, line)) {
    unsigned localAddr = 0, localPort = 0, remAddr = 0, remPort = 0, state = 0;
    unsigned long owner = 0;
    if (std::sscanf(line.c_str(), " %*u: %8X:%4X %8X:%4X %2X %*X:%*X %*X:%*X %*X %lu", &localAddr,
                    &localPort, &remAddr, &remPort, &state, &owner) != 6)
      continue;
    if (localAddr != peer.sin_addr.s_addr || localPort != ntohs(peer.sin_port) ||
        remAddr != local.sin_addr.s_addr || remPort != ntohs(local.sin_port))
      continue;
    if (!Owned(int(state))) continue;
    *uid = uid_t(owner);
    return PeerLookup::kFound;
  }
  return PeerLookup::kUnknown;
}

PeerLookup PeerSocketUidProc(const sockaddr_in& peer, const sockaddr_in& local, uid_t* uid,
                             bool* usable) {
  std::ifstream file("/proc/net/tcp");
  *usable = bool(file);
  if (!file) return PeerLookup::kUnknown;
  std::ostringstream text;
  text << file.rdbuf();
  return PeerUidFromProcTable(text.str(), peer, local, uid);
}

PeerLookup PeerSocketUid(const sockaddr_in& peer, const sockaddr_in& local, uid_t* uid) {
  bool usable = false;
  PeerLookup found = PeerSocketUidNetlink(peer, local, uid, &usable);
  if (usable) return found;
  return PeerSocketUidProc(peer, local, uid, &usable);
}
