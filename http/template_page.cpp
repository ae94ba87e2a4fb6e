// Template page requests: the page record with the request's symbols, the
// page run and its answer.
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "client.h"
#include "http_text.h"
#include "interp.h"
#include "page_run.h"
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

}  // namespace

void CClient::TemplateRequest(const std::string& requestPath, const std::string& requestUri,
                              const std::string& requestQuery) {
  GlobalData* proto = owner->PageProto();
  PageRun page(proto);
  GlobalData* g = page.record();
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
    SendStatusPage(404, requestUri);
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
    SendMissingPage(requestUri, requestQuery, "page", "/" + name);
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
  SendPage(page.output(), 200, PageType(g));
}

void CClient::OriginalRequest(const std::string& requestQuery) {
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
  if (wellFormed && SendDocumentPart(key)) return;
  bool changed = false;
  const int f = wellFormed ? owner->OpenOriginalDocument(key, &changed) : -1;
  struct stat st {};
  if (f >= 0 && fstat(f, &st) == 0) {
    SendOpenFile(f, st, key, false, 200, true);
    return;
  }
  if (f >= 0) ::close(f);
  if (changed) {
    // Indexed, but its file has moved, changed or gone: the page says
    // where it was.
    owner->DebugPrintf("Moved or changed since it was indexed: %s\nSending 404 error\n",
                       key.c_str());
    SendMissingPage(uri, requestQuery, "moved", key);
    return;
  }
  owner->DebugPrintf("Not a document of an open collection: %s\nSending 404 error\n", key.c_str());
  SendMissingPage(uri, requestQuery, "original");
}

bool CClient::HasPageTemplate(const std::string& requestPath) {
  std::string name = requestPath;
  if (!name.empty() && name[0] == '/') name.erase(0, 1);
  if (name.empty() || !IsSafeTemplateName(name)) return false;
  GlobalData* proto = owner->PageProto();
  if (!proto) return false;
  const char* box = TabSymbGet(proto, "$TemplateBox", proto->templDir);
  return box && IsRegularFile(std::string(box) + owner->Language() + "/" + name);
}

void CClient::SendMissingPage(const std::string& requestUri, const std::string& requestQuery,
                              const char* kind, const std::string& missingPath) {
  const std::string bogus = owner->BogusPage();
  if (!bogus.empty() && !HasDotDotSegment(bogus)) {
    const bool isTemplate = bogus.size() > 4 && bogus.compare(bogus.size() - 4, 4, ".hts") == 0;
    if (isTemplate) {
      if (IsSafeTemplateName(bogus) &&
          SendMissingTemplate(requestUri, requestQuery, kind, missingPath))
        return;
    } else {
      const std::string language = AskedLanguage(requestQuery, owner->HtmlBox(), owner->Language());
      const std::string file = RequestFilePath(owner->HtmlBox(), language, "/" + bogus);
      if (IsRegularFile(file)) {
        SendFile(file, requestUri, false, 404);
        return;
      }
    }
  }
  if (kind != nullptr && std::strcmp(kind, "moved") == 0) {
    SendStatusText(404, OriginalChangedPageText(missingPath.empty() ? requestUri : missingPath));
    return;
  }
  SendStatusPage(404, requestUri);
}

bool CClient::SendMissingTemplate(const std::string& requestUri, const std::string& requestQuery,
                                  const char* kind, const std::string& missingPath) {
  GlobalData* proto = owner->PageProto();
  PageRun page(proto);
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
  SendPage(page.output(), 404);
  return true;
}
