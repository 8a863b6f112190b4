#pragma once

// What many tests spell out: the OPC names of a Word package (content types, namespaces,
// relationship types) and the table of the 30 title properties, each key with its default,
// as the documents carry them. Written out here once, never derived from the program's own
// tables, so that a test against them checks the program.

#include <array>
#include <string_view>

namespace test_constants {

// Content types of the main part.
inline constexpr std::string_view kDocumentMain =
    "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml";
inline constexpr std::string_view kTemplateMain =
    "application/vnd.openxmlformats-officedocument.wordprocessingml.template.main+xml";
inline constexpr std::string_view kMacroDocumentMain =
    "application/vnd.ms-word.document.macroEnabled.main+xml";
inline constexpr std::string_view kMacroTemplateMain =
    "application/vnd.ms-word.template.macroEnabledTemplate.main+xml";
// Content type of the custom properties part.
inline constexpr std::string_view kCustomPropertiesPart =
    "application/vnd.openxmlformats-officedocument.custom-properties+xml";

// Namespaces (Transitional).
inline constexpr std::string_view kWordMain =
    "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
inline constexpr std::string_view kCustomPropertiesNamespace =
    "http://schemas.openxmlformats.org/officeDocument/2006/custom-properties";
inline constexpr std::string_view kVTypesNamespace =
    "http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes";
inline constexpr std::string_view kRelationshipsNamespace =
    "http://schemas.openxmlformats.org/package/2006/relationships";

// Relationship types: the Transitional prefix, and the two types tests name whole.
inline constexpr std::string_view kRelationshipTypes =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
inline constexpr std::string_view kOfficeDocumentRelationship =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument";
inline constexpr std::string_view kCustomPropertiesRelationship =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/custom-properties";

// One title property: its key and its default ("" for the two computed from the year).
struct TitleProperty {
  std::string_view key;
  std::string_view default_value;
};

// The 30 title properties in index order.
inline constexpr std::array<TitleProperty, 30> kTitleProperties = {{
    {"код", "КЕДР.090000.001ПЗ"},
    {"тема", "Тема проекта"},
    {"студ", "Студент Имя Отчество"},
    {"рук", "Дубровин Глеб Глебович"},
    {"рец", "Рецензент Имя Отчество"},
    {"конс", "Консультант Имя Отчество"},
    {"зк", "Левонян Тигран Тигранович"},
    {"нк", "Дубровин Глеб Глебович"},
    {"уч-груп", "1ПО-50Д"},
    {"уч-ном", "1"},
    {"год-поступления", ""},
    {"уч-год", ""},
    {"студ-ф", "Студент"},
    {"студ-и", "И"},
    {"студ-о", "О"},
    {"рук-ф", "Дубровин"},
    {"рук-и", "Г"},
    {"рук-о", "Г"},
    {"рец-ф", "Рецензент"},
    {"рец-и", "И"},
    {"рец-о", "О"},
    {"конс-ф", "Консультант"},
    {"конс-и", "И"},
    {"конс-о", "О"},
    {"зк-ф", "Левонян"},
    {"зк-и", "Т"},
    {"зк-о", "Т"},
    {"нк-ф", "Дубровин"},
    {"нк-и", "Г"},
    {"нк-о", "Г"},
}};

}  // namespace test_constants
