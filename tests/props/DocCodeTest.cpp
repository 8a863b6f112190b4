/*
 * Checks in tables how typed fields turn into a two-digit form and then into a document code.
 * TwoDigitForm trims blanks, writes whatever reads as a number as a whole number of at least two
 * digits, and gives other text back trimmed but otherwise unchanged. The code is composed from two
 * such forms, so each rule for a single field shows up again in the composed result.
 */
#include "props/DocCode.h"

#include <ostream>

#include <gtest/gtest.h>

namespace props {
namespace {

struct FormCase {
  const char* rule;
  std::string input;
  std::string expected;
  // The rule is a sentence with blanks, which a test name may not hold, so it is printed as the
  // parameter and added to the failure message instead.
  friend void PrintTo(const FormCase& row, std::ostream* out) { *out << row.rule; }
};

class TwoDigitFormTest : public testing::TestWithParam<FormCase> {};

// One test serves three instantiations, whose prefixes must differ. Rounding comes before padding:
// "250e-2" is 2.5, becomes 3 and then "03", while "99,5" becomes 100 and keeps its three digits.
// "-0,4" rounds to zero and loses its sign, giving "00".
TEST_P(TwoDigitFormTest, FormatsWithPattern00) {
  EXPECT_EQ(TwoDigitForm(GetParam().input), GetParam().expected) << GetParam().rule;
}

// Two is the least number of digits, not the most: "007" is cut to "07", but "123" stays. The
// number of 23 digits is too large for a 64-bit integer and too long for a double to hold exactly,
// so digits-only input must not pass through either.
INSTANTIATE_TEST_SUITE_P(Digits, TwoDigitFormTest,
                         testing::Values(FormCase{"one digit gets a leading zero", "7", "07"},
                                         FormCase{"two digits stay", "12", "12"},
                                         FormCase{"three digits stay in full", "123", "123"},
                                         FormCase{"leading zeros beyond two go", "007", "07"},
                                         FormCase{"zero is 00", "0", "00"},
                                         FormCase{"many zeros are 00", "0000", "00"},
                                         FormCase{"blanks around are trimmed", "  5 ", "05"},
                                         FormCase{"a long number stays whole",
                                                  "12345678901234567890123",
                                                  "12345678901234567890123"}));

// Text that reads as a number without being digits only: a sign, a decimal comma or point, an
// exponent. The number is rounded half away from zero to a whole number, then formatted.
INSTANTIATE_TEST_SUITE_P(
    NumericText, TwoDigitFormTest,
    testing::Values(FormCase{"plus sign is dropped", "+5", "05"},
                    FormCase{"minus sign is kept before the digits", "-5", "-05"},
                    FormCase{"minus zero is 00", "-0", "00"},
                    FormCase{"decimal comma rounds down below a half", "1,4", "01"},
                    FormCase{"decimal comma rounds a half away from zero", "1,5", "02"},
                    FormCase{"decimal point is read as well", "2.5", "03"},
                    FormCase{"negative half rounds away from zero", "-2,5", "-03"},
                    FormCase{"small negative rounds to 00 without sign", "-0,4", "00"},
                    FormCase{"fraction without integer digits", ",6", "01"},
                    FormCase{"separator without fraction digits", "7,", "07"},
                    FormCase{"rounding carries into a new digit", "99,5", "100"},
                    FormCase{"exponent multiplies", "1e1", "10"},
                    FormCase{"exponent with fraction", "1,5E1", "15"},
                    FormCase{"negative exponent divides", "250e-2", "03"},
                    FormCase{"tiny value rounds to zero", "1e-9", "00"}));

// Nothing here is an error; the caller gets the text back. "1e999" has the shape of a number but
// lies beyond the range of a double, so it stays as typed. Trimming removes blanks only: " ab "
// loses them, while the tab in "\t7" stays and keeps the text from being read as 7.
INSTANTIATE_TEST_SUITE_P(
    NotNumbers, TwoDigitFormTest,
    testing::Values(FormCase{"empty stays empty", "", ""}, FormCase{"a letter stays", "А", "А"},
                    FormCase{"digits with a letter stay", "1а", "1а"},
                    FormCase{"two separators stay", "1,2,3", "1,2,3"},
                    FormCase{"blank inside stays", "1 000", "1 000"},
                    FormCase{"a sign alone stays", "-", "-"},
                    FormCase{"an exponent without digits stays", "1e", "1e"},
                    FormCase{"an exponent alone stays", "e5", "e5"},
                    FormCase{"a huge exponent stays as typed", "1e999", "1e999"},
                    FormCase{"a tab is no blank and stays", "\t7", "\t7"},
                    FormCase{"text is trimmed even when kept", " ab ", "ab"}));

// Both inputs are raw field texts, not numbers, so a row can hold an empty field or a letter.
struct KodCase {
  const char* rule;
  std::string entry_year;
  std::string number;
  std::string expected;
  friend void PrintTo(const KodCase& row, std::ostream* out) { *out << row.rule; }
};

class KodFromFieldsTest : public testing::TestWithParam<KodCase> {};

TEST_P(KodFromFieldsTest, ComposesTheCode) {
  EXPECT_EQ(KodFromFields(GetParam().entry_year, GetParam().number), GetParam().expected)
      << GetParam().rule;
}

// The code is "КЕДР.09", the form of the year, "00.0", the form of the number and "ПЗ". Year "12"
// and number "1" give "12" and "01", hence "КЕДР.091200.001ПЗ". The parts are joined without a
// fixed width: "123" lengthens the code to "КЕДР.091200.0123ПЗ", and an empty field adds nothing,
// so two empty ones leave "КЕДР.0900.0ПЗ".
INSTANTIATE_TEST_SUITE_P(
    Rows, KodFromFieldsTest,
    testing::Values(
        KodCase{"year 12 and number 1", "12", "1", "КЕДР.091200.001ПЗ"},
        KodCase{"year 0 and number 01 give the default code", "0", "01", "КЕДР.090000.001ПЗ"},
        KodCase{"both empty vanish", "", "", "КЕДР.0900.0ПЗ"},
        KodCase{"three digits make the code longer", "12", "123", "КЕДР.091200.0123ПЗ"},
        KodCase{"leading zeros are cut to two digits", "12", "007", "КЕДР.091200.007ПЗ"},
        KodCase{"a letter goes in unchanged", "А", "7", "КЕДР.09А00.007ПЗ"}));

}  // namespace
}  // namespace props
