// How a request is answered, apart from the connection that carries it.
//
// RouteRequest decides from the Request value and a few settings alone
// which answer a request gets (a status page, a file, a template page, an
// original document) and what debug output says on the way: the request
// flow, testable without sockets. The handlers then answer through a
// Responder, the narrow side of the connection that writes the answer
// (header blocks from headers.h). All of it runs on the main thread.
#ifndef RORARO_HTTP_HANDLERS_H
#define RORARO_HTTP_HANDLERS_H

#include <string>
#include <vector>

#include "request.h"

class ServerOwner;

// What a handler answers through. Each call is one whole answer.
class Responder {
 public:
  virtual ~Responder() = default;
  // The error page of `code`, its placeholder filled with `argument`.
  virtual void StatusPage(int code, const std::string& argument) = 0;
  // A file with the status line of `status`; the 404 page of `uri` when it
  // cannot be opened. False when the connection is broken.
  virtual bool File(const std::string& path, const std::string& uri, int status,
                    bool sandboxed) = 0;
  // A generated page. False when the connection is broken.
  virtual bool Page(const std::string& page, int status) = 0;
};

// The settings the route reads.
struct RouteSettings {
  std::string htmlBox;   // folder of static files, absolute
  std::string language;  // subfolder of both folders
  int listenPort = 0;
  bool debug = false;  // fill Route::debug
};

struct Route {
  enum Kind { kStatusPage, kFile, kTemplatePage, kOriginal };
  Kind kind = kStatusPage;
  int status = 0;        // kStatusPage
  std::string argument;  // kStatusPage: the page's placeholder (the URI, the method)
  std::string filePath;  // kFile: box/language/uri
  // The first line was taken apart: the request's method counts (a GET
  // that came alone leaves nothing to drain).
  bool parsed = false;
  std::vector<std::string> debug;  // debug lines, in order, when asked for
};

// The checks in their order: too large, malformed, no line, no URI (400);
// the Host and cross-site headers of an HTTP/1.x request (400, 403); a
// method other than GET (405); then /original, a template path, a path
// with a ".." segment (404), a file.
Route RouteRequest(const Request& request, const RouteSettings& settings);

// The handlers: each answers one routed request through `respond`.
void ServeFile(Responder& respond, ServerOwner& owner, const std::string& filePath,
               const std::string& uri);
// The page of a template request: the page record from the prototype with
// the query's symbols and the page's own (URLBase, Port, Version,
// BuildNumber, ScreenX, ScreenY), the template the path names (the Default
// page for "/", "name" for "name.hts"), run with the owner's page context
// on its record; a missing or refused template is the missing page.
void ServeTemplatePage(Responder& respond, ServerOwner& owner, const Request& request);
// /original?key=KEY: the file of a document of an open collection, as it
// is now, sandboxed; any other key is the missing page.
void ServeOriginal(Responder& respond, ServerOwner& owner, const Request& request);
// The answer to a missing page: the Bogus page with status 404 when it
// exists, else the 404 status page.
void ServeMissingPage(Responder& respond, ServerOwner& owner, const std::string& uri);

#endif  // RORARO_HTTP_HANDLERS_H
