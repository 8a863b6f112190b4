#pragma once

#include <string>
#include <string_view>

namespace props {

// A person's name split for the document: each part proper-cased, full_name the three parts
// joined by single blanks (so it always holds exactly two separating blanks).
struct NameParts {
  std::string surname;
  std::string first_name;
  std::string patronymic;
  std::string full_name;
};

// Splits a typed full name at blanks (U+0020 only) into surname, first name and patronymic.
// Words after the second all go to the patronymic («Мамед оглы»), so no word is lost; each
// hyphen-joined piece of a part starts with a capital («Петрова-Водкина»).
// Returns false, with every part empty, for the empty text; true otherwise (blanks only
// give empty parts and a full name of two blanks).
bool SplitFullName(std::string_view input, NameParts& parts);

}  // namespace props
