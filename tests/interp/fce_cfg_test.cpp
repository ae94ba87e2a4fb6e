// GetCfgValue with #PutCfgValue, GetServerVariable, GetDriveType, GetSortorder.
#include <clocale>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "fake_host.h"

namespace {

std::string Line(TestPage& p, const std::string& line) { return p.Run(line); }

}  // namespace

TEST(FceCfg, ReadsValueDefaultSectionsAndKeys) {
  TestPage p;
  p.WriteFile("x.ini", "[Main]\nColor = red \nSize=2\n[Other]\nk=v\n");
  std::string f = p.dir() + "x.ini";
  // Section and key match in any case, and blanks around "=" and at the line end are dropped.
  // Without a key the call lists the keys of the section, without a section it lists the sections,
  // both joined by ";". A missing file, section or key gives the default, or empty text if there
  // is none.
  struct Case {
    std::string call;
    const char* result;
  } cases[] = {
      {"#GetCfgValue(" + f + ", main, COLOR)", "red"},
      {"[#GetCfgValue(" + f + ", Main, none)]", "[]"},
      {"#GetCfgValue(" + f + ", Main, none, dflt)", "dflt"},
      {"#GetCfgValue(" + f + ", Nosuch, k, d)", "d"},
      {"#GetCfgValue(" + f + ")", "Main;Other"},
      {"#GetCfgValue(" + f + ", Main)", "Color;Size"},
      {"[#GetCfgValue(" + f + ", Nosuch)]", "[]"},
      {"#GetCfgValue(" + p.dir() + "none.ini, a, b, d)", "d"},
      {"[#GetCfgValue()]", "[]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    EXPECT_EQ(Line(p, c.call), std::string(c.result) + "\n");
  }
}

TEST(FceCfg, ValueIsCutAt9999Characters) {
  TestPage p;
  // The value is 12000 characters long, so the cut must happen. #STRLEN measures the inner call's
  // result, which keeps the page down to one number.
  p.WriteFile("big.ini", "[A]\nk=" + std::string(12000, 'v') + "\n");
  EXPECT_EQ(Line(p, "#STRLEN('#GetCfgValue(" + p.dir() + "big.ini, A, k)')"), "9999\n");
}

TEST(FceCfg, PutCfgValueRoundTripsThroughGetCfgValue) {
  TestPage p;
  std::string f = p.dir() + "new.ini";
  // The four writes run from top to bottom before the reading line. The last one names main and
  // color in lower case: it replaces red with blue in place, and the first spelling of both names
  // stays in the file. An empty value still makes a key, so Size is listed.
  EXPECT_EQ(Line(p, "#PutCfgValue(" + f +
                        ", Main, Color, red)\n"
                        "#PutCfgValue(" +
                        f +
                        ", Main, Size, '')\n"
                        "#PutCfgValue(" +
                        f +
                        ", Second, Key, 'a b')\n"
                        "#PutCfgValue(" +
                        f +
                        ", main, color, blue)\n"
                        "#GetCfgValue(" +
                        f + ", MAIN, Color)|#GetCfgValue(" + f +
                        ", Second, key)|"
                        "#GetCfgValue(" +
                        f + ")|#GetCfgValue(" + f + ", Main)"),
            "blue|a b|Main;Second|Color;Size\n");
  std::ifstream in(f);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Comparing the whole file shows that the overwrite added no second Color line and that the
  // sections keep their order of creation.
  EXPECT_EQ(all, "[Main]\nColor=blue\nSize=\n[Second]\nKey=a b\n");
  EXPECT_EQ(p.Messages(), "");
}

TEST(FceCfg, PutCfgValueNeedsFourParameters) {
  TestPage p;
  // With three parameters the command reports the call and stops before touching the disk, so
  // x.ini is not created.
  EXPECT_EQ(Line(p, "#PutCfgValue(" + p.dir() + "x.ini, Main, Color)"), "");
  EXPECT_EQ(p.Messages(), "CmdPutCfgValue: ERROR Chybn\xFD p\xF8\xEDkaz: #PutCfgValue(" + p.dir() +
                              "x.ini, Main, Color)\n");
  EXPECT_FALSE(std::ifstream(p.dir() + "x.ini").good());
}

TEST(FceCfg, PutCfgValueIntoMissingFolderReportsAndWritesNothing) {
  TestPage p;
  // The command does not create folders: the write fails and the message names the path, while the
  // page stays empty.
  EXPECT_EQ(Line(p, "#PutCfgValue(" + p.dir() + "no/x.ini, Main, Color, red)"), "");
  EXPECT_EQ(p.Messages(),
            "CmdPutCfgValue: ERROR Soubor \"" + p.dir() + "no/x.ini\" se nepodarilo zapsat\n");
}

TEST(FceCfg, PutCfgValueRefusesALineBreakThatWouldAddLines) {
  TestPage p;
  std::string f = p.dir() + "x.ini";
  p.WriteFile("x.ini", "[A]\nk=1\n");
  // The value goes through a symbol because a line of a template cannot hold a line break. If it
  // were written as it is, "[Injected]" would become a second section of the file.
  TabSymbAdd(p.g(), "v", "2\n[Injected]", 0);
  // The refusal is complete: the section list still has just A, and k keeps its old value 1 and
  // not the first line of the new one.
  EXPECT_EQ(Line(p, "#PutCfgValue(" + f + ", A, k, $$v)\n#GetCfgValue(" + f + ")|#GetCfgValue(" +
                        f + ", A, k)"),
            "A|1\n");
  EXPECT_EQ(p.Messages(), "CmdPutCfgValue: ERROR Soubor \"" + f + "\" se nepodarilo zapsat\n");
}

TEST(FceCfg, ServerVariableDriveTypeAndSortorder) {
  TestPage p;
  // The fake host answers from this map. An unknown name and a missing one both come out as empty
  // text.
  p.host().serverVariables["PATH_X"] = "value";
  EXPECT_EQ(Line(p, "[#GetServerVariable(PATH_X)][#GetServerVariable(NONE)][#GetServerVariable()]"),
            "[value][][]\n");
  // A given path is answered with UNKNOWN, and a call without a parameter with FIXED.
  EXPECT_EQ(Line(p, "#GetDriveType(c:) #GetDriveType(/) #GetDriveType()"),
            "UNKNOWN UNKNOWN FIXED\n");
  // Building a std::string from a null pointer is undefined, so a null locale name is replaced by
  // empty text below.
  const char* collate = std::setlocale(LC_COLLATE, nullptr);
  EXPECT_EQ(Line(p, "[#GetSortorder()]"), std::string("[") + (collate ? collate : "") + "]\n");
}
