// Where a run of the server takes its settings from and which folder its
// relative paths are taken from.
#ifndef RORARO_APP_SETTINGS_PLACE_H
#define RORARO_APP_SETTINGS_PLACE_H

#include <string>

struct SettingsPlace {
  std::string configPath;  // the settings file (absolute; it need not exist)
  // The folder relative paths of the settings (and of pages) are taken
  // from: the settings file's folder, or for the per-user settings of an
  // installed copy its data folder.
  std::string workFolder;
  std::string note;  // what went wrong making the per-user settings, or empty
};

// In this order:
// 1. `configOverride` (-config FILE; relative to the current directory);
// 2. roraro.cfg beside the program (a build of the checkout);
// 3. an installed copy (<prefix>/share/roraro/roraro.cfg beside <prefix>/bin):
//    $XDG_CONFIG_HOME/roraro/roraro.cfg, made from the installed default at
//    the first start, with the data folder $XDG_DATA_HOME/roraro;
// 4. otherwise roraro.cfg beside the program, which is not there: the
//    defaults apply.
SettingsPlace FindSettingsPlace(const std::string& programFolder,
                                const std::string& configOverride);

// Writes the per-user settings `target` from the installed default
// `installed`: the same file, except that a relative path of a path setting
// that names a file or folder beside the default (the site) is made
// absolute, so the per-user file still finds it; the other relative paths
// (logs, collections) stay relative and so land in the data folder. The
// file appears whole or not at all. False with the reason in *error.
bool MakeUserSettings(const std::string& installed, const std::string& target, std::string* error);

// $XDG_DATA_HOME, else $HOME/.local/share, without a trailing "/".
std::string DataHome();

#endif  // RORARO_APP_SETTINGS_PLACE_H
