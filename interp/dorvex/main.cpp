// dorvex [-t DIR] [-m] [-D NAME=VALUE]... TEMPLATE [QUERY]
// dorvex --check TEMPLATE...
//
// Runs one template the way a page request does: the record comes from a
// prototype like the server's, QUERY becomes symbols as a request's query
// string does, and every -D defines a symbol after them. With --check it
// runs nothing and reports every line of the templates that puts a value
// into a command textually.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "host.h"
#include "interp.h"

namespace {

// Also the status when --check cannot open a template, so a caller can tell a check that did not
// finish from one that found something.
constexpr int kUsageStatus = 2;

constexpr int kFindingsStatus = 1;

constexpr char kUsage[] =
    "usage: dorvex [-t DIR] [-m] [-D NAME=VALUE]... TEMPLATE [QUERY]\n"
    "       dorvex --check [--text] TEMPLATE...\n"
    "  -t DIR         template folder (default: the current directory)\n"
    "  -m             write the interpreter's messages to standard error\n"
    "  -D NAME=VALUE  define a symbol after the query symbols\n"
    "  QUERY          a query string such as name=World&count=3\n"
    "  --check        report the lines that substitute a value into a command\n"
    "                 (exit status 1 when there are any); with --text also the\n"
    "                 values written into the page text without %h, %u or %j\n"
    "  --version      print the version and exit\n"
    "  --help         print this help and exit\n";

// Returns the status instead of exiting, so a caller can end with "return Usage(...)"; the -h
// branch in main drops that value and returns 0.
int Usage(const char* why) {
  std::fprintf(stderr, "dorvex: %s\n%s", why, kUsage);
  return kUsageStatus;
}

// dorvex --check: the findings of every file as FILE:LINE: message.
int Check(int count, char** files) {
  // Only the first word after --check is compared with --text; in a later place it is opened as a
  // template name.
  const bool pageText = count > 0 && std::strcmp(files[0], "--text") == 0;
  if (pageText) {
    --count;
    ++files;
  }
  if (count == 0) return Usage("--check needs a template file");
  int status = 0;
  for (int i = 0; i < count; ++i) {
    std::ifstream in(files[i], std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "dorvex: cannot read %s\n", files[i]);
      // One unreadable file ends the whole check: findings of earlier files are already printed,
      // later files are not looked at, and 2 replaces a status of 1.
      return kUsageStatus;
    }
    std::ostringstream text;
    text << in.rdbuf();
    for (const CheckFinding& f : CheckTemplateText(text.str(), pageText)) {
      std::printf("%s:%d: %s\n", files[i], f.line, f.message.c_str());
      status = kFindingsStatus;
    }
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("dorvex %s\n", RORARO_VERSION);
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc > 1 && std::strcmp(argv[1], "--check") == 0) return Check(argc - 2, argv + 2);
  std::string templDir = "./";
  bool messages = false;
  std::vector<std::pair<std::string, std::string>> defines;
  std::vector<const char*> operands;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (std::strcmp(arg, "-t") == 0 || std::strcmp(arg, "-D") == 0) {
      if (i + 1 >= argc) return Usage("an option needs a value");
      // The next word is taken as the value whatever it looks like, so "-t -m" names a folder
      // "-m/" and leaves messages off.
      std::string value = argv[++i];
      if (arg[1] == 't') {
        templDir = value.empty() ? "./" : value;
        if (templDir.back() != '/') templDir += '/';
      } else {
        // The first "=" splits the word: "A=b=c" defines A as "b=c", "A=" gives an empty value,
        // and "=b" is refused. The pairs wait in a list because the page's record does not exist
        // yet.
        size_t eq = value.find('=');
        if (eq == std::string::npos || eq == 0) return Usage("-D wants NAME=VALUE");
        defines.emplace_back(value.substr(0, eq), value.substr(eq + 1));
      }
    } else if (std::strcmp(arg, "-m") == 0) {
      messages = true;
    } else if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
      Usage("runs one template and writes the page to standard output");
      // A lone "-" is an operand. Once the template is named, other words with a dash are operands
      // too, so a query may begin with one; -t, -D, -m, -h and --help are tested earlier and still
      // count as options there.
      return 0;
    } else if (arg[0] == '-' && arg[1] && operands.empty()) {
      return Usage((std::string("unknown option ") + arg).c_str());
    } else {
      operands.push_back(arg);
    }
  }
  if (operands.empty()) return Usage("no template given");
  if (operands.size() > 2) return Usage("too many arguments");

  GlobalDataPtr proto(GlobalDataInit(nullptr));
  if (!proto) {
    std::fputs("dorvex: out of memory\n", stderr);
    return 1;
  }
  // These settings must be in the prototype before the page's record is made, since GlobalDataInit
  // copies them from its parent at that moment.
  proto->hostFunctions = &kRunnerHost;
  proto->templDir = ZelStrDup(templDir.c_str());
  proto->maxWhile = 50;
  proto->maxSubst = 100;
  proto->messages = messages;
  GlobalDataPtr page(GlobalDataInit(proto.get()));
  // The page holds its own copies of the prototype's texts and symbols, so the prototype can go
  // before the page runs.
  proto.reset();
  if (!page) {
    std::fputs("dorvex: out of memory\n", stderr);
    return 1;
  }
  if (operands.size() == 2) QueryToSymbols(page.get(), operands[1]);
  for (const auto& [name, value] : defines) TabSymbAdd(page.get(), name.c_str(), value.c_str(), 0);
  GeneratePage(page.get(), operands[0]);
  page.reset();
  std::fflush(stdout);
  return 0;
}
