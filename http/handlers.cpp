// The request flow and its handlers: the route of a request, template
// pages (the page record with the request's symbols, the page run and its
// answer), files, originals and the missing page. Documents inside files
// are in original_part.cpp.
#include "handlers.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>

#include "http_text.h"
#include "interp.h"
#include "page_run.h"
#include "server.h"
#include "string_table.h"

namespace {

// A template name from a request must stay inside the template folder, and
// it must stay a name: the page loop substitutes the line that names the
// template, so "$", "#" and "{" would run as references.
bool IsSafeTemplateName(const std::string& name) {
  if (HasDotDotSegment(name)) return false;
  for (unsigned char c : name)
    if (c < 0x20 || c == '$' || c == '#' || c == '{') return false;
  return true;
}

bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The symbols every page of a request gets from the server.
void AddRequestSymbols(GlobalData* g, GlobalData* proto, const std::string& requestUri, int port,
                       int screenX, int screenY) {
  // "$TemplateBox" names the folder templates are read from, which a request
  // must not choose: it keeps the prototype's value.
  TabSymbAdd(g, "$TemplateBox", TabSymbGet(proto, "$TemplateBox", nullptr), 0);
  TabSymbAdd(g, "URLBase", requestUri.c_str(), 0);
  TabSymbAdd(g, "Port", std::to_string(port).c_str(), 0);
  TabSymbAdd(g, "Version", "1.00", 1);
  TabSymbAdd(g, "BuildNumber", "[93]", 1);
  TabSymbAdd(g, "ScreenX", std::to_string(screenX).c_str(), 1);
  TabSymbAdd(g, "ScreenY", std::to_string(screenY).c_str(), 1);
  // Only the server says what is missing (SendMissingTemplate), and only
  // the page what it is (ContentType).
  for (const char* name : {"MissingKind", "MissingPath", "MissingPage", "ContentType"})
    TabSymbAdd(g, name, "", 0);
}

// The language folder a query's lang= asks for (the last one given, its last
// two characters, as the pages read it) when `box` has one, else `fallback`.
std::string AskedLanguage(const std::string& query, const std::string& box,
                          const std::string& fallback) {
  std::string asked;
  size_t start = 0;
  while (start <= query.size()) {
    size_t end = query.find('&', start);
    if (end == std::string::npos) end = query.size();
    const std::string part = query.substr(start, end - start);
    if (part.compare(0, 5, "lang=") == 0) asked = UrlDecodeValue(part.c_str() + 5);
    start = end + 1;
  }
  if (asked.size() > 2) asked = asked.substr(asked.size() - 2);
  if (asked.size() != 2) return fallback;
  for (char c : asked)
    if (c < 'a' || c > 'z') return fallback;
  struct stat st {};
  const std::string folder = box + "/" + asked;
  return stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? asked : fallback;
}

// The media type a page named in its symbol ContentType, when it is one of
// those a page may be; else HTML.
std::string PageType(GlobalData* g) {
  static const char* const kTypes[] = {"application/json", "application/opensearchdescription+xml",
                                       "text/xml", "text/plain"};
  const char* asked = TabSymbGet(g, "ContentType", nullptr);
  if (asked)
    for (const char* type : kTypes)
      if (std::strcmp(asked, type) == 0) return type;
  return "text/html";
}

// A request path that may go into a link as it is.
bool IsPlainPagePath(const std::string& path) {
  if (path.empty() || path.size() > 200 || path[0] == '.') return false;
  for (char c : path) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '_' || c == '.' || c == '/';
    if (!plain) return false;
  }
  return true;
}

Route Status(Route route, int code, const char* debug, bool showDebug,
             const std::string& argument = {}) {
  route.kind = Route::kStatusPage;
  route.status = code;
  route.argument = argument;
  if (debug && showDebug) route.debug.emplace_back(debug);
  return route;
}

// The route of a document's original file.
constexpr char kOriginalPath[] = "/original";

bool HasPageTemplate(ServerOwner& ownerRef, const std::string& requestPath) {
  ServerOwner* owner = &ownerRef;
  std::string name = requestPath;
  if (!name.empty() && name[0] == '/') name.erase(0, 1);
  if (name.empty() || !IsSafeTemplateName(name)) return false;
  GlobalData* proto = owner->PageProto();
  if (!proto) return false;
  const char* box = TabSymbGet(proto, "$TemplateBox", proto->templDir);
  return box && IsRegularFile(std::string(box) + owner->Language() + "/" + name);
}

bool RunMissingTemplate(Responder& respond, ServerOwner& ownerRef, const std::string& requestUri,
                        const std::string& requestQuery, const char* kind,
                        const std::string& missingPath) {
  ServerOwner* owner = &ownerRef;
  GlobalData* proto = owner->PageProto();
  PageRun page(proto, owner->PageContext());
  GlobalData* g = page.record();
  if (!g) return false;
  const std::string name = owner->BogusPage();
  const std::string templatePath = owner->Language() + "/" + name;
  if (TabTemplAdd(g, templatePath.c_str()) == nullptr) return false;
  QueryToSymbols(g, requestQuery.c_str());
  int screenX = 0, screenY = 0;
  owner->ScreenSize(&screenX, &screenY);
  AddRequestSymbols(g, proto, requestUri, owner->ListenPort(), screenX, screenY);
  TabSymbAdd(g, "template", name.c_str(), 0);
  // Set here whatever the query said: the page shows them as the server's.
  TabSymbAdd(g, "MissingKind", kind, 0);
  TabSymbAdd(g, "MissingPath", missingPath.c_str(), 0);
  std::string pagePath = requestUri.substr(0, requestUri.find('?'));
  if (!pagePath.empty() && pagePath[0] == '/') pagePath.erase(0, 1);
  TabSymbAdd(g, "MissingPage", IsPlainPagePath(pagePath) ? pagePath.c_str() : "", 0);
  page.SetLimit(owner->MaxPageSize());
  try {
    page.Run(templatePath);
  } catch (...) {
    return false;
  }
  respond.Page(page.output(), 404, "text/html");
  return true;
}

}  // namespace

Route RouteRequest(const Request& request, const RouteSettings& settings) {
  Route route;
  const std::vector<std::string>& lines = request.lines;
  const bool debug = settings.debug;
  if (request.tooLarge) return Status(route, 400, "Request too large\nSending 400 error\n", debug);
  if (IsMalformedRequest(lines))
    return Status(route, 400, "Malformed request\nSending 400 error\n", debug);
  if (lines.empty())
    return Status(route, 400, "Command list is empty!\nSending 400 error\n", debug);
  route.parsed = true;
  const RequestLine& r = request.line;
  if (!r.hasUri) return Status(route, 400, "Null request URI\nSending 400 error\n", debug);
  if (debug) route.debug.push_back("Data request: " + r.path + "\n");
  std::string path = r.path;
  if (!r.isTemplate) path = RequestFilePath(settings.htmlBox, settings.language, r.uri);
  if (debug && request.http1)
    for (size_t i = 0; i < lines.size(); ++i)
      route.debug.push_back("   " + std::to_string(i + 1) + ">" + lines[i] + "\n");
  // Where a request comes from is checked whenever its client sent headers,
  // whatever its request line says.
  std::vector<std::string> headers = lines;
  headers.insert(headers.end(), request.trailing.begin(), request.trailing.end());
  if (headers.size() > 1) {
    switch (AdmitRequest(headers, r.uri, settings.listenPort)) {
      case Admission::kServe: break;
      case Admission::kBadRequest:
        return Status(route, 400, "Repeated Host header\nSending 400 error\n", debug);
      case Admission::kForbidden:
        return Status(route, 403, "Request from another site refused\nSending 403 error\n", debug);
    }
  }
  if (VersionOf(lines[0]) == RequestVersion::kOther)
    return Status(route, 400, "Unknown protocol version\nSending 400 error\n", debug);
  if (r.methodNumber != 1) {
    if (debug) route.debug.push_back("Unknown method requested: " + r.method + "\n");
    return Status(route, 405, nullptr, debug, r.method);
  }
  if (path == kOriginalPath) {
    route.kind = Route::kOriginal;
  } else if (r.isTemplate) {
    route.kind = Route::kTemplatePage;
  } else if (HasDotDotSegment(r.uri)) {
    return Status(route, 404, nullptr, debug, r.uri);
  } else {
    route.kind = Route::kFile;
    route.filePath = path;
  }
  return route;
}

bool Responder::FileIfPresent(const std::string& path, const std::string& uri, int status,
                              bool* sent) {
  if (!IsRegularFile(path)) return false;
  *sent = File(path, uri, status, false);
  return true;
}

void ServeFile(Responder& respond, ServerOwner& owner, const Request& request,
               const std::string& filePath) {
  const std::string& uri = request.line.uri;
  owner.DebugPrintf("File extension: <%s>\n", LastExtension(filePath).c_str());
  // (Opening the file tells whether it is there: no stat of its own.)
  bool sent = true;
  if (respond.FileIfPresent(filePath, uri, 200, &sent)) return;
  // A file that the site makes (/opensearch.xml): the template of its name
  // plus ".hts".
  const std::string asked = uri.substr(0, uri.find('?')) + ".hts";
  if (HasPageTemplate(owner, asked)) {
    ServeTemplatePage(respond, owner, request, asked);
    return;
  }
  owner.DebugPrintf("Couldn't find: %s\nTrying Bogus - ", filePath.c_str());
  ServeMissingPage(respond, owner, uri, request.line.query, "file", uri.substr(0, uri.find('?')));
}

void ServeTemplatePage(Responder& respond, ServerOwner& ownerRef, const Request& request,
                       const std::string& templateRequestPath) {
  ServerOwner* owner = &ownerRef;
  const std::string& requestPath =
      templateRequestPath.empty() ? request.line.path : templateRequestPath;
  const std::string& requestUri = request.line.uri;
  const std::string& requestQuery = request.line.query;
  GlobalData* proto = owner->PageProto();
  // The record is made here, on the event loop's thread, where the
  // prototype is written; the page then belongs to the thread that runs it.
  auto page = std::make_shared<PageRun>(proto, owner->PageContext());
  GlobalData* g = page->record();
  if (!g) {
    owner->StatusMessage("Allocation error (GlobalDataInit returns NULL)");
    return;
  }
  QueryToSymbols(g, requestQuery.c_str());

  std::string name;
  const char* chosen = TabSymbGet(g, "template", nullptr);
  if (chosen && chosen[0]) {
    name = chosen;
    if (name[0] == '/') {
      name.erase(0, 1);
      TabSymbAdd(g, "template", name.c_str(), 0);
    }
  } else {
    name = requestPath;
    if (!name.empty() && name[0] == '/') name.erase(0, 1);
    // The root of the site is the Default page.
    if (name.empty()) {
      owner->DebugMessage("Blank request, trying Default - ");
      name = owner->DefaultPage();
    }
    TabSymbAdd(g, "template", name.c_str(), 0);
  }
  std::string templatePath = owner->Language() + "/" + name;

  int screenX = 0, screenY = 0;
  owner->ScreenSize(&screenX, &screenY);
  AddRequestSymbols(g, proto, requestUri, owner->ListenPort(), screenX, screenY);

  if (!IsSafeTemplateName(name)) {
    owner->DebugPrintf("Template name refused: %s\nSending 404 error\n", name.c_str());
    respond.StatusPage(404, requestUri);
    return;
  }
  // The template is loaded into the record's template table here, where the
  // page run finds it: the template cache's one check of the file (a stat)
  // also tells whether it exists.
  bool found = TabTemplAdd(g, templatePath.c_str()) != nullptr;
  // A page named without its extension ("/search") is the .hts template of
  // that name.
  if (!found && name.find('.') == std::string::npos &&
      TabTemplAdd(g, (templatePath + ".hts").c_str()) != nullptr) {
    found = true;
    name += ".hts";
    templatePath += ".hts";
    TabSymbAdd(g, "template", name.c_str(), 0);
  }
  // A template that does not exist is a missing page, not a page that says so.
  if (!found) {
    owner->DebugPrintf("Couldn't find: %s\nTrying Bogus - ", templatePath.c_str());
    ServeMissingPage(respond, *owner, requestUri, requestQuery, "page", "/" + name);
    return;
  }

  const int64_t limit = owner->MaxPageSize();
  page->SetLimit(limit);
  // The run goes where the connection runs pages (a worker of the page
  // pool), and the record is released there too, once the page and its
  // type are taken out of it; the answer is sent from the event loop.
  struct Ran {
    std::shared_ptr<PageRun> page;
    std::string output;
    std::string type;
    bool truncated = false;
    bool cut = false;
  };
  auto ran = std::make_shared<Ran>();
  ran->page = std::move(page);
  respond.RunPage(
      [ran, templatePath] {
        PageRun& run = *ran->page;
        try {
          run.Run(templatePath);
        } catch (...) {
          UsrMessageOutput(run.record(), res::Bytes(res::kCannotOpenTemplate).c_str());
        }
        ran->truncated = run.truncated();
        ran->cut = run.cut();
        ran->type = PageType(run.record());
        ran->output = run.TakeOutput();
        ran->page.reset();
      },
      [ran, templatePath, limit, owner](Responder& answer) {
        if (ran->truncated) owner->StatusMessage("UsrLineOutput: Memory Allocation Error\n");
        if (ran->cut) {
          owner->StatusPrintf("Page %s cut at %lld bytes (MaxPageSize)\n", templatePath.c_str(),
                              static_cast<long long>(limit));
          ran->output += "\n<p><strong>The page was cut here: it reached the most a page may hold (";
          ran->output += std::to_string(limit) + " bytes).</strong></p>\n";
        }
        answer.Page(ran->output, 200, ran->type);
      });
}

void ServeOriginal(Responder& respond, ServerOwner& ownerRef, const Request& request) {
  ServerOwner* owner = &ownerRef;
  const std::string& requestQuery = request.line.query;
  const std::string& uri = request.line.uri;
  std::string key;
  size_t start = 0;
  while (start <= requestQuery.size()) {
    size_t end = requestQuery.find('&', start);
    if (end == std::string::npos) end = requestQuery.size();
    const std::string part = requestQuery.substr(start, end - start);
    if (part.compare(0, 4, "key=") == 0) key = UrlDecodeValue(part.c_str() + 4);
    start = end + 1;
  }
  // Only a document the open collections hold, by the key it was indexed
  // with (its absolute path), and only while its file is the one indexed,
  // inside what was indexed: no other file of the machine can be asked for.
  const bool wellFormed = !key.empty() && key[0] == '/' && key.find('\0') == std::string::npos;
  // A document inside a file (an archive member, a part of a mail, the
  // text of a compressed file) is sent as its own decoded bytes.
  if (wellFormed && ServeDocumentPart(respond, *owner, request, key)) return;
  bool changed = false;
  const int f = wellFormed ? owner->OpenOriginalDocument(key, &changed) : -1;
  struct stat st {};
  if (f >= 0 && fstat(f, &st) == 0) {
    respond.OpenFile(f, st, key, 200, true);
    return;
  }
  if (f >= 0) ::close(f);
  if (changed) {
    // Indexed, but its file has moved, changed or gone: the page says
    // where it was.
    owner->DebugPrintf("Moved or changed since it was indexed: %s\nSending 404 error\n",
                       key.c_str());
    ServeMissingPage(respond, *owner, uri, requestQuery, "moved", key);
    return;
  }
  owner->DebugPrintf("Not a document of an open collection: %s\nSending 404 error\n", key.c_str());
  ServeMissingPage(respond, *owner, uri, requestQuery, "original");
}

void ServeMissingPage(Responder& respond, ServerOwner& ownerRef, const std::string& requestUri,
                      const std::string& requestQuery, const char* kind,
                      const std::string& missingPath) {
  ServerOwner* owner = &ownerRef;
  const std::string bogus = owner->BogusPage();
  if (!bogus.empty() && !HasDotDotSegment(bogus)) {
    const bool isTemplate = bogus.size() > 4 && bogus.compare(bogus.size() - 4, 4, ".hts") == 0;
    if (isTemplate) {
      if (IsSafeTemplateName(bogus) &&
          RunMissingTemplate(respond, *owner, requestUri, requestQuery, kind, missingPath))
        return;
    } else {
      const std::string language = AskedLanguage(requestQuery, owner->HtmlBox(), owner->Language());
      const std::string file = RequestFilePath(owner->HtmlBox(), language, "/" + bogus);
      if (IsRegularFile(file)) {
        respond.File(file, requestUri, 404, false);
        return;
      }
    }
  }
  if (kind != nullptr && std::strcmp(kind, "moved") == 0) {
    respond.StatusText(404,
                       OriginalChangedPageText(missingPath.empty() ? requestUri : missingPath));
    return;
  }
  respond.StatusPage(404, requestUri);
}
