// The host commands through pages: each one's success and its error
// comment, #external with the test module, and an indexing run started from
// a page whose progress and bad keys later pages read.
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "bridge_fixture.h"

namespace bridgetest {
namespace {

using CommandsTest = BridgeTest;

// Builds the error comment a page must hold. The text brings its own line ends: echo "(data" with
// text "\nSyntax error\n" gives the lines "<!--", "(data", "Syntax error" and "-->".
std::string Comment(const std::string& echo, const std::string& text) {
  return "<!--\n" + echo + text + "-->\n";
}

// One template line (or a few) and the page it must give.
struct PageCase {
  // Shown by SCOPED_TRACE when a case fails; the status line test also compares it to pick a
  // looser check.
  const char* name;
  std::string lines;
  // Compared with the whole page, so a stray blank or line end fails the case; only "print and
  // clear" is checked in parts.
  std::string expected;
};

TEST_F(CommandsTest, CollectionCommandsAndTheirErrors) {
  const std::string missing = "./missing";
  // The echo is not always the full list: "(data, ./coll)" comes back as "(data", and a command
  // without parentheses echoes nothing. A failure sets ReturnValue to 1, but to -1 for
  // #getprogress, where 0 is a valid progress. "open and list" also fixes the order of the
  // sources: the one opened last comes first.
  const PageCase cases[] = {
      {"already open", "#opencoll(data, ./coll)\nrv=$ReturnValue\n",
       Comment("(data", "\nError -- collection data is already opened\n") + "rv=1\n"},
      {"prefix match", "#OPENCOLLECTION(data, ./coll)\n",
       Comment("(data", "\nError -- collection data is already opened\n")},
      {"no path", "#opencoll(other)\nrv=$ReturnValue\n",
       Comment("(other", "\nSyntax error -- collection path must be defined\n") + "rv=1\n"},
      {"no name", "#opencoll()\n",
       Comment("()", "\nSyntax error -- collection name must be defined\n")},
      {"no list", "#opencoll data\n", Comment("", "\nSyntax error\n")},
      {"open fails", "#opencoll(other, ./missing)\nrv=$ReturnValue\n",
       Comment("(other", "VdkCollectionOpen failed with code -20\n") + "rv=1\n"},
      {"open and list",
       "#opencoll(other, ./coll, "
       "ignored)\nrv=$ReturnValue\n#LOADINFO\n#DO(SOURCE)\n$SourceName\n#DONE(SOURCE)\n",
       "rv=0\nother\ndata\n"},
      {"close unknown", "#closecoll(nosuch)\nrv=$ReturnValue\n",
       Comment("(nosuch", "\nError -- collection nosuch is not opened\n") + "rv=1\n"},
      {"close",
       "#closecoll(data)\nrv=$ReturnValue\n#LOADINFO\n#DO(SOURCE)\n$SourceName\n#DONE(SOURCE)"
       "\nend\n",
       "rv=0\nend\n"},
      {"progress at open", "#getprogress(data, 0)\nrv=$ReturnValue\n", "rv=0\n"},
      {"progress unknown", "#getprogress(nosuch, 5)\nrv=$ReturnValue\n",
       Comment("(nosuch", "\nError -- collection nosuch is not opened\n") + "rv=-1\n"},
      {"init unknown", "#initindex(x)\n", Comment("(x", "\nError -- collection x is not opened\n")},
      {"init", "#initindex(data)\nok\n", "ok\n"},
      {"bad keys unknown", "#getbadkeys('')\n",
       Comment("('", "\nSyntax error -- collection name must be defined\n")},
      {"bad keys none", "#getbadkeys(data)\n#DO(BADKEYS)\nkey $BadKeys.Key\n#DONE(BADKEYS)\nend\n",
       "end\n"},
      {"unknown command", "#FOO bar\nnext\n", "#FOO barnext\n"},
      // Arguments passed by name are the symbols' values, whatever they
      // hold; the echo shows the list as written and the comment cannot be
      // ended by a value.
      {"by name", "#DEFINE n other\n#DEFINE p ./coll\n#opencoll($$n, $$p)\nrv=$ReturnValue\n",
       "rv=0\n"},
      {"by name stays data",
       "#DEFINE n 'x) #OUTPUT f w -->'\n#getprogress($$n, 1)\nrv=$ReturnValue\n",
       Comment("($n", "\nError -- collection x) #OUTPUT f w --&gt; is not opened\n") + "rv=-1\n"},
      {"by name undefined", "#initindex($$nosuch)\n",
       Comment("($nosuch", "\nSyntax error -- collection name must be defined\n")},
  };
  for (const PageCase& c : cases) {
    SCOPED_TRACE(c.name);
    Template("t.hts", c.lines);
    // A new server for each case, so a collection opened or closed by one case is not seen by the
    // next.
    Server server(site);
    ASSERT_TRUE(server.started());
    EXPECT_EQ(Page(server, "/t.hts"), c.expected);
  }
}

// The rows' checks, which the dispatcher makes for every command alike: a
// command that takes a list and got none is a syntax error, and each row
// sets its own failure value (or leaves ReturnValue alone).
TEST_F(CommandsTest, EveryCommandWithoutItsListIsASyntaxErrorWithItsRowsFailureValue) {
  // The value "kept" marks the commands that leave ReturnValue alone when they fail.
  const struct {
    const char* command;
    const char* returnValue;
  } cases[] = {
      {"#opencoll", "1"},      {"#closecoll", "1"},    {"#getprogress", "-1"}, {"#watchcoll", "1"},
      {"#getbadkeys", "kept"}, {"#initindex", "kept"}, {"#abspath", "kept"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    // ReturnValue is defined before the command runs, so a value the command never touched can be
    // told from one it set.
    Template("t.hts",
             std::string("#DEFINE ReturnValue kept\n") + c.command + " data\nrv=$ReturnValue\n");
    Server server(site);
    ASSERT_TRUE(server.started());
    EXPECT_EQ(Page(server, "/t.hts"),
              Comment("", "\nSyntax error\n") + "rv=" + c.returnValue + "\n");
  }
}

// Where the bad-key lists are kept: beside the per-user settings.
const char kBadKeyFolder[] = "home/Dorvex/badkeys/";

// Follows one list through two server runs: the first moves it, reads it and writes it back at
// shutdown, the second closes the collection and thereby deletes the file.
TEST_F(CommandsTest, ClosingDeletesTheBadKeyFileAndShutdownRewritesIt) {
  // A list where an earlier version kept it moves into the folder.
  site.Write("data.bad", "/x/one  \r\n/x/two\n\n");
  Template("keys.hts",
           "#getbadkeys(data)\n#DO(BADKEYS)\nkey=$BadKeys.Key new=$BadKeys.New\n#DONE(BADKEYS)\n");
  Template("close.hts", "#closecoll(data)\nrv=$ReturnValue\n");
  {
    Server server(site);
    ASSERT_TRUE(server.started());
    const std::string page = Page(server, "/keys.hts");
    // Keys read from a file count as old, hence new=0; new=1 is for keys first met by a run of the
    // current server.
    EXPECT_NE(page.find("key=/x/one new=0\n"), std::string::npos) << page;
    EXPECT_NE(page.find("key=/x/two new=0\n"), std::string::npos) << page;
    // Stop comes before the file is read below, because the shutdown is what rewrites it.
    EXPECT_EQ(server.Stop(), 0);
    EXPECT_NE(server.Errors().find("Bad-key list data.bad moved to "), std::string::npos);
  }
  EXPECT_FALSE(std::filesystem::exists(site.File("data.bad")));
  const std::string rewritten = site.Read(std::string(kBadKeyFolder) + "data.bad");
  // Either order of the keys is accepted; the test does not fix one.
  EXPECT_TRUE(rewritten == "/x/one\n/x/two\n" || rewritten == "/x/two\n/x/one\n") << rewritten;
  Server server(site);
  ASSERT_TRUE(server.started());
  EXPECT_EQ(Page(server, "/close.hts"), "rv=0\n");
  EXPECT_FALSE(std::filesystem::exists(site.File(std::string(kBadKeyFolder) + "data.bad")));
}

// A collection name from a request never becomes a path: names with "/",
// "\\", "..", control characters or more than 64 bytes are refused, and the
// file of an accepted name is named by its encoded bytes.
TEST_F(CommandsTest, CollectionNamesThatArePathsAreRefused) {
  // $Name takes its value from the query string of the request, after decoding.
  Template("open.hts", "#opencoll($Name, ./coll)\nrv=$ReturnValue\n");
  Template("close.hts", "#closecoll($Name)\nrv=$ReturnValue\n");
  Server server(site);
  ASSERT_TRUE(server.started());
  // Decoded, these hold "/" (%2F), "..", a backslash (%5C) and a tab (%09); the last has 65 bytes,
  // one more than the limit.
  for (const std::string& name :
       {std::string("%2Ftmp%2Fabsbad"), std::string("..%2Foutside%2Fevilbad"), std::string("a%5Cb"),
        std::string("a..b"), std::string("tab%09name"), std::string(65, 'x')}) {
    SCOPED_TRACE(name);
    const std::string page = Page(server, "/open.hts?Name=" + name);
    EXPECT_NE(page.find("rv=1\n"), std::string::npos) << page;
    EXPECT_NE(page.find("a collection name has at most 64 bytes"), std::string::npos) << page;
  }
  // Allowed: blanks, dots, letters of any script, 64 bytes.
  site.Write("my docs.bad", "/x/kept\n");
  // All four names open the same ./coll on one server, so a collection may be open under several
  // names. The plus sign decodes to a blank, %C4%8C to one letter of two bytes, and 64 bytes is
  // the longest name allowed.
  for (const std::string& name : {std::string("my+docs"), std::string("v1.2"),
                                  std::string("%C4%8Cesky"), std::string(64, 'y')}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Page(server, "/open.hts?Name=" + name), "rv=0\n");
  }
  // Opening "my docs" moved its old list into the folder, with the blank in the file name written
  // as %20.
  EXPECT_EQ(site.Read(std::string(kBadKeyFolder) + "my%20docs.bad"), "/x/kept\n");
  EXPECT_EQ(Page(server, "/close.hts?Name=my+docs"), "rv=0\n");
  // Closing must find the file by the same encoded name, or the list would stay behind.
  EXPECT_FALSE(std::filesystem::exists(site.File(std::string(kBadKeyFolder) + "my%20docs.bad")));
  EXPECT_EQ(server.Stop(), 0);
}

TEST_F(CommandsTest, StatusLinesAbsPathAndTheirErrors) {
  const std::string folder = ProgramFolder();
  // #abspath resolves against the program folder, not the site: an undefined variable gives the
  // folder itself, "../y" its parent plus "/y", and an absolute path stays as it is.
  const PageCase cases[] = {
      {"print and clear",
       "#DEFINE Query 'dog AND'\n#QUERY\n#printerrors\n[$Errors.Text]\n#clearerrors\n#printerrors\n"
       "#IFNDEF(Errors.Text) cleared\n",
       "\n"},
      {"abspath undefined", "#abspath(p)\n$p\n", folder + "\n"},
      {"abspath relative", "#DEFINE p ./x/y\n#abspath(p)\n$p\n", folder + "/x/y\n"},
      {"abspath climbs", "#DEFINE p ../y\n#abspath(p)\n$p\n",
       std::filesystem::path(folder).parent_path().string() + "/y\n"},
      {"abspath absolute", "#DEFINE p /etc\n#abspath(p)\n$p\n", "/etc\n"},
      {"abspath no name", "#abspath()\n",
       Comment("()", "\nSyntax error -- variable must be defined\n")},
      {"abspath bad list", "#abspath('p)\n", Comment("('p)", "\nSyntax error\n")},
  };
  for (const PageCase& c : cases) {
    SCOPED_TRACE(c.name);
    Template("t.hts", c.lines);
    Server server(site);
    ASSERT_TRUE(server.started());
    const std::string page = Page(server, "/t.hts");
    // The printed status text is not compared in full; the two searches below stand in for the
    // expected field, which this case does not use.
    if (std::string(c.name) == "print and clear") {
      EXPECT_NE(page.find("VdkSearchNew failed with code -30\n"), std::string::npos) << page;
      // The line "cleared" must follow the bracket line directly, so the second #printerrors
      // printed nothing after #clearerrors.
      EXPECT_NE(page.find("]\n cleared\n"), std::string::npos) << page;
    } else {
      EXPECT_EQ(page, c.expected);
    }
  }
}

TEST_F(CommandsTest, ExternalCallsModuleFunctions) {
  // The full path appears in the error messages, while the templates give only the file name,
  // which the server looks up in the program folder.
  const std::string lib = ProgramFolder() + "/" + TEST_MODULE;
  const std::string m = TEST_MODULE;
  // "&out:100" names a variable to fill and its buffer size. With "&out:4", "abcdef" comes back as
  // "abc": three characters and the terminator. Text arguments are URL-decoded, so 'a+b%21'
  // reaches the function as "a b!". A library named with "../" is refused with the same message as
  // one that does not exist.
  const PageCase cases[] = {
      {"output argument",
       "#external(" + m + ", Fill, 'a+b%21', &out:100)\nrv=$ReturnValue out=[$out]\n",
       "rv=4 out=[a b!]\n"},
      {"default size", "#external(" + m + ", Fill, text, &out)\nout=[$out]\n", "out=[text]\n"},
      {"small buffer", "#external(" + m + ", Fill, abcdef, &out:4)\nout=[$out]\n", "out=[abc]\n"},
      {"every output argument", "#external(" + m + ", FillTwo, &a:10, &b:10)\n$a $b\n",
       "first second\n"},
      {"session and output slots",
       "#external(" + m + ", Slots, VDKSESSION, &out:100)\nrv=$ReturnValue\n", "rv=3\n"},
      {"handles",
       "#external(" + m + ", Handles, vdksession, VDKCOLLECTION[data])\nrv=$ReturnValue\n",
       "rv=3\n"},
      {"closed collection is null",
       "#external(" + m + ", Slots, VDKCOLLECTION[nosuch], x)\nrv=$ReturnValue\n", "rv=0\n"},
      {"no library", "#external()\nrv=$ReturnValue\n",
       Comment("()", "\nSyntax error -- dll name must be defined\n") + "rv=1\n"},
      {"no function", "#external(" + m + ")\n",
       Comment("(" + m, "\nSyntax error -- function name must be defined\n")},
      {"missing library", "#external(nosuch.so, F)\nrv=$ReturnValue\n",
       Comment("(nosuch.so",
               "\nRuntime error -- cannot load library \"" + ProgramFolder() + "/nosuch.so\"\n") +
           "rv=1\n"},
      {"outside the program folder", "#external(../" + m + ", Slots)\n",
       Comment("(../" + m, "\nRuntime error -- cannot load library \"" + ProgramFolder() + "/../" +
                               m + "\"\n")},
      {"missing function", "#external(" + m + ", Nope)\n",
       Comment("(" + m,
               "\nRuntime error -- function \"Nope\" not found in library \"" + lib + "\"\n")},
  };
  for (const PageCase& c : cases) {
    SCOPED_TRACE(c.name);
    Template("t.hts", c.lines);
    Server server(site);
    ASSERT_TRUE(server.started());
    EXPECT_EQ(Page(server, "/t.hts"), c.expected);
  }
}

TEST_F(CommandsTest, FaultInAModuleIsCaughtAndTheServerGoesOn) {
  Template("crash.hts", "#external(" + std::string(TEST_MODULE) + ", Crash)\nrv=$ReturnValue\n");
  Template("ok.hts", "fine\n");
  Server server(site);
  ASSERT_TRUE(server.started());
  EXPECT_EQ(Page(server, "/crash.hts"), "rv=1\n");
  // The second call shows that a fault is still caught after an earlier one; the plain page after
  // it shows that the server process survived both.
  EXPECT_EQ(Page(server, "/crash.hts"), "rv=1\n");
  EXPECT_EQ(Page(server, "/ok.hts"), "fine\n");
  EXPECT_EQ(server.Stop(), 0);
  // The page only gets rv=1; the fault itself is reported in the status output.
  EXPECT_NE(server.Errors().find("ERROR: Exception in call\n"), std::string::npos);
}

// Runs the indexer twice over one folder, with a server restart between, to tell remembered bad
// keys from new ones.
TEST_F(CommandsTest, IndexingRunFromAPageReportsProgressAndBadKeys) {
  site.Write("new/gnu.txt", "A gnu grazes\n");
  // It starts like a PDF but has no valid content, so the run reports it as a bad key and goes on
  // with the other file.
  site.Write("new/broken.pdf", "%PDF-1.4\nno pdf at all");
  // #initindex comes first to reset the progress; IndexFolder then returns 0 at once and the run
  // goes on in the background.
  Template("index.hts",
           "#initindex(data)\n"
           "#external(roraro-indexer.so, IndexFolder, VDKSESSION, VDKCOLLECTION[data], $Folder)\n"
           "rv=$ReturnValue\n");
  Template("progress.hts", "#getprogress(data, 1)\np=$ReturnValue\n");
  Template(
      "keys.hts",
      "#getbadkeys(data)\n#DO(BADKEYS)\nkey=$BadKeys.Key new=$BadKeys.New\n#DONE(BADKEYS)\nend\n");
  Template("q.hts", "#QUERY\nretrieved=$Retrieved\n");
  // Polls the progress page up to 200 times, 50 ms apart, so at least 10 seconds before it gives
  // up. It returns the last value seen, which a failed comparison then shows.
  auto waitForRun = [](const Server& server) {
    std::string p;
    for (int i = 0; i < 200 && p != "1000"; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      p = Value(Page(server, "/progress.hts"), "p");
    }
    return p;
  };
  const std::string broken = site.File("new/broken.pdf");
  {
    Server server(site);
    ASSERT_TRUE(server.started());
    EXPECT_EQ(Page(server, "/index.hts?Folder=" + site.File("new")), "rv=0\n");
    EXPECT_EQ(waitForRun(server), "1000");
    // The new document must be found by a search on the same server, without a restart.
    EXPECT_EQ(Value(Page(server, "/q.hts?Query=gnu"), "retrieved"), "1");
    // Not committed yet: the shutdown writes the run's bad keys.
    EXPECT_EQ(server.Stop(), 0);
  }
  EXPECT_EQ(site.Read(std::string(kBadKeyFolder) + "data.bad"), broken + "\n");
  // Added while no server runs, so the second run meets one known and one unknown bad file.
  site.Write("new/broken2.pdf", "%PDF-1.4\nnot one either");
  Server server(site);
  ASSERT_TRUE(server.started());
  // Before any run on this server the list comes from the file the first one wrote, so the key is
  // already old.
  EXPECT_EQ(Page(server, "/keys.hts"), "key=" + broken + " new=0\nend\n");
  EXPECT_EQ(Page(server, "/index.hts?Folder=" + site.File("new")), "rv=0\n");
  EXPECT_EQ(waitForRun(server), "1000");
  const std::string page = Page(server, "/keys.hts");
  // The second run fails on this file again, yet the key stays old because it was in the list
  // before.
  EXPECT_NE(page.find("key=" + broken + " new=0\n"), std::string::npos) << page;
  EXPECT_NE(page.find("key=" + site.File("new/broken2.pdf") + " new=1\n"), std::string::npos)
      << page;
  // The server has not been stopped here, so both keys must have reached the file before the
  // shutdown.
  const std::string file = site.Read(std::string(kBadKeyFolder) + "data.bad");
  EXPECT_NE(file.find(broken + "\n"), std::string::npos);
  EXPECT_NE(file.find(site.File("new/broken2.pdf") + "\n"), std::string::npos);
}

// A run whose commit fails (the engine's fault seam stands in for a full
// disk) is over for the page: #getprogress gives 1000 and IndexError says
// why, the status output has a line, and the next #initindex clears it.
TEST_F(CommandsTest, FailedIndexingRunIsReportedToThePageAndTheStatusOutput) {
  site.Write("new/gnu.txt", "A gnu grazes\n");
  Template("index.hts",
           "#initindex(data)\n"
           "#external(roraro-indexer.so, IndexFolder, VDKSESSION, VDKCOLLECTION[data], $Folder)\n"
           "rv=$ReturnValue\n");
  Template("progress.hts",
           "#getprogress(data, 1)\np=$ReturnValue\n#IFDEF(IndexError) why=$IndexError\n");
  Template("init.hts", "#initindex(data)\n#getprogress(data, 1)\np=$ReturnValue\n");
  // Set before the server is constructed, so that it starts with the variable in its environment,
  // and removed right after, so that servers of later tests do not inherit the failure.
  setenv("RORARO_ENGINE_FAIL_AT", "index-commit", 1);
  Server server(site);
  unsetenv("RORARO_ENGINE_FAIL_AT");
  ASSERT_TRUE(server.started());
  // Starting the run still succeeds; the failure comes later, at the commit, and can only be seen
  // through the progress page.
  EXPECT_EQ(Page(server, "/index.hts?Folder=" + site.File("new")), "rv=0\n");
  std::string page;
  // The loop ends on 1000 for a failed run too; a page waiting for that value would otherwise
  // never finish.
  for (int i = 0; i < 200 && Value(page, "p") != "1000"; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    page = Page(server, "/progress.hts");
  }
  EXPECT_EQ(Value(page, "p"), "1000");
  const std::string why = "collection failed: cannot write the collection: No space left on device";
  EXPECT_NE(page.find("why=" + why + "\n"), std::string::npos) << page;
  // This page starts no run: the 0 shows that #initindex alone discards the failed run's 1000.
  EXPECT_EQ(Page(server, "/init.hts"), "p=0\n");
  EXPECT_EQ(server.Stop(), 0);
  // The same text as on the page, after the collection's name, so the two reports can be matched.
  EXPECT_NE(server.Errors().find("Indexing data failed: " + why + "\n"), std::string::npos)
      << server.Errors();
}

}  // namespace
}  // namespace bridgetest

namespace bridgetest {
namespace {

// "#opencoll(name, path, save)" keeps the collection in the settings: the
// next start opens it again; a second save of the name adds nothing.
TEST_F(CommandsTest, SavedCollectionOpensAgainAtTheNextStart) {
  // Only "other" has the save argument. "again" is opened for this server alone, so the count
  // below is 2 (data and other) and not 3.
  Template("save.hts",
           "#opencoll(other, ./coll, save)\nrv=$ReturnValue\n#opencoll(again, ./coll)\n");
  Template("list.hts", "#LOADINFO\n#DO(SOURCE)\n$SourceName\n#DONE(SOURCE)\n");
  {
    Server server(site);
    ASSERT_TRUE(server.started());
    EXPECT_EQ(Page(server, "/save.hts"), "rv=0\n");
    EXPECT_EQ(server.Stop(), 0);
  }
  // Read after the server has stopped, so the settings are in their final state.
  const std::string config = site.Read("roraro.cfg");
  EXPECT_NE(config.find("Name2=other\n"), std::string::npos) << config;
  EXPECT_NE(config.find("Path2=./coll\n"), std::string::npos) << config;
  EXPECT_NE(config.find("CollectionCount=2\n"), std::string::npos) << config;
  Server server(site);
  ASSERT_TRUE(server.started());
  const std::string listed = Page(server, "/list.hts");
  EXPECT_NE(listed.find("other\n"), std::string::npos) << listed;
  EXPECT_NE(listed.find("data\n"), std::string::npos) << listed;
  // Saving a name the settings already hold adds nothing.
  Template("save2.hts", "#closecoll(other)\n#opencoll(other, ./coll, save)\nrv=$ReturnValue\n");
  // The page closes "other" first: it was opened at the start from the settings, and opening it
  // again would give the "already opened" error instead of reaching the save.
  EXPECT_EQ(Page(server, "/save2.hts"), "rv=0\n");
  EXPECT_EQ(server.Stop(), 0);
  // "other" is already entry 2; a duplicate would have become entry 3.
  EXPECT_EQ(site.Read("roraro.cfg").find("Name3="), std::string::npos);
}

// /original?key=KEY sends the file of a document of an open collection, in a
// sandbox; no other file of the machine can be asked for.
TEST_F(CommandsTest, OriginalFileOnlyForDocumentsOfOpenCollections) {
  site.Write("docs-not-indexed/secret.txt", "not in any collection\n");
  Server server(site);
  ASSERT_TRUE(server.started());
  const std::string fox = site.File("docs/fox.txt");
  // A raw request, because Page returns only the body and the status line and headers matter here.
  Response r = Split(Exchange(server.port(), "GET /original?key=" + fox + " HTTP/1.0\r\n\r\n"));
  ASSERT_FALSE(r.headers.empty());
  EXPECT_EQ(r.headers[0], "HTTP/1.0 200 OK");
  EXPECT_EQ(r.body, site.Read("docs/fox.txt"));
  EXPECT_NE(std::find(r.headers.begin(), r.headers.end(), "Content-Security-Policy: sandbox"),
            r.headers.end());
  // A site file outside the indexed folder, a system file, a path that starts in the indexed
  // folder but climbs out through "..", and an empty key.
  for (const std::string& key :
       {site.File("docs-not-indexed/secret.txt"), std::string("/etc/passwd"),
        site.File("docs/../docs-not-indexed/secret.txt"), std::string("")}) {
    SCOPED_TRACE(key);
    Response refused =
        Split(Exchange(server.port(), "GET /original?key=" + key + " HTTP/1.0\r\n\r\n"));
    ASSERT_FALSE(refused.headers.empty());
    // All of them get the same 404, so the answer does not tell whether such a file exists.
    EXPECT_EQ(refused.headers[0], "HTTP/1.0 404 Not Found");
    EXPECT_EQ(refused.body.find("not in any collection"), std::string::npos);
  }
}

// Replace an indexed file by a link to another file: its key no longer
// opens anything, and the page says the file changed.
TEST_F(CommandsTest, OriginalThatBecameALinkOutIsNotSent) {
  site.Write("docs-not-indexed/secret.txt", "not in any collection\n");
  const std::string fox = site.File("docs/fox.txt");
  // The swap happens after SetUp has indexed the file and before the server starts, so the
  // collection still holds the key while the path leads elsewhere.
  std::filesystem::remove(fox);
  // The target is relative to the link's own folder, docs, so it does reach secret.txt; a dangling
  // link would give a 404 without testing anything.
  std::filesystem::create_symlink("../docs-not-indexed/secret.txt", fox);
  Server server(site);
  ASSERT_TRUE(server.started());
  Response r = Split(Exchange(server.port(), "GET /original?key=" + fox + " HTTP/1.0\r\n\r\n"));
  ASSERT_FALSE(r.headers.empty());
  EXPECT_EQ(r.headers[0], "HTTP/1.0 404 Not Found");
  EXPECT_EQ(r.body.find("not in any collection"), std::string::npos);
  // Unlike an unknown key, this one belongs to an indexed document, so the page can say why it is
  // not sent.
  EXPECT_NE(r.body.find("was moved or changed since it was indexed"), std::string::npos) << r.body;
}

}  // namespace
}  // namespace bridgetest
