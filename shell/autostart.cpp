/*
 * Switches the program's start with the desktop session on and off through one desktop entry file.
 * AutostartEnabled and SetAutostart find it by the same AutostartPath, and SetAutostart builds its
 * command with AutostartExecLine. Nothing is cached: the file is the only state, so each query
 * sees changes made outside the program.
 */
#include "autostart.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTextStream>

namespace {

constexpr char kEntryName[] = "roraro.desktop";

// An argument of an Exec line: in double quotes when it has a reserved
// character, with `"`, "`", "$" and "\" escaped by a backslash; "%" is
// doubled because Exec lines expand field codes.
QString QuoteArgument(const QString& arg) {
  static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
  QString escaped;
  // An empty argument needs quotes, or it would vanish from the command line.
  bool quote = arg.isEmpty();
  for (QChar c : arg) {
    if (reserved.contains(c)) quote = true;
    if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') ||
        c == QLatin1Char('\\'))
      escaped += QLatin1Char('\\');
    if (c == QLatin1Char('%')) escaped += QLatin1Char('%');
    escaped += c;
  }
  // Desktop entry values escape a backslash once more.
  escaped.replace(QLatin1String("\\"), QLatin1String("\\\\"));
  // The name a$b comes out as "a\\$b": the loop adds one backslash and the replacement doubles it.
  return quote ? QLatin1Char('"') + escaped + QLatin1Char('"') : escaped;
}

}  // namespace

QString AutostartPath() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
         QStringLiteral("/autostart/") + QLatin1String(kEntryName);
}

bool AutostartEnabled() {
  QFile file(AutostartPath());
  // A missing or unreadable entry counts as switched off.
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return false;
  QTextStream in(&file);
  while (!in.atEnd())
    if (in.readLine().trimmed().compare(QLatin1String("Hidden=true"), Qt::CaseInsensitive) == 0)
      return false;
  return true;
}

QString AutostartExecLine(const QString& program, const QString& configFile) {
  QString line = QuoteArgument(program) + QStringLiteral(" -quiet");
  if (!configFile.isEmpty()) line += QStringLiteral(" -config ") + QuoteArgument(configFile);
  return line;
}

bool SetAutostart(bool enabled, const QString& program, const QString& configFile) {
  const QString path = AutostartPath();
  // Switching off succeeds when there is no entry to remove.
  if (!enabled) return !QFile::exists(path) || QFile::remove(path);
  if (!QDir().mkpath(QFileInfo(path).absolutePath())) return false;
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) return false;
  QTextStream out(&file);
  out << "[Desktop Entry]\n"
      << "Type=Application\n"
      << "Name=RorAro\n"
      << "Comment=Personal web server with full-text search\n"
      << "Exec=" << AutostartExecLine(program, configFile) << "\n"
      << "Icon=roraro\n"
      << "Terminal=false\n"
      << "X-GNOME-Autostart-enabled=true\n";
  // The stream keeps its own buffer, which must reach the file before commit renames it into
  // place.
  out.flush();
  return file.commit();
}
