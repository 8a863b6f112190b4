/*
 * Keeps strings in order by inserting each at its binary-searched place, and shifts the selected
 * index along with the insertions.
 */
#include "orfo/SortedList.h"

#include <algorithm>
#include <utility>

namespace orfo {

SortedList::SortedList(Less less) : less_(std::move(less)) {
  if (!less_) less_ = [](const std::string& a, const std::string& b) { return a < b; };
}

const std::string* SortedList::SelectedText() const {
  return selected_ ? &entries_[*selected_] : nullptr;
}

void SortedList::Clear() {
  entries_.clear();
  selected_.reset();
  ++revision_;
}

void SortedList::Add(std::string entry) {
  // upper_bound places the entry after its equals, which keeps them in the order added.
  const auto place = std::upper_bound(entries_.begin(), entries_.end(), entry, less_);
  const auto index = static_cast<std::size_t>(place - entries_.begin());
  entries_.insert(place, std::move(entry));
  // With entry 2 selected, an insertion at 1 moves the selection to 3; one at 3 leaves it.
  if (selected_ && *selected_ >= index) ++*selected_;
  ++revision_;
}

void SortedList::Select(std::optional<std::size_t> index) {
  selected_ = index && *index < entries_.size() ? index : std::nullopt;
}

}  // namespace orfo
