// #external: calls a function of a module library in the program folder
// with the page record and an argument array.
//
// A module function is int32_t Function(GlobalData* record, void** args).
// The array holds at most 50 slots and ends with a null slot:
//   VDKSESSION            the engine session
//   VDKCOLLECTION[name]   the handle of the open collection name (null if not open)
//   &name[:size]          an output buffer of size bytes (default 20000), then
//                         its size; afterwards the symbol name holds its text
//   anything else         the argument's text
// Every output argument sets its symbol.
#include <dlfcn.h>
#include <setjmp.h>
#include <signal.h>
#include <strings.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine_state.h"
#include "interp.h"

namespace {

constexpr size_t kMaxSlots = 50;
constexpr int32_t kOutputDefault = 20000;
constexpr int32_t kErrorResult = 1;

using ModuleFunction = int32_t (*)(GlobalData*, void**);

// The call being guarded on this thread; a processor fault jumps back to it.
thread_local sigjmp_buf* tFaultReturn = nullptr;

void OnFault(int signal) {
  if (tFaultReturn) siglongjmp(*tFaultReturn, signal);
  // A fault outside a guarded call: let it end the process as it would have.
  ::signal(signal, SIG_DFL);
  raise(signal);
}

constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};

// Calls fn; false when a processor fault interrupted it.
bool CallGuarded(ModuleFunction fn, GlobalData* g, void** args, int32_t* result) {
  struct sigaction action {};
  action.sa_handler = OnFault;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_NODEFER;
  struct sigaction previous[std::size(kFaultSignals)];
  for (size_t i = 0; i < std::size(kFaultSignals); ++i)
    sigaction(kFaultSignals[i], &action, &previous[i]);
  sigjmp_buf here;
  sigjmp_buf* outer = tFaultReturn;
  bool completed = false;
  if (sigsetjmp(here, 1) == 0) {
    tFaultReturn = &here;
    *result = fn(g, args);
    completed = true;
  }
  tFaultReturn = outer;
  for (size_t i = 0; i < std::size(kFaultSignals); ++i)
    sigaction(kFaultSignals[i], &previous[i], nullptr);
  return completed;
}

bool StartsWithNoCase(const std::string& text, const char* prefix) {
  return strncasecmp(text.c_str(), prefix, std::strlen(prefix)) == 0;
}

// A library name must stay in the program folder.
bool IsPlainLibraryName(const std::string& library) {
  return library.find('/') == std::string::npos && library.find('\\') == std::string::npos &&
         library.find("..") == std::string::npos;
}

struct OutputArgument {
  std::string symbol;
  std::unique_ptr<char, decltype(&std::free)> buffer{nullptr, &std::free};
  int32_t size = 0;
};

}  // namespace

namespace {

// The comment shows names and paths that may come from a request; with
// "<", ">" and "&" escaped, none of them can end the comment early.
std::string CommentText(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else if (c == '&')
      out += "&amp;";
    else
      out += c;
  }
  return out;
}

}  // namespace

void ErrorComment(GlobalData* g, const std::string& echo, const std::string& text) {
  UsrLineOutput(g, "<!--\n");
  UsrLineOutput(g, CommentText(echo).c_str());
  UsrLineOutput(g, CommentText(text).c_str());
  UsrLineOutput(g, "-->\n");
}

int32_t RunExternal(EngineState* e, GlobalData* g, const std::string& line) {
  const CommandArgs list = ReadCommandArgs(g, line);
  auto fail = [&](const std::string& text) {
    ErrorComment(g, list.echo, text);
    return kErrorResult;
  };
  if (!list.hasList || !list.readable) return fail("\nSyntax error\n");
  if (!list.Given(0)) return fail("\nSyntax error -- dll name must be defined\n");
  if (!list.Given(1)) return fail("\nSyntax error -- function name must be defined\n");

  // Beside the program (a build), else in the installed module folder
  // (<prefix>/lib/roraro beside <prefix>/bin).
  std::string path = e->programFolder + "/" + list.Arg(0);
  if (access(path.c_str(), F_OK) != 0) {
    const std::string installed = e->programFolder + "/../lib/roraro/" + list.Arg(0);
    if (access(installed.c_str(), F_OK) == 0) path = installed;
  }
  void* library = nullptr;
  if (void** loaded = e->libraries.Find(path)) library = *loaded;
  if (!library && IsPlainLibraryName(list.Arg(0))) {
    library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library) e->libraries.Set(path, library);
  }
  if (!library) return fail("\nRuntime error -- cannot load library \"" + path + "\"\n");
  auto fn = reinterpret_cast<ModuleFunction>(dlsym(library, list.Arg(1).c_str()));
  if (!fn) {
    return fail("\nRuntime error -- function \"" + list.Arg(1) + "\" not found in library \"" +
                path + "\"\n");
  }

  std::vector<std::string> texts;  // decoded arguments; the slots point into them
  texts.reserve(list.args.size());
  std::vector<OutputArgument> outputs;
  outputs.reserve(kMaxSlots);
  void* slots[kMaxSlots + 1] = {};
  size_t used = 0;
  for (size_t i = 2; i < list.args.size() && used < kMaxSlots; ++i) {
    // An argument passed by name is the symbol's value as it stands; one
    // written as text is URL-decoded.
    texts.push_back(list.ByName(i) ? list.args[i] : UrlDecodeValue(list.args[i].c_str()));
    const std::string& arg = texts.back();
    if (strcasecmp(arg.c_str(), "VDKSESSION") == 0) {
      slots[used++] = e->session.get();
    } else if (StartsWithNoCase(arg, "VDKCOLLECTION[")) {
      std::string name = arg.substr(std::strlen("VDKCOLLECTION["));
      if (!name.empty() && name.back() == ']') name.pop_back();
      // VDKCOLLECTION[$name]: the collection named by the symbol's value.
      if (!list.ByName(i) && name.size() > 1 && name[0] == '$') {
        const char* value = g ? TabSymbGet(g, name.c_str() + 1, nullptr) : nullptr;
        name = value ? value : "";
      }
      slots[used++] = CollectionHandle(e, name);
    } else if (arg[0] == '&') {
      if (used + 2 > kMaxSlots) break;
      OutputArgument out;
      const size_t colon = arg.find(':');
      out.symbol = arg.substr(1, colon == std::string::npos ? std::string::npos : colon - 1);
      int32_t size =
          colon == std::string::npos ? kOutputDefault : ReadDecimal(arg.c_str() + colon + 1);
      if (size < 0) size = 0;
      // One byte beyond the size keeps the text terminated whatever the
      // function wrote.
      out.buffer.reset(static_cast<char*>(std::calloc(size_t(size) + 1, 1)));
      out.size = out.buffer ? size : 0;
      slots[used++] = out.buffer.get();
      slots[used++] = reinterpret_cast<void*>(intptr_t(out.size));
      outputs.push_back(std::move(out));
    } else {
      slots[used++] = const_cast<char*>(arg.c_str());
    }
  }

  int32_t result = kErrorResult;
  if (!CallGuarded(fn, g, slots, &result)) {
    result = kErrorResult;
    e->owner->FaultNotice("ERROR", "Exception in call");
  }
  for (OutputArgument& out : outputs)
    if (g && !out.symbol.empty())
      TabSymbAdd(g, out.symbol.c_str(), out.buffer ? out.buffer.get() : "", 0);
  return result;
}

void UnloadLibraries(EngineState* e) {
  e->libraries.ForEach([](const std::string&, void* library) { dlclose(library); });
  e->libraries.Clear();
}
