#pragma once

#include <string>
#include <string_view>

namespace props {

// The text of a field in the numeric pattern "00": trimmed, and when it reads as a number
// written as a whole number with at least two digits (7 → 07, 007 → 07, 123 → 123). A sign,
// a decimal comma or point and an exponent are read too; the number is rounded half away
// from zero (-3 → -03, 1,5 → 02, 1e1 → 10). Any other text comes back trimmed but unchanged.
std::string TwoDigitForm(std::string_view text);

// The document code from the two-digit forms of the entry year and of the student's number:
// "КЕДР.09" + year + "00.0" + number + "ПЗ".
std::string ComposeKod(std::string_view entry_year_two_digits, std::string_view number_two_digits);

// ComposeKod of the two fields' texts, each through TwoDigitForm.
std::string KodFromFields(std::string_view entry_year_field, std::string_view number_field);

}  // namespace props
