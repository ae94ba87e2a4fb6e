// Template page requests: the page record with the request's symbols, the
// page run and its answer.
#include <string>

#include "client.h"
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
    TabSymbAdd(g, "template", name.c_str(), 0);
  }
  const std::string templatePath = owner->Language() + "/" + name;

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

  try {
    page.Run(templatePath);
  } catch (...) {
    UsrMessageOutput(g, res::Bytes(res::kCannotOpenTemplate).c_str());
  }
  if (page.truncated()) owner->StatusMessage("UsrLineOutput: Memory Allocation Error");
  const std::string& text = page.output();
  if (SendPageHeaders(int64_t(text.size()))) SendRaw(text.data(), text.size());
}
