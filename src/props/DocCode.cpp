#include "props/DocCode.h"

#include <optional>
#include <string>

#include "text/Ascii.h"

namespace props {
namespace {

// Numbers longer than this are left as typed: no field of the window holds such a number, and
// the bound keeps a pasted "1e999999" from building a huge string.
constexpr std::size_t kMaxDigits = 40;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string_view TakeDigits(std::string_view& text) {
  std::size_t count = 0;
  while (count < text.size() && IsDigit(text[count])) ++count;
  std::string_view digits = text.substr(0, count);
  text.remove_prefix(count);
  return digits;
}

// A decimal number as [sign] digits [("," | ".") digits] [("e" | "E") [sign] digits], with at
// least one digit before the exponent.
struct DecimalNumber {
  bool negative = false;
  std::string digits;  // integer and fraction digits, without the separator
  long exponent = 0;   // value = digits × 10^exponent
};

std::optional<DecimalNumber> ParseDecimal(std::string_view text) {
  DecimalNumber number;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    number.negative = text.front() == '-';
    text.remove_prefix(1);
  }
  const std::string_view integer_digits = TakeDigits(text);
  std::string_view fraction_digits;
  if (!text.empty() && (text.front() == ',' || text.front() == '.')) {
    text.remove_prefix(1);
    fraction_digits = TakeDigits(text);
  }
  if (integer_digits.empty() && fraction_digits.empty()) return std::nullopt;
  long exponent = 0;
  if (!text.empty() && (text.front() == 'e' || text.front() == 'E')) {
    text.remove_prefix(1);
    bool negative_exponent = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
      negative_exponent = text.front() == '-';
      text.remove_prefix(1);
    }
    const std::string_view exponent_digits = TakeDigits(text);
    if (exponent_digits.empty() || exponent_digits.size() > 6) return std::nullopt;
    exponent = std::stol(std::string(exponent_digits));
    if (negative_exponent) exponent = -exponent;
  }
  if (!text.empty()) return std::nullopt;
  number.digits = std::string(integer_digits) + std::string(fraction_digits);
  number.exponent = exponent - static_cast<long>(fraction_digits.size());
  return number;
}

// Adds one to a string of decimal digits.
void Increment(std::string& digits) {
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
    if (*it != '9') {
      ++*it;
      return;
    }
    *it = '0';
  }
  digits.insert(digits.begin(), '1');
}

// The number rounded half away from zero to a whole number, as digits; nullopt when too long.
std::optional<std::string> RoundToWhole(const DecimalNumber& number) {
  std::string digits = number.digits;
  if (number.exponent >= 0) {
    if (digits.size() + static_cast<std::size_t>(number.exponent) > kMaxDigits) {
      // Leading zeros do not count towards the length of the number.
      const auto first = digits.find_first_not_of('0');
      if (first != std::string::npos) return std::nullopt;
      return std::string("0");
    }
    digits.append(static_cast<std::size_t>(number.exponent), '0');
    return digits;
  }
  const auto dropped = static_cast<std::size_t>(-number.exponent);
  if (dropped >= digits.size()) digits.insert(0, dropped - digits.size() + 1, '0');
  const char first_dropped = digits[digits.size() - dropped];
  std::string whole = digits.substr(0, digits.size() - dropped);
  if (first_dropped >= '5') Increment(whole);
  return whole;
}

std::string AtLeastTwoDigits(std::string digits) {
  const auto first = digits.find_first_not_of('0');
  digits = first == std::string::npos ? "" : digits.substr(first);
  if (digits.size() < 2) digits.insert(0, 2 - digits.size(), '0');
  return digits;
}

}  // namespace

std::string TwoDigitForm(std::string_view text) {
  std::string trimmed = text::Trim(text);
  const std::optional<DecimalNumber> number = ParseDecimal(trimmed);
  if (!number) return trimmed;
  const std::optional<std::string> whole = RoundToWhole(*number);
  if (!whole || whole->size() > kMaxDigits) return trimmed;
  std::string formatted = AtLeastTwoDigits(*whole);
  const bool is_zero = formatted.find_first_not_of('0') == std::string::npos;
  return number->negative && !is_zero ? "-" + formatted : formatted;
}

std::string ComposeKod(std::string_view entry_year_two_digits, std::string_view number_two_digits) {
  std::string code = "КЕДР.09";
  code.append(entry_year_two_digits);
  code.append("00.0");
  code.append(number_two_digits);
  code.append("ПЗ");
  return code;
}

std::string KodFromFields(std::string_view entry_year_field, std::string_view number_field) {
  return ComposeKod(TwoDigitForm(entry_year_field), TwoDigitForm(number_field));
}

}  // namespace props
