// Paths the application works with.
#ifndef RORARO_APP_PATHS_H
#define RORARO_APP_PATHS_H

#include <string>

// `path` made absolute against the current directory: "." and ".."
// components are resolved by their text (the path need not exist) and a
// trailing "/" is kept. An empty path gives the current directory.
std::string MakeAbsolute(const std::string& path);
std::string MakeAbsolute(const std::string& path, const std::string& base);

// Folder of the running executable, without a trailing "/".
std::string ExecutableFolder();

// $XDG_CONFIG_HOME, else $HOME/.config, without a trailing "/".
std::string ConfigHome();

#endif  // RORARO_APP_PATHS_H
