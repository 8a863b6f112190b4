#pragma once

// A department's thesis template made for its own property names, not for the program's:
// English camelCase names, short names «Фамилия И. О.» and «И. О. Фамилия», a field naming
// its property in another case, a property name split over two runs of a field code, fields
// in the body (simple and complex) and three in each of ten headers, PAGE and DATE fields,
// properties the program has no key for, two number properties, and a reference manager's
// preferences. Beside it, the map that describes it.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace maps::testing {

// One property of the template: name, value element and what `map suggest` should propose
// for it ("" when nothing fits).
struct TemplateProperty {
  std::string_view name;
  std::string_view value_xml;  // "<vt:lpwstr>…</vt:lpwstr>"
  std::string_view pattern;
};

// The properties, in the order custom.xml holds them.
const std::vector<TemplateProperty>& TemplateProperties();

// The properties no map names: a reference manager's.
inline constexpr std::string_view kForeignProperty = "ZOTERO_PREF_1";

// The map of the template (every property with a pattern above).
std::string TemplateMap();

// Writes the template (.dotx when as_template, else .docx) to path.
void WriteDepartmentTemplate(const std::filesystem::path& path, bool as_template = true);

}  // namespace maps::testing
