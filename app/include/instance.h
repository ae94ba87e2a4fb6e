// The running server as another start sees it: a state file in the user's
// runtime folder ($XDG_RUNTIME_DIR) names the pid and the port of the server
// of one configuration file, and the browser start that every path shares.
#ifndef RORARO_APP_INSTANCE_H
#define RORARO_APP_INSTANCE_H

#include <string>

// The state file of the server of configPath (absolute):
// <runtime folder>/roraro-<hash of the path>.state.
std::string InstanceStatePath(const std::string& configPath);

// Writes "pid=<this process>\nport=<port>\n" into the state file, whole or
// not at all (a temporary file renamed over it). False when it cannot be
// written; the server then runs without one.
bool WriteInstanceState(const std::string& configPath, int port);

// Removes the state file when it names this process.
void RemoveInstanceState(const std::string& configPath);

// The port of a live server of configPath: the state file's pid is alive
// and either the server's lock is held (lockHeld: another process answers
// on the single-instance socket) or its port takes connections. A state
// file of a server that is gone is removed. While lockHeld and no live state
// file is there yet (the other server is still starting), waits up to
// waitSeconds for one. 0 when none is found.
int RunningInstancePort(const std::string& configPath, bool lockHeld, double waitSeconds);

// "http://127.0.0.1:<port>/<page>".
std::string LocalUrl(int port, const std::string& page);

// Starts `browser` (a program) on url, with its output thrown away. When
// there is no browser to start (the setting is empty, the program is
// missing, or it fails, as xdg-open does on a machine without a browser),
// one line on standard error says "Open <url> in a browser". With
// waitSeconds, waits that long for the browser program to end (a program
// that goes on running is left to run), so that the line comes before the
// caller ends.
void StartBrowser(const std::string& browser, const std::string& url, double waitSeconds = 0);

#endif  // RORARO_APP_INSTANCE_H
