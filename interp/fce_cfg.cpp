// The functions that ask the world outside the template: settings files,
// the host's server variables, drive kinds and the collation locale.
#include <clocale>
#include <string>
#include <vector>

#include "fce_params.h"
#include "profile.h"

namespace {

constexpr size_t kCfgValueMax = 9999;  // GetCfgValue's result buffer, less its zero
constexpr int kServerVariableBuffer = 4096;

// Template file names may be written with "\"; this platform's separator is "/".
std::string SlashPath(const char* name) {
  std::string path = name;
  for (char& c : path)
    if (c == '\\') c = '/';
  return path;
}

}  // namespace

char* FceGetCfgValue(GlobalData*, const ParamItem* params) {
  const char* file = Param(params, 0);
  if (!file) return NewText("");
  const char* section = Param(params, 1);
  const char* key = Param(params, 2);
  const char* def = Param(params, 3);
  std::string out;
  ProfileGetString(SlashPath(file), section, key, def ? def : "", &out);
  if (!section || !key) {
    // A list of names, each followed by a zero: joined with ";".
    std::string joined;
    size_t start = 0;
    while (start < out.size()) {
      size_t end = out.find('\0', start);
      if (end == std::string::npos) end = out.size();
      if (!joined.empty() || start > 0) joined += ';';
      joined.append(out, start, end - start);
      start = end + 1;
    }
    out = joined;
  }
  if (out.size() > kCfgValueMax) out.resize(kCfgValueMax);
  return NewText(out);
}

char* FceGetServerVariable(GlobalData* g, const ParamItem* params) {
  const char* name = Param(params, 0);
  if (!name) return NewText("");
  std::vector<char> buffer(kServerVariableBuffer, 0);
  UsrGetServerVariable(g, name, buffer.data(), kServerVariableBuffer);
  buffer.back() = 0;
  return NewText(buffer.data());
}

// This platform has no drive letters, so every drive is of unknown kind.
char* FceGetDriveType(GlobalData*, const ParamItem* params) {
  return NewText(Param(params, 0) ? "UNKNOWN" : "FIXED");
}

char* FceGetSortorder(GlobalData*, const ParamItem* /*params*/) {
  return NewText(PageLocaleName().c_str());
}
