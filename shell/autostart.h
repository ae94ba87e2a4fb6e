// The autostart entry: a desktop entry in the user's autostart folder
// ($XDG_CONFIG_HOME/autostart, default ~/.config/autostart) that starts
// this program, without opening the browser, when the desktop session
// begins.
#ifndef RORARO_SHELL_AUTOSTART_H
#define RORARO_SHELL_AUTOSTART_H

#include <QString>

// The entry's path.
QString AutostartPath();
// Whether the entry exists and is not switched off (Hidden=true).
bool AutostartEnabled();
// Writes the entry for `program` (with "-config <configFile>" when
// `configFile` is not empty) or removes it. The entry is written to a
// temporary file first and renamed, so it is never left half written.
// False when the folder or the file cannot be written.
bool SetAutostart(bool enabled, const QString& program, const QString& configFile);
// The Exec line of the entry, quoted by the desktop entry rules.
QString AutostartExecLine(const QString& program, const QString& configFile);

#endif  // RORARO_SHELL_AUTOSTART_H
