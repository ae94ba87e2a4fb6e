// Runs every folder of cases/ through dorvex: the folder is copied to a
// temporary folder, which is both the current directory and the template
// folder; main.hts runs with the query of the file "query" (if any). The
// page must equal "expected" and standard error "messages" (if present).
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "temp_dir.h"

namespace fs = std::filesystem;

namespace {

// The stream is opened in binary mode so that the bytes come back unchanged. A file that cannot be
// opened gives an empty string and no error, which the callers rely on or must rule out with
// fs::exists.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

struct Result {
  // Stays -1 when the program did not exit by itself, for instance when a signal ended it.
  int status = -1;
  std::string out;
  std::string err;
};

// Runs dorvex in dir with the arguments; no shell is involved.
Result RunDorvex(const fs::path& dir, const std::vector<std::string>& args) {
  // The captures have names inside dir, which is absolute for the folders TempDir makes, so both
  // names still hold after the child changes directory.
  fs::path outFile = dir / ".stdout";
  fs::path errFile = dir / ".stderr";
  pid_t pid = fork();
  if (pid == 0) {
    // Relative file names in the arguments are resolved against dir. Status 127 marks a child that
    // failed before dorvex could start.
    if (chdir(dir.c_str()) != 0) _exit(127);
    FILE* out = std::freopen(outFile.c_str(), "wb", stdout);
    FILE* err = std::freopen(errFile.c_str(), "wb", stderr);
    if (!out || !err) _exit(127);
    // execv wants writable, null-terminated pointers. They point into binary and copies, so those
    // two must stay alive and unmodified until the call.
    std::vector<char*> argv;
    std::string binary = DORVEX_BINARY;
    argv.push_back(binary.data());
    std::vector<std::string> copies = args;
    for (auto& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(binary.c_str(), argv.data());
    // Reached only when execv fails. _exit skips the exit handlers and stdio buffers the child
    // inherited from the test program.
    _exit(127);
  }
  Result r;
  int status = 0;
  // The captures are complete only after the child has ended, so the wait comes before the reads.
  waitpid(pid, &status, 0);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = ReadFile(outFile);
  r.err = ReadFile(errFile);
  fs::remove(outFile);
  fs::remove(errFile);
  return r;
}

// Lists the folders directly under DORVEX_CASES. Sorting gives a stable test order, because
// directory iteration promises none.
std::vector<std::string> CaseNames() {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(DORVEX_CASES))
    if (entry.is_directory()) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}


class GoldenCase : public testing::TestWithParam<std::string> {};

TEST_P(GoldenCase, PageAndMessagesMatchByteForByte) {
  fs::path source = fs::path(DORVEX_CASES) / GetParam();
  TempDir work;
  fs::copy(source, fs::path(work.path()), fs::copy_options::recursive);
  std::vector<std::string> args = {"-m", "-t", fs::path(work.path()).string(), "main.hts"};
  if (fs::exists(source / "query")) {
    std::string query = ReadFile(source / "query");
    while (!query.empty() && (query.back() == '\n' || query.back() == '\r')) query.pop_back();
    args.push_back(query);
  }
  Result r = RunDorvex(fs::path(work.path()), args);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, ReadFile(source / "expected"));
  if (fs::exists(source / "messages")) {
    EXPECT_EQ(r.err, ReadFile(source / "messages"));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, GoldenCase, testing::ValuesIn(CaseNames()),
                         [](const testing::TestParamInfo<std::string>& param) {
                           // googletest accepts only letters, digits and underscores here, so
                           // "if-else" becomes "if_else". Two folders that differ only in
                           // punctuation would get the same name, which googletest rejects.
                           std::string name = param.param;
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

TEST(DorvexUsage, BadUsageExitsWithTwo) {
  TempDir work;
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {}, {"-x", "a.hts"}, {"-t"}, {"-D", "novalue", "a.hts"}, {"a.hts", "q", "extra"}}) {
    Result r = RunDorvex(fs::path(work.path()), args);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("usage: dorvex"), std::string::npos);
  }
}

TEST(DorvexDefines, DefinesComeAfterTheQueryAndMessagesNeedDashM) {
  TempDir work;
  std::ofstream(fs::path(work.path()) / "t.hts") << "$a $b\n#IF(x =< y)\n";
  Result r = RunDorvex(fs::path(work.path()), {"-D", "a=fromD", "t.hts", "a=fromQuery&b=q%20b"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "fromD q b\n\n");  // the file ends with a line feed: an empty last line
  EXPECT_EQ(r.err, "");
  Result missing = RunDorvex(fs::path(work.path()), {"-t", fs::path(work.path()).string(), "none.hts"});
  EXPECT_EQ(missing.out,
            " Template file \"none.hts\" not found on \"" + fs::path(work.path()).string() + "/\"\n");
}

// On a terminal of a UTF-8 locale the interpreter's code page 1250 words
// are shown in UTF-8 (the template's own UTF-8 text stays as it is); into a
// file or a pipe the bytes go as the interpreter made them (above).
TEST(DorvexMessages, Utf8TerminalShowsTheCzechWordsInUtf8) {
  if (std::system("command -v script > /dev/null 2>&1") != 0)
    GTEST_SKIP() << "no script(1) to give dorvex a terminal";
  TempDir work;
  std::ofstream(fs::path(work.path()) / "t.hts") << "#PREPARE(Příliš)\n";
  const fs::path log = fs::path(work.path()) / "terminal";
  const std::string command = "cd '" + work.path() +
                              "' && LC_ALL= LANG=C.UTF-8 script -qc '" DORVEX_BINARY
                              " -m t.hts' /dev/null > '" +
                              log.string() + "' 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const std::string shown = ReadFile(log);
  EXPECT_NE(shown.find("Chybný příkaz: #PREPARE(Příliš)"), std::string::npos) << shown;
}

TEST(DorvexCheck, ReportsValuesInCommandsWithFileAndLine) {
  TempDir work;
  std::ofstream(fs::path(work.path()) / "bad.hts") << "#NSUB OFF\n#IF($n < 1) x\n";
  std::ofstream(fs::path(work.path()) / "good.hts") << "#NSUB OFF\n#IF($$n < 1) x\n";
  Result r = RunDorvex(fs::path(work.path()), {"--check", "good.hts", "bad.hts"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "bad.hts:2: $n is substituted into the command #IF; pass it by name: $$n\n");
  EXPECT_EQ(RunDorvex(fs::path(work.path()), {"--check", "good.hts"}).status, 0);
  EXPECT_EQ(RunDorvex(fs::path(work.path()), {"--check", "none.hts"}).status, 2);
  EXPECT_EQ(RunDorvex(fs::path(work.path()), {"--check"}).status, 2);
}

// With --text, a value written into the page text without a format that
// escapes it is reported too; escaped ones, commands and a value that
// begins the line (reported as such) are not reported twice.
TEST(DorvexCheck, TextReportsValuesWrittenIntoThePageUnescaped) {
  TempDir work;
  std::ofstream(fs::path(work.path()) / "page.hts")
      << "#NSUB OFF\n<p>$q and $n(%h)</p>\n<a href=\"?x=$q(%u)\">x</a>\n{\"q\": \"$q(%j)\"}\n"
         "$q starts\n#IF($$n == 1) <b>$q</b>\n";
  const std::string expected =
      "page.hts:2: $q is written into the page as it is; write $q(%h) (or %u in a URL, %j in "
      "JSON)\n"
      "page.hts:5: $q begins the line: a value that begins with \"#\" would run as a command\n"
      "page.hts:6: $q is written into the page as it is; write $q(%h) (or %u in a URL, %j in "
      "JSON)\n";
  Result r = RunDorvex(fs::path(work.path()), {"--check", "--text", "page.hts"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, expected);
  // Without --text only the line start is a finding.
  r = RunDorvex(fs::path(work.path()), {"--check", "page.hts"});
  EXPECT_EQ(r.out,
            "page.hts:5: $q begins the line: a value that begins with \"#\" would run as a "
            "command\n");
}

// Every template the program ships passes request values by name.
TEST(DorvexCheck, ShippedTemplatesPassValuesByName) {
  std::vector<std::string> args = {"--check"};
  for (const char* folder : {SHIPPED_TEMPLATES, SHIPPED_SAMPLES})
    for (const auto& entry : fs::recursive_directory_iterator(folder))
      if (entry.path().extension() == ".hts") args.push_back(entry.path().string());
  ASSERT_GT(args.size(), 5u);
  TempDir work;
  Result r = RunDorvex(fs::path(work.path()), args);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
}

}  // namespace
