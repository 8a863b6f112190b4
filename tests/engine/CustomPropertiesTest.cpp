// The custom properties part: reading every value kind, case-insensitive names, exact text
// round trips, typed writes, adds, and what is kept untouched.

#include <cstdint>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "TestPackages.h"
#include "engine/core/UnicodeText.h"
#include "engine/opc/CustomProperties.h"
#include "text/Utf8.h"
#include "word/Errors.h"

namespace engine {
namespace {

using testing::TextProperty;
using testing::TypedProperty;
using word::DateTime;
using word::PropertyValue;

// The default namespace covers the property elements, and vt is the prefix that the value snippets
// in the tests below rely on.
constexpr std::string_view kNamespaces =
    "xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/custom-properties\" "
    "xmlns:vt=\"http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes\"";

// Utf16Part looks for the text UTF-8 in this declaration and replaces it, so the two have to
// change together.
std::string Part(std::string_view properties) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><Properties " +
         std::string(kNamespaces) + ">" + std::string(properties) + "</Properties>";
}

// Reports a parse failure through ADD_FAILURE, since the ASSERT macros return without a value and
// can't be used in a function that has to return one.
CustomProperties ParseOrDie(const std::string& xml, const Limits& limits = Limits{}) {
  auto parsed = CustomProperties::Parse(xml, limits);
  if (!parsed) ADD_FAILURE() << parsed.error().description;
  return std::move(*parsed);
}

// Saving and reading again: what the next open of the document sees.
CustomProperties RoundTrip(const CustomProperties& properties) {
  return ParseOrDie(properties.Serialize());
}

// One stored value element and what Get should make of it. An expected std::monostate means that
// the property is there but reads as empty, which is how kinds without a matching value and
// unusable numbers come out.
struct ReadCase {
  const char* name;
  std::string value_xml;
  PropertyValue expected;
};
// GoogleTest finds PrintTo by argument type and prints the case name with it, instead of the bytes
// of the struct. The other case structs below have one for the same reason.
void PrintTo(const ReadCase& row, std::ostream* out) { *out << row.name; }

class ReadValue : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadValue, GivesTheStoredValue) {
  CustomProperties properties = ParseOrDie(Part(TypedProperty(2, "p", GetParam().value_xml)));
  auto value = properties.Get("p");
  ASSERT_TRUE(value) << value.error().description;
  EXPECT_EQ(*value, GetParam().expected);
}

// An _xHHHH_ group stands for one UTF-16 unit: _x000D_ is a carriage return. _x005F_ is the
// underscore itself, and its result isn't decoded again, so _x005F_x0041_ gives the text _x0041_
// and not A. The units D83D and DE00 join into U+1F600, while half a pair stays as written, and so
// does a group with a letter that is no hex digit. An i1 ends at 127, so 300 reads as empty
// instead of wrapping round.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ReadValue,
    ::testing::Values(
        ReadCase{"lpwstr", "<vt:lpwstr>Проект</vt:lpwstr>", std::string("Проект")},
        ReadCase{"lpstr", "<vt:lpstr>old</vt:lpstr>", std::string("old")},
        ReadCase{"bstr", "<vt:bstr>b</vt:bstr>", std::string("b")},
        ReadCase{"empty_text", "<vt:lpwstr/>", std::string()},
        ReadCase{"blank_kept", "<vt:lpwstr> </vt:lpwstr>", std::string(" ")},
        ReadCase{"character_references", "<vt:lpwstr>a&#13;&#10;b&#9;c</vt:lpwstr>",
                 std::string("a\r\nb\tc")},
        ReadCase{"word_escapes", "<vt:lpwstr>a_x000D__x000A_b</vt:lpwstr>", std::string("a\r\nb")},
        ReadCase{"escaped_underscore", "<vt:lpwstr>_x005F_x0041_</vt:lpwstr>",
                 std::string("_x0041_")},
        ReadCase{"escaped_surrogate_pair", "<vt:lpwstr>_xD83D__xDE00_</vt:lpwstr>",
                 std::string("\xF0\x9F\x98\x80")},
        ReadCase{"lone_surrogate_stays", "<vt:lpwstr>_xD83D_</vt:lpwstr>", std::string("_xD83D_")},
        ReadCase{"not_an_escape", "<vt:lpwstr>_x12G4_</vt:lpwstr>", std::string("_x12G4_")},
        ReadCase{"long_text_not_cut", "<vt:lpwstr>" + std::string(1000, 'z') + "</vt:lpwstr>",
                 std::string(1000, 'z')},
        ReadCase{"cdata", "<vt:lpwstr><![CDATA[<x>]]></vt:lpwstr>", std::string("<x>")},
        ReadCase{"i4", "<vt:i4>123</vt:i4>", std::int64_t{123}},
        ReadCase{"i4_negative", "<vt:i4>-7</vt:i4>", std::int64_t{-7}},
        ReadCase{"i8", "<vt:i8>9000000000</vt:i8>", std::int64_t{9000000000}},
        ReadCase{"ui1", "<vt:ui1>255</vt:ui1>", std::int64_t{255}},
        ReadCase{"int", "<vt:int>5</vt:int>", std::int64_t{5}},
        ReadCase{"r8", "<vt:r8>1.1</vt:r8>", 1.1}, ReadCase{"r4", "<vt:r4>0.5</vt:r4>", 0.5},
        ReadCase{"decimal", "<vt:decimal>12.25</vt:decimal>", 12.25},
        ReadCase{"bool_true", "<vt:bool>true</vt:bool>", true},
        ReadCase{"bool_zero", "<vt:bool>0</vt:bool>", false},
        ReadCase{"filetime", "<vt:filetime>2019-06-11T10:00:00Z</vt:filetime>",
                 DateTime{2019, 6, 11, 10, 0, 0}},
        ReadCase{"filetime_fraction", "<vt:filetime>2020-01-23T10:00:00.000Z</vt:filetime>",
                 DateTime{2020, 1, 23, 10, 0, 0}},
        ReadCase{"date", "<vt:date>1984-10-18T00:00:00Z</vt:date>", DateTime{1984, 10, 18}},
        ReadCase{"vector_reads_empty",
                 "<vt:vector size=\"1\" baseType=\"lpwstr\"><vt:lpwstr>x</vt:lpwstr></vt:vector>",
                 std::monostate{}},
        ReadCase{"blob_reads_empty", "<vt:blob>AAAA</vt:blob>", std::monostate{}},
        ReadCase{"unparsable_number_reads_empty", "<vt:i4>many</vt:i4>", std::monostate{}},
        ReadCase{"out_of_range_reads_empty", "<vt:i1>300</vt:i1>", std::monostate{}}),
    [](const auto& row) { return std::string(row.param.name); });

// The property is stored under one spelling and asked for under another.
struct NameCase {
  const char* name;
  const char* stored;
  const char* asked;
};
void PrintTo(const NameCase& row, std::ostream* out) { *out << row.name; }

class NamesIgnoreCase : public ::testing::TestWithParam<NameCase> {};

// Runs the three ways to name a property against the same lookup. Get and Set must find the stored
// property, and Add must refuse the name as taken; if Add compared names differently, a document
// could end up with two properties that Get can't tell apart.
TEST_P(NamesIgnoreCase, FindTheProperty) {
  CustomProperties properties = ParseOrDie(Part(TextProperty(2, GetParam().stored, "v")));
  EXPECT_TRUE(properties.Get(GetParam().asked)) << GetParam().asked;
  EXPECT_TRUE(properties.Set(GetParam().asked, std::string("w")));
  EXPECT_EQ(properties.Add(GetParam().asked, word::LinkToContent::kNo, 4, std::string("x"))
                .error()
                .number,
            word::Number(word::ErrorCode::kPropertyExists));
}

// The full_folding case is the hard one: ß folds to ss, so the seven letters of STRASSE match the
// six of straße. A comparison letter by letter, or one that first checks the lengths, would miss
// it.
INSTANTIATE_TEST_SUITE_P(Names, NamesIgnoreCase,
                         ::testing::Values(NameCase{"cyrillic_lower", "Тема", "тема"},
                                           NameCase{"cyrillic_upper", "тема", "ТЕМА"},
                                           NameCase{"cyrillic_yo", "Ёлка", "ёЛКА"},
                                           NameCase{"umlaut", "Füü", "FÜÜ"},
                                           NameCase{"full_folding", "STRASSE", "straße"},
                                           NameCase{"hyphenated_key", "рук-ф", "РУК-Ф"},
                                           NameCase{"latin", "Text Property", "text property"}),
                         [](const auto& row) { return std::string(row.param.name); });

// The names differ in their last letter. Asking for "ТЕМЫ" must reach the second property, and
// "тем", a prefix of both, must find nothing: a name is compared as a whole.
TEST(CustomProperties, DifferentNamesStayApart) {
  CustomProperties properties =
      ParseOrDie(Part(TextProperty(2, "тема", "a") + TextProperty(3, "темы", "b")));
  EXPECT_EQ(std::get<std::string>(*properties.Get("ТЕМЫ")), "b");
  EXPECT_EQ(properties.Get("тем").error().number, word::Number(word::ErrorCode::kPropertyNotFound));
}

// Such names can't be made through Add, but a file may already hold them. The first in file order
// is the one found, and either of them is enough to refuse a new property of that name.
TEST(CustomProperties, CaseTwinsInAFileFindTheFirstAndBlockAdds) {
  CustomProperties properties =
      ParseOrDie(Part(TextProperty(2, "Код", "first") + TextProperty(3, "код", "second")));
  EXPECT_EQ(std::get<std::string>(*properties.Get("код")), "first");
  EXPECT_FALSE(properties.Add("КОД", word::LinkToContent::kNo, 4, std::string("x")));
}

struct TextCase {
  const char* name;
  std::string text;
};
void PrintTo(const TextCase& row, std::ostream* out) { *out << row.name; }

class TextRoundTrip : public ::testing::TestWithParam<TextCase> {};

// Checks a text on both ways into the part, Set on an existing property and Add of a new one.
// RoundTrip leaves its argument as it is, so the same object is used again for the second half.
TEST_P(TextRoundTrip, SetSaveAndReadGiveTheSameText) {
  CustomProperties properties = ParseOrDie(Part(TextProperty(2, "тема", "old")));
  ASSERT_TRUE(properties.Set("тема", GetParam().text));
  EXPECT_TRUE(properties.Changed());
  CustomProperties reread = RoundTrip(properties);
  EXPECT_EQ(std::get<std::string>(*reread.Get("тема")), GetParam().text);
  // Added properties round-trip the same way.
  ASSERT_TRUE(properties.Add("новое", word::LinkToContent::kNo, 4, GetParam().text));
  // This serialization holds both the changed property and the added one.
  EXPECT_EQ(std::get<std::string>(*RoundTrip(properties).Get("новое")), GetParam().text);
}

// The texts are those that a plain XML write would damage. A raw carriage return is turned into a
// line feed by an XML parser, and control characters such as 1 and 1F can't stand in XML 1.0 at
// all. The control_character literal is split because a hex escape takes as many digits as follow:
// "\x01b" in one piece would be the single character 1B. The lookalike case holds text that
// already has the form of an escape and must not be decoded into something else.
INSTANTIATE_TEST_SUITE_P(
    Texts, TextRoundTrip,
    ::testing::Values(TextCase{"multi_line_topic", "Разработка системы\r\nучёта заявок"},
                      TextCase{"bare_line_feed", "a\nb"}, TextCase{"bare_carriage_return", "a\rb"},
                      TextCase{"tabs", "\tотступ\tи\t"},
                      TextCase{"leading_and_trailing_blanks", "  тема  "},
                      TextCase{"only_blanks", "   "}, TextCase{"empty", ""},
                      TextCase{"markup_characters", "<a href=\"x\">&amp; 'q'</a>"},
                      TextCase{"control_character", std::string("a\x01"
                                                                "b\x1F"
                                                                "c")},
                      TextCase{"literal_escape_lookalike", "_x0041_ и _x005F_"},
                      TextCase{"over_255_characters",
                               [] {
                                 std::string text;
                                 // The letter takes two bytes in UTF-8, so the text has 600
                                 // characters and 1200 bytes, over 255 by either count.
                                 for (int i = 0; i < 600; ++i) text += "я";
                                 return text;
                               }()},
                      TextCase{"emoji", "\xF0\x9F\x93\x9A книга"}),
    [](const auto& row) { return std::string(row.param.name); });

// Looks at the written XML itself, which the round trips above don't: a reader with the matching
// mistake could hide a wrong form.
TEST(CustomProperties, LineEndsAndTabsAreWrittenAsReferences) {
  CustomProperties properties = ParseOrDie(Part(TextProperty(2, "тема", "old")));
  ASSERT_TRUE(properties.Set("тема", std::string("a\r\nb\tc")));
  const std::string xml = properties.Serialize();
  // 13, 10 and 9 are the decimal codes of carriage return, line feed and tab. Character references
  // escape the line end normalization of XML parsers.
  EXPECT_NE(xml.find("a&#13;&#10;b&#9;c"), std::string::npos) << xml;
  ASSERT_TRUE(properties.Set("тема", std::string("x\x02y")));
  // Character 2 has no legal reference in XML 1.0, so it is written in the _xHHHH_ form instead.
  EXPECT_NE(properties.Serialize().find("x_x0002_y"), std::string::npos);
}

// A value written over a property of a given type. When fits is false the write must fail, and
// read_back is left empty because it isn't looked at.
struct TypedCase {
  const char* name;
  std::string value_xml;
  PropertyValue given;
  bool fits;
  PropertyValue read_back;  // what Get gives after the write (and after a round trip)
};
void PrintTo(const TypedCase& row, std::ostream* out) { *out << row.name; }

class TypedWrite : public ::testing::TestWithParam<TypedCase> {};

// The stored type decides and the given value has to convert to it. A refused write must leave no
// trace, neither in the changed flag nor in the XML.
TEST_P(TypedWrite, StoresInTheTypeOrFails) {
  const std::string original = Part(TypedProperty(2, "p", GetParam().value_xml));
  CustomProperties properties = ParseOrDie(original);
  word::Status written = properties.Set("p", GetParam().given);
  if (!GetParam().fits) {
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().number, word::Number(word::ErrorCode::kTypeMismatch));
    EXPECT_FALSE(properties.Changed());
    // Compared with a second parse of the same input and not with the input text, so the check
    // doesn't depend on Serialize repeating its source character for character.
    EXPECT_EQ(properties.Serialize(), ParseOrDie(original).Serialize());
    return;
  }
  ASSERT_TRUE(written) << written.error().description;
  // Checked on the live object and again after saving, since a value could be right in memory and
  // still be written in a form that reads differently.
  EXPECT_EQ(*properties.Get("p"), GetParam().read_back);
  EXPECT_EQ(*RoundTrip(properties).Get("p"), GetParam().read_back);
}

// An i4 ends at 2147483647, so 3000000000 is refused, and "4,2" is refused rather than cut to 4.
// The same comma is accepted for an r8, where "1,5" gives 1.5. Yes and no words match whatever
// their case. Dates come as day.month.year or in ISO order, and 31 February is refused instead of
// rolling over into March. A text property takes other kinds in their written form, so 9 May 2024
// becomes "09.05.2024". The byte FF occurs nowhere in UTF-8, which makes the last text invalid.
INSTANTIATE_TEST_SUITE_P(
    Types, TypedWrite,
    ::testing::Values(
        TypedCase{"i4_from_text", "<vt:i4>1</vt:i4>", std::string("42"), true, std::int64_t{42}},
        TypedCase{"i4_with_blanks", "<vt:i4>1</vt:i4>", std::string(" 7 "), true, std::int64_t{7}},
        TypedCase{"i4_from_integer", "<vt:i4>1</vt:i4>", std::int64_t{-5}, true, std::int64_t{-5}},
        TypedCase{"i4_refuses_fraction", "<vt:i4>1</vt:i4>", std::string("4,2"), false, {}},
        TypedCase{
            "i4_refuses_out_of_range", "<vt:i4>1</vt:i4>", std::string("3000000000"), false, {}},
        TypedCase{"i4_refuses_words", "<vt:i4>1</vt:i4>", std::string("семь"), false, {}},
        TypedCase{"r8_russian_comma", "<vt:r8>1</vt:r8>", std::string("1,5"), true, 1.5},
        TypedCase{"r8_point", "<vt:r8>1</vt:r8>", std::string("2.25"), true, 2.25},
        TypedCase{"r8_from_integer", "<vt:r8>1</vt:r8>", std::int64_t{3}, true, 3.0},
        TypedCase{"r8_refuses_words", "<vt:r8>1</vt:r8>", std::string("abc"), false, {}},
        TypedCase{"bool_da", "<vt:bool>false</vt:bool>", std::string("Да"), true, true},
        TypedCase{"bool_net_lower", "<vt:bool>true</vt:bool>", std::string("нет"), true, false},
        TypedCase{"bool_istina_upper", "<vt:bool>false</vt:bool>", std::string("ИСТИНА"), true,
                  true},
        TypedCase{"bool_from_flag", "<vt:bool>false</vt:bool>", true, true, true},
        TypedCase{
            "bool_refuses_maybe", "<vt:bool>false</vt:bool>", std::string("может быть"), false, {}},
        TypedCase{"date_russian", "<vt:filetime>2000-01-01T00:00:00Z</vt:filetime>",
                  std::string("18.10.1984"), true, DateTime{1984, 10, 18}},
        TypedCase{"date_with_time", "<vt:filetime>2000-01-01T00:00:00Z</vt:filetime>",
                  std::string("01.02.2003 04:05"), true, DateTime{2003, 2, 1, 4, 5, 0}},
        TypedCase{"date_iso", "<vt:filetime>2000-01-01T00:00:00Z</vt:filetime>",
                  std::string("2020-01-23"), true, DateTime{2020, 1, 23}},
        TypedCase{"date_refuses_february_31",
                  "<vt:filetime>2000-01-01T00:00:00Z</vt:filetime>",
                  std::string("31.02.2020"),
                  false,
                  {}},
        TypedCase{"text_from_integer", "<vt:lpwstr>x</vt:lpwstr>", std::int64_t{12}, true,
                  std::string("12")},
        TypedCase{"text_from_date", "<vt:lpwstr>x</vt:lpwstr>", DateTime{2024, 5, 9}, true,
                  std::string("09.05.2024")},
        TypedCase{"vector_refuses_everything",
                  "<vt:vector size=\"1\" baseType=\"lpwstr\"><vt:lpwstr>x</vt:lpwstr></vt:vector>",
                  std::string("y"),
                  false,
                  {}},
        TypedCase{"text_refuses_invalid_utf8",
                  "<vt:lpwstr>x</vt:lpwstr>",
                  std::string("a\xFF"),
                  false,
                  {}}),
    [](const auto& row) { return std::string(row.param.name); });

// The comparison has to follow the conversion: the second write gives the text "5" to a property
// that holds the integer 5. Likewise the first text equals the stored one once its references are
// decoded. An unchanged part must not be marked as changed.
TEST(CustomProperties, SameValueChangesNothing) {
  CustomProperties properties =
      ParseOrDie(Part(TypedProperty(2, "тема", "<vt:lpwstr>a&#13;&#10;b</vt:lpwstr>") +
                      TypedProperty(3, "n", "<vt:i4>5</vt:i4>")));
  ASSERT_TRUE(properties.Set("тема", std::string("a\r\nb")));
  ASSERT_TRUE(properties.Set("n", std::string("5")));
  EXPECT_FALSE(properties.Changed());
}

// Set on an unknown name is an error, not a quiet add, so a mistyped name can't create a property.
// New ones come in through Add.
TEST(CustomProperties, WritingNeverAdds) {
  CustomProperties properties = ParseOrDie(Part(TextProperty(2, "тема", "a")));
  word::Status written = properties.Set("год", std::string("2024"));
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().number, word::Number(word::ErrorCode::kPropertyNotFound));
  EXPECT_EQ(properties.size(), 1u);
}

// The next pid is the highest one in use plus one: with 2 and 7 present it is 8, and the gap from
// 3 to 6 isn't filled. The type code picks the stored element: 1 gives i4, 2 bool, 3 filetime, 4
// lpwstr and 5 r8.
TEST(CustomProperties, AddTakesTheNextPidAndWordsTypes) {
  CustomProperties properties =
      ParseOrDie(Part(TextProperty(2, "a", "x") + TextProperty(7, "b", "y")));
  ASSERT_TRUE(properties.Add("текст", word::LinkToContent::kNo, 4, std::string("т")));
  // The value is a text, but code 1 asks for an integer, so it is stored as the i4 12 and reads
  // back as a number below.
  ASSERT_TRUE(properties.Add("число", word::LinkToContent::kNo, 1, std::string("12")));
  ASSERT_TRUE(properties.Add("флаг", word::LinkToContent::kNo, 2, true));
  ASSERT_TRUE(properties.Add("дата", word::LinkToContent::kNo, 3, DateTime{2024, 6, 1}));
  ASSERT_TRUE(properties.Add("дробь", word::LinkToContent::kNo, 5, 0.25));
  const std::string xml = properties.Serialize();
  // Each piece runs from the pid through the name into the value, so a right value under the wrong
  // name or number doesn't match.
  for (const char* expected :
       {"pid=\"8\" name=\"текст\"><vt:lpwstr>т</vt:lpwstr>",
        "pid=\"9\" name=\"число\"><vt:i4>12</vt:i4>",
        "pid=\"10\" name=\"флаг\"><vt:bool>true</vt:bool>",
        "pid=\"11\" name=\"дата\"><vt:filetime>2024-06-01T00:00:00Z</vt:filetime>",
        "pid=\"12\" name=\"дробь\"><vt:r8>0.25</vt:r8>"}) {
    EXPECT_NE(xml.find(expected), std::string::npos) << expected << "\n" << xml;
  }
  EXPECT_NE(xml.find("fmtid=\"{D5CDD505-2E9C-101B-9397-08002B2CF9AE}\" pid=\"8\""),
            std::string::npos);
  CustomProperties reread = RoundTrip(properties);
  // New properties follow the old ones in the order in which they were added.
  EXPECT_EQ(reread.Names(),
            (std::vector<std::string>{"a", "b", "текст", "число", "флаг", "дата", "дробь"}));
  EXPECT_EQ(*reread.Get("число"), PropertyValue(std::int64_t{12}));
}

// With no property there is no highest pid to count on from, so this case needs a start value of
// its own.
TEST(CustomProperties, FirstPidOfAnEmptyPartIsTwo) {
  CustomProperties properties = CustomProperties::CreateEmpty(Conformance::kTransitional, Limits{});
  ASSERT_TRUE(properties.Add("тема", word::LinkToContent::kNo, 4, std::string("x")));
  EXPECT_NE(properties.Serialize().find("pid=\"2\""), std::string::npos);
}

// An Add that must fail, with the error it has to give. The type codes are those of the add test
// above.
struct AddFailure {
  const char* name;
  std::string key;
  word::LinkToContent link;
  // Codes 1 and 4 are known ones; 9 is not and makes a case of its own.
  int type_code;
  PropertyValue value;
  word::ErrorCode expected;
};
void PrintTo(const AddFailure& row, std::ostream* out) { *out << row.name; }

class AddRefused : public ::testing::TestWithParam<AddFailure> {};

// The limit is 2 and the part holds one property, so there is room for another and the refusals
// have to come from the case's own reason. The text taken before the call shows that a failed Add
// leaves the part as it was.
TEST_P(AddRefused, WithItsError) {
  Limits limits;
  limits.max_properties = 2;
  CustomProperties properties = ParseOrDie(Part(TextProperty(2, "тема", "a")), limits);
  const std::string before = properties.Serialize();
  word::Status added =
      properties.Add(GetParam().key, GetParam().link, GetParam().type_code, GetParam().value);
  ASSERT_FALSE(added);
  EXPECT_EQ(added.error().number, word::Number(GetParam().expected)) << added.error().description;
  EXPECT_EQ(properties.Serialize(), before);
  EXPECT_FALSE(properties.Changed());
}

// The name of 256 letters is one over the longest allowed. The existing name is given in upper
// case, so it is refused by the same folding that Get uses. A link to content is refused whatever
// the value, and "пять" fails because type code 1 needs a number.
INSTANTIATE_TEST_SUITE_P(
    Adds, AddRefused,
    ::testing::Values(AddFailure{"existing_name", "ТЕМА", word::LinkToContent::kNo, 4,
                                 std::string("b"), word::ErrorCode::kPropertyExists},
                      AddFailure{"empty_name", "", word::LinkToContent::kNo, 4, std::string("b"),
                                 word::ErrorCode::kInvalidPropertyName},
                      AddFailure{"control_character_in_name", "a\x01", word::LinkToContent::kNo, 4,
                                 std::string("b"), word::ErrorCode::kInvalidPropertyName},
                      AddFailure{"name_over_255", std::string(256, 'n'), word::LinkToContent::kNo,
                                 4, std::string("b"), word::ErrorCode::kInvalidPropertyName},
                      AddFailure{"linked_to_content", "связь", word::LinkToContent::kYes, 4,
                                 std::string("b"), word::ErrorCode::kLinkedPropertyNotSupported},
                      AddFailure{"unknown_type_code", "код9", word::LinkToContent::kNo, 9,
                                 std::string("b"), word::ErrorCode::kTypeMismatch},
                      AddFailure{"number_from_words", "число", word::LinkToContent::kNo, 1,
                                 std::string("пять"), word::ErrorCode::kTypeMismatch}),
    [](const auto& row) { return std::string(row.param.name); });

// The parsed property counts towards the limit: one from the file and "b" make two, and "c" would
// be the third.
TEST(CustomProperties, AddStopsAtThePropertyLimit) {
  Limits limits;
  limits.max_properties = 2;
  CustomProperties properties = ParseOrDie(Part(TextProperty(2, "a", "x")), limits);
  ASSERT_TRUE(properties.Add("b", word::LinkToContent::kNo, 4, std::string("y")));
  word::Status third = properties.Add("c", word::LinkToContent::kNo, 4, std::string("z"));
  ASSERT_FALSE(third);
  EXPECT_EQ(third.error().number, word::Number(word::ErrorCode::kTooManyProperties));
}

// The vector and the comment are things the engine doesn't edit. Setting the neighbouring text
// makes the part changed, so Serialize has to write it anew and still carry both over.
TEST(CustomProperties, UnknownKindsAndForeignMarkupAreKeptWhenOthersChange) {
  const std::string vector =
      "<vt:vector size=\"2\" baseType=\"variant\"><vt:variant><vt:i4>1</vt:i4></vt:variant>"
      "<vt:variant><vt:lpwstr>two</vt:lpwstr></vt:variant></vt:vector>";
  const std::string comment = "<!-- kept -->";
  CustomProperties properties =
      ParseOrDie(Part(comment + TypedProperty(2, "список", vector) + TextProperty(3, "тема", "a")));
  ASSERT_TRUE(properties.Set("тема", std::string("b")));
  const std::string xml = properties.Serialize();
  // Looks for the exact source text, so a vector with the same meaning but other spacing or
  // attribute order would fail.
  EXPECT_NE(xml.find(TypedProperty(2, "список", vector)), std::string::npos) << xml;
  EXPECT_NE(xml.find(comment), std::string::npos);
}

// The strict form has other namespace addresses, and this part also uses its own prefixes, cp for
// the properties and v for the values. Reading must go by the namespace and not by the prefix, and
// an added property must use what the part declares.
TEST(CustomProperties, StrictPartsKeepTheirNamespaces) {
  const std::string strict =
      "<?xml version=\"1.0\"?><cp:Properties "
      "xmlns:cp=\"http://purl.oclc.org/ooxml/officeDocument/customProperties\" "
      "xmlns:v=\"http://purl.oclc.org/ooxml/officeDocument/docPropsVTypes\">"
      "<cp:property fmtid=\"{D5CDD505-2E9C-101B-9397-08002B2CF9AE}\" pid=\"2\" name=\"тема\">"
      "<v:lpwstr>строгий</v:lpwstr></cp:property></cp:Properties>";
  CustomProperties properties = ParseOrDie(strict);
  EXPECT_EQ(std::get<std::string>(*properties.Get("ТЕМА")), "строгий");
  ASSERT_TRUE(properties.Add("год", word::LinkToContent::kNo, 4, std::string("2024")));
  const std::string xml = properties.Serialize();
  // The new element carries the prefixes cp and v, and its pid is 3, one after the 2 in the part.
  // Had it been written with vt, the prefix would have no declaration here.
  EXPECT_NE(xml.find("<cp:property fmtid=\"{D5CDD505-2E9C-101B-9397-08002B2CF9AE}\" pid=\"3\" "
                     "name=\"год\"><v:lpwstr>2024</v:lpwstr></cp:property>"),
            std::string::npos)
      << xml;
  // An empty part made for a strict document has to start out with the strict namespaces, as there
  // is no source to take them from.
  const std::string created =
      CustomProperties::CreateEmpty(Conformance::kStrict, Limits{}).Serialize();
  EXPECT_NE(created.find("http://purl.oclc.org/ooxml/officeDocument/customProperties"),
            std::string::npos);
  EXPECT_NE(created.find("http://purl.oclc.org/ooxml/officeDocument/docPropsVTypes"),
            std::string::npos);
}

// The root is a self-closing element without a prefix for value types. Add has to open it and
// bring in a declaration as well, or the new lpwstr element would belong to no known type and the
// value would not read back.
TEST(CustomProperties, ValueNamespaceGetsDeclaredWhenThePartLacksIt) {
  CustomProperties properties = ParseOrDie(
      "<Properties "
      "xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/custom-properties\"/>");
  ASSERT_TRUE(properties.Add("a", word::LinkToContent::kNo, 4, std::string("b")));
  EXPECT_EQ(std::get<std::string>(*RoundTrip(properties).Get("a")), "b");
}

TEST(CustomProperties, AValueUnderAnUndeclaredPrefixKeepsItsMeaningWhenOthersAreAdded) {
  // «S» uses the value prefix without declaring it: a value of no known type, read as
  // empty. Declaring "vt" for a new property must not make it a boolean.
  CustomProperties properties = ParseOrDie(
      "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/"
      "custom-properties\"><property fmtid=\"{D5CDD505-2E9C-101B-9397-08002B2CF9AE}\" pid=\"2\" "
      "name=\"S\"><vt:bool>true</vt:bool></property></Properties>");
  // The prefix has no declaration, so this isn't the boolean type although it looks like one.
  EXPECT_EQ(*properties.Get("S"), PropertyValue{});
  ASSERT_TRUE(properties.Add("тема", word::LinkToContent::kNo, 4, std::string("x")));
  // The part is parsed again because a declaration on the root would change the meaning of the old
  // value just at the next read. Then S would become true without anyone having set it.
  CustomProperties reread = RoundTrip(properties);
  EXPECT_EQ(*reread.Get("S"), PropertyValue{});
  EXPECT_EQ(*reread.Get("тема"), PropertyValue(std::string("x")));
}

// An XML name can't begin with a digit. The declaration does bind the right namespace, so a search
// by namespace alone would pick 6vt; Add has to reject it and write the value under a prefix that
// a parser accepts.
TEST(CustomProperties, APrefixNoElementCanCarryIsNotUsedForANewValue) {
  // A lax reader lets through the declaration xmlns:6vt=, but <6vt:lpwstr> reads nowhere.
  CustomProperties properties = ParseOrDie(
      "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/"
      "custom-properties\" xmlns:6vt=\"http://schemas.openxmlformats.org/officeDocument/2006/"
      "docPropsVTypes\"/>");
  ASSERT_TRUE(properties.Add("тема", word::LinkToContent::kNo, 4, std::string("x")));
  const std::string written = properties.Serialize();
  EXPECT_EQ(written.find("<6vt:"), std::string::npos) << written;
  EXPECT_EQ(*RoundTrip(properties).Get("тема"), PropertyValue(std::string("x")));
}

// The text as a caller sees it and the same text with its escapes, before XML markup is applied.
// That is why line ends stay as they are here, though Serialize later writes them as references.
struct EscapeCase {
  const char* name;
  std::string text;
  std::string encoded;
};
void PrintTo(const EscapeCase& row, std::ostream* out) { *out << row.name; }

class WordEscapes : public ::testing::TestWithParam<EscapeCase> {};

// Both directions are checked against the written-out form, so two functions that merely undo each
// other's mistake wouldn't pass.
TEST_P(WordEscapes, EncodeAndDecodeAreInverse) {
  EXPECT_EQ(EncodePropertyText(GetParam().text), GetParam().encoded);
  EXPECT_EQ(DecodePropertyText(GetParam().encoded), GetParam().text);
}

// Texts with a zero character give their length, since the string would otherwise end there: a,
// zero, b and 1B make 4. An underscore is escaped where the output would otherwise read as a
// group. "_xCDEe" alone has no closing underscore and stays, but with a zero character after it,
// the first underscore of _x0000_ would close the group to _xCDEe_, so the opening underscore
// becomes _x005F_. The encoder therefore has to look at what the next character turns into, not
// just at the text.
INSTANTIATE_TEST_SUITE_P(
    Texts, WordEscapes,
    ::testing::Values(EscapeCase{"plain", "тема", "тема"},
                      EscapeCase{"line_ends_stay_as_they_are", "a\r\nb\t", "a\r\nb\t"},
                      EscapeCase{"nul_and_escape", std::string("a\0b\x1B", 4), "a_x0000_b_x001B_"},
                      EscapeCase{"lookalike_guarded", "_x0041_", "_x005F_x0041_"},
                      EscapeCase{"underscore_alone", "a_b_x", "a_b_x"},
                      // The escape of the character after it gives a lookalike its underscore.
                      EscapeCase{"lookalike_completed_by_an_escape", std::string("_xCDEe\0", 7),
                                 "_x005F_xCDEe_x0000_"},
                      EscapeCase{"lookalike_left_open", "_xCDEe", "_xCDEe"},
                      EscapeCase{"lookalike_before_text", "_xCDEeя", "_xCDEeя"}),
    [](const auto& row) { return std::string(row.param.name); });

// The properties part in UTF-16, a BOM first, with «тема» = "Тема" followed by the units
// of inserted.
std::string Utf16Part(std::u16string_view inserted, ByteOrder order) {
  // The @ marks where the inserted units go; it occurs nowhere else in the part. They can't be put
  // into the text directly, because half a surrogate pair has no valid UTF-8 form.
  std::string xml = Part(TextProperty(2, "тема", "Тема@"));
  // The declaration has to name the encoding that the bytes really have. 5 is the length of the
  // text being replaced.
  xml.replace(xml.find("UTF-8"), 5, "UTF-16");
  // The byte order mark is a unit like the others, so it comes out as FF FE or FE FF by the order
  // chosen below.
  std::u16string units = u"\uFEFF";
  for (std::size_t pos = 0; pos < xml.size();) {
    // Moves pos past the character it returns, which is why the loop has no step of its own.
    const char32_t c = text::NextCodePoint(xml, pos);
    if (c == '@') {
      units += inserted;
    } else if (c > 0xFFFF) {
      // Splits a character above FFFF into two units of ten bits each. For U+1F4DA the rest after
      // subtracting 10000 is F4DA; its upper bits are 3D and its lower ten DA, which gives D83D
      // and DCDA.
      units += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      units += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      units += static_cast<char16_t>(c);
    }
  }
  std::string bytes;
  for (char16_t unit : units) {
    const char high = static_cast<char>(unit >> 8);
    const char low = static_cast<char>(unit & 0xFF);
    // The Cyrillic letter Т is the unit 0422, written as 04 22 in big endian order and as 22 04 in
    // little endian order.
    bytes += order == ByteOrder::kBigEndian ? std::string{high, low} : std::string{low, high};
  }
  return bytes;
}

struct Utf16Case {
  const char* name;
  std::string bytes;
  std::optional<std::string> value;  // nullopt: the part is refused as malformed
};
void PrintTo(const Utf16Case& row, std::ostream* out) { *out << row.name; }

class Utf16Parts : public ::testing::TestWithParam<Utf16Case> {};

// A part in UTF-16 is either read completely or refused as malformed; a result with the damaged
// place dropped or replaced would fail here.
TEST_P(Utf16Parts, AreReadWholeOrRefused) {
  auto parsed = CustomProperties::Parse(GetParam().bytes, Limits{});
  if (!GetParam().value) {
    // The streamed text is evaluated just when the assertion fails, and then parsed does hold a
    // value to show.
    ASSERT_FALSE(parsed) << "read as "
                         << word::RenderAsText(parsed->Get("тема").value_or(PropertyValue{}));
    EXPECT_EQ(parsed.error().number, word::Number(word::ErrorCode::kMalformedProperties));
    return;
  }
  ASSERT_TRUE(parsed) << parsed.error().description;
  EXPECT_EQ(*parsed->Get("тема"), PropertyValue(*GetParam().value));
}

// D83D and DCDA form one character, which comes back as four bytes of UTF-8. Either half alone is
// refused, the high one in little endian and the low one in big endian order. In the last case one
// extra byte makes the length odd, so the final unit is incomplete and the part is refused,
// although the XML before it is whole.
INSTANTIATE_TEST_SUITE_P(
    Encodings, Utf16Parts,
    ::testing::Values(
        Utf16Case{"little_endian", Utf16Part(u"", ByteOrder::kLittleEndian), "Тема"},
        Utf16Case{"big_endian", Utf16Part(u"", ByteOrder::kBigEndian), "Тема"},
        Utf16Case{"surrogate_pair", Utf16Part(u"\xD83D\xDCDA", ByteOrder::kLittleEndian),
                  "Тема\xF0\x9F\x93\x9A"},
        Utf16Case{"lone_high_surrogate", Utf16Part(u"\xD800", ByteOrder::kLittleEndian),
                  std::nullopt},
        Utf16Case{"lone_low_surrogate", Utf16Part(u"\xDC00", ByteOrder::kBigEndian), std::nullopt},
        Utf16Case{"half_a_unit_at_the_end", Utf16Part(u"", ByteOrder::kLittleEndian) + "<",
                  std::nullopt}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace engine
