/*
 * Carries a text through a spell-check run: SplitIntoWords cuts it up, the instance tests each
 * word, the rejected ones fill list1_, and selecting one of them fetches its suggestions into
 * list2_. Text1 changes through SetText1 alone, which counts the change and lets ChangeRule set
 * the buttons unless updating_ is set. Replacing a word does not test the text again, so the lists
 * keep their entries until the next Check.
 */
#include "orfo/SpellCheckModel.h"

#include <utility>

#include "orfo/Tokenizer.h"
#include "text/Ascii.h"

namespace orfo {

// list1_ copies list_order before list2_ moves it away; this relies on list1_ being declared first
// in the class.
SpellCheckModel::SpellCheckModel(word::Provider& provider, word::MessageSink show_message,
                                 SortedList::Less list_order)
    : provider_(provider),
      show_message_(std::move(show_message)),
      list1_(list_order),
      list2_(std::move(list_order)) {}

SpellCheckModel::~SpellCheckModel() { Release(); }

bool SpellCheckModel::Init(std::string_view text) {
  spell_app_ = provider_.CreateInstance(word::InstancePurpose::kSpelling);
  if (!spell_app_) {
    if (show_message_)
      show_message_(word::MessageKind::kInformation, kSpellCheckCaption, kNoDictionaryText);
    return true;
  }
  (void)spell_app_->DocumentsAdd();  // kept by nobody; without it the tests fail and list
  // While updating_ is set ChangeRule does nothing, so loading the text leaves Check, Apply and
  // Back disabled until the first real change.
  updating_ = true;
  initial_text_ = text::Trim(text);
  SetText1(initial_text_);
  updating_ = false;
  Check(initial_text_);
  return !list1_.Empty();
}

void SpellCheckModel::Check(std::string_view text) {
  list1_.Clear();
  list2_.Clear();
  for (std::string& word : SplitIntoWords(text)) {
    const word::Result<bool> correct =
        spell_app_ ? spell_app_->CheckSpelling(word, word::IgnoreUppercase::kYes)
                   : word::Result<bool>(false);
    if (!correct || !*correct) list1_.Add(std::move(word));  // a failed test lists the word
  }
}

void SpellCheckModel::Suggestions(std::string_view word) {
  word::Result<std::vector<std::string>> suggestions =
      spell_app_ ? spell_app_->GetSpellingSuggestions(word, word::IgnoreUppercase::kYes)
                 : word::Result<std::vector<std::string>>(std::vector<std::string>{});
  list2_.Clear();
  if (!suggestions) return;
  for (std::string& name : *suggestions) list2_.Add(std::move(name));
}

void SpellCheckModel::TextEdited(std::string text) { SetText1(std::move(text)); }

void SpellCheckModel::List1Selected(std::optional<std::size_t> index) {
  list1_.Select(index);
  // The refilled or emptied list2_ has no selection, so there is nothing to replace with until
  // List2Selected runs.
  buttons_.cmdReplace = false;
  if (const std::string* word = list1_.SelectedText()) {
    Suggestions(std::string(*word));
  } else {
    list2_.Clear();
  }
}

void SpellCheckModel::List2Selected(std::optional<std::size_t> index) {
  list2_.Select(index);
  buttons_.cmdReplace = list2_.Selected().has_value();
}

void SpellCheckModel::cmdCheck_Click() {
  if (!buttons_.cmdCheck) return;
  Check(std::string(text1_));
}

void SpellCheckModel::cmdReplace_Click() {
  if (!buttons_.cmdReplace) return;
  const std::string* word = list1_.SelectedText();
  // Check empties both lists without touching cmdReplace, so an enabled button does not prove that
  // both selections still exist.
  if (word == nullptr) return;
  const std::string* suggestion = list2_.SelectedText();
  if (suggestion == nullptr) return;
  SetText1(ReplaceWholeWord(text::Trim(text1_), *word, *suggestion));
}

void SpellCheckModel::cmdBack_Click() {
  if (!buttons_.cmdBack) return;
  // Set by hand because ChangeRule stays silent while updating_ is set.
  buttons_.cmdCheck = false;
  buttons_.cmdApply = false;
  buttons_.cmdBack = false;
  updating_ = true;
  SetText1(initial_text_);
  updating_ = false;
  Check(std::string(initial_text_));
}

void SpellCheckModel::cmdApply_Click() {
  if (!buttons_.cmdApply) return;
  dialog_accept_ = true;
  hidden_ = true;
}

void SpellCheckModel::cmdCancel_Click() {
  if (!buttons_.cmdCancel) return;
  dialog_accept_ = false;
  hidden_ = true;
}

void SpellCheckModel::Release() {
  if (!spell_app_) return;
  (void)spell_app_->Quit();  // the run is over either way
  // Dropping the pointer makes a second call, such as the destructor's after an explicit Release,
  // return at once.
  spell_app_.reset();
}

void SpellCheckModel::SetText1(std::string text) {
  // Not `text == text1_`: GCC 12 takes the freshly moved parameter for uninitialised there
  // (-Wmaybe-uninitialized, a false alarm of its SSO analysis).
  if (text1_.compare(text) == 0) return;  // NOLINT(readability-string-compare): see above
  text1_ = std::move(text);
  ++text1_revision_;
  ChangeRule();
}

void SpellCheckModel::ChangeRule() {
  if (updating_) return;
  // A text of blanks only cannot be tested or applied, but Back stays enabled to restore the
  // initial one.
  const bool has_text = !text::Trim(text1_).empty();
  buttons_.cmdCheck = has_text;
  buttons_.cmdApply = has_text;
  buttons_.cmdBack = true;
}

}  // namespace orfo
