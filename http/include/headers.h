// The header blocks of the three kinds of answer, as pure functions of
// what they state: the only place that writes a status line or a header.
// Each block ends with the empty line; `now` is the Date (and, for a page,
// Last-modified and Expires).
#ifndef RORARO_HTTP_HEADERS_H
#define RORARO_HTTP_HEADERS_H

#include <cstdint>
#include <ctime>
#include <string>

// "HTTP/1.0 <code> <reason>\r\n".
std::string StatusLine(int code);

// An error page: its texts come from the string table, which is UTF-8.
std::string StatusPageHead(int code, time_t now, int64_t length);

// A file of `contentType` ("" names none; a text type names `charset`).
// `sandboxed`: a document of the user's, which must run nothing in the
// server's origin.
std::string FileHead(int status, time_t now, time_t modified, int64_t size, const char* contentType,
                     const std::string& charset, bool sandboxed);

// A generated page of the media type `type`, never cached.
std::string PageHead(int status, time_t now, int64_t length, const std::string& type,
                     const std::string& charset);

// A document taken out of the file that holds it (an archive member, a
// mail's part), of its own `type`, under its own file name, sandboxed.
std::string PartHead(time_t now, const std::string& type, const std::string& name, int64_t length);

#endif  // RORARO_HTTP_HEADERS_H
