#include "socket_error.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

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
  thread_local char buffer[128];
  // A code of the socket numbering reads as the system's text of the errno
  // value it stands for, as every other message of this system does.
  int err = code > 10000 ? 0 : int(code);
  for (const Mapping& m : kErrno)
    if (m.code == code && code > 10000) {
      err = m.err;
      break;
    }
  std::snprintf(buffer, sizeof buffer, "Error %ld", code);
  if (err > 0) {
    char system[128];
    // The GNU strerror_r returns its text, which need not be in `system`.
    const char* text = strerror_r(err, system, sizeof system);
    if (text && std::strncmp(text, "Unknown error", 13) != 0)
      std::snprintf(buffer, sizeof buffer, "%s", text);
  }
  return buffer;
}
