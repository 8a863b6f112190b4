#pragma once

// Small helpers for field tests: story parts built from body XML, parsed and saved the way
// the engine does it (parse_full | parse_ws_pcdata, format_raw).

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <pugixml.hpp>

#include "engine/fields/StoryFields.h"
#include "word/PropertyValue.h"

namespace fields_test {

inline constexpr unsigned kParseOptions = pugi::parse_full | pugi::parse_ws_pcdata;

inline std::string Story(std::string_view body) {
  return std::string(
             R"(<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" )"
             R"(xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006" )"
             R"(xmlns:wps="http://schemas.microsoft.com/office/word/2010/wordprocessingShape" )"
             R"(xmlns:v="urn:schemas-microsoft-com:vml"><w:body>)") +
         std::string(body) + "</w:body></w:document>";
}

inline std::string Saved(const pugi::xml_node& node) {
  struct Writer : pugi::xml_writer {
    std::string out;
    void write(const void* data, std::size_t size) override {
      out.append(static_cast<const char*>(data), size);
    }
  } writer;
  node.print(writer, "", pugi::format_raw);
  return writer.out;
}

// The inner XML of w:body.
inline std::string BodyOf(const pugi::xml_document& document) {
  std::string inner;
  for (pugi::xml_node child : document.document_element().first_child().children()) {
    inner += Saved(child);
  }
  return inner;
}

using Properties = std::vector<std::pair<std::string, word::PropertyValue>>;

// Looks names up exactly as given, so that tests see the name the updater passes.
inline engine::PropertyLookup LookupIn(const Properties& properties) {
  return [properties](std::string_view name) -> std::optional<word::PropertyValue> {
    for (const auto& [key, value] : properties) {
      if (key == name) return value;
    }
    return std::nullopt;
  };
}

// Pieces of complex fields.
inline std::string Begin(std::string_view attributes = "") {
  return "<w:r><w:fldChar w:fldCharType=\"begin\"" + std::string(attributes) + "/></w:r>";
}
inline std::string Code(std::string_view text, std::string_view properties = "") {
  return "<w:r>" + std::string(properties) + "<w:instrText xml:space=\"preserve\">" +
         std::string(text) + "</w:instrText></w:r>";
}
inline std::string Separate() { return "<w:r><w:fldChar w:fldCharType=\"separate\"/></w:r>"; }
inline std::string End() { return "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r>"; }
inline std::string TextRun(std::string_view text, std::string_view properties = "") {
  const bool spaced = !text.empty() && (text.front() == ' ' || text.back() == ' ');
  return "<w:r>" + std::string(properties) + (spaced ? "<w:t xml:space=\"preserve\">" : "<w:t>") +
         std::string(text) + "</w:t></w:r>";
}
inline std::string Paragraph(std::string_view content) {
  return "<w:p>" + std::string(content) + "</w:p>";
}
// A whole complex field: begin, one instruction run, separate, the result, end.
inline std::string Field(std::string_view instruction, std::string_view result) {
  return Begin() + Code(instruction) + Separate() + std::string(result) + End();
}

}  // namespace fields_test
