// Template page requests: the page record, its symbols, the output buffer.
#include <cstdlib>
#include <cstring>
#include <string>

#include "client.h"
#include "interp.h"
#include "string_table.h"
#include "web_app.h"
#include "web_doc.h"

namespace {

constexpr int64_t kOutputStart = 10000;  // first size of the page buffer
constexpr int64_t kOutputSlack = 10000;  // added beyond each need

void FreeRecord(GlobalData* g) {
  GlobalDataFree(g);
  std::free(g);
}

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

void CClient::LineOutput(const char* text) {
  if (!text) return;
  const int64_t n = int64_t(std::strlen(text));
  if (outputCapacity - outputLength - 1 < n) {
    const int64_t grown = outputCapacity + n + kOutputSlack;
    char* bigger = static_cast<char*>(std::realloc(output, size_t(grown)));
    if (!bigger) {
      owner->StatusMessage("UsrLineOutput: Memory Allocation Error");
      return;
    }
    output = bigger;
    outputCapacity = grown;
  }
  std::memcpy(output + outputLength, text, size_t(n));
  outputLength += n;
}

void CClient::TemplateRequest(const std::string& requestPath, const std::string& requestUri,
                              const std::string& requestQuery) {
  CWebApp* app = owner->app();
  GlobalData* g = GlobalDataInit(pageProto);
  if (!g) {
    owner->StatusMessage("Allocation error (GlobalDataInit returns NULL)");
    return;
  }
  QueryToSymbols(g, requestQuery.c_str());
  // "$TemplateBox" names the folder templates are read from, which a request
  // must not choose: it keeps the prototype's value.
  TabSymbAdd(g, "$TemplateBox", TabSymbGet(pageProto, "$TemplateBox", nullptr), 0);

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
  const std::string templatePath = app->language + "/" + name;

  TabSymbAdd(g, "URLBase", requestUri.c_str(), 0);
  TabSymbAdd(g, "Port", std::to_string(app->listenPort).c_str(), 0);
  TabSymbAdd(g, "Version", "1.00", 1);
  TabSymbAdd(g, "BuildNumber", "[93]", 1);
  TabSymbAdd(g, "ScreenX", std::to_string(app->screenX).c_str(), 1);
  TabSymbAdd(g, "ScreenY", std::to_string(app->screenY).c_str(), 1);

  if (!IsSafeTemplateName(name)) {
    owner->DebugPrintf("Template name refused: %s\nSending 404 error\n", name.c_str());
    SendStatusPage(404, requestUri);
    FreeRecord(g);
    return;
  }

  GeneratePageOutput(g, templatePath, true);
}

void CClient::RunTemplateDiscard(const std::string& name) {
  GlobalData* g = GlobalDataInit(pageProto);
  if (!g) {
    owner->StatusMessage("Allocation error (GlobalDataInit returns NULL)");
    return;
  }
  GeneratePageOutput(g, owner->app()->language + "/" + name, false);
}

void CClient::GeneratePageOutput(GlobalData* g, const std::string& templatePath, bool send) {
  g->host = this;
  std::free(output);
  output = static_cast<char*>(std::malloc(size_t(kOutputStart)));
  outputLength = 0;
  outputCapacity = output ? kOutputStart : 0;
  try {
    GeneratePage(g, templatePath.c_str());
    if (send && SendPageHeaders(outputLength)) SendRaw(output, size_t(outputLength));
  } catch (...) {
    // A page run for its side effects ends without a message.
    if (send) UsrMessageOutput(g, res::Bytes(res::kCannotOpenTemplate).c_str());
  }
  std::free(output);
  output = nullptr;
  outputLength = outputCapacity = 0;
  FreeRecord(g);
}

void ClientLineOutput(GlobalData* g, const char* text) {
  if (!g || !g->host) return;
  static_cast<CClient*>(g->host)->LineOutput(text);
}
