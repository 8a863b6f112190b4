#pragma once

// Dates and times as a Russian Word shows them in a field result.

#include <string>
#include <string_view>

#include "word/PropertyValue.h"

namespace engine {

// Word's short date form for a date without a picture switch: ДД.ММ.ГГГГ ("11.06.2019").
std::string FormatShortDate(const word::DateTime& date);

// A date-time formatted by a \@ picture. Picture items: d dd (day), ddd dddd (weekday name),
// M MM (month), MMM MMMM (month name, in the genitive when the picture also shows the day:
// "11 июня"), yy yyyy, H HH (24-hour), h hh (12-hour), m mm, s ss, am/pm and AM/PM (both
// give "AM"/"PM"); D, Y and S mean d, y and s. Text in 'single quotes' is copied without its
// quotes; any other character is copied as it stands. Names are Russian and in lower case.
std::string FormatDatePicture(const word::DateTime& date, std::string_view picture);

}  // namespace engine
