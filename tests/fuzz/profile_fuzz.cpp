// The settings writer and reader: the input is a file's old contents, a
// section, a key and a value, separated by zero bytes. A write that reports
// success must leave a file from which the reader gets the value back (as
// the reader gives values: without surrounding blanks and one pair of equal
// quotes); a refused write must leave the file as it was.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "profile.h"
#include "scratch.h"

namespace {

std::string gFile;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string AsRead(std::string v) {
  size_t b = v.find_first_not_of(" \t");
  if (b == std::string::npos) return "";
  v = v.substr(b, v.find_last_not_of(" \t") - b + 1);
  if (v.size() >= 2 && (v[0] == '"' || v[0] == '\'') && v.back() == v[0])
    v = v.substr(1, v.size() - 2);
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  gFile = fuzz::MakeScratch("profile-scratch") + "/settings.ini";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> parts;
  for (size_t start = 0; parts.size() < 3;) {
    size_t zero = input.find('\0', start);
    if (zero == std::string_view::npos) return -1;
    parts.emplace_back(input.substr(start, zero - start));
    start = zero + 1;
    if (parts.size() == 3) parts.emplace_back(input.substr(start));
  }
  // Zero bytes cannot pass the C interface: the value ends at one.
  std::string value = parts[3].substr(0, parts[3].find('\0'));
  const std::string& old = parts[0];
  const std::string& section = parts[1];
  const std::string& key = parts[2];
  {
    std::ofstream out(gFile, std::ios::binary | std::ios::trunc);
    out.write(old.data(), std::streamsize(old.size()));
  }

  if (!ProfileWriteString(gFile, section.c_str(), key.c_str(), value.c_str())) {
    if (ReadFile(gFile) != old) std::abort();  // a refused write changed the file
    return 0;
  }
  std::string got;
  bool found = ProfileGetString(gFile, section.c_str(), key.c_str(), "\x01missing", &got);
  if (!found || got != AsRead(value)) {
    std::fprintf(stderr, "written [%s] %s=%s, read back %s \"%s\"\n", section.c_str(), key.c_str(),
                 value.c_str(), found ? "value" : "nothing, default", got.c_str());
    std::abort();
  }
  return 0;
}
