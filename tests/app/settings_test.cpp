/*
 * Tests how the application object reads, writes, loads and saves settings kept in two places: a
 * configuration file and a per-user store. A read asks the store first, then the file, then the
 * default; a write goes to the one saveToRegistry selects, and only for a key that exists already.
 * The later tests walk the kSettings table, which gives the defaults, bounds and numbered keys.
 * Each test starts with both places empty and writes the contents it needs.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "interp.h"
#include "temp_dir.h"
#include "web_app.h"

namespace {

// An application object whose configuration file and per-user store live
// in a temporary folder.
class SettingsTest : public ::testing::Test {
 protected:
  // The branch name becomes a folder under XDG_CONFIG_HOME, so both are set here to bring the
  // store to the path that Store returns.
  void SetUp() override {
    app.configPath = dir.File("roraro.cfg");
    app.configOverride = app.configPath;
    setenv("XDG_CONFIG_HOME", dir.File("home").c_str(), 1);
    app.SelectRegistryBranch("Dorvex");
  }
  std::string Store() const { return dir.File("home/Dorvex/RorAro.ini"); }

  TempDir dir;
  CWebApp app;
};

TEST_F(SettingsTest, UserStoreLivesUnderTheConfigHome) { EXPECT_EQ(app.userStorePath(), Store()); }

// The store is searched key by key: MaxClients comes from it as 7, while Timeout=-1 and the empty
// Bogus let the file's 30 and "f.htm" through. Keys in neither place give the caller's default.
TEST_F(SettingsTest, UserStoreWinsOverTheFileUnlessMinusOneOrEmpty) {
  dir.Write("roraro.cfg", "[Server]\nMaxClients=4\nTimeout=30\n[HTML]\nBox=/file\nBogus=f.htm\n");
  dir.Write("home/Dorvex/RorAro.ini",
            "[Server]\nMaxClients=7\nTimeout=-1\n[HTML]\nBox=/store\nBogus=\n");
  EXPECT_EQ(app.ReadSettingInt("Server", "MaxClients", 10), 7);
  EXPECT_EQ(app.ReadSettingInt("Server", "Timeout", 600), 30);  // -1 counts as absent
  EXPECT_EQ(app.ReadSettingString("HTML", "Box", "./html"), "/store");
  EXPECT_EQ(app.ReadSettingString("HTML", "Bogus", "b"), "f.htm");  // empty counts as absent
  EXPECT_EQ(app.ReadSettingInt("Server", "Sanity", 60), 60);
  EXPECT_EQ(app.ReadSettingString("HTML", "Open", "start.hts"), "start.hts");
}

// The default stands in for a missing key only. A key that is there but has no leading number,
// such as "abc", reads as 0 even though the default here is 1.
TEST_F(SettingsTest, IntegerValuesReadTheirLeadingDigits) {
  dir.Write("roraro.cfg", "[S]\na=12abc\nb=abc\nc=-5\nd=\ne= 8\n");
  EXPECT_EQ(app.ReadSettingInt("S", "a", 1), 12);
  EXPECT_EQ(app.ReadSettingInt("S", "b", 1), 0);
  EXPECT_EQ(app.ReadSettingInt("S", "c", 1), -5);
  EXPECT_EQ(app.ReadSettingInt("S", "d", 1), 0);  // present without digits
  EXPECT_EQ(app.ReadSettingInt("S", "e", 1), 8);
  EXPECT_EQ(app.ReadSettingInt("S", "missing", 1), 1);
}

TEST_F(SettingsTest, TextsFromTheFileAreCutTo259Characters) {
  dir.Write("roraro.cfg", "[S]\nlong=" + std::string(300, 'x') + "\nempty=\n");
  EXPECT_EQ(app.ReadSettingString("S", "long", ""), std::string(259, 'x'));
  // An empty text in the file counts as a value and hides "def", unlike an empty text in the user
  // store, which counts as absent.
  EXPECT_EQ(app.ReadSettingString("S", "empty", "def"), "");
}

// The key has to exist somewhere to be written, but not in the store itself: the file's
// MaxClients=4 is enough for 9 to go to the store. The file keeps its 4, and the next read gives 9
// because the store wins.
TEST_F(SettingsTest, WritesGoToTheUserStoreWhenSaveToRegistryIsSet) {
  dir.Write("roraro.cfg", "[Server]\nMaxClients=4\n");
  app.saveToRegistry = 1;
  EXPECT_NE(app.WriteSettingInt("Server", "MaxClients", 9), 0);
  EXPECT_EQ(dir.Read("roraro.cfg"), "[Server]\nMaxClients=4\n");
  EXPECT_EQ(app.ReadSettingInt("Server", "MaxClients", 10), 9);
  EXPECT_TRUE(std::filesystem::exists(Store()));
}

TEST_F(SettingsTest, WritesGoToTheFileWhenSaveToRegistryIsZero) {
  dir.Write("roraro.cfg", "[Server]\nMaxClients=4\n");
  app.saveToRegistry = 0;
  EXPECT_NE(app.WriteSettingInt("Server", "MaxClients", 9), 0);
  EXPECT_EQ(dir.Read("roraro.cfg"), "[Server]\nMaxClients=9\n");
  // Writing to the file must not create the store along the way.
  EXPECT_FALSE(std::filesystem::exists(Store()));
}

// The writes still return nonzero, so a caller cannot tell from the result whether anything was
// stored.
TEST_F(SettingsTest, KeyInNeitherStoreIsNeverWritten) {
  dir.Write("roraro.cfg", "[Server]\n");
  for (int toRegistry : {0, 1}) {
    app.saveToRegistry = toRegistry;
    EXPECT_NE(app.WriteSettingInt("Server", "MaxClients", 3), 0);
    EXPECT_NE(app.WriteSettingString("HTML", "Box", "/x"), 0);
  }
  EXPECT_EQ(dir.Read("roraro.cfg"), "[Server]\n");
  EXPECT_FALSE(std::filesystem::exists(Store()));
}

// The new text is compared with the stored one without regard to case, and an equal one is not
// written. A folder renamed only in case therefore keeps its old spelling, while "/web/other" is
// saved.
TEST_F(SettingsTest, ChangeOfLetterCaseAloneIsNotSaved) {
  dir.Write("roraro.cfg", "[HTML]\nBox=/Web/Site\n");
  app.saveToRegistry = 0;
  EXPECT_NE(app.WriteSettingString("HTML", "Box", "/web/site"), 0);
  EXPECT_EQ(dir.Read("roraro.cfg"), "[HTML]\nBox=/Web/Site\n");
  EXPECT_NE(app.WriteSettingString("HTML", "Box", "/web/other"), 0);
  EXPECT_EQ(dir.Read("roraro.cfg"), "[HTML]\nBox=/web/other\n");
}

TEST_F(SettingsTest, LoadSettingsUsesDefaultsAndMakesPathsAbsolute) {
  // With a null buffer getcwd allocates the result, which has to be freed once copied.
  char* here = getcwd(nullptr, 0);
  const std::string cwd = here;
  free(here);
  // Neither place exists here, so the values below are the built-in defaults, with relative paths
  // completed from the current folder.
  app.LoadSettings();
  EXPECT_EQ(app.portNumber, 0);
  EXPECT_EQ(app.maxClients, 10);
  EXPECT_EQ(app.timeout, 600);
  EXPECT_EQ(app.sanity, 60);
  EXPECT_EQ(app.htmlBox, cwd + "/html");
  EXPECT_EQ(app.templateBox, cwd + "/templates");
  EXPECT_EQ(app.loggingLogFile, cwd + "/roraro.log");
  EXPECT_EQ(app.htmlDefault, "splash.hts");
  EXPECT_EQ(app.browser, "xdg-open");
  EXPECT_EQ(app.fields, "score vdkvgwkey source date title");
  ASSERT_NE(app.pageProto, nullptr);
  EXPECT_EQ(std::string(app.pageProto->templDir), cwd + "/templates/");
  // The page prototype has its own log path, separate from loggingLogFile.
  EXPECT_EQ(std::string(app.pageProto->logFile), cwd + "/zelhttp.log");
  EXPECT_EQ(app.pageProto->maxWhile, 50);
  EXPECT_EQ(app.pageProto->maxSubst, 100);
}

// In the third case "." goes and "b/.." cancels out, giving "/a/tpl", and then the slash is added.
// The same application object loads each case in turn, so the prototype must also follow a
// repeated load.
TEST_F(SettingsTest, TemplateFolderGetsOneTrailingSlash) {
  struct Case {
    const char* box;
    const char* templDir;
  } cases[] = {{"/tpl/", "/tpl/"}, {"/tpl", "/tpl/"}, {"/a/./b/../tpl", "/a/tpl/"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.box);
    dir.Write("roraro.cfg", std::string("[HTML]\nTemplateBox=") + c.box + "\n[Server]\nTrace=1\n");
    app.LoadSettings();
    ASSERT_NE(app.pageProto, nullptr);
    EXPECT_EQ(std::string(app.pageProto->templDir), c.templDir);
    EXPECT_EQ(app.pageProto->trace, 1);
  }
}

TEST_F(SettingsTest, SaveSettingsWritesOnlyChangedExistingKeys) {
  // The comment, the order of the keys and the unchanged PortNumber must come through the save
  // byte for byte.
  const std::string before =
      "; comment\n[Server]\nSaveToRegistry=0\nMaxClients=4\nPortNumber=80\n[Status]\nDebug=0\n";
  dir.Write("roraro.cfg", before);
  app.LoadSettings();
  app.maxClients = 6;
  app.statusDebug = 1;
  app.soundNotify = 0;  // in neither store: not written
  app.SaveSettings();
  EXPECT_EQ(
      dir.Read("roraro.cfg"),
      "; comment\n[Server]\nSaveToRegistry=0\nMaxClients=6\nPortNumber=80\n[Status]\nDebug=1\n");
  // The second load shows what was really stored: soundNotify is back at its default of 1, so the
  // 0 set above was lost.
  app.LoadSettings();
  EXPECT_EQ(app.maxClients, 6);
  EXPECT_EQ(app.soundNotify, 1);
}

}  // namespace

namespace {

// The settings table: without any store every member gets its row's default,
// and every saved row of a configuration that has its key goes to the store
// and comes back.
TEST_F(SettingsTest, EveryRowLoadsItsDefaultAndSavedRowsComeBack) {
  app.LoadSettings();
  for (size_t i = 0; i < kSettingCount; ++i) {
    const SettingRow& row = kSettings[i];
    SCOPED_TRACE(std::string(row.section) + "/" + row.key);
    // Comparing addresses also shows that no earlier row has the same section and key, since that
    // one would be found instead.
    EXPECT_EQ(FindSetting(row.section, row.key), &row);
    if (!row.number && !row.text)  // read where it is used
      continue;
    if (row.kind == SettingKind::kInt)
      EXPECT_EQ(app.*row.number, std::atoi(row.def));
    else if (row.kind == SettingKind::kText)
      EXPECT_EQ(app.*row.text, row.def);
    else
      EXPECT_EQ((app.*row.text).front(), '/');  // made absolute
  }
  // Rows are grouped by section, so each header is written once even if the table does not keep a
  // section's rows together.
  std::map<std::string, std::string> sections;
  for (size_t i = 0; i < kSettingCount; ++i)
    if (kSettings[i].saved)
      sections[kSettings[i].section] +=
          std::string(kSettings[i].key) + "=" + kSettings[i].def + "\n";
  std::string config;
  for (const auto& [section, keys] : sections) config += "[" + section + "]\n" + keys;
  // The keys are put into the file first because SaveSettings skips those found in neither place.
  dir.Write("roraro.cfg", config);
  app.saveToRegistry = 1;
  for (size_t i = 0; i < kSettingCount; ++i) {
    const SettingRow& row = kSettings[i];
    if (!row.saved) continue;
    // The marks are chosen to survive loading: the texts start with "/", so making them absolute
    // leaves them unchanged.
    if (row.kind == SettingKind::kInt)
      app.*row.number = 7;
    else
      app.*row.text = "/saved/" + std::string(row.key);
  }
  app.SaveSettings();
  // A second object has to read the values back, so members still set in the first cannot hide a
  // row that was not saved.
  CWebApp fresh;
  fresh.configPath = app.configPath;
  fresh.configOverride = app.configOverride;
  fresh.SelectRegistryBranch("Dorvex");
  fresh.LoadSettings();
  for (size_t i = 0; i < kSettingCount; ++i) {
    const SettingRow& row = kSettings[i];
    if (!row.saved) continue;
    SCOPED_TRACE(std::string(row.section) + "/" + row.key);
    if (row.kind == SettingKind::kInt)
      EXPECT_EQ(fresh.*row.number, 7);
    else
      EXPECT_EQ(fresh.*row.text, "/saved/" + std::string(row.key));
  }
}

}  // namespace

namespace {

// Keys read where they are used take the default and the bounds of their
// row; numbered keys take their slot's row; a value out of bounds is
// clamped by the loader too.
TEST_F(SettingsTest, RowsGiveDefaultsBoundsAndSlotsToEveryReader) {
  // Two values lie below their minimum: CollectionCount=-3 and MaxClients=-5 both read as 0. Name2
  // and Load4 are set while Name1 and Path12 are not, so a numbered key is seen both with its own
  // value and with the default of its slot row.
  dir.Write("roraro.cfg",
            "[Server]\nMaxClients=-5\n[Fulltext]\nCollectionCount=-3\nName2=docs\n"
            "WildcardLimit=7\n[Modules]\nLoad4=m.so\n");
  struct Case {
    const char* section;
    const char* key;
    const char* want;  // SettingString, or SettingInt as text
    bool number;
  } cases[] = {
      {"Fulltext", "SearchTimeLimit", "2000", true},
      {"Fulltext", "WildcardLimit", "7", true},
      {"Fulltext", "CollectionCount", "0", true},  // below its minimum
      {"Server", "MaxClients", "0", true},
      {"Fulltext", "Name1", "data", false},
      {"Fulltext", "Name2", "docs", false},
      {"Fulltext", "Path12", "./coll", false},
      {"Modules", "Load4", "m.so", false},
      {"Modules", "Load", "", false},
      {"Templates", "Fields", "score vdkvgwkey source date title", false},
      {"Server", "RegistryKey", "Dorvex", false},
      {"Fulltext", "Name2x", "", false},  // no row
      {"Nowhere", "Count", "0", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.section) + "/" + c.key);
    // Numbers are compared as text so that one table can hold both kinds of case.
    if (c.number)
      EXPECT_EQ(std::to_string(app.SettingInt(c.section, c.key)), c.want);
    else
      EXPECT_EQ(app.SettingString(c.section, c.key), c.want);
  }
  app.LoadSettings();
  EXPECT_EQ(app.maxClients, 0);
  // The digits are dropped to find the row, so every slot shares one. "Name2x" above finds none
  // because its digits do not end the key.
  EXPECT_EQ(FindSetting("Fulltext", "Name7"), FindSetting("Fulltext", "Name"));
  EXPECT_EQ(FindSetting("HTML", "Open1"), nullptr);  // not a slots row
}

}  // namespace
