// #TODATE and #DIFFDATE: a date value, the current time, a date composed of
// the prefix's own fields, or a time difference spread into date symbols.
#include <cstdio>
#include <ctime>
#include <string>

#include "fce_params.h"

namespace {

// Names in code page 1250; weekdays from Sunday, months from January.
// clang-format off
constexpr const char* kWdayCz[7] = {"ned\xEC" "le", "pond\xEC" "l\xED", "\xFA" "ter\xFD", "st\xF8" "eda", "\xE8" "tvrtek", "p\xE1" "tek", "sobota"};
constexpr const char* kWdayEn[7] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
constexpr const char* kWdayDe[7] = {"Sonntag", "Montag", "Dienstag", "Mittwoch", "Donnerstag", "Freitag", "Samstag"};
constexpr const char* kWdayFr[7] = {"Dimanche", "Lundi", "Mardi", "Mercredi", "Jeudi", "Vendredi", "Samedi"};
// The literals break off after a hex escape because the escape takes in every hex digit that
// follows: "\xE1bado" in one piece would read "bad" as part of the character code.
constexpr const char* kWdaySp[7] = {"Domingo", "Lunes", "Martes", "Mi\xE9" "rcoles", "Jueves", "Viernes", "S\xE1" "bado"};
// NOLINTNEXTLINE(bugprone-suspicious-missing-comma): "\xFA" "nor" ends the escape
constexpr const char* kMonCz[12] = {"leden", "\xFA" "nor", "b\xF8" "ezen", "duben", "kv\xEC" "ten", "\xE8" "erven", "\xE8" "ervenec", "srpen", "z\xE1" "\xF8" "\xED", "\xF8" "\xED" "jen", "listopad", "prosinec"};
constexpr const char* kMonEn[12] = {"January", "February", "March", "April", "May", "June", "July", "August", "September", "October", "November", "December"};
constexpr const char* kMonDe[12] = {"Januar", "Februar", "Marz", "April", "May", "Juni", "Juli", "August", "September", "Oktober", "November", "Dezember"};
// NOLINTNEXTLINE(bugprone-suspicious-missing-comma): as above
constexpr const char* kMonFr[12] = {"Janvier", "F\xE9" "vrier", "Mars", "Avril", "Peut", "Juin", "Juillet", "Aout", "Septembre", "Octobre", "Novembre", "D\xE9" "cembre"};
// clang-format on

// Date values denote (value - 3600) seconds after the epoch; values up to
// this one are taken as plain seconds with the hour lowered by one.
constexpr long kDateOffset = 3600;

// The format must hold exactly one conversion for a long. The int fields of a struct tm are
// widened by the parameter, so "%02ld" fits them too.
std::string Format(const char* format, long value) {
  char text[32];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

struct tm LocalTime(time_t t) {
  struct tm tm {};
  localtime_r(&t, &tm);
  return tm;
}

// A field of the prefix's own symbols, when it has a value.
void TakeField(GlobalData* g, const std::string& prefix, const char* field, int* target,
               int shift) {
  // A field without a value leaves the target alone, so it keeps what the caller put there. The
  // shift leads from the written number to the one struct tm counts with: month 3 becomes 2, year
  // 2024 becomes 124.
  if (const char* value = TabSymbGet(g, (prefix + field).c_str(), nullptr))
    *target = ZelAtoi(value) - shift;
}

}  // namespace

// One body serves both commands, and the table entry's flag tells them apart: nonzero gives a
// calendar date, zero an elapsed time.
int32_t CmdTodate(GlobalData* g, CmdCall* call) {
  const ParamItem* table = call->params;
  const int toDate = call->entry->flag;
  const std::string p = Param(table, 0);
  const std::string value = Param(table, 1) ? Param(table, 1) : "";
  time_t t = std::time(nullptr);
  int f = 0;
  struct tm tm;
  if (!value.empty()) {
    if (ZelStrICmp(value.c_str(), "TODAY") != 0) {
      long n = ZelAtoi(value.c_str());
      // A negative number counts as 0. With an offset of 3600, the value 90000 gives t = 86400,
      // while 1800 stays 1800 and sets f.
      if (n < 0) n = 0;
      if (n <= kDateOffset) {
        t = time_t(n);
        f = 1;
      } else {
        t = time_t(n - kDateOffset);
      }
    }
    tm = LocalTime(t);
  } else if (toDate) {
    // Starting from the current time fills in whatever fields the prefix does not have.
    tm = LocalTime(t);
    TakeField(g, p, ".sec", &tm.tm_sec, 0);
    TakeField(g, p, ".min", &tm.tm_min, 0);
    TakeField(g, p, ".hour", &tm.tm_hour, 0);
    TakeField(g, p, ".day", &tm.tm_mday, 0);
    TakeField(g, p, ".mon", &tm.tm_mon, 1);
    TakeField(g, p, ".year", &tm.tm_year, 1900);
    // The flag still describes today; -1 makes mktime work out daylight saving for the composed
    // date.
    tm.tm_isdst = -1;
    // mktime also normalizes tm in place, so April 31 becomes May 1, and it sets the weekday that
    // the name lookups below rely on. If it fails, t stays the current time.
    time_t composed = mktime(&tm);
    if (composed != time_t(-1)) t = composed;
  } else {
    // No difference to spread: the fields describe the current time.
    TabSymbAdd(g, "Error", "Missing second parameter", 0);
    tm = LocalTime(t);
  }
  bool named = toDate != 0;
  // A difference is counted from the start of 1970, so year, month and day begin at 0. In a zone
  // one hour ahead of UTC, 180000 gives t = 176400, January 3 02:00, which reads as 2 days and 2
  // hours.
  int year = toDate ? tm.tm_year + 1900 : tm.tm_year + 1900 - 1970;
  int day = toDate ? tm.tm_mday : tm.tm_mday - 1;
  int mon = toDate ? tm.tm_mon + 1 : tm.tm_mon;
  int hour = tm.tm_hour - f;
  auto set = [&](const char* field, const std::string& text) {
    TabSymbAdd(g, (p + field).c_str(), text.c_str(), 0);
  };
  // Both numbers index the name tables, so one outside its table falls back to 0.
  int wday = tm.tm_wday >= 0 && tm.tm_wday < 7 ? tm.tm_wday : 0;
  int month = tm.tm_mon >= 0 && tm.tm_mon < 12 ? tm.tm_mon : 0;
  set(".sec", Format("%02ld", tm.tm_sec));
  set(".sec_1", Format("%ld", tm.tm_sec));
  set(".min", Format("%02ld", tm.tm_min));
  set(".min_1", Format("%ld", tm.tm_min));
  set(".hour", Format("%02ld", hour));
  set(".hour_1", Format("%ld", hour));
  set(".day", Format("%02ld", day));
  set(".day_1", Format("%ld", day));
  set(".mon", Format("%02ld", mon));
  set(".mon_1", Format("%ld", mon));
  set(".year", Format("%02ld", year));
  set(".year_2", Format("%02ld", year % 100));
  set(".wday", named ? Format("%ld", wday) : "");
  set(".wday.cz", named ? kWdayCz[wday] : "");
  set(".wday.en", named ? kWdayEn[wday] : "");
  set(".wday.de", named ? kWdayDe[wday] : "");
  set(".wday.fr", named ? kWdayFr[wday] : "");
  set(".wday.sp", named ? kWdaySp[wday] : "");
  set(".mon.cz", named ? kMonCz[month] : "");
  set(".mon.en", named ? kMonEn[month] : "");
  set(".mon.de", named ? kMonDe[month] : "");
  set(".mon.fr", named ? kMonFr[month] : "");
  // The prefix itself gets the value in the form the command reads: 90000 was read as 86400 and is
  // written as 90000 again, and with f set t goes out without the offset.
  TabSymbAdd(g, p.c_str(), Format("%ld", long(f ? t : t + kDateOffset)).c_str(), 0);
  return 1;
}
