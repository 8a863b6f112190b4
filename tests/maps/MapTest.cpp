// Parsing a map: patterns over the keys, what is read back, and a specific Russian message
// with line and column for each kind of mistake.

#include "maps/Map.h"

#include <gtest/gtest.h>

namespace maps {
namespace {

// One text that ParseMap must refuse. Messages are compared whole, so a change of wording, line or
// column in the parser has to be repeated here.
struct MalformedCase {
  const char* name;
  const char* text;
  const char* message;  // the whole message, origin and place included
};

class MalformedMapTest : public ::testing::TestWithParam<MalformedCase> {};

// The second argument of ParseMap only names the origin in messages; no such file is opened. The
// kinds of mistake share one error number and differ by description.
TEST_P(MalformedMapTest, IsRefusedWithItsOwnMessage) {
  const word::Result<Map> map = ParseMap(GetParam().text, "кафедра.toml");
  ASSERT_FALSE(map.has_value());
  EXPECT_EQ(map.error().number, kMapErrorNumber);
  EXPECT_EQ(map.error().description, GetParam().message);
}

// Columns count characters from 1, not bytes: in UnclosedBrace the second "{" is character 25,
// though five Cyrillic letters before it take two bytes each in UTF-8. The column marks the fault
// itself where there is one: the key after its brace (12), the stray brace (12), the end of the
// line for an unclosed quote (22). A repeated property or a pattern without keys is placed at the
// opening quote. An empty map has no place to point at.
INSTANTIATE_TEST_SUITE_P(
    Maps, MalformedMapTest,
    ::testing::Values(
        MalformedCase{"UnknownKey", "thesisTopic = \"{тема}\"\nstName = \"{студент}\"\n",
                      "карта «кафедра.toml», строка 2, столбец 12: неизвестный ключ «студент» в "
                      "образце свойства «stName»; ключи программы: код, тема, студ, рук, …, "
                      "студ-ф, студ-и, студ-о"},
        MalformedCase{"UnclosedBrace", "shortStName = \"{студ-ф} {студ-и. {студ-о}.\"\n",
                      "карта «кафедра.toml», строка 1, столбец 25: незакрытая «{» в образце "
                      "свойства «shortStName»: ключ пишется как {тема}, сама скобка — как «{{»"},
        MalformedCase{"StrayBrace", "a = \"{тема}}\"\n",
                      "карта «кафедра.toml», строка 1, столбец 12: «}» без «{» в образце свойства "
                      "«a»; сама скобка пишется как «}}»"},
        MalformedCase{"DuplicateProperty", "stName = \"{студ}\"\nstName = \"{рук}\"\n",
                      "карта «кафедра.toml», строка 2, столбец 10: свойство «stName» названо "
                      "дважды"},
        MalformedCase{"NotAText", "graduationYear = 2027\n",
                      "карта «кафедра.toml», строка 1, столбец 1: у свойства «graduationYear» "
                      "образец должен быть текстом в кавычках, например \"{тема}\""},
        MalformedCase{"NoKeyInPattern", "thesisType = \"ВКР\"\n",
                      "карта «кафедра.toml», строка 1, столбец 14: образец свойства «thesisType» "
                      "не называет ни одного ключа"},
        MalformedCase{"UnclosedQuote", "thesisTopic = \"{тема}\nstName = \"{студ}\"\n",
                      "карта «кафедра.toml», строка 1, столбец 22: текст образца не закрыт "
                      "кавычкой до конца строки"},
        MalformedCase{"NoEquals", "thesis Topic = \"{тема}\"\n",
                      "карта «кафедра.toml», строка 1, столбец 8: после имени свойства нужен знак "
                      "«=»; имя из нескольких слов или не латиницей берётся в кавычки"},
        MalformedCase{"Empty", "# ничего\n",
                      "карта «кафедра.toml» не называет ни одного свойства"}),
    [](const ::testing::TestParamInfo<MalformedCase>& row) { return row.param.name; });

// What one pattern parses to. direct holds a key's index only when the pattern is that key and
// nothing else, since only then can the property's value be read back as the key's. keys lists
// each key once, in the order of first appearance.
struct PatternCase {
  const char* name;
  const char* pattern;
  std::optional<int> direct;
  std::vector<int> keys;
  const char* rendered;  // with студ-ф = Иванов, студ-и = И, студ-о = П, тема = Т, уч-год = 27
};

class PatternTest : public ::testing::TestWithParam<PatternCase> {};

TEST_P(PatternTest, ParsesAndRenders) {
  const word::Result<Map> map =
      ParseMap("p = \"" + std::string(GetParam().pattern) + "\"\n", "t.toml");
  ASSERT_TRUE(map.has_value()) << map.error().description;
  ASSERT_EQ(map->properties.size(), 1u);
  const MappedProperty& property = map->properties.front();
  EXPECT_EQ(property.direct, GetParam().direct);
  EXPECT_EQ(property.keys, GetParam().keys);
  // Values start out unset and are stored by key index, for example 1 for тема and 12 to 14 for
  // the parts of студ.
  KeyValues values;
  values[static_cast<std::size_t>(KeyIndex("студ-ф"))] = "Иванов";
  values[static_cast<std::size_t>(KeyIndex("студ-и"))] = "И";
  values[static_cast<std::size_t>(KeyIndex("студ-о"))] = "П";
  values[static_cast<std::size_t>(KeyIndex("тема"))] = "Т";
  values[static_cast<std::size_t>(KeyIndex("уч-год"))] = "27";
  EXPECT_EQ(Render(property, values), std::optional<std::string>(GetParam().rendered));
  // Takes away one needed key after a full rendering has passed. "20{уч-год}" must then give
  // nothing at all, not a bare "20".
  values[static_cast<std::size_t>(property.keys.back())].reset();
  EXPECT_EQ(Render(property, values), std::nullopt) << "a pattern waits for all its keys";
}

// InitialsFirst lists 13, 14, 12, which shows that keys follow the pattern and not the key table.
// In "{{{тема}}}" the outer pairs become single braces around the key, giving "{Т}", and that
// added text is why direct is empty.
INSTANTIATE_TEST_SUITE_P(
    Maps, PatternTest,
    ::testing::Values(
        PatternCase{"OneKeyIsReadBack", "{тема}", 1, {1}, "Т"},
        PatternCase{"SurnameFirst",
                    "{студ-ф} {студ-и}. {студ-о}.",
                    std::nullopt,
                    {12, 13, 14},
                    "Иванов И. П."},
        PatternCase{"InitialsFirst",
                    "{студ-и}. {студ-о}. {студ-ф}",
                    std::nullopt,
                    {13, 14, 12},
                    "И. П. Иванов"},
        PatternCase{"TextAroundOneKeyIsComposed", "20{уч-год}", std::nullopt, {11}, "2027"},
        PatternCase{"DoubledBracesAreBraces", "{{{тема}}}", std::nullopt, {1}, "{Т}"},
        PatternCase{"KeyTwiceCountsOnce", "{тема} / {тема}", std::nullopt, {1}, "Т / Т"}),
    [](const ::testing::TestParamInfo<PatternCase>& row) { return row.param.name; });

// A key that is set to an empty string, as for a person without a patronymic. Unlike an unset key
// it does not hold the rendering back.
struct EmptyKeyCase {
  const char* name;
  const char* pattern;
  const char* rendered;  // with студ-ф = Кузнецов, студ-и = К and студ-о empty
};

class EmptyKeyTest : public ::testing::TestWithParam<EmptyKeyCase> {};

TEST_P(EmptyKeyTest, TakesItsPointAndBlanksAlong) {
  const word::Result<Map> map =
      ParseMap("p = \"" + std::string(GetParam().pattern) + "\"\n", "t.toml");
  ASSERT_TRUE(map.has_value()) << map.error().description;
  KeyValues values;
  values[static_cast<std::size_t>(KeyIndex("студ-ф"))] = "Кузнецов";
  values[static_cast<std::size_t>(KeyIndex("студ-и"))] = "К";
  // Plain substitution would give "Кузнецов К. ." here; the point after the empty key and the
  // blank before it have to go with it.
  values[static_cast<std::size_t>(KeyIndex("студ-о"))] = "";
  EXPECT_EQ(Render(map->properties.front(), values),
            std::optional<std::string>(GetParam().rendered));
}

// InitialsFirst keeps one blank between "К." and the surname. The last case has two blanks and no
// empty key in its pattern, so both must stay: blanks are dropped only beside an empty key, not
// squeezed everywhere.
INSTANTIATE_TEST_SUITE_P(
    Maps, EmptyKeyTest,
    ::testing::Values(EmptyKeyCase{"SurnameFirst", "{студ-ф} {студ-и}. {студ-о}.", "Кузнецов К."},
                      EmptyKeyCase{"InitialsFirst", "{студ-и}. {студ-о}. {студ-ф}", "К. Кузнецов"},
                      EmptyKeyCase{"NothingEmptyKeepsItsBlanks", "{студ-ф}  {студ-и}.",
                                   "Кузнецов  К."}),
    [](const ::testing::TestParamInfo<EmptyKeyCase>& row) { return row.param.name; });

TEST(MapTest, PropertiesKeepTheOrderOfTheText) {
  // The names are out of alphabetical order on purpose of the check: a sorted container would put
  // alpha first. The third name has a blank and Cyrillic letters and therefore needs quotes.
  const word::Result<Map> map =
      ParseMap("zeta = \"{тема}\"\nalpha = \"{студ}\"\n\"Имя свойства\" = \"{рук}\"\n", "t.toml");
  ASSERT_TRUE(map.has_value()) << map.error().description;
  ASSERT_EQ(map->properties.size(), 3u);
  EXPECT_EQ(map->properties[0].name, "zeta");
  EXPECT_EQ(map->properties[1].name, "alpha");
  EXPECT_EQ(map->properties[2].name, "Имя свойства");
  // Lines are counted from 1, as in the error messages.
  EXPECT_EQ(map->properties[2].line, 3);
}

TEST(MapTest, TooLongATextIsRefusedUnparsed) {
  // One byte over the limit, and all of it a comment. If it were parsed, the error would be that
  // the map names no property, so the message about length shows that size is checked first.
  const std::string text(kMaxMapBytes + 1, '#');
  const word::Result<Map> map = ParseMap(text, "big.toml");
  ASSERT_FALSE(map.has_value());
  EXPECT_EQ(map.error().description, "карта «big.toml» длиннее 64 КБ");
}

}  // namespace
}  // namespace maps
