// #TODATE and #DIFFDATE, in fixed time zones.
#include <cstdlib>
#include <ctime>
#include <string>

#include <gtest/gtest.h>

#include "fake_host.h"

namespace {

// Runs a test in a time zone, restoring the old one afterwards.
class ZoneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // had_ keeps an unset TZ apart from one set to an empty text, so TearDown can unset the
    // variable rather than set it to "". The text is copied into old_ because a later setenv may
    // invalidate the pointer getenv returned.
    const char* tz = std::getenv("TZ");
    had_ = tz != nullptr;
    if (had_) old_ = tz;
  }
  void TearDown() override {
    if (had_)
      setenv("TZ", old_.c_str(), 1);
    else
      unsetenv("TZ");
    // The C library converts times by the zone it last read, so a changed TZ needs tzset() here as
    // well as in Zone().
    tzset();
  }
  static void Zone(const char* tz) {
    setenv("TZ", tz, 1);
    tzset();
  }
  bool had_ = false;
  std::string old_;
};

// One line with 23 fields parted by "|", so a field that was left empty still shows as a gap in
// its place. The plain $d comes last.
const char kAll[] =
    "$d.sec|$d.sec_1|$d.min|$d.min_1|$d.hour|$d.hour_1|$d.day|$d.day_1|$d.mon|$d.mon_1|"
    "$d.year|$d.year_2|$d.wday|${d.wday.cz}|${d.wday.en}|${d.wday.de}|${d.wday.fr}|${d.wday.sp}|"
    "${d.mon.cz}|${d.mon.en}|${d.mon.de}|${d.mon.fr}|$d";

std::string Page(TestPage& p, const std::string& text) { return p.Run(text); }

}  // namespace

// The expected text is split behind \xF8 because a hex escape takes in each hex digit that
// follows, and the "e" of "ezen" is one.
TEST_F(ZoneTest, TodateOfAValueSpreadsEveryField) {
  Zone("UTC0");
  TestPage p;
  // 2026-03-05 14:07:09 UTC is 1772719629; the date value adds 3600.
  EXPECT_EQ(Page(p, std::string("#TODATE(d, 1772723229)\n") + kAll),
            "09|9|07|7|14|14|05|5|03|3|2026|26|4|\xE8tvrtek|Thursday|Donnerstag|Jeudi|Jueves|"
            "b\xF8"
            "ezen|March|Marz|Mars|1772723229\n");
}

// The zone is one hour ahead of UTC, so 7200 is 03:00 local time and prints as hour 02; 1800 is
// 01:30 and prints 00|30. A negative value counts as 0, which is why $d reads back as 0 after -5.
TEST_F(ZoneTest, SmallValuesAreSecondsWithTheHourLowered) {
  Zone("CET-1");
  TestPage p;
  EXPECT_EQ(Page(p, "#TODATE(d, 7200)\n$d.hour|$d.min|$d.day|$d"), "02|00|01|7200\n");
  EXPECT_EQ(Page(p, "#TODATE(d, 1800)\n$d.hour|$d.min|$d"), "00|30|1800\n");
  EXPECT_EQ(Page(p, "#TODATE(d, -5)\n$d.hour|$d.year|$d.year_2|[$d]"), "00|1970|70|[0]\n");
  EXPECT_EQ(Page(p, "#TODATE(d, 0)\n$d.year|$d.year_2"), "1970|70\n");
}

TEST_F(ZoneTest, TodayRoundTripsThroughItsValue) {
  Zone("CET-1");
  TestPage p;
  time_t before = std::time(nullptr);
  std::string page = Page(p,
                          "#TODATE(d, today)\n#TODATE(e, ${d})\n$d\n"
                          "$d.year $d.mon $d.day $d.hour $d.min $d.sec ${d.wday.en}\n$e\n"
                          "$e.year $e.mon $e.day $e.hour $e.min $e.sec ${e.wday.en}");
  // The page begins with the value of $d on a line of its own, and atol stops at the line end.
  time_t value = std::atol(page.c_str());
  EXPECT_GE(value, before + 3600);
  EXPECT_LE(value, std::time(nullptr) + 3600);
  // Both dates print the same layout, so the page falls into two equal halves exactly when e,
  // built from the value of d, has the same value and fields as d.
  size_t half = page.size() / 2;
  EXPECT_EQ(page.substr(0, half), page.substr(half));
}

TEST_F(ZoneTest, DiffdateSpreadsADifference) {
  Zone("CET-1");
  TestPage p;
  // 90061 is 86400 + 3600 + 60 + 1: one day, hour, minute and second. Month and year are zeros,
  // the weekday and all names stay empty, and the zone's hour does not shift a difference.
  EXPECT_EQ(Page(p, std::string("#DIFFDATE(d, 90061)\n") + kAll),
            "01|1|01|1|01|1|01|1|00|0|00|00|||||||||||90061\n");
}

TEST_F(ZoneTest, DiffdateWithoutValueSetsError) {
  Zone("UTC0");
  TestPage p;
  std::string page = Page(p, "#DIFFDATE(x)\n$Error|[${x.wday.en}]|[${x.mon.en}]");
  EXPECT_EQ(page, "Missing second parameter|[]|[]\n");
}

// Without a value #TODATE composes the date from the symbols and writes the normalised parts back.
// 2026-02-01 10:00:00 UTC is 1769940000, and the value adds 3600. The second page passes '' for
// the same effect and relies on d.year still being 2026 from the first.
TEST_F(ZoneTest, ComposedDateIsNormalised) {
  Zone("UTC0");
  TestPage p;
  // 2026-01-32 becomes 2026-02-01, a Sunday.
  EXPECT_EQ(Page(p,
                 "#DEFINE d.year 2026\n#DEFINE d.mon 1\n#DEFINE d.day 32\n#DEFINE d.hour 10\n"
                 "#DEFINE d.min 0\n#DEFINE d.sec 0\n#TODATE(d)\n"
                 "$d.day|$d.mon|${d.mon.en}|$d.wday|${d.wday.cz}|$d"),
            "01|02|February|0|ned\xEC"
            "le|1769943600\n");
  // Month 13 is January of the next year.
  EXPECT_EQ(
      Page(p, "#DEFINE d.mon 13\n#DEFINE d.day 1\n#TODATE(d, '')\n$d.year|$d.mon|${d.mon.cz}"),
      "2027|01|leden\n");
}

TEST_F(ZoneTest, ConstantDateSymbolsKeepTheirValue) {
  Zone("UTC0");
  TestPage p;
  EXPECT_EQ(Page(p, "#CONST d.year fixed\n#TODATE(d, 7200)\n$d.year|$d.mon"), "fixed|01\n");
}
