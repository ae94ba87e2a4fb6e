/*
 * Checks how FindSettingsPlace chooses the settings file and the work folder from the program's
 * folder and an optional given path. The fixture lays out an installed copy and points the XDG
 * variables into a temporary folder, so the real user's settings stay out of it. The tests cover
 * the per-user copy made from the installed default, the files that take precedence over it, and
 * the fallback when that copy cannot be made.
 */
#include "settings_place.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "profile.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;

// An installed copy under <dir>/prefix and a user whose folders are under
// <dir>/home.
class SettingsPlaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.Write("prefix/share/roraro/roraro.cfg",
              "; the installed default\n[HTML]\nBox=./site/html\nTemplateBox=./site/templates\n"
              "[Logging]\nLogFile=./roraro.log\n[Fulltext]\nCollectionCount=0\n");
    dir.Write("prefix/share/roraro/site/html/en/index.html", "hello");
    dir.Write("prefix/share/roraro/site/templates/en/start.hts", "hello");
    // The program's folder is left without a settings file, so the search goes on to the installed
    // default under share.
    fs::create_directories(dir.File("prefix/bin"));
    setenv("XDG_CONFIG_HOME", dir.File("home/config").c_str(), 1);
    setenv("XDG_DATA_HOME", dir.File("home/data").c_str(), 1);
  }
  // The variables belong to the whole process and would otherwise carry this test's paths into the
  // next one.
  void TearDown() override {
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("XDG_DATA_HOME");
  }
  std::string Value(const std::string& file, const char* section, const char* key) {
    std::string value;
    ProfileGetString(file, section, key, "<none>", &value);
    return value;
  }

  TempDir dir{"roraro-place"};
};

TEST_F(SettingsPlaceTest, AnInstalledCopyMakesThePerUserSettingsOnceFromItsDefault) {
  const SettingsPlace place = FindSettingsPlace(dir.File("prefix/bin"), "");
  EXPECT_EQ(place.configPath, dir.File("home/config/roraro/roraro.cfg"));
  EXPECT_EQ(place.workFolder, dir.File("home/data/roraro"));
  EXPECT_TRUE(place.note.empty()) << place.note;
  EXPECT_TRUE(fs::is_directory(place.workFolder));
  // The site is found from the per-user file; the log stays in the data
  // folder; the rest is the default's text.
  EXPECT_EQ(Value(place.configPath, "HTML", "Box"), dir.File("prefix/share/roraro/site/html"));
  EXPECT_EQ(Value(place.configPath, "HTML", "TemplateBox"),
            dir.File("prefix/share/roraro/site/templates"));
  // Unlike the two site folders, this path stays relative, to be taken from the work folder.
  EXPECT_EQ(Value(place.configPath, "Logging", "LogFile"), "./roraro.log");
  EXPECT_NE(dir.Read("home/config/roraro/roraro.cfg").find("; the installed default\n"),
            std::string::npos);
  // No temporary file is left beside the finished one.
  EXPECT_FALSE(fs::exists(place.configPath + ".new"));
  // The user's changes stay at the next start.
  ASSERT_TRUE(ProfileWriteString(place.configPath, "Server", "PortNumber", "4711"));
  // A second start must find the existing file and not copy the default over it, which would lose
  // the port.
  FindSettingsPlace(dir.File("prefix/bin"), "");
  EXPECT_EQ(Value(place.configPath, "Server", "PortNumber"), "4711");
}

TEST_F(SettingsPlaceTest, ASettingsFileBesideTheProgramOrGivenWins) {
  dir.Write("prefix/bin/roraro.cfg", "[Server]\nPortNumber=1\n");
  SettingsPlace place = FindSettingsPlace(dir.File("prefix/bin"), "");
  EXPECT_EQ(place.configPath, dir.File("prefix/bin/roraro.cfg"));
  EXPECT_EQ(place.workFolder, dir.File("prefix/bin"));
  // The given file does not exist in this test, yet its path and folder are returned, ahead of the
  // file beside the program.
  place = FindSettingsPlace(dir.File("prefix/bin"), dir.File("mine/roraro.cfg"));
  EXPECT_EQ(place.configPath, dir.File("mine/roraro.cfg"));
  EXPECT_EQ(place.workFolder, dir.File("mine"));
  // Neither choice may create a per-user copy as a side effect.
  EXPECT_FALSE(fs::exists(dir.File("home/config/roraro")));
  // Without an installed default either, the file beside the program is
  // named even though it is not there: the defaults apply.
  place = FindSettingsPlace(dir.File("elsewhere/bin"), "");
  EXPECT_EQ(place.configPath, dir.File("elsewhere/bin/roraro.cfg"));
}

TEST_F(SettingsPlaceTest, AnUnwritableConfigurationFolderFallsBackToTheInstalledDefault) {
  // A plain file at this path makes creating folders below it fail whatever the user's rights,
  // which removing write permission would not do for root.
  dir.Write("home/config", "a file where the folder should be");
  const SettingsPlace place = FindSettingsPlace(dir.File("prefix/bin"), "");
  EXPECT_EQ(place.configPath, dir.File("prefix/share/roraro/roraro.cfg"));
  EXPECT_EQ(place.workFolder, dir.File("prefix/share/roraro"));
  // The failure is not fatal: the place is still usable and the note carries the reason.
  EXPECT_NE(place.note.find("cannot make"), std::string::npos) << place.note;
}

}  // namespace
