// The file-name functions: whether a file can be read, and a path merged
// from its parts.
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "fce_params.h"

namespace {

constexpr size_t kMergedPathMax = 4095;

}  // namespace

char* FceExistFile(GlobalData* g, const ParamItem* params) {
  const char* name = Param(params, 0);
  if (!name) return NewText("0");
  char* path = ResolveFileName(g, name);
  if (!path) return NewText("0");
  bool readable = false;
  if (FILE* f = std::fopen(path, "r")) {
    // A folder opens for reading here, but it is no file.
    struct stat st;
    readable = fstat(fileno(f), &st) == 0 && !S_ISDIR(st.st_mode);
    std::fclose(f);
  }
  std::free(path);
  return NewText(readable ? "1" : "0");
}

char* FceFNMerge(GlobalData*, const ParamItem* params) {
  if (!params) return nullptr;
  const char* drive = Param(params, 0);
  const char* dir = Param(params, 1);
  const char* name = Param(params, 2);
  const char* ext = Param(params, 3);
  std::string path;
  if (drive && drive[0]) {
    path += drive[0];
    path += ':';
  }
  if (dir && dir[0]) {
    path += dir;
    if (path.back() != '/' && path.back() != '\\') path += '\\';
  }
  if (name) path += name;
  if (ext && ext[0]) {
    if (ext[0] != '.') path += '.';
    path += ext;
  }
  if (path.size() > kMergedPathMax) path.resize(kMergedPathMax);
  return NewText(path);
}
