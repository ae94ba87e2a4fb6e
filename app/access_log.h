// The access log: one line per answered connection.
#ifndef RORARO_APP_ACCESS_LOG_H
#define RORARO_APP_ACCESS_LOG_H

#include <cstdint>
#include <ctime>
#include <string>

// The data of one access-log line, kept by each connection.
struct AccessRecord {
  std::string host;          // "Local loopback", or the refused peer's address
  std::string ident = "-";
  std::string user = "-";
  time_t acceptTime = 0;     // when the connection was accepted
  std::string requestLine;   // the first request line, empty when none came
  int32_t status = 200;      // set by an error page
  int64_t bytes = 0;         // bytes of file body sent
};

// host ident user [dd/Mon/yyyy hh:mm:ss] "request line" status bytes\n, the
// time in local time with English month abbreviations.
std::string FormatAccessLine(const AccessRecord& record);

#endif  // RORARO_APP_ACCESS_LOG_H
