// The keyboard layout pieces that need no X display: finding the Russian group in the XKB
// names, and the layout that changes nothing.

#include "shell/KeyboardLayout.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using namespace std::string_literals;

// One XKB names value and the group that RussianGroup must find in it.
struct RulesNamesCase {
  const char* name;
  // Holds NUL bytes between its fields, so the rows build it from literals with the s suffix; a
  // plain literal would be cut at its first NUL, leaving just "evdev".
  std::string value;
  // Zero-based place of "ru" in the third field: "us,ru" gives 1. A lone "ru" gives 0, which is a
  // found group and must stay distinct from nullopt.
  std::optional<shell::KeyboardGroup> russian;
  friend void PrintTo(const RulesNamesCase& row, std::ostream* out) { *out << row.name; }
};

class RussianGroupTest : public ::testing::TestWithParam<RulesNamesCase> {};

TEST_P(RussianGroupTest, FindsTheRuLayout) {
  EXPECT_EQ(shell::RussianGroup(GetParam().value), GetParam().russian);
}

// Only a whole list entry counts, so "rus" does not match, nor does "ru" in the second field.
// CutOffValue lacks the NUL that closes its layout list and gives nullopt, though "us,ru" looks
// complete.
INSTANTIATE_TEST_SUITE_P(
    KeyboardLayout, RussianGroupTest,
    ::testing::Values(
        RulesNamesCase{"SecondOfTwo", "evdev\0pc105\0us,ru\0\0\0"s, 1},
        RulesNamesCase{"OnlyLayout", "evdev\0pc105\0ru\0\0\0"s, 0},
        RulesNamesCase{"ThirdWithVariants",
                       "evdev\0pc105\0de,us,ru\0,,phonetic\0grp:alt_shift_toggle\0"s, 2},
        RulesNamesCase{"NoRussian", "evdev\0pc105\0us,de\0\0\0"s, std::nullopt},
        RulesNamesCase{"SimilarNameIsNotRussian", "evdev\0pc105\0rus,ua\0\0\0"s, std::nullopt},
        RulesNamesCase{"ModelNamedRuIsNotALayout", "evdev\0ru\0us\0\0\0"s, std::nullopt},
        RulesNamesCase{"EmptyLayoutList", "evdev\0pc105\0\0\0\0"s, std::nullopt},
        RulesNamesCase{"CutOffValue", "evdev\0pc105\0us,ru"s, std::nullopt},
        RulesNamesCase{"NoValue", ""s, std::nullopt}),
    [](const ::testing::TestParamInfo<RulesNamesCase>& row) { return row.param.name; });

TEST(FixedKeyboardLayoutTest, TellsNoLayoutAndChangesNothing) {
  auto layout = shell::CreateFixedKeyboardLayout();
  const word::Result<shell::KeyboardGroup> current = layout->Current();
  EXPECT_FALSE(current);
  EXPECT_TRUE(layout->SwitchToRussian());
  EXPECT_TRUE(layout->Activate(1));
  // Still fails after Activate(1) succeeded: the group passed in is not kept.
  EXPECT_FALSE(layout->Current());
}

TEST(KeyboardLayoutTest, OffscreenPlatformGetsTheFixedLayout) {
  // The test application runs on the offscreen platform: no X11 calls are made.
  auto layout = shell::CreateKeyboardLayout();
  // A failed read is how the fixed layout shows itself, as in the test above.
  EXPECT_FALSE(layout->Current());
}

}  // namespace
