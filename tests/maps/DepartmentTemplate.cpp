/*
 * Builds a Word package from concatenated XML strings and hands its parts to a PackageBuilder. The
 * property table feeds two outputs: CustomXml turns its rows into stored properties, and
 * TemplateMap turns the rows that have a pattern into lines of the map. Body and Header name the
 * same properties in field codes written by hand, so a renamed row needs its fields renamed too.
 * The section breaks in Body and the loop in WriteDepartmentTemplate must agree on header numbers
 * 1 to 10, because the relationship ids tie them together.
 */
#include "DepartmentTemplate.h"

#include "TestPackages.h"

namespace maps::testing {
namespace {

using engine::testing::PackageBuilder;

constexpr std::string_view kHeaderType =
    "application/vnd.openxmlformats-officedocument.wordprocessingml.header+xml";
constexpr std::string_view kHeaderRelationship =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/header";
constexpr std::string_view kTemplateType =
    "application/vnd.openxmlformats-officedocument.wordprocessingml.template.main+xml";

// The text goes in unescaped, so callers pass valid XML character data. Without
// xml:space="preserve" the runs that hold a single blank between two fields could lose it.
std::string Run(std::string_view text) {
  return "<w:r><w:t xml:space=\"preserve\">" + std::string(text) + "</w:t></w:r>";
}

// A complex field whose instruction is given in pieces, one run each.
std::string Complex(const std::vector<std::string_view>& pieces, std::string_view shown) {
  std::string xml = "<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r>";
  // Nothing is put between the pieces, so a reader has to join the instruction runs before it can
  // find the name: " DOCPROPERTY st" and "Name " give " DOCPROPERTY stName ".
  for (std::string_view piece : pieces) {
    xml +=
        "<w:r><w:instrText xml:space=\"preserve\">" + std::string(piece) + "</w:instrText></w:r>";
  }
  return xml + "<w:r><w:fldChar w:fldCharType=\"separate\"/></w:r>" + Run(shown) +
         "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r>";
}

std::string Simple(std::string_view instruction, std::string_view shown) {
  std::string attribute;
  // The instruction sits in a double-quoted attribute, so a bare quote would end it early: \@
  // "yyyy" is stored as \@ &quot;yyyy&quot;. Only quotes are replaced; an ampersand or "<" must
  // not be passed in.
  for (const char c : instruction)
    attribute += c == '"' ? std::string("&quot;") : std::string(1, c);
  return "<w:fldSimple w:instr=\"" + attribute + "\">" + Run(shown) + "</w:fldSimple>";
}

std::string Paragraph(const std::string& content) { return "<w:p>" + content + "</w:p>"; }

// The body's last paragraph of a section carries its properties: its headers.
std::string SectionBreak(int first_header, const std::vector<std::string_view>& types, bool last) {
  std::string properties = "<w:sectPr>";
  for (std::size_t i = 0; i < types.size(); ++i) {
    // Ids run on from first_header in the order of types: with first_header 4 and three types they
    // are rIdH4, rIdH5 and rIdH6.
    properties += "<w:headerReference w:type=\"" + std::string(types[i]) + "\" r:id=\"rIdH" +
                  std::to_string(first_header + static_cast<int>(i)) + "\"/>";
  }
  // Word uses a "first" header only in a section that has titlePg. The section with a single
  // default header goes without it.
  if (types.size() > 1) properties += "<w:titlePg/>";
  properties += "</w:sectPr>";
  // WordprocessingML keeps the last section's sectPr as a direct child of w:body, and that of an
  // earlier section inside the paragraph that ends it.
  return last ? properties : "<w:p><w:pPr>" + properties + "</w:pPr></w:p>";
}

// The three fields of header n: a person, the code, a page number.
std::string Header(int n) {
  // Every name here has a pattern in the property table. The map tests count two mapped fields per
  // header, so a name without a pattern would change their total of 30.
  static const std::vector<std::string_view> kShown{"shortStName", "shortSupName", "shortDhName",
                                                    "documentCode", "stGroup"};
  // The names rotate with n: header 1 takes shortSupName, header 4 stGroup, and headers 5 and 10
  // shortStName. Headers 3 and 8 take documentCode and so show it twice.
  const std::string_view person = kShown[static_cast<std::size_t>(n) % kShown.size()];
  return std::string(
             "<w:hdr xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/"
             "main\">") +
         Paragraph(Simple(" DOCPROPERTY " + std::string(person) + " ", "?") + Run(" ") +
                   Complex({" DOCPROPERTY document", "Code \\* MERGEFORMAT "}, "?") + Run(" ") +
                   Simple(" PAGE ", "1")) +
         "</w:hdr>";
}

std::string Body() {
  // Each of the ten properties that have a pattern is named by one field here, and the map tests
  // rely on that count. Several shown results differ from the stored values, such as "ВКР" for
  // thesisType, so an updated field can be told from an untouched one.
  std::string body =
      Paragraph(Complex({" DOCPROPERTY universityName "}, "Университет")) +
      Paragraph(Complex({" DOCPROPERTY DepartmentName "}, "Кафедра")) +  // another case
      Paragraph(Simple(" DOCPROPERTY thesisType ", "ВКР")) +
      Paragraph(Simple(" DOCPROPERTY thesisTopic ", "Тема")) +
      Paragraph(Run("Студент: ") + Complex({" DOCPROPERTY st", "Name "}, "Студент")) +  // split
      Paragraph(Run("Группа: ") + Simple(" DOCPROPERTY stGroup ", "Г") + Run(", зачётная книжка ") +
                Simple(" DOCPROPERTY recordBookNumber ", "0")) +
      Paragraph(Run("Руководитель: ") + Simple(" DOCPROPERTY supDegree ", "") + Run(" ") +
                Complex({" DOCPROPERTY supName "}, "Руководитель")) +
      Paragraph(Run("Заведующий кафедрой: ") + Simple(" DOCPROPERTY dhName ", "Заведующий")) +
      Paragraph(Simple(" DOCPROPERTY shortStName ", "?") + Run(" / ") +
                Simple(" DOCPROPERTY shortSupName ", "?") + Run(" / ") +
                Simple(" DOCPROPERTY shortDhName ", "?")) +
      Paragraph(Simple(" DOCPROPERTY documentCode ", "?") + Run(" ") +
                Simple(" DOCPROPERTY graduationYear ", "?") + Run(" ") +
                Simple(" DATE \\@ \"yyyy\" ", "2027") + Run(" ") + Simple(" PAGE ", "1")) +
      Paragraph(Simple(" DOCPROPERTY educationLevel ", "") + Run(" ") +
                Simple(" DOCPROPERTY directionName ", "") + Run(" ") +
                Simple(" DOCPROPERTY specialisationName ", "") + Run(" ") +
                Simple(" DOCPROPERTY organisationName ", ""));
  // First numbers 1, 4, 7 and 10 give the four sections headers 1–3, 4–6, 7–9 and 10, with no id
  // used twice.
  body += SectionBreak(1, {"default", "first", "even"}, false);
  body += Paragraph(Run("Раздел 2") + Simple(" NUMPAGES ", "4"));
  body += SectionBreak(4, {"default", "first", "even"}, false);
  body += Paragraph(Run("Раздел 3") + Simple(" SECTIONPAGES ", "1"));
  body += SectionBreak(7, {"default", "first", "even"}, false);
  body += Paragraph(Run("Раздел 4") + Simple(" DATE ", "01.01.2027"));
  body += SectionBreak(10, {"default"}, true);
  return body;
}

std::string CustomXml() {
  std::string xml;
  // Ids 0 and 1 are reserved in a property set, so custom properties are numbered from 2.
  int pid = 2;
  for (const TemplateProperty& property : TemplateProperties()) {
    // value_xml is copied as it stands, element included, so a table row must already hold escaped
    // XML, as the &lt; and &gt; of ZOTERO_PREF_1 do.
    xml += "<property fmtid=\"{D5CDD505-2E9C-101B-9397-08002B2CF9AE}\" pid=\"" +
           std::to_string(pid++) + "\" name=\"" + std::string(property.name) + "\">" +
           std::string(property.value_xml) + "</property>";
  }
  return xml;
}

}  // namespace

const std::vector<TemplateProperty>& TemplateProperties() {
  // Built once on the first call. The views point at string literals, so they stay valid for the
  // whole run.
  static const std::vector<TemplateProperty> properties{
      {"universityName", "<vt:lpwstr>Северный технический университет</vt:lpwstr>", ""},
      {"departmentName", "<vt:lpwstr>Кафедра вычислительной техники</vt:lpwstr>", ""},
      {"thesisType", "<vt:lpwstr>Выпускная квалификационная работа</vt:lpwstr>", ""},
      {"educationLevel", "<vt:lpwstr>бакалавриат</vt:lpwstr>", ""},
      {"directionName", "<vt:lpwstr>09.03.01 Информатика и вычислительная техника</vt:lpwstr>", ""},
      {"specialisationName", "<vt:lpwstr>Программное обеспечение</vt:lpwstr>", ""},
      {"organisationName", "<vt:lpwstr>АО «Север»</vt:lpwstr>", ""},
      {"thesisTopic", "<vt:lpwstr>Тема работы</vt:lpwstr>", "{тема}"},
      {"stName", "<vt:lpwstr>Студентов Студент Студентович</vt:lpwstr>", "{студ}"},
      {"shortStName", "<vt:lpwstr>Студентов С. С.</vt:lpwstr>", "{студ-ф} {студ-и}. {студ-о}."},
      {"stGroup", "<vt:lpwstr>ИВТ-41</vt:lpwstr>", "{уч-груп}"},
      {"recordBookNumber", "<vt:i4>123456</vt:i4>", ""},
      {"supName", "<vt:lpwstr>Руководителев Руководитель Руководителевич</vt:lpwstr>", "{рук}"},
      {"shortSupName", "<vt:lpwstr>Руководителев Р. Р.</vt:lpwstr>", "{рук-ф} {рук-и}. {рук-о}."},
      {"supDegree", "<vt:lpwstr>доцент, к. т. н.</vt:lpwstr>", ""},
      {"dhName", "<vt:lpwstr>Заведующий Заведующий Заведующевич</vt:lpwstr>", "{зк}"},
      {"shortDhName", "<vt:lpwstr>З. З. Заведующий</vt:lpwstr>", "{зк-и}. {зк-о}. {зк-ф}"},
      {"documentCode", "<vt:lpwstr>КОД.000000.000ПЗ</vt:lpwstr>", "{код}"},
      {"graduationYear", "<vt:i4>2026</vt:i4>", "20{уч-год}"},
      {"ZOTERO_PREF_1",
       "<vt:lpwstr>&lt;data data-version=\"3\"&gt;&lt;session "
       "id=\"x\"/&gt;&lt;/data&gt;</vt:lpwstr>",
       ""},
  };
  return properties;
}

std::string TemplateMap() {
  std::string text = "# Карта шаблона кафедры вычислительной техники\n";
  for (const TemplateProperty& property : TemplateProperties()) {
    // A property without a pattern gets no line, so the program sees it as unmapped. Ten of the
    // twenty rows remain, the first giving thesisTopic = "{тема}".
    if (property.pattern.empty()) continue;
    text += std::string(property.name) + " = \"" + std::string(property.pattern) + "\"\n";
  }
  return text;
}

void WriteDepartmentTemplate(const std::filesystem::path& path, bool as_template) {
  PackageBuilder builder = PackageBuilder::Document();
  builder.Part(
      "word/document.xml",
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
      "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
      "<w:body>" +
          Body() + "</w:body></w:document>");
  // The main part's content type is what marks a package as a template; the extension of path is
  // not looked at here.
  if (as_template) builder.MainContentType(kTemplateType);
  builder.CustomProperties(CustomXml());
  for (int n = 1; n <= 10; ++n) {
    const std::string part = "word/header" + std::to_string(n) + ".xml";
    builder.Part(part, Header(n));
    // Content type overrides take a part name with a leading slash, while the relationship target
    // below is relative to the folder of word/document.xml.
    builder.Override("/" + part, kHeaderType);
    builder.DocumentRelationship("rIdH" + std::to_string(n), kHeaderRelationship,
                                 "header" + std::to_string(n) + ".xml");
  }
  builder.WriteTo(path);
}

}  // namespace maps::testing
