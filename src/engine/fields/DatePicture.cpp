/*
 * Turns a date into text by a letter picture, with Russian month and weekday names. The picture is
 * scanned twice: first to learn whether a day number appears, which settles the case of full month
 * names, then left to right to build the text. The second scan copies quoted text and unknown
 * characters, and passes each run of one letter to a formatter that picks the form by the run's
 * length. Both scans have to split quotes and runs alike, or the month's case would not fit the
 * output.
 */
#include "engine/fields/DatePicture.h"

#include <array>
#include <cstddef>
#include <cstdio>

#include "text/Ascii.h"

namespace engine {
namespace {

// Monday comes first, because Weekday's result is the index.
constexpr std::array<std::string_view, 7> kWeekdays = {
    "понедельник", "вторник", "среда", "четверг", "пятница", "суббота", "воскресенье"};
constexpr std::array<std::string_view, 7> kWeekdaysShort = {"пн", "вт", "ср", "чт",
                                                            "пт", "сб", "вс"};
constexpr std::array<std::string_view, 12> kMonths = {"январь",   "февраль", "март",   "апрель",
                                                      "май",      "июнь",    "июль",   "август",
                                                      "сентябрь", "октябрь", "ноябрь", "декабрь"};
constexpr std::array<std::string_view, 12> kMonthsOf = {"января",   "февраля", "марта",  "апреля",
                                                        "мая",      "июня",    "июля",   "августа",
                                                        "сентября", "октября", "ноября", "декабря"};
constexpr std::array<std::string_view, 12> kMonthsShort = {
    "янв", "фев", "мар", "апр", "май", "июн", "июл", "авг", "сен", "окт", "ноя", "дек"};

// The width is a minimum padded with zeros: 5 at width 2 gives "05", while a longer number is kept
// whole.
std::string Number(int value, int width) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%0*d", width, value);
  return buffer;
}

// 0 for Monday to 6 for Sunday, for any year/month/day (proleptic Gregorian calendar).
int Weekday(const word::DateTime& date) {
  // Days from 1970-01-01 (a Thursday) by the civil-from-days inverse.
  const int y = date.year - (date.month <= 2 ? 1 : 0);
  // Division truncates toward zero, so negative years are shifted to round down: year -1 falls in
  // era -1 with yoe 399.
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int yoe = y - era * 400;
  // Months count from March (0) to February (11), which puts the leap day last in the year.
  const int mp = (date.month + 9) % 12;
  // For 11 June mp is 3, so 461 / 5 = 92 days of March to May, plus 10, gives 102.
  const int doy = (153 * mp + 2) / 5 + date.day - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  const long long days = static_cast<long long>(era) * 146097 + doe - 719468;
  // Day 0 has index 3, hence the shift: 2019-06-11 is day 18058, and 18061 % 7 = 1, Tuesday. Dates
  // before 1970 can leave a negative remainder, lifted by 7 below.
  const long long monday_based = (days + 3) % 7;
  return static_cast<int>(monday_based < 0 ? monday_based + 7 : monday_based);
}

std::string_view MonthName(const std::array<std::string_view, 12>& names, int month) {
  return (month >= 1 && month <= 12) ? names[static_cast<std::size_t>(month - 1)] : "";
}

char Fold(char c) {
  // d, y and s are read in either case; M/m and H/h differ in meaning.
  if (c == 'D' || c == 'Y' || c == 'S') return text::AsciiLower(c);
  return c;
}

bool IsPictureLetter(char c) {
  switch (Fold(c)) {
    case 'd':
    case 'M':
    case 'y':
    case 'H':
    case 'h':
    case 'm':
    case 's':
      return true;
    default:
      return false;
  }
}

bool StartsAmPm(std::string_view rest) {
  if (rest.size() < 5) return false;
  auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
  return lower(rest[0]) == 'a' && lower(rest[1]) == 'm' && rest[2] == '/' &&
         lower(rest[3]) == 'p' && lower(rest[4]) == 'm';
}

// True when the picture shows the day of the month as a number (d or dd outside quotes):
// Russian month names then take the genitive ("11 июня 2019").
bool ShowsDayNumber(std::string_view picture) {
  bool quoted = false;
  for (std::size_t i = 0; i < picture.size();) {
    if (picture[i] == '\'') {
      quoted = !quoted;
      ++i;
      continue;
    }
    std::size_t run = 1;
    while (i + run < picture.size() && Fold(picture[i + run]) == Fold(picture[i])) ++run;
    // Three or more letters name the weekday, so they do not call for the genitive.
    if (!quoted && Fold(picture[i]) == 'd' && run <= 2) return true;
    i += run;
  }
  return false;
}

std::string Item(const word::DateTime& date, char letter, std::size_t run, bool genitive) {
  const int width = run >= 2 ? 2 : 1;
  switch (letter) {
    case 'd':
      if (run <= 2) return Number(date.day, width);
      return std::string(run == 3 ? kWeekdaysShort[static_cast<std::size_t>(Weekday(date))]
                                  : kWeekdays[static_cast<std::size_t>(Weekday(date))]);
    case 'M':
      if (run <= 2) return Number(date.month, width);
      if (run == 3) return std::string(MonthName(kMonthsShort, date.month));
      return std::string(MonthName(genitive ? kMonthsOf : kMonths, date.month));
    case 'y':
      // Adding 100 keeps the two digits of a negative year from going below zero.
      return run <= 2 ? Number(((date.year % 100) + 100) % 100, 2) : Number(date.year, 4);
    case 'H':
      return Number(date.hour, width);
    case 'h': {
      // Hours 0 and 12 both show as 12, and 13 shows as 1.
      const int twelve = date.hour % 12 == 0 ? 12 : date.hour % 12;
      return Number(twelve, width);
    }
    case 'm':
      return Number(date.minute, width);
    default:  // 's'
      return Number(date.second, width);
  }
}

}  // namespace

std::string FormatShortDate(const word::DateTime& date) {
  return Number(date.day, 2) + "." + Number(date.month, 2) + "." + Number(date.year, 4);
}

std::string FormatDatePicture(const word::DateTime& date, std::string_view picture) {
  const bool genitive = ShowsDayNumber(picture);
  std::string out;
  for (std::size_t i = 0; i < picture.size();) {
    const char c = picture[i];
    if (c == '\'') {
      const std::size_t close = picture.find('\'', i + 1);
      // An unclosed quote takes the rest of the picture as literal text, and an empty pair adds
      // nothing.
      const std::size_t stop = close == std::string_view::npos ? picture.size() : close;
      out.append(picture.substr(i + 1, stop - i - 1));
      i = stop == picture.size() ? stop : stop + 1;
      continue;
    }
    // Tested before the letters, or the M's of "AM/PM" would come out as month numbers.
    if (StartsAmPm(picture.substr(i))) {
      out += date.hour < 12 ? "AM" : "PM";
      i += 5;
      continue;
    }
    if (!IsPictureLetter(c)) {
      out += c;
      ++i;
      continue;
    }
    std::size_t run = 1;
    while (i + run < picture.size() && Fold(picture[i + run]) == Fold(c)) ++run;
    out += Item(date, Fold(c), run, genitive);
    i += run;
  }
  return out;
}

}  // namespace engine
