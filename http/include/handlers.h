// How a request is answered, apart from the connection that carries it.
//
// RouteRequest decides from the Request value and a few settings alone
// which answer a request gets (a status page, a file, a template page, an
// original document) and what debug output says on the way: the request
// flow, testable without sockets. The handlers then answer through a
// Responder, the narrow side of the connection that writes the answer
// (header blocks from headers.h). All of it runs on the main thread, except
// the run of a template page, which the connection may give to a worker
// thread (Responder::RunPage).
#ifndef RORARO_HTTP_HANDLERS_H
#define RORARO_HTTP_HANDLERS_H

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "request.h"

struct stat;

class ServerOwner;

// What a handler answers through: a status page, a file, a page. Each call
// is one whole answer; those that return false found the connection broken.
class Responder {
 public:
  virtual ~Responder() = default;
  // The error page of `code`, its placeholder filled with `argument`.
  virtual void StatusPage(int code, const std::string& argument) = 0;
  // An error page of `code` whose text is given.
  virtual void StatusText(int code, const std::string& page) = 0;
  // A file of the HTML folder (or, sandboxed, a document's original) with
  // the status line of `status`; the 404 page of `uri` when it cannot be
  // opened or, unsandboxed, lies outside the folder.
  virtual bool File(const std::string& path, const std::string& uri, int status,
                    bool sandboxed) = 0;
  // File of the HTML folder for a path that may name no regular file:
  // false, with nothing sent, when it names none (a stat's answer; the
  // caller answers otherwise), else true with File's result in *sent.
  virtual bool FileIfPresent(const std::string& path, const std::string& uri, int status,
                             bool* sent);
  // The open regular file `f`, taken over (closed once sent); `path` names
  // it for its type.
  virtual bool OpenFile(int f, const struct stat& st, const std::string& path, int status,
                        bool sandboxed) = 0;
  // A generated page of the media type `type`.
  virtual bool Page(const std::string& page, int status, const std::string& type) = 0;
  // A document's own bytes taken out of the file that holds it, of `type`,
  // under the file name `name`, sandboxed.
  virtual bool Part(const std::string& bytes, const std::string& type, const std::string& name) = 0;
  // Runs `work` (a page's run, which may touch only what it owns and what
  // is safe to share) where pages run, and then `answer` with this side on
  // the event loop's thread, where the answer is sent. The connection keeps
  // its answer open meanwhile; when it is gone by then, `answer` is
  // dropped. Here both run at once.
  virtual void RunPage(std::function<void()> work, std::function<void(Responder&)> answer) {
    const std::function<void()> run = std::move(work);
    const std::function<void(Responder&)> send = std::move(answer);
    run();
    send(*this);
  }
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
// the Host and cross-site headers whenever headers came (400, 403); a
// version other than HTTP/1.0 or 1.1 (400); a method other than GET (405);
// then /original, a template path, a path with a ".." segment (404), a
// file.
Route RouteRequest(const Request& request, const RouteSettings& settings);

// The handlers: each answers one routed request through `respond`.
// A file of the HTML folder; one that is not there is the page of the
// template of its name plus ".hts" (/opensearch.xml), else missing.
void ServeFile(Responder& respond, ServerOwner& owner, const Request& request,
               const std::string& filePath);
// The page of a template request: the page record from the prototype with
// the query's symbols and the page's own (URLBase, Port, Version,
// BuildNumber, ScreenX, ScreenY), the template the path (or `path`, when
// given) names (the Default page for "/", "name" for "name.hts"), run with
// the owner's page context on its record, sent as the media type the page
// names in ContentType; a missing or refused template is the missing page.
void ServeTemplatePage(Responder& respond, ServerOwner& owner, const Request& request,
                       const std::string& path = std::string());
// /original?key=KEY: the file of a document of an open collection while it
// is the file indexed, sandboxed (a document inside a file as its own
// bytes); a moved or changed file and any other key are missing pages.
void ServeOriginal(Responder& respond, ServerOwner& owner, const Request& request);
// The /original answer of a document inside a file (original_part.cpp):
// true when `key` names one and the answer (its bytes, or a missing page
// when they cannot be taken out) was sent.
bool ServeDocumentPart(Responder& respond, ServerOwner& owner, const Request& request,
                       const std::string& key);
// The answer to a missing page, file or original, with status 404: the
// Bogus page when it exists, else the 404 status page. A Bogus page that
// is a template (".hts") runs with the request's query symbols and
// MissingKind ("page", "file", "original" or "moved"), MissingPath (the path
// asked for, or the file an original is no longer at) and MissingPage (the
// request's path without its "/", only when it is letters, digits and
// "-_./"); a file is taken from the language folder that the query's lang=
// names, else from the Language setting's.
void ServeMissingPage(Responder& respond, ServerOwner& owner, const std::string& uri,
                      const std::string& query = std::string(), const char* kind = "page",
                      const std::string& missingPath = std::string());

#endif  // RORARO_HTTP_HANDLERS_H
