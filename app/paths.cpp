/*
 * Builds absolute paths from text alone: the two-argument MakeAbsolute does the work, the
 * one-argument form hands it the current directory, and the folder functions use them for their
 * results or fallbacks.
 */
#include "paths.h"

#include <unistd.h>

#include <cstdlib>
#include <vector>

std::string MakeAbsolute(const std::string& path, const std::string& base) {
  std::string full = path.empty() ? base : path[0] == '/' ? path : base + "/" + path;
  bool trailing = !full.empty() && full.back() == '/' && full.size() > 1;
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= full.size()) {
    size_t end = full.find('/', start);
    if (end == std::string::npos) end = full.size();
    std::string part = full.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    // A ".." at the root has nothing to remove and is dropped, so "/a/../../b" gives "/b".
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::string out;
  for (const std::string& p : parts) out += "/" + p;
  if (out.empty()) return "/";
  if (trailing) out += "/";
  return out;
}

std::string MakeAbsolute(const std::string& path) {
  char* here = getcwd(nullptr, 0);
  const std::string cwd(here ? here : "/");
  std::free(here);
  return MakeAbsolute(path, cwd);
}

std::string ExecutableFolder() {
  std::vector<char> buffer(4096);
  // readlink writes no terminating zero, so the string below is built from the returned length.
  ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (n <= 0) return MakeAbsolute(".");
  std::string exe(buffer.data(), size_t(n));
  size_t slash = exe.rfind('/');
  if (slash == 0) return "/";
  return slash == std::string::npos ? MakeAbsolute(".") : exe.substr(0, slash);
}

std::string ConfigHome() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // A relative value is passed over in favour of HOME, so the result never depends on the current
  // directory here.
  if (xdg && xdg[0] == '/') return MakeAbsolute(xdg);
  const char* home = std::getenv("HOME");
  return MakeAbsolute(std::string(home && home[0] ? home : "/") + "/.config");
}
