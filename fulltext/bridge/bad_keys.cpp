// Collection names and the bad-key files: one folder for all of them, one
// file per collection under a name made from the collection's name, so that
// no name can make a path.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <string>

#include "engine_state.h"

namespace {

// The folder and everything above it, for the owner only.
bool MakeFolders(const std::string& folder) {
  for (size_t i = 1; i <= folder.size(); ++i) {
    if (i != folder.size() && folder[i] != '/') continue;
    const std::string part = folder.substr(0, i);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return true;
}

// The file of a collection's list before lists had a folder of their own:
// "<name>.bad" in the folder the server runs in.
std::string OldBadKeyFile(const std::string& name) { return name + ".bad"; }

bool Exists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

// Moves a file where rename cannot (another file system): copied through a
// temporary file beside the target, then the old one removed.
bool MoveFile(const std::string& from, const std::string& to) {
  if (std::rename(from.c_str(), to.c_str()) == 0) return true;
  if (errno != EXDEV) return false;
  const std::string temporary = to + ".new";
  {
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << in.rdbuf();
    out.close();
    if (!in || !out || std::rename(temporary.c_str(), to.c_str()) != 0) {
      std::remove(temporary.c_str());
      return false;
    }
  }
  std::remove(from.c_str());
  return true;
}

}  // namespace

bool IsCollectionName(const std::string& name) {
  if (name.empty() || name.size() > kCollectionNameMax) return false;
  if (name.find("..") != std::string::npos) return false;
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7F || c == '/' || c == '\\') return false;
  return true;
}

std::string EncodedFileName(const std::string& name) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : name) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '_';
    if (plain) {
      out += char(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string BadKeyFile(const EngineState* e, const std::string& name) {
  return e->owner->BadKeyFolder() + "/" + EncodedFileName(name) + ".bad";
}

bool ReadBadKeyFile(EngineState* e, const std::string& name, KeyTable* keys) {
  const std::string path = BadKeyFile(e, name);
  // A list kept where the server ran goes into the folder on first use.
  const std::string old = OldBadKeyFile(name);
  if (!Exists(path) && Exists(old)) {
    if (MakeFolders(e->owner->BadKeyFolder()) && MoveFile(old, path))
      StatusPrintf(e, "Bad-key list %s moved to %s\n", old.c_str(), path.c_str());
    else
      StatusPrintf(e, "Bad-key list %s could not be moved to %s: it is read where it is\n",
                   old.c_str(), path.c_str());
  }
  std::ifstream in(Exists(path) ? path : old, std::ios::binary);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    std::string key = TrimKey(line);
    if (!key.empty()) keys->Set(key, 0);
  }
  return true;
}

bool WriteBadKeyFile(EngineState* e, const std::string& name, const KeyTable& keys) {
  if (!MakeFolders(e->owner->BadKeyFolder())) return false;
  const std::string path = BadKeyFile(e, name);
  const std::string temporary = path + ".new";
  FILE* out = std::fopen(temporary.c_str(), "wbe");
  if (!out) return false;
  bool ok = true;
  keys.ForEach([&](const std::string& key, int) {
    if (ok && (std::fputs(key.c_str(), out) < 0 || std::fputc('\n', out) == EOF)) ok = false;
  });
  if (std::fclose(out) != 0) ok = false;
  if (ok && std::rename(temporary.c_str(), path.c_str()) == 0) return true;
  std::remove(temporary.c_str());
  return false;
}

void RemoveBadKeyFile(EngineState* e, const std::string& name) {
  std::remove(BadKeyFile(e, name).c_str());
  std::remove(OldBadKeyFile(name).c_str());
}
