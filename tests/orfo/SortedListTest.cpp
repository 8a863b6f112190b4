/*
 * Checks a list that sorts on insertion, keeps duplicates, and carries a selection and a revision
 * counter that follow different rules.
 */
#include "orfo/SortedList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Entries = std::vector<std::string>;

TEST(SortedListTest, KeepsItsOrderWhateverTheOrderOfInsertion) {
  for (const Entries& insertion :
       {Entries{"b", "a", "c", "a"}, Entries{"c", "a", "a", "b"}, Entries{"a", "a", "b", "c"}}) {
    orfo::SortedList list;
    for (const auto& entry : insertion) list.Add(entry);
    EXPECT_EQ(list.Entries(), (Entries{"a", "a", "b", "c"})) << ::testing::PrintToString(insertion);
  }
}

TEST(SortedListTest, TheSelectionStaysOnItsEntryAndGoesWithClear) {
  orfo::SortedList list;
  list.Add("b");
  list.Add("d");
  // Selects "d" at index 1. Adding "a" moves it to index 2, so the selection has to follow the
  // entry and not the number.
  list.Select(1);
  list.Add("a");
  ASSERT_NE(list.SelectedText(), nullptr);
  EXPECT_EQ(*list.SelectedText(), "d");
  list.Add("e");
  EXPECT_EQ(*list.SelectedText(), "d");
  // The list holds a, b, d, e, so 7 is out of range and clears the selection.
  list.Select(7);
  EXPECT_FALSE(list.Selected().has_value());
  list.Select(0);
  list.Clear();
  EXPECT_TRUE(list.Empty());
  EXPECT_EQ(list.SelectedText(), nullptr);
}

TEST(SortedListTest, CountsChangesOfEntriesNotOfTheSelection) {
  orfo::SortedList list;
  const auto start = list.Revision();
  list.Add("a");
  list.Select(0);
  // One Add and one Select raise the counter by one only.
  EXPECT_EQ(list.Revision(), start + 1);
  list.Clear();
  EXPECT_EQ(list.Revision(), start + 2);
}

}  // namespace
