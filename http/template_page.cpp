// Template page requests: the page record with the request's symbols, the
// page run and its answer.
#include <sys/stat.h>
#include <unistd.h>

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
    SendMissingPage(requestUri);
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
  SendPage(page.output());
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
  bool changed = false;
  const int f = key.empty() || key[0] != '/' || key.find('\0') != std::string::npos
                    ? -1
                    : owner->OpenOriginalDocument(key, &changed);
  struct stat st {};
  if (f >= 0 && fstat(f, &st) == 0) {
    SendOpenFile(f, st, key, false, 200, true);
    return;
  }
  if (f >= 0) ::close(f);
  if (changed) {
    owner->DebugPrintf("Moved or changed since it was indexed: %s\nSending 404 error\n",
                       key.c_str());
    SendStatusText(404, OriginalChangedPageText(key));
    return;
  }
  owner->DebugPrintf("Not a document of an open collection: %s\nSending 404 error\n", key.c_str());
  SendMissingPage(uri);
}

void CClient::SendMissingPage(const std::string& requestUri) {
  const std::string bogus = owner->BogusPage();
  if (!bogus.empty() && !HasDotDotSegment(bogus)) {
    const std::string file = RequestFilePath(owner->HtmlBox(), owner->Language(), "/" + bogus);
    if (IsRegularFile(file)) {
      SendFile(file, requestUri, false, 404);
      return;
    }
  }
  SendStatusPage(404, requestUri);
}
