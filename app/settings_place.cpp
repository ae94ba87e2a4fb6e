/*
 * Decides which configuration file a start uses and which folder it works in. FindSettingsPlace
 * takes the file named by the caller, then one beside the program, then a per-user copy that
 * MakeUserSettings makes from the installed default. Trouble with the per-user folders or copy
 * goes into the note of the result instead of stopping the start, and the installed file stands in
 * when there is no copy.
 */
#include "settings_place.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "paths.h"
#include "profile.h"
#include "web_app.h"

namespace {

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// "roraro.cfg" gives ".", "/roraro.cfg" gives "/" and "/a/b.cfg" gives "/a".
std::string FolderOf(const std::string& file) {
  const size_t slash = file.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : file.substr(0, slash);
}

// mkdir -p, for folders of the user's own (mode 0700).
bool MakeFolder(const std::string& dir) {
  for (size_t i = 1; i <= dir.size(); ++i) {
    if (i != dir.size() && dir[i] != '/') continue;
    const std::string part = dir.substr(0, i);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return true;
}

}  // namespace

std::string DataHome() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  // A relative XDG_DATA_HOME is ignored, as if it were not set.
  if (xdg && xdg[0] == '/') return MakeAbsolute(xdg);
  const char* home = std::getenv("HOME");
  return MakeAbsolute(std::string(home && home[0] ? home : "/") + "/.local/share");
}

bool MakeUserSettings(const std::string& installed, const std::string& target, std::string* error) {
  std::ifstream in(installed, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  if (!in) {
    *error = "cannot read " + installed + ": " + std::strerror(errno);
    return false;
  }
  // Rewritten in a file of its own, which then takes the place of the
  // target in one step.
  const std::string temporary = target + ".new";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text.str();
    // Closing before the test flushes the buffer, so a full disk shows up in the stream state.
    out.close();
    if (!out) {
      *error = "cannot write " + temporary + ": " + std::strerror(errno);
      std::remove(temporary.c_str());
      return false;
    }
  }
  // Relative paths in the installed file are meant from its own folder, which the copy leaves.
  const std::string base = FolderOf(installed);
  for (size_t i = 0; i < kSettingCount; ++i) {
    const SettingRow& row = kSettings[i];
    if (row.kind != SettingKind::kPath) continue;
    std::string value;
    if (!ProfileGetString(installed, row.section, row.key, "", &value) || value.empty() ||
        value[0] == '/')
      continue;
    const std::string absolute = MakeAbsolute(value, base);
    // Only what exists there is pinned: "./html" may become "/usr/share/roraro/html", while a log
    // file not yet made stays relative and lands in the work folder.
    if (Exists(absolute) &&
        !ProfileWriteString(temporary, row.section, row.key, absolute.c_str())) {
      *error = "cannot write " + temporary;
      std::remove(temporary.c_str());
      return false;
    }
  }
  // Both names are in one folder, so the rename replaces the target whole or not at all.
  if (std::rename(temporary.c_str(), target.c_str()) != 0) {
    *error = "cannot write " + target + ": " + std::strerror(errno);
    std::remove(temporary.c_str());
    return false;
  }
  return true;
}

SettingsPlace FindSettingsPlace(const std::string& programFolder,
                                const std::string& configOverride) {
  SettingsPlace place;
  const std::string beside = programFolder + "/roraro.cfg";
  const std::string installed = MakeAbsolute(programFolder + "/../share/roraro/roraro.cfg");
  if (!configOverride.empty()) {
    place.configPath = MakeAbsolute(configOverride);
  } else if (Exists(beside) || !Exists(installed)) {
    // Also chosen when neither file exists, so this path may name no file.
    place.configPath = beside;
  } else {
    const std::string folder = ConfigHome() + "/roraro";
    place.configPath = folder + "/roraro.cfg";
    place.workFolder = DataHome() + "/roraro";
    if (!MakeFolder(place.workFolder))
      place.note = "cannot make " + place.workFolder + ": " + std::strerror(errno);
    // An existing per-user file is never overwritten.
    if (!Exists(place.configPath)) {
      std::string error;
      if (!MakeFolder(folder))
        place.note = "cannot make " + folder + ": " + std::strerror(errno);
      else if (!MakeUserSettings(installed, place.configPath, &error))
        place.note = error;
    }
    // Without the per-user file the installed default is read as it is.
    if (!Exists(place.configPath)) {
      place.configPath = installed;
      place.workFolder = FolderOf(installed);
    }
  }
  // The first two cases work in the folder of their configuration file.
  if (place.workFolder.empty()) place.workFolder = FolderOf(place.configPath);
  return place;
}
