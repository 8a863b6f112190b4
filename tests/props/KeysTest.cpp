/*
 * Checks how a name is matched to one of the program's property keys and which keys may be edited.
 * Two lookups share the table and ignore letter case, but treat surrounding blanks differently: a
 * name typed by a user is trimmed first, while a name stored in a document must match as it
 * stands. KeyForm gives the common form in which two typed spellings can be compared. Lookups
 * answer with the key's index, or with -1 when nothing matches.
 */
#include "props/Keys.h"

#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "props/PropertyTable.h"

namespace props {
namespace {

constexpr int kNone = -1;

const PropertyTable& Table() {
  static const PropertyTable table = BuildPropertyTable([] { return 2026; });
  return table;
}

struct LookupCase {
  const char* rule;
  std::string name;
  int typed;   // TypedKeyIndex
  int stored;  // StoredKeyIndex
  friend void PrintTo(const LookupCase& row, std::ostream* out) { *out << row.rule; }
};

class KeyLookupTest : public testing::TestWithParam<LookupCase> {};

// Puts the same name through both lookups, so a row shows where they agree and where they part.
TEST_P(KeyLookupTest, FindsTheKeyANameNames) {
  const LookupCase& row = GetParam();
  EXPECT_EQ(TypedKeyIndex(row.name, Table()), row.typed) << row.rule;
  EXPECT_EQ(StoredKeyIndex(row.name, Table()), row.stored) << row.rule;
}

// The keys by their stored names, so that a row says which key it means.
const std::string kTopic(PropertyKeys()[kTopicIndex]);
// Objects at namespace scope in one source file are initialised from top to bottom, so these
// strings must stay above the rows that use them.
const std::string kCode(PropertyKeys()[kCodeIndex]);
const std::string kGroup(PropertyKeys()[kGroupIndex]);
const std::string kFirstSurname(PropertyKeys()[SurnameIndex(kFirstPersonIndex)]);

// Typed names lose spaces, tabs, line breaks and the no-break space (bytes C2 A0) at both ends,
// but not inside: "уч- груп" matches nothing. The lone byte D1 opens a two-byte character that is
// never completed, so the whole name is refused and not repaired.
INSTANTIATE_TEST_SUITE_P(
    Rows, KeyLookupTest,
    testing::Values(LookupCase{"a key as stored", kTopic, kTopicIndex, kTopicIndex},
                    LookupCase{"the code is a key", kCode, kCodeIndex, kCodeIndex},
                    LookupCase{"a name part is a key", kFirstSurname,
                               SurnameIndex(kFirstPersonIndex), SurnameIndex(kFirstPersonIndex)},
                    LookupCase{"case does not count", "ТЕМА", kTopicIndex, kTopicIndex},
                    LookupCase{"mixed case does not count", "Год-Поступления", kEntryYearIndex,
                               kEntryYearIndex},
                    LookupCase{"a typed key may have blanks around it",
                               " \t" + kGroup + "\xC2\xA0\r\n", kGroupIndex, kNone},
                    LookupCase{"a stored name with a blank is another property", " " + kTopic,
                               kTopicIndex, kNone},
                    LookupCase{"a blank inside is part of the name", "уч- груп", kNone, kNone},
                    LookupCase{"an unknown name", "кафедра", kNone, kNone},
                    LookupCase{"the empty name", "", kNone, kNone},
                    LookupCase{"only blanks", "  ", kNone, kNone},
                    LookupCase{"bytes that are not UTF-8", "\xD1" + kTopic, kNone, kNone}));

// Would also fail if two keys differed just in case, since one of them would then be found under
// the other's index.
TEST(KeyLookupTest, EveryKeyFindsItself) {
  for (int i = 0; i < kPropCount; ++i) {
    const std::string key(PropertyKeys()[static_cast<std::size_t>(i)]);
    EXPECT_EQ(TypedKeyIndex(key, Table()), i) << key;
    EXPECT_EQ(StoredKeyIndex(key, Table()), i) << key;
  }
}

TEST(KeyFormTest, TwoSpellingsOfOneKeyShareTheForm) {
  EXPECT_EQ(KeyForm(" Файл "), KeyForm("файл"));
  EXPECT_EQ(KeyForm("\xC2\xA0УЧ-ГРУП\t"), KeyForm("уч-груп"));
  EXPECT_NE(KeyForm("уч-груп"), KeyForm("уч груп"));
  EXPECT_EQ(KeyForm(" \t "), "");
  EXPECT_EQ(KeyForm("\xFF"), "\xFF");  // bytes that are not UTF-8 stay as they are
}

TEST(IsEditableKeyTest, TheElevenFieldsAfterTheCode) {
  // Runs one step past each end, so -1 and kPropCount must give false as well.
  for (int i = -1; i <= kPropCount; ++i) {
    EXPECT_EQ(IsEditableKey(i), i >= kTopicIndex && i <= kIssueYearIndex) << i;
  }
}

}  // namespace
}  // namespace props
