// The owner of the peer's socket of a loopback connection, by both ways of
// asking the kernel, and the /proc table reader on made-up tables.
#include "peer_uid.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A connected pair over 127.0.0.1: the accepted socket's peer and local
// addresses, as the server sees them.
class LoopbackPair {
 public:
  // One thread can play both ends because the kernel finishes the handshake for a listening socket
  // before accept is called. An early return leaves ok false, and the destructor closes whatever
  // was opened.
  LoopbackPair() {
    listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof any;
    if (bind(listen_, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0 ||
        ::listen(listen_, 1) != 0 ||
        getsockname(listen_, reinterpret_cast<sockaddr*>(&any), &size) != 0)
      return;
    client_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (connect(client_, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0) return;
    size = sizeof peer;
    // accept fills in the client's address and getsockname the server's end of the same
    // connection; size is set again before each call because both overwrite it.
    accepted_ = accept(listen_, reinterpret_cast<sockaddr*>(&peer), &size);
    size = sizeof local;
    ok = accepted_ >= 0 && getsockname(accepted_, reinterpret_cast<sockaddr*>(&local), &size) == 0;
  }
  ~LoopbackPair() {
    for (int fd : {accepted_, client_, listen_})
      if (fd >= 0) close(fd);
  }
  bool ok = false;
  sockaddr_in peer{}, local{};

 private:
  int listen_ = -1, client_ = -1, accepted_ = -1;
};

std::string Hex8(uint32_t memoryOrder) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", memoryOrder);
  return text;
}

// Ports, unlike addresses, stand in the table by value, so the network order is undone first: 8080
// gives 1F90.
std::string Hex4(uint16_t networkOrder) {
  char text[8];
  std::snprintf(text, sizeof text, "%04X", ntohs(networkOrder));
  return text;
}

TEST(PeerUid, OwnConnectionIsFoundByBothWays) {
  LoopbackPair pair;
  ASSERT_TRUE(pair.ok);
  // A made-up start value, set again before the next two lookups, so that an answer left unwritten
  // or kept from the lookup before does not pass for getuid().
  uid_t uid = 12345;
  bool usable = false;
  EXPECT_EQ(PeerSocketUidNetlink(pair.peer, pair.local, &uid, &usable), PeerLookup::kFound);
  if (usable) {
    EXPECT_EQ(uid, getuid());
  }
  uid = 12345;
  EXPECT_EQ(PeerSocketUidProc(pair.peer, pair.local, &uid, &usable), PeerLookup::kFound);
  EXPECT_TRUE(usable);
  EXPECT_EQ(uid, getuid());
  uid = 12345;
  EXPECT_EQ(PeerSocketUid(pair.peer, pair.local, &uid), PeerLookup::kFound);
  EXPECT_EQ(uid, getuid());
}

TEST(PeerUid, ServersOwnEndIsNotThePeer) {
  // The four-tuple turned round names the server's socket: the lookup must
  // ask for the peer's side, and a tuple that names nothing is unknown.
  LoopbackPair pair;
  ASSERT_TRUE(pair.ok);
  uid_t uid = 0;
  sockaddr_in nowhere = pair.peer;
  // Only the peer's port is changed, so the tuple no longer names the connection of this pair.
  nowhere.sin_port = htons(1);
  EXPECT_EQ(PeerSocketUid(nowhere, pair.local, &uid), PeerLookup::kUnknown);
  bool usable = false;
  EXPECT_EQ(PeerSocketUidProc(nowhere, pair.local, &uid, &usable), PeerLookup::kUnknown);
}

TEST(PeerUid, OneThreadsKeptSocketAnswersEveryLookupForItsOwnConnection) {
  // The thread's netlink socket is kept between lookups: each answer must
  // be the one to its own request, also after lookups that found nothing.
  for (int i = 0; i < 200; ++i) {
    LoopbackPair pair;
    ASSERT_TRUE(pair.ok);
    uid_t uid = 12345;
    bool usable = false;
    sockaddr_in nowhere = pair.peer;
    nowhere.sin_port = htons(1);
    // A miss comes right before the hit on the same kept socket, so a reply left unread from the
    // first could be taken for the second's answer.
    EXPECT_EQ(PeerSocketUidNetlink(nowhere, pair.local, &uid, &usable), PeerLookup::kUnknown);
    EXPECT_EQ(PeerSocketUidNetlink(pair.peer, pair.local, &uid, &usable), PeerLookup::kFound) << i;
    if (!usable) GTEST_SKIP() << "socket diagnostics over netlink are not available here";
    EXPECT_EQ(uid, getuid());
  }
}

TEST(PeerUid, ProcTableRowsAreMatchedByTheFourTupleAndState) {
  sockaddr_in peer{}, local{};
  peer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  peer.sin_port = htons(40001);
  local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  local.sin_port = htons(8080);
  const std::string a = Hex8(peer.sin_addr.s_addr);
  const std::string heading =
      "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  "
      "timeout inode\n";
  // Builds one row in the order of the heading; the two ends, the state and the uid vary, the rest
  // is filler.
  auto row = [&](const std::string& from, const std::string& to, const char* state,
                 const char* uid) {
    return "   0: " + from + " " + to + " " + state + " 00000000:00000000 00:00000000 00000000 " +
           uid + "        0 4242 1 0 20 4 30 10 -1\n";
  };
  const std::string peerEnd = a + ":" + Hex4(peer.sin_port);
  const std::string localEnd = a + ":" + Hex4(local.sin_port);
  // State 01 is established, 06 time-wait and 08 close-wait. In the case with another connection's
  // row, that row ends in 1F91, port 8081 instead of 8080, so the reader has to compare the remote
  // port as well and go on to the next row.
  struct Case {
    const char* name;
    std::string table;
    PeerLookup want;
    uid_t uid;
  } cases[] = {
      {"the peer's row", heading + row(peerEnd, localEnd, "01", "1000"), PeerLookup::kFound, 1000},
      {"the server's own row only", heading + row(localEnd, peerEnd, "01", "0"),
       PeerLookup::kUnknown, 0},
      {"time-wait has no owner", heading + row(peerEnd, localEnd, "06", "0"), PeerLookup::kUnknown,
       0},
      {"after another connection's row",
       heading + row(peerEnd, a + ":1F91", "01", "7") + row(peerEnd, localEnd, "08", "65534"),
       PeerLookup::kFound, 65534},
      {"a torn table", heading + "   0: 0100", PeerLookup::kUnknown, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // No row is owned by 99, so a uid that was not written cannot match.
    uid_t uid = 99;
    EXPECT_EQ(PeerUidFromProcTable(c.table, peer, local, &uid), c.want);
    // The uid given for the kUnknown cases is a filler and is not compared.
    if (c.want == PeerLookup::kFound) {
      EXPECT_EQ(uid, c.uid);
    }
  }
}

}  // namespace
