/*
 * Turns the record of one connection into a finished log line, formatting time and numbers in
 * fixed buffers and joining them with the record's texts.
 */
#include "access_log.h"

#include <cinttypes>
#include <cstdio>

std::string FormatAccessLine(const AccessRecord& r) {
  // Month names are fixed: the log is read by tools, whatever the locale.
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  struct tm local {};
  time_t t = r.acceptTime;
  localtime_r(&t, &local);
  char when[64];
  std::snprintf(when, sizeof when, "%02d/%s/%04d %02d:%02d:%02d", local.tm_mday,
                kMonths[local.tm_mon % 12], local.tm_year + 1900, local.tm_hour, local.tm_min,
                local.tm_sec);
  char tail[64];
  // The leading quote closes the one opened before the request line; status 200 with 512 bytes
  // ends the line in `" 200 512`.
  std::snprintf(tail, sizeof tail, "\" %d %" PRId64 "\n", int(r.status), r.bytes);
  return r.host + " " + r.ident + " " + r.user + " [" + when + "] \"" + r.requestLine + tail;
}
