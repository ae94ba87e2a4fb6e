/*
 * Translates system errno values into WinSock error numbers and turns such numbers into readable
 * text. SocketErrorCode looks an errno up in kErrno and passes unlisted values through unchanged;
 * SocketErrorText then separates the two ranges at 10000, asking the system for text below it and
 * kNames above it. The result of the first function can therefore go straight into the second.
 */
#include "socket_error.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

struct Name {
  long code;
  const char* name;
};

// Socket error names without their "WSA" prefix; 10067 keeps it, so its text
// reads "WSAWSAPROCLIM".
// clang-format off
constexpr Name kNames[] = {
    {10004, "INTR"},          {10009, "BADF"},         {10013, "ACCES"},
    {10014, "FAULT"},         {10022, "INVAL"},        {10024, "MFILE"},
    {10035, "WOULDBLOCK"},    {10036, "INPROGRESS"},   {10037, "ALREADY"},
    {10038, "NOTSOCK"},       {10039, "DESTADDRREQ"},  {10040, "MSGSIZE"},
    {10041, "PROTOTYPE"},     {10042, "PROTOOPT"},     {10043, "PROTONOSUPPORT"},
    {10044, "SOCKTNOSUPPORT"}, {10045, "OPNOTSUPP"},   {10046, "PFNOSUPPORT"},
    {10047, "AFNOSUPPORT"},   {10048, "ADDRINUSE"},    {10049, "ADDRNOTAVAIL"},
    {10050, "NETDOWN"},       {10051, "NETUNREACH"},   {10052, "NETRESET"},
    {10053, "CONNABORTED"},   {10054, "CONNRESET"},    {10055, "NOBUFS"},
    {10056, "ISCONN"},        {10057, "NOTCONN"},      {10058, "SHUTDOWN"},
    {10059, "TOOMANYREFS"},   {10060, "TIMEDOUT"},     {10061, "CONNREFUSED"},
    {10062, "LOOP"},          {10063, "NAMETOOLONG"},  {10064, "HOSTDOWN"},
    {10065, "HOSTUNREACH"},   {10066, "NOTEMPTY"},     {10067, "WSAPROCLIM"},
    {10068, "USERS"},         {10069, "DQUOT"},        {10070, "STALE"},
    {10071, "REMOTE"},        {10101, "DISCON"},
};
// clang-format on

struct Mapping {
  // A value from errno.h, compared with the argument of SocketErrorCode.
  int err;
  long code;
};

// Two errno values may share a code, as EPIPE and ECONNRESET do with 10054, so the mapping cannot
// be reversed.
constexpr Mapping kErrno[] = {
    {EINTR, 10004},           {EBADF, 10009},        {EACCES, 10013},
    {EFAULT, 10014},          {EINVAL, 10022},       {EMFILE, 10024},
    {EAGAIN, 10035},          {EINPROGRESS, 10036},  {EALREADY, 10037},
    {ENOTSOCK, 10038},        {EDESTADDRREQ, 10039}, {EMSGSIZE, 10040},
    {EPROTOTYPE, 10041},      {ENOPROTOOPT, 10042},  {EPROTONOSUPPORT, 10043},
    {ESOCKTNOSUPPORT, 10044}, {EOPNOTSUPP, 10045},   {EPFNOSUPPORT, 10046},
    {EAFNOSUPPORT, 10047},    {EADDRINUSE, 10048},   {EADDRNOTAVAIL, 10049},
    {ENETDOWN, 10050},        {ENETUNREACH, 10051},  {ENETRESET, 10052},
    {ECONNABORTED, 10053},    {ECONNRESET, 10054},   {EPIPE, 10054},
    {ENOBUFS, 10055},         {EISCONN, 10056},      {ENOTCONN, 10057},
    {ESHUTDOWN, 10058},       {ETOOMANYREFS, 10059}, {ETIMEDOUT, 10060},
    {ECONNREFUSED, 10061},    {ELOOP, 10062},        {ENAMETOOLONG, 10063},
    {EHOSTDOWN, 10064},       {EHOSTUNREACH, 10065}, {ENOTEMPTY, 10066},
    {EUSERS, 10068},          {EDQUOT, 10069},       {ESTALE, 10070},
    {EREMOTE, 10071},
};

}  // namespace

long SocketErrorCode(int err) {
  for (const Mapping& m : kErrno)
    if (m.err == err) return m.code;
  // An unlisted value such as ENOENT stays a small number, which SocketErrorText then describes
  // with the system's own text.
  return err;
}

const char* SocketErrorText(long code) {
  // The returned pointer refers to this buffer, so the next call on the same thread overwrites the
  // text; other threads have their own.
  thread_local char buffer[128];
  if (code <= 10000) {
    std::snprintf(buffer, sizeof buffer, "Error %ld", code);
    // Only values that fit an int can be passed to strerror_r; others keep the plain "Error" text
    // with their number.
    if (code >= 0 && code <= 0x7fffffff) {
      char system[128];
      // The GNU strerror_r returns its text, which need not be in `system`.
      const char* text = strerror_r(int(code), system, sizeof system);
      // For a number the system does not know, the text written above is kept.
      if (text && std::strncmp(text, "Unknown error", 13) != 0)
        std::snprintf(buffer, sizeof buffer, "%s", text);
    }
    return buffer;
  }
  // The number is the fallback and is overwritten when a name is found: 10054 gives "WinSock
  // Error: WSACONNRESET", while 12345 stays "WinSock Error: 12345".
  std::snprintf(buffer, sizeof buffer, "WinSock Error: %ld", code);
  for (const Name& n : kNames)
    if (n.code == code) std::snprintf(buffer, sizeof buffer, "WinSock Error: WSA%s", n.name);
  return buffer;
}
