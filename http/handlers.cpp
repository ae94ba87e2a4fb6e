// The request flow and its handlers: the route of a request, template
// pages (the page record with the request's symbols, the page run and its
// answer), files, originals and the missing page.
#include "handlers.h"

#include <sys/stat.h>

#include <string>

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

// The route of a document's original file.
constexpr char kOriginalPath[] = "/original";

Route Status(Route route, int code, const char* debug, bool showDebug,
             const std::string& argument = {}) {
  route.kind = Route::kStatusPage;
  route.status = code;
  route.argument = argument;
  if (debug && showDebug) route.debug.emplace_back(debug);
  return route;
}

}  // namespace

Route RouteRequest(const Request& request, const RouteSettings& settings) {
  Route route;
  const std::vector<std::string>& lines = request.lines;
  if (request.tooLarge)
    return Status(route, 400, "Request too large\nSending 400 error\n", settings.debug);
  if (IsMalformedRequest(lines))
    return Status(route, 400, "Malformed request\nSending 400 error\n", settings.debug);
  if (lines.empty())
    return Status(route, 400, "Command list is empty!\nSending 400 error\n", settings.debug);
  route.parsed = true;
  const RequestLine& r = request.line;
  if (!r.hasUri) return Status(route, 400, "Null request URI\nSending 400 error\n", settings.debug);
  if (settings.debug) route.debug.push_back("Data request: " + r.path + "\n");
  std::string path = r.path;
  if (!r.isTemplate) path = RequestFilePath(settings.htmlBox, settings.language, r.uri);
  if (settings.debug && request.http1)
    for (size_t i = 0; i < lines.size(); ++i)
      route.debug.push_back("   " + std::to_string(i + 1) + ">" + lines[i] + "\n");
  if (request.http1) {
    switch (AdmitRequest(lines, r.uri, settings.listenPort)) {
      case Admission::kServe: break;
      case Admission::kBadRequest:
        return Status(route, 400, "Repeated Host header\nSending 400 error\n", settings.debug);
      case Admission::kForbidden:
        return Status(route, 403, "Request from another site refused\nSending 403 error\n",
                      settings.debug);
    }
  }
  if (r.methodNumber != 1) {
    if (settings.debug) route.debug.push_back("Unknown method requested: " + r.method + "\n");
    return Status(route, 405, nullptr, settings.debug, r.method);
  }
  if (path == kOriginalPath) {
    route.kind = Route::kOriginal;
  } else if (r.isTemplate) {
    route.kind = Route::kTemplatePage;
  } else if (HasDotDotSegment(r.uri)) {
    return Status(route, 404, nullptr, settings.debug, r.uri);
  } else {
    route.kind = Route::kFile;
    route.filePath = path;
  }
  return route;
}

void ServeFile(Responder& respond, ServerOwner& owner, const std::string& filePath,
               const std::string& uri) {
  owner.DebugPrintf("File extension: <%s>\n", LastExtension(filePath).c_str());
  respond.File(filePath, uri, 200, false);
}

void ServeTemplatePage(Responder& respond, ServerOwner& ownerRef, const Request& request) {
  ServerOwner* owner = &ownerRef;
  const std::string& requestPath = request.line.path;
  const std::string& requestUri = request.line.uri;
  const std::string& requestQuery = request.line.query;
  GlobalData* proto = owner->PageProto();
  PageRun page(proto, owner->PageContext());
  GlobalData* g = page.record();
  if (!g) {
    owner->StatusMessage("Allocation error (GlobalDataInit returns NULL)");
    return;
  }
  QueryToSymbols(g, requestQuery.c_str());
  // "$TemplateBox" names the folder templates are read from, which a request
  // must not choose: it keeps the prototype's value.
  TabSymbAdd(g, "$TemplateBox", TabSymbGet(proto, "$TemplateBox", nullptr), 0);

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
  TabSymbAdd(g, "URLBase", requestUri.c_str(), 0);
  TabSymbAdd(g, "Port", std::to_string(owner->ListenPort()).c_str(), 0);
  TabSymbAdd(g, "Version", "1.00", 1);
  TabSymbAdd(g, "BuildNumber", "[93]", 1);
  TabSymbAdd(g, "ScreenX", std::to_string(screenX).c_str(), 1);
  TabSymbAdd(g, "ScreenY", std::to_string(screenY).c_str(), 1);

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
    ServeMissingPage(respond, *owner, requestUri);
    return;
  }

  page.SetLimit(owner->MaxPageSize());
  try {
    page.Run(templatePath);
  } catch (...) {
    UsrMessageOutput(g, res::Bytes(res::kCannotOpenTemplate).c_str());
  }
  if (page.truncated()) owner->StatusMessage("UsrLineOutput: Memory Allocation Error\n");
  if (page.cut()) {
    owner->StatusPrintf("Page %s cut at %lld bytes (MaxPageSize)\n", templatePath.c_str(),
                        static_cast<long long>(owner->MaxPageSize()));
    page.Append("\n<p><strong>The page was cut here: it reached the most a page may hold (" +
                std::to_string(owner->MaxPageSize()) + " bytes).</strong></p>\n");
  }
  respond.Page(page.output(), 200);
}

void ServeOriginal(Responder& respond, ServerOwner& owner, const Request& request) {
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
  // with (its absolute path): no other file of the machine can be asked for.
  if (key.empty() || key[0] != '/' || key.find('\0') != std::string::npos ||
      !owner.IsOriginalDocument(key) || !IsRegularFile(key)) {
    owner.DebugPrintf("Not a document of an open collection: %s\nSending 404 error\n", key.c_str());
    ServeMissingPage(respond, owner, uri);
    return;
  }
  respond.File(key, uri, 200, true);
}

void ServeMissingPage(Responder& respond, ServerOwner& owner, const std::string& requestUri) {
  const std::string bogus = owner.BogusPage();
  if (!bogus.empty() && !HasDotDotSegment(bogus)) {
    const std::string file = RequestFilePath(owner.HtmlBox(), owner.Language(), "/" + bogus);
    if (IsRegularFile(file)) {
      respond.File(file, requestUri, 404, false);
      return;
    }
  }
  respond.StatusPage(404, requestUri);
}
