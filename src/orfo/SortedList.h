#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orfo {

// The entries of a sorted list box: kept in order under a comparison whatever the order they
// are added in (equal entries in the order added), at most one of them selected.
class SortedList {
 public:
  // True when a sorts before b.
  using Less = std::function<bool(const std::string& a, const std::string& b)>;

  // Sorts by code point unless told otherwise.
  explicit SortedList(Less less = {});

  const std::vector<std::string>& Entries() const { return entries_; }
  bool Empty() const { return entries_.empty(); }
  // The selected entry's index, or nullopt when none is selected.
  std::optional<std::size_t> Selected() const { return selected_; }
  // The selected entry's text, or nullptr when none is selected.
  const std::string* SelectedText() const;
  // Counts the changes of the entries (not of the selection), so that a view can tell when to
  // show them again.
  std::uint64_t Revision() const { return revision_; }

  // Removes every entry; nothing stays selected.
  void Clear();
  // Inserts the entry at its place; the selection stays on the entry it was on.
  void Add(std::string entry);
  // Selects the entry of that index; nullopt or an index past the end selects none.
  void Select(std::optional<std::size_t> index);

 private:
  Less less_;
  std::vector<std::string> entries_;
  std::optional<std::size_t> selected_;
  std::uint64_t revision_ = 0;
};

}  // namespace orfo
