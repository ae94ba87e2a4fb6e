// Who is at the other end of a loopback TCP connection: the user id that
// owns the peer's socket, as the kernel knows it.
//
// The server serves only the user who runs it. A loopback address alone
// says nothing about that: every account of the machine can connect to
// 127.0.0.1. The kernel keeps the owner of each socket; for a connection
// between two sockets of this machine, the peer's socket is found by its
// four-tuple (seen from its side: its local address and port are our
// peer's, its remote ones ours).
//
// Thread-safe: each thread keeps one netlink socket for its lookups.
#ifndef RORARO_HTTP_PEER_UID_H
#define RORARO_HTTP_PEER_UID_H

#include <netinet/in.h>
#include <sys/types.h>

#include <string>

enum class PeerLookup {
  kFound,    // *uid holds the owner of the peer's socket
  kUnknown,  // no live socket of this machine has that four-tuple
};

// The owner of the socket whose local end is `peer` and whose remote end
// is `local` (both IPv4 and in network byte order, as accept and
// getsockname give them). Asks the kernel's socket diagnostics over
// netlink; when that cannot be used, reads /proc/net/tcp. A socket in
// TIME_WAIT has no owner any more and counts as unknown.
PeerLookup PeerSocketUid(const sockaddr_in& peer, const sockaddr_in& local, uid_t* uid);

// The two ways, for tests.
PeerLookup PeerSocketUidNetlink(const sockaddr_in& peer, const sockaddr_in& local, uid_t* uid,
                                bool* usable);
PeerLookup PeerSocketUidProc(const sockaddr_in& peer, const sockaddr_in& local, uid_t* uid,
                             bool* usable);

// The /proc/net/tcp reader as a function of the file's text.
PeerLookup PeerUidFromProcTable(const std::string& table, const sockaddr_in& peer,
                                const sockaddr_in& local, uid_t* uid);

#endif  // RORARO_HTTP_PEER_UID_H
