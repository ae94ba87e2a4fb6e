// The file and directory commands: #PREPDIR, #PREPFILE and #PREPINFOR fill
// repeat tables from the file system, #FNSplit splits a file name into
// symbols and #PutCfgValue writes a settings file.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "fce_params.h"
#include "profile.h"
#include "qsdir.h"

namespace {

constexpr char kFileNotFound[] = "File not found";
constexpr int kLineBuffer = 10000;    // line buffer of the file readers
constexpr int kInforColumns = 202;    // column-name slots of #PREPINFOR
constexpr int kInforFieldsMax = 199;  // fields read from one record
constexpr int kInforFixedMax = 200;
constexpr size_t kSplitDriveMax = 2;  // #FNSplit part limits
constexpr size_t kSplitPartMax = 255;

void SetFileNotFound(GlobalData* g) { TabSymbAdd(g, "Error", kFileNotFound, 0); }

// Opens a file for reading as text; a folder does not count as a file.
FILE* OpenText(const char* path) {
  FILE* f = std::fopen(path, "r");
  if (!f) return nullptr;
  struct stat st;
  if (fstat(fileno(f), &st) != 0 || S_ISDIR(st.st_mode)) {
    std::fclose(f);
    return nullptr;
  }
  return f;
}

struct FileHold {
  FILE* f;
  ~FileHold() {
    if (f) std::fclose(f);
  }
};

// One piece of a line as the readers take it: at most 9999 characters, the
// trailing characters of code 32 or less removed and any remaining line
// break turned into a blank. False at the end of the file.
bool ReadPiece(FILE* f, char* buffer, std::string* piece) {
  if (!std::fgets(buffer, kLineBuffer, f)) return false;
  std::string s = buffer;
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= 32) s.pop_back();
  for (char& c : s)
    if (c == '\r' || c == '\n') c = ' ';
  *piece = std::move(s);
  return true;
}

std::string FormatTime(time_t t) {
  struct tm tm;
  if (!localtime_r(&t, &tm)) return "";
  char text[64];
  std::snprintf(text, sizeof text, "%d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return text;
}

}  // namespace

int32_t CmdPrepdir(GlobalData* g, CmdCall* call) {
  // Copies: a value given by a symbol may vanish when the table is emptied.
  std::string name = Param(call->params, 0), path = Param(call->params, 1);
  const char* listing = Param(call->params, 2);
  bool files = listing && (listing[0] == 'F' || listing[0] == 'f');
  bool drives = !files && path.empty();
  std::string dir, pattern;
  if (!drives) {
    char* resolved = ResolveFileName(g, path.c_str());
    if (!resolved) {
      Message(g, "CmdPrepdir: ERROR " ZEL_NO_MEM);
      return 1;
    }
    dir = resolved;
    std::free(resolved);
    size_t slash = dir.rfind('/');
    if (slash != std::string::npos) {
      pattern = dir.substr(slash + 1);
      dir.resize(slash);
    }
    if (pattern.empty()) pattern = "*.*";
  }
  RepeatTab* tab = TabRepeatGetEmpty(g, name.c_str());
  if (!tab) return 1;
  RepeatTabBuilder build(tab);
  if (!build.Columns({name + ".NAME", name + ".DATE", name + ".SIZE"})) {
    Message(g, "CmdPrepdir: " ZEL_NO_MEM);
    return 1;
  }
  auto addRow = [&](const std::string& entry, const std::string& date, const std::string& size) {
    char** row = build.AddRow();
    return row && build.Set(row, 0, entry) && build.Set(row, 1, date) && build.Set(row, 2, size);
  };
  if (drives) {
    // This platform has one "drive": the root of the file system.
    if (!addRow("/", "", "")) {
      Message(g, "CmdPrepdir: ERROR " ZEL_NO_MEM);
      return 1;
    }
    build.Publish(g);
    return 1;
  }
  QsDir* enumerator = DirOpen(dir.c_str());
  if (!enumerator) {
    SetFileNotFound(g);
    build.Publish(g);
    return 1;
  }
  struct DirHold {
    QsDir* d;
    ~DirHold() { DirClose(d); }
  } dirHold{enumerator};
  int wanted = files ? kDirEntryOther : kDirEntryDir;
  char entry[4096];
  while (int kind = DirNext(enumerator, entry, sizeof entry)) {
    if (kind != wanted || std::strcmp(entry, ".") == 0 || std::strcmp(entry, "..") == 0 ||
        !MatchPattern(entry, pattern.c_str()))
      continue;
    std::string full = dir + "/" + entry;
    struct stat st;
    std::string date, size;
    if (stat(full.c_str(), &st) == 0 || lstat(full.c_str(), &st) == 0) {
      date = FormatTime(st.st_mtime);
      size = std::to_string(S_ISDIR(st.st_mode) ? 0 : (long long)st.st_size);
    }
    if (!addRow(entry, date, size)) {
      Message(g, "CmdPrepdir: ERROR " ZEL_NO_MEM);
      return 1;
    }
  }
  build.Publish(g);
  return 1;
}

int32_t CmdPrepfile(GlobalData* g, CmdCall* call) {
  std::string name = Param(call->params, 0);
  char* resolved = ResolveFileName(g, Param(call->params, 1));
  if (!resolved) {
    Message(g, "CmdPrepfile: ERROR " ZEL_NO_MEM);
    return 1;
  }
  std::string path = resolved;
  std::free(resolved);
  RepeatTab* tab = TabRepeatGetEmpty(g, name.c_str());
  if (!tab) return 1;
  RepeatTabBuilder build(tab);
  if (!build.Columns({name + ".LINE"})) {
    Message(g, "CmdPrepfile: " ZEL_NO_MEM);
    return 1;
  }
  FileHold file{OpenText(path.c_str())};
  if (!file.f) {
    SetFileNotFound(g);
    build.Publish(g);
    return 1;
  }
  std::vector<char> buffer(kLineBuffer);
  std::string piece;
  while (ReadPiece(file.f, buffer.data(), &piece)) {
    char** row = build.AddRow();
    if (!row || !build.Set(row, 0, piece)) {
      Message(g, "CmdPrepfile: ERROR " ZEL_NO_MEM);
      return 1;
    }
  }
  build.Publish(g);
  return 1;
}

int32_t CmdPrepinfor(GlobalData* g, CmdCall* call) {
  std::string name = Param(call->params, 0);
  int fixed = ZelAtoi(Param(call->params, 2));
  if (fixed < 1) fixed = 1;
  if (fixed > kInforFixedMax) fixed = kInforFixedMax;
  char* resolved = ResolveFileName(g, Param(call->params, 1));
  if (!resolved) {
    Message(g, "CmdPrepinfor: ERROR " ZEL_NO_MEM);
    return 1;
  }
  std::string path = resolved;
  std::free(resolved);
  RepeatTab* tab = TabRepeatGetEmpty(g, name.c_str());
  if (!tab) return 1;
  std::string prefix = name + ".";
  FileHold file{OpenText(path.c_str())};
  if (!file.f) {
    SetFileNotFound(g);
    return 1;
  }
  // Every column is named as soon as it exists, so that the table can be
  // released whole whatever happens while the rows are read: the fixed
  // columns at once, a named column with prefix + key when its key first
  // appears (renamed to prefix + "Prof" + number at the end). One slot of
  // the 202 stays empty as the end mark.
  RepeatTabBuilder build(tab);
  if (!build.ColumnSlots(kInforColumns - 1)) {
    Message(g, "CmdPrepinfor: " ZEL_NO_MEM);
    return 1;
  }
  char text[64];
  for (int i = 0; i < fixed; ++i) {
    std::snprintf(text, sizeof text, "Fld%d", i + 1);
    if (!build.Name(size_t(i), prefix + text)) {
      Message(g, "CmdPrepinfor: " ZEL_NO_MEM);
      return 1;
    }
  }
  std::vector<std::string> keys;  // the named columns' keys, as first written
  const size_t namedMax = size_t(kInforColumns - 1 - fixed);
  std::vector<char> buffer(kLineBuffer);
  std::string record;
  while (ReadPiece(file.f, buffer.data(), &record)) {
    char** row = build.AddRow(kInforColumns);
    if (!row) {
      Message(g, "CmdPrepinfor: ERROR " ZEL_NO_MEM);
      return 1;
    }
    const char* cursor = record.c_str();
    for (int k = 0; k < kInforFieldsMax; ++k) {
      char* field = QuotedToken(&cursor, ";");
      if (!field) {
        if (!cursor) break;  // the end of the record
        Message(g, "CmdPrepinfor: ERROR " ZEL_NO_MEM);
        return 1;
      }
      int column = k < fixed ? k : -1;
      if (column < 0) {
        const char* colon = std::strchr(field, ':');
        std::string key = colon ? std::string(field, size_t(colon - field)) : std::string(field);
        size_t i = 0;
        while (i < keys.size() && ZelStrICmp(keys[i].c_str(), key.c_str()) != 0) ++i;
        if (i == keys.size() && keys.size() < namedMax) {
          if (!build.Name(size_t(fixed) + i, prefix + key)) {
            std::free(field);
            Message(g, "CmdPrepinfor: ERROR " ZEL_NO_MEM);
            return 1;
          }
          keys.push_back(key);
        }
        if (i < keys.size()) column = fixed + int(i);
      }
      if (column < 0) {
        std::free(field);  // no column left for a new key
        continue;
      }
      build.Take(row, size_t(column), field);
    }
  }
  std::string varFlds;
  for (size_t i = 0; i < keys.size(); ++i) {
    std::snprintf(text, sizeof text, "Prof%d", int(i) + 1);
    if (!build.Name(size_t(fixed) + i, prefix + text)) {
      Message(g, "CmdPrepinfor: ERROR " ZEL_NO_MEM);
      return 1;
    }
    std::snprintf(text, sizeof text, "Name.Prof%d", int(i) + 1);
    TabSymbAdd(g, (prefix + text).c_str(), keys[i].c_str(), 0);
    if (i) varFlds += ',';
    varFlds += text + 5;  // "Prof" + number
  }
  TabSymbAdd(g, (prefix + "VarFlds").c_str(), varFlds.empty() ? nullptr : varFlds.c_str(), 0);
  build.Publish(g);
  return 1;
}

int32_t CmdFNSplit(GlobalData* g, CmdCall* call) {
  const ParamItem* table = call->params;
  const char* path = Param(table, 0);
  // The targets: the drive's as read, the others' "$name" as a name. An
  // unresolved "$name" has a null value; its source still names the symbol.
  std::string targets[4];
  bool present[4] = {false, false, false, false};
  if (const char* drive = Param(table, 1)) {
    targets[0] = drive;
    present[0] = true;
  }
  for (int i = 2, n = ParamCount(table); i <= 4 && i < n; ++i) {
    const ParamItem& item = table[i];
    const char* written = item.source ? item.source : item.value;
    if (!written) break;
    targets[i - 1] = written[0] == '$' ? written + 1 : written;
    present[i - 1] = true;
  }
  std::string text = path;
  std::string drive, dir, name, ext;
  size_t pos = 0;
  if (text.size() >= 2 && text[1] == ':') {
    drive = text.substr(0, 2);
    pos = 2;
  }
  size_t sep = text.find_last_of("/\\");
  if (sep != std::string::npos && sep >= pos) {
    dir = text.substr(pos, sep + 1 - pos);
    pos = sep + 1;
  }
  size_t dot = text.rfind('.');
  if (dot != std::string::npos && dot >= pos) {
    name = text.substr(pos, dot - pos);
    ext = text.substr(dot);
  } else {
    name = text.substr(pos);
  }
  if (drive.size() > kSplitDriveMax) drive.resize(kSplitDriveMax);
  for (std::string* part : {&dir, &name, &ext})
    if (part->size() > kSplitPartMax) part->resize(kSplitPartMax);
  const std::string* parts[4] = {&drive, &dir, &name, &ext};
  for (int i = 0; i < 4; ++i)
    if (present[i]) TabSymbAdd(g, targets[i].c_str(), parts[i]->c_str(), 0);
  return 1;
}

int32_t CmdPutCfgValue(GlobalData* g, CmdCall* call) {
  const char* p[4];
  for (int i = 0; i < 4; ++i) p[i] = Param(call->params, i);
  std::string file = p[0];
  for (char& c : file)
    if (c == '\\') c = '/';
  // The old file stays as it was when the write fails; say so.
  if (!ProfileWriteString(file, p[1], p[2], p[3]))
    Message(g, "CmdPutCfgValue: ERROR Soubor \"" + file + "\" se nepodarilo zapsat");
  return 1;
}
