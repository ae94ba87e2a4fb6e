// Fixed texts of responses: header dates, content types, reason phrases and
// the error pages.
#ifndef RORARO_HTTP_HTTP_TEXT_H
#define RORARO_HTTP_HTTP_TEXT_H

#include <ctime>
#include <string>

// "Tue, 22 Dec 2026 02:14:54 GMT": UTC, English names, whatever the locale.
std::string HttpDate(time_t when);

// The content type for the extension of `path` ("" when none applies):
// .gif .jpg .htm .hts .html .txt .css, and the images, scripts, style and
// font files of a site (.png .svg .js ...), any letter case.
const char* ContentTypeFor(const std::string& path);

// The reason phrase of a status line for `code` ("Error" for others).
const char* ReasonPhrase(int code);

// `text` with &, <, > and " written as character references.
std::string EscapeHtml(const std::string& text);

// The error page of `code` from the string table, its placeholder filled
// with `argument` (400, 401, 403, 503 have none; 404 and 405 take the text;
// any other code gives the 500 page with the code).
std::string StatusPageText(int code, const std::string& argument);
// The 404 page of an original file that is no longer the file indexed
// (`path`: the document's key).
std::string OriginalChangedPageText(const std::string& path);

#endif  // RORARO_HTTP_HTTP_TEXT_H
