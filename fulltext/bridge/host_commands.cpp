// The host's own template commands. The interpreter hands every command line
// whose word it does not know to UsrCommand, which runs RunHostCommand; the ten commands below are
// matched by prefix, without regard to case, in this order, and every other
// line goes into the page unchanged.
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "engine_state.h"
#include "interp.h"

namespace {

constexpr char kSyntax[] = "\nSyntax error\n";
constexpr char kNoName[] = "\nSyntax error -- collection name must be defined\n";

void SetReturnValue(GlobalData* g, long value) {
  TabSymbAdd(g, "ReturnValue", std::to_string(value).c_str(), 0);
}

std::string Printf(const char* format, const std::string& a) {
  char text[4096];
  std::snprintf(text, sizeof text, format, a.c_str());
  return text;
}

std::string Printf(const char* format, int code) {
  char text[256];
  std::snprintf(text, sizeof text, format, code);
  return text;
}

// The checks #initindex, #getbadkeys and #closecoll share: an argument list,
// a collection name, an open collection. On failure the error comment is
// written and false returned.
bool OpenCollectionArg(EngineState* e, GlobalData* g, const CommandArgs& list) {
  if (!list.hasList || !list.readable) {
    ErrorComment(g, list.echo, kSyntax);
    return false;
  }
  if (!list.Given(0)) {
    ErrorComment(g, list.echo, kNoName);
    return false;
  }
  if (!e || !IsOpen(e, list.Arg(0))) {
    ErrorComment(g, list.echo, Printf("\nError -- collection %s is not opened\n", list.Arg(0)));
    return false;
  }
  return true;
}

void CmdExternal(EngineState* e, GlobalData* g, const std::string& line) {
  if (!e) {
    // Without an engine state there is no program folder to load from.
    ErrorComment(g, ReadCommandArgs(g, line).echo, kSyntax);
    SetReturnValue(g, 1);
    return;
  }
  SetReturnValue(g, RunExternal(e, g, line));
}

void CmdOpenColl(EngineState* e, GlobalData* g, const std::string& line) {
  const CommandArgs list = ReadCommandArgs(g, line);
  auto fail = [&](const std::string& text) {
    ErrorComment(g, list.echo, text);
    SetReturnValue(g, 1);
  };
  if (!list.hasList || !list.readable) return fail(kSyntax);
  if (!list.Given(0)) return fail(kNoName);
  if (!IsCollectionName(list.Arg(0)))
    return fail(
        "\nError -- a collection name has at most 64 bytes and no /, \\, .. or control "
        "characters\n");
  if (e && IsOpen(e, list.Arg(0)))
    return fail(Printf("\nError -- collection %s is already opened\n", list.Arg(0)));
  if (!list.Given(1)) return fail("\nSyntax error -- collection path must be defined\n");
  VdkStatus status = e ? OpenCollection(e, list.Arg(0), list.Arg(1)) : VdkStatus(VDK_ERR_HANDLE);
  if (status != VDK_OK) return fail(Printf("VdkCollectionOpen failed with code %d\n", status));
  // A third argument "save" keeps the collection in the settings, so that
  // it opens again at the next start.
  if (strcasecmp(list.Arg(2).c_str(), "save") == 0 &&
      !e->owner->RememberCollection(list.Arg(0), list.Arg(1)))
    return fail(
        Printf("\nError -- collection %s could not be added to the settings\n", list.Arg(0)));
  SetReturnValue(g, 0);
}

// #watchcoll(name[, save]): the collection is kept current by watching the
// folders it was indexed from, beginning once its running indexing job has
// ended; "save" keeps it watched in the settings.
void CmdWatchColl(EngineState* e, GlobalData* g, const std::string& line) {
  const CommandArgs list = ReadCommandArgs(g, line);
  if (!OpenCollectionArg(e, g, list)) return SetReturnValue(g, 1);
  VdkStatus status = WatchCollection(e, list.Arg(0));
  if (status != VDK_OK) {
    ErrorComment(g, list.echo, Printf("VdkWatchStart failed with code %d\n", status));
    return SetReturnValue(g, 1);
  }
  if (strcasecmp(list.Arg(1).c_str(), "save") == 0 && !e->owner->RememberWatched(list.Arg(0)))
    return ErrorComment(
        g, list.echo,
        Printf("\nError -- the watch of %s could not be kept in the settings\n", list.Arg(0)));
  SetReturnValue(g, 0);
}

void CmdCloseColl(EngineState* e, GlobalData* g, const std::string& line) {
  const CommandArgs list = ReadCommandArgs(g, line);
  if (!OpenCollectionArg(e, g, list)) return SetReturnValue(g, 1);
  VdkStatus status = CloseCollection(e, list.Arg(0));
  if (status != VDK_OK) {
    ErrorComment(g, list.echo, Printf("VdkCollectionClose failed with code %d\n", status));
    return SetReturnValue(g, 1);
  }
  SetReturnValue(g, 0);
}

void CmdGetProgress(EngineState* e, GlobalData* g, const std::string& line) {
  const CommandArgs list = ReadCommandArgs(g, line);
  if (!OpenCollectionArg(e, g, list)) return SetReturnValue(g, -1);
  int32_t total = ReadDecimal(list.Arg(1).c_str());
  if (total == 0) total = 1;
  int32_t round = 0, value = 0;
  bool found = false;
  {
    std::lock_guard<std::mutex> lock(e->tablesLock);
    // What the job did so far, for the page: Progress.Indexed and so on.
    if (const std::vector<int32_t>* counts = e->progressCounts.Find(list.Arg(0))) {
      static const char* const kNames[] = {"Progress.Indexed", "Progress.Unchanged",
                                           "Progress.Skipped", "Progress.Failed",
                                           "Progress.Removed", "Progress.LinksOut"};
      for (size_t i = 0; i < std::size(kNames) && i < counts->size(); ++i)
        TabSymbAdd(g, kNames[i], std::to_string((*counts)[i]).c_str(), 0);
    }
    // Progress.Idle: no run of this collection since it was opened, so the
    // value says nothing of one (a page would wait for it forever).
    if (!e->indexRuns.Has(list.Arg(0))) TabSymbAdd(g, "Progress.Idle", "1", 0);
    // A failed job is over: 1000, and IndexError says why.
    if (const std::string* failure = e->indexFailure.Find(list.Arg(0))) {
      TabSymbAdd(g, "IndexError", failure->c_str(), 0);
      return SetReturnValue(g, 1000);
    }
    const int32_t* r = e->progressRound.Find(list.Arg(0));
    const int32_t* v = e->progressValue.Find(list.Arg(0));
    if (r && v) {
      found = true;
      round = *r;
      value = *v;
    }
  }
  if (!found) {
    ErrorComment(g, list.echo,
                 Printf("\nError -- cannot find progress indicator for %s\n", list.Arg(0)));
    return SetReturnValue(g, -1);
  }
  double permille = ((double(round) - 1) * 1000 + value) / total;
  long result = long(permille);
  if (result > 1000) result = 990;
  SetReturnValue(g, result);
}

void CmdPrintErrors(EngineState* e, GlobalData* g) {
  std::string text;
  for (const std::string& line : e->owner->StatusLines()) text += line + "\n";
  TabSymbAdd(g, "Errors.Text", text.c_str(), 0);
}

void CmdClearErrors(EngineState* e) { e->owner->ClearStatusLines(); }

void CmdInitIndex(EngineState* e, GlobalData* g, const std::string& line) {
  const CommandArgs list = ReadCommandArgs(g, line);
  if (!OpenCollectionArg(e, g, list)) return;
  std::lock_guard<std::mutex> lock(e->tablesLock);
  e->newBadKeys.GetOrAdd(list.Arg(0)).Clear();
  e->progressValue.Set(list.Arg(0), 0);
  e->progressCounts.Remove(list.Arg(0));
  e->indexFailure.Remove(list.Arg(0));
  e->indexRuns.Set(list.Arg(0), 1);
}

void CmdGetBadKeys(EngineState* e, GlobalData* g, const std::string& line) {
  const CommandArgs list = ReadCommandArgs(g, line);
  if (!OpenCollectionArg(e, g, list)) return;
  const std::string& name = list.Arg(0);
  RepeatTab* tab = g && g->tabRepeat ? TabRepeatGetEmpty(g, "BADKEYS") : nullptr;
  KeyTable listed;
  EngineTable<std::string> reasons;
  bool haveSaved = false, committed = false;
  {
    std::lock_guard<std::mutex> lock(e->tablesLock);
    if (KeyTable* saved = e->badKeys.Find(name)) {
      haveSaved = true;
      if (KeyTable* fresh = e->newBadKeys.Find(name)) {
        *saved = std::move(*fresh);
        e->newBadKeys.Remove(name);
        committed = true;
      }
      listed = *saved;
      if (const EngineTable<std::string>* known = e->badReasons.Find(name)) reasons = *known;
    }
  }
  if (!haveSaved) return;
  if (committed) WriteBadKeyFile(e, name, listed);
  if (!tab) return;
  RepeatTabBuilder build(tab);
  // BadKeys.Reason: why, when this run of the server was told (empty for
  // the keys of a bad-key file).
  bool ok = build.Columns({"BadKeys.Key", "BadKeys.New", "BadKeys.Reason"});
  listed.ForEach([&](const std::string& key, int flag) {
    if (!ok) return;
    char** row = build.AddRow();
    const std::string* reason = reasons.Find(key);
    ok = row && build.Set(row, 0, key) && build.Set(row, 1, flag ? "1" : "0") &&
         build.Set(row, 2, reason ? *reason : std::string());
  });
  if (!ok) {
    ErrorComment(g, list.echo, "GetBadKeys: Memory allocation error");
    return;
  }
  build.ShowFirstRow(g);
}

void CmdAbsPath(EngineState* e, GlobalData* g, const std::string& line) {
  const CommandArgs list = ReadCommandArgs(g, line);
  if (!list.hasList || !list.readable) return ErrorComment(g, list.echo, kSyntax);
  if (!list.Given(0))
    return ErrorComment(g, list.echo, "\nSyntax error -- variable must be defined\n");
  const char* value = TabSymbGet(g, list.Arg(0).c_str(), nullptr);
  const std::string& folder = e->programFolder;
  const std::string resolved = ResolvePath(folder, value ? value : "");
  if (!resolved.empty()) TabSymbAdd(g, list.Arg(0).c_str(), resolved.c_str(), 0);
}

enum class Command {
  kExternal,
  kOpenColl,
  kCloseColl,
  kGetProgress,
  kPrintErrors,
  kClearErrors,
  kGetBadKeys,
  kInitIndex,
  kAbsPath,
  kWatchColl
};

// Keep the order: a line is run by the first keyword it starts with.
constexpr struct {
  const char* keyword;
  Command command;
} kCommands[] = {
    {"#external", Command::kExternal},        // (library, function, argument, ...)
    {"#opencoll", Command::kOpenColl},        // (name, path)
    {"#closecoll", Command::kCloseColl},      // (name)
    {"#getprogress", Command::kGetProgress},  // (name, total)
    {"#printerrors", Command::kPrintErrors},  // sets Errors.Text
    {"#clearerrors", Command::kClearErrors},  // empties the status lines
    {"#getbadkeys", Command::kGetBadKeys},    // (name): commits and lists BADKEYS
    {"#initindex", Command::kInitIndex},      // (name): starts an indexing run
    {"#abspath", Command::kAbsPath},          // (symbol): makes its path absolute
    {"#watchcoll", Command::kWatchColl},      // (name[, save]): keeps it current
};

}  // namespace

CommandArgs ReadCommandArgs(GlobalData* g, const std::string& line) {
  CommandArgs list = ParseCommandArgs(line);
  ResolveByName(&list, [g](const std::string& name) {
    return g ? TabSymbGet(g, name.c_str(), nullptr) : nullptr;
  });
  return list;
}

int32_t RunHostCommand(EngineState* e, GlobalData* g, ZelString* buffer) {
  if (!buffer || !buffer->text) return 1;
  const std::string line = buffer->text;
  size_t start = 0;
  while (start < line.size() && (line[start] == ' ' || line[start] == '\t')) ++start;
  for (const auto& entry : kCommands) {
    if (strncasecmp(line.c_str() + start, entry.keyword, std::strlen(entry.keyword)) != 0) continue;
    // The host commands wait for the engine start, so that no page reads
    // the collection tables while they are being filled.
    WaitEngine(e);
    switch (entry.command) {
      case Command::kExternal: CmdExternal(e, g, line); break;
      case Command::kOpenColl: CmdOpenColl(e, g, line); break;
      case Command::kCloseColl: CmdCloseColl(e, g, line); break;
      case Command::kGetProgress: CmdGetProgress(e, g, line); break;
      case Command::kPrintErrors: CmdPrintErrors(e, g); break;
      case Command::kClearErrors: CmdClearErrors(e); break;
      case Command::kGetBadKeys: CmdGetBadKeys(e, g, line); break;
      case Command::kInitIndex: CmdInitIndex(e, g, line); break;
      case Command::kAbsPath: CmdAbsPath(e, g, line); break;
      case Command::kWatchColl: CmdWatchColl(e, g, line); break;
    }
    return 1;
  }
  UsrLineOutput(g, buffer->text);
  return 1;
}
