// The host's own template commands. The interpreter hands every command line
// whose word it does not know to UsrCommand, which runs RunHostCommand.
// The commands are rows of kCommands, matched by prefix, without regard to
// case, in their order; every other line goes into the page unchanged. The
// dispatcher reads a row's argument list and checks what the row asks for
// (a list, the arguments that must be given, whether the collection the
// first one names is open) before the handler runs, so a handler finds its
// arguments there.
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

// What a handler is given: the engine state (never null), the page record,
// the line as written and its argument list, which the dispatcher has read
// and checked when the row asks for a list.
struct HostCall {
  EngineState* e;
  GlobalData* g;
  const std::string& line;
  const CommandArgs& list;
};

void CmdExternal(const HostCall& c) { SetReturnValue(c.g, RunExternal(c.e, c.g, c.line)); }

void CmdOpenColl(const HostCall& c) {
  EngineState* e = c.e;
  GlobalData* g = c.g;
  const CommandArgs& list = c.list;
  auto fail = [&](const std::string& text) {
    ErrorComment(g, list.echo, text);
    SetReturnValue(g, 1);
  };
  VdkStatus status = OpenCollection(e, list.Arg(0), list.Arg(1));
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
void CmdWatchColl(const HostCall& c) {
  EngineState* e = c.e;
  GlobalData* g = c.g;
  const CommandArgs& list = c.list;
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

void CmdCloseColl(const HostCall& c) {
  EngineState* e = c.e;
  GlobalData* g = c.g;
  const CommandArgs& list = c.list;
  VdkStatus status = CloseCollection(e, list.Arg(0));
  if (status != VDK_OK) {
    ErrorComment(g, list.echo, Printf("VdkCollectionClose failed with code %d\n", status));
    return SetReturnValue(g, 1);
  }
  SetReturnValue(g, 0);
}

void CmdGetProgress(const HostCall& c) {
  EngineState* e = c.e;
  GlobalData* g = c.g;
  const CommandArgs& list = c.list;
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

void CmdPrintErrors(const HostCall& c) {
  std::string text;
  for (const std::string& line : c.e->owner->StatusLines()) text += line + "\n";
  TabSymbAdd(c.g, "Errors.Text", text.c_str(), 0);
}

void CmdClearErrors(const HostCall& c) { c.e->owner->ClearStatusLines(); }

void CmdInitIndex(const HostCall& c) {
  EngineState* e = c.e;
  const CommandArgs& list = c.list;
  std::lock_guard<std::mutex> lock(e->tablesLock);
  e->newBadKeys.GetOrAdd(list.Arg(0)).Clear();
  e->progressValue.Set(list.Arg(0), 0);
  e->progressCounts.Remove(list.Arg(0));
  e->indexFailure.Remove(list.Arg(0));
  e->indexRuns.Set(list.Arg(0), 1);
}

void CmdGetBadKeys(const HostCall& c) {
  EngineState* e = c.e;
  GlobalData* g = c.g;
  const CommandArgs& list = c.list;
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

void CmdAbsPath(const HostCall& c) {
  GlobalData* g = c.g;
  const CommandArgs& list = c.list;
  const char* value = TabSymbGet(g, list.Arg(0).c_str(), nullptr);
  const std::string& folder = c.e->programFolder;
  const std::string resolved = ResolvePath(folder, value ? value : "");
  if (!resolved.empty()) TabSymbAdd(g, list.Arg(0).c_str(), resolved.c_str(), 0);
}

// What the collection that argument 0 names must be before a command runs.
// One to be opened (kNotOpen) must also have a name a collection may have.
enum class Coll { kAny, kOpen, kNotOpen };

// ReturnValue a row leaves alone when a check fails.
constexpr long kKeep = 0x7fffffffL;

constexpr char kNoPath[] = "\nSyntax error -- collection path must be defined\n";
constexpr char kNoSymbol[] = "\nSyntax error -- variable must be defined\n";

struct HostCommand {
  const char* keyword;
  void (*handler)(const HostCall&);
  bool list;  // the dispatcher reads and checks a parenthesised list
  int arity;  // the arguments the handler reads (later ones are ignored; -1: any)
  // The first `required` arguments must be given; missing[i] is the error
  // when argument i is not.
  int required;
  const char* missing[2];
  Coll collection;  // checked right after argument 0
  long failValue;   // ReturnValue when a check fails, or kKeep
};

// Keep the order: a line is run by the first keyword it starts with.
// #external reads its own list (external.cpp): modules take any arguments.
// clang-format off
constexpr HostCommand kCommands[] = {
    // keyword        handler         list   arity req missing              collection      fail
    {"#external",    CmdExternal,    false, -1,   0, {nullptr, nullptr},  Coll::kAny,     1},     // (library, function, argument, ...)
    {"#opencoll",    CmdOpenColl,    true,   3,   2, {kNoName, kNoPath},  Coll::kNotOpen, 1},     // (name, path[, save])
    {"#closecoll",   CmdCloseColl,   true,   1,   1, {kNoName, nullptr},  Coll::kOpen,    1},     // (name)
    {"#getprogress", CmdGetProgress, true,   2,   1, {kNoName, nullptr},  Coll::kOpen,    -1},    // (name, total)
    {"#printerrors", CmdPrintErrors, false,  0,   0, {nullptr, nullptr},  Coll::kAny,     kKeep}, // sets Errors.Text
    {"#clearerrors", CmdClearErrors, false,  0,   0, {nullptr, nullptr},  Coll::kAny,     kKeep}, // empties the status lines
    {"#getbadkeys",  CmdGetBadKeys,  true,   1,   1, {kNoName, nullptr},  Coll::kOpen,    kKeep}, // (name): commits and lists BADKEYS
    {"#initindex",   CmdInitIndex,   true,   1,   1, {kNoName, nullptr},  Coll::kOpen,    kKeep}, // (name): starts an indexing run
    {"#abspath",     CmdAbsPath,     true,   1,   1, {kNoSymbol, nullptr}, Coll::kAny,    kKeep}, // (symbol): makes its path absolute
    {"#watchcoll",   CmdWatchColl,   true,   2,   1, {kNoName, nullptr},  Coll::kOpen,    1},     // (name[, save]): keeps it current
};
// clang-format on

// The row's checks in their order; on a failure the error comment is
// written, ReturnValue set as the row says, and false returned.
bool CheckCall(const HostCommand& row, EngineState* e, GlobalData* g, const CommandArgs& list) {
  auto fail = [&](const std::string& text) {
    ErrorComment(g, list.echo, text);
    if (row.failValue != kKeep) SetReturnValue(g, row.failValue);
    return false;
  };
  // Without an engine state there is no program folder, session or
  // collection table to work with.
  if (!e) return fail(kSyntax);
  if (!row.list) return true;
  if (!list.hasList || !list.readable) return fail(kSyntax);
  for (int i = 0; i < row.required; ++i) {
    if (!list.Given(size_t(i))) return fail(row.missing[i]);
    if (i == 0 && row.collection == Coll::kOpen && !IsOpen(e, list.Arg(0)))
      return fail(Printf("\nError -- collection %s is not opened\n", list.Arg(0)));
    if (i == 0 && row.collection == Coll::kNotOpen && !IsCollectionName(list.Arg(0)))
      return fail(
          "\nError -- a collection name has at most 64 bytes and no /, \\, .. or control "
          "characters\n");
    if (i == 0 && row.collection == Coll::kNotOpen && IsOpen(e, list.Arg(0)))
      return fail(Printf("\nError -- collection %s is already opened\n", list.Arg(0)));
  }
  return true;
}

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
    // The host commands hold the engine alone: they wait for its start, so
    // that no page reads the collection tables while they are being
    // filled, and no page searches meanwhile.
    const EngineHold engine(e);
    CommandArgs list;
    if (entry.list || !e) list = ReadCommandArgs(g, line);
    if (entry.arity >= 0 && list.args.size() > size_t(entry.arity)) {
      list.args.resize(size_t(entry.arity));
      if (list.symbols.size() > list.args.size()) list.symbols.resize(list.args.size());
    }
    if (CheckCall(entry, e, g, list)) entry.handler(HostCall{e, g, line, list});
    return 1;
  }
  UsrLineOutput(g, buffer->text);
  return 1;
}
