// The access log: one line per answered connection.
#ifndef RORARO_APP_ACCESS_LOG_H
#define RORARO_APP_ACCESS_LOG_H

#include <string>

#include "server.h"  // AccessRecord

// host ident user [dd/Mon/yyyy hh:mm:ss] "request line" status bytes\n, the
// time in local time with English month abbreviations.
std::string FormatAccessLine(const AccessRecord& record);

#endif  // RORARO_APP_ACCESS_LOG_H
