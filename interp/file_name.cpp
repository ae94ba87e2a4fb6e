// ResolveFileName: every file name a template gives passes through here,
// so that the host can confine templates to a prefix and a list of folders.
#include <cstdlib>
#include <cstring>

#include "internal.h"

namespace {

constexpr char kNoFile[] = "~~No Filename~~";

// A ".." component would let a name that starts with an allowed folder
// leave it again.
bool ClimbsUp(const std::string& path) {
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    if (path.compare(start, end - start, "..") == 0 && end - start == 2) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

char* ResolveFileName(GlobalData* g, const char* name) {
  char* result = static_cast<char*>(ZelCalloc(kPathMax, 1));
  if (!result) return nullptr;
  std::string path;
  if (name) {
    path = std::string(g && g->filePrefix ? g->filePrefix : "") + name;
    for (char& c : path)
      if (c == '\\') c = '/';
    if (g && g->allowedDirs) {
      bool allowed = false;
      for (char** dir = g->allowedDirs; *dir && !allowed; ++dir)
        allowed = std::strncmp(path.c_str(), *dir, std::strlen(*dir)) == 0;
      if (!allowed || ClimbsUp(path)) path.clear();
    }
  }
  // A path that does not fit is refused rather than cut to another name.
  if (path.empty() || path.size() >= size_t(kPathMax)) path = kNoFile;
  std::memcpy(result, path.c_str(), path.size() + 1);
  return result;
}
