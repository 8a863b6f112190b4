#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "orfo/SortedList.h"
#include "word/Automation.h"
#include "word/Connection.h"

namespace orfo {

// The caption of the spell-check window and of its messages.
inline constexpr std::string_view kSpellCheckCaption = "Проверка орфографии";
// Shown when the first test finds nothing to correct: the dictionaries are what checks.
inline constexpr std::string_view kNoErrorsText = "Словари орфографии ошибок не обнаружили.";
// Shown when no instance can be started for the run: without the Russian dictionary there is
// nothing to check a topic with, and its package says where to get it.
inline constexpr std::string_view kNoDictionaryText =
    "Не удалось загрузить словарь русского языка ru_RU. Установите пакет hunspell-ru.";

// Which buttons of the spell-check window can be pressed.
struct ButtonStates {
  bool cmdCheck = false;
  bool cmdApply = false;
  bool cmdBack = false;
  bool cmdReplace = false;
  bool cmdHelp = false;  // never enabled: there is no help file
  bool cmdCancel = true;

  friend bool operator==(const ButtonStates&, const ButtonStates&) = default;
};

// One spell-check run without its window: the run's own instance (SpellApp), the text under
// test (Text1), the misspelled words (List1) and the suggestions for the selected one
// (List2), the button states, and the handlers of every event the window passes on. The
// window shows what this object holds and forwards the user's actions to it; it runs on one
// thread, and every instance call is synchronous. Pressing a disabled button does nothing,
// as on the screen. Emptying a list from here is no selection: it runs no list rule.
class SpellCheckModel {
 public:
  // provider gives the run its instance; show_message shows the one message of Init.
  // list_order sorts both lists (code-point order when empty).
  SpellCheckModel(word::Provider& provider, word::MessageSink show_message,
                  SortedList::Less list_order = {});
  // Releases the instance if Release has not.
  ~SpellCheckModel();
  SpellCheckModel(const SpellCheckModel&) = delete;
  SpellCheckModel& operator=(const SpellCheckModel&) = delete;

  // Starts the run's instance, loads the trimmed text and tests it. True when the window is
  // to be shown: some word is misspelled, or no instance could be started (after the message
  // kNoDictionaryText; the window then opens empty). False when every word passed.
  bool Init(std::string_view text);
  // Empties both lists and lists every occurrence of a word of text that the instance does
  // not accept (every word when there is no instance or the test fails). Text1 stays.
  void Check(std::string_view text);
  // Fills List2 anew with the instance's suggestions for word; empty when it has none or the
  // request fails.
  void Suggestions(std::string_view word);

  // Events of the window.
  // The user changed the content of Text1 (typing, pasting, deleting).
  void TextEdited(std::string text);
  // The user selected an entry of List1 (nullopt: none).
  void List1Selected(std::optional<std::size_t> index);
  // The user selected an entry of List2 (nullopt: none).
  void List2Selected(std::optional<std::size_t> index);
  // Tests the content of Text1 again.
  void cmdCheck_Click();
  // Replaces the whole-word occurrences of the selected misspelled word by the selected
  // suggestion in the trimmed Text1.
  void cmdReplace_Click();
  // Puts the initial text back and tests it again.
  void cmdBack_Click();
  // Accepts the text and hides the window.
  void cmdApply_Click();
  // Rejects the text and hides the window (also the Esc key).
  void cmdCancel_Click();

  // Ends the run: tells the run's instance to quit (a failure is ignored) and drops it.
  void Release();

  // State.
  bool DialogAccept() const { return dialog_accept_; }
  const word::ApplicationPtr& SpellApp() const { return spell_app_; }
  const std::string& InitialText() const { return initial_text_; }
  bool Updating() const { return updating_; }
  const std::string& Text1() const { return text1_; }
  // Counts the changes of Text1, so that a view can tell when to show it again.
  std::uint64_t Text1Revision() const { return text1_revision_; }
  const SortedList& List1() const { return list1_; }
  const SortedList& List2() const { return list2_; }
  const ButtonStates& Buttons() const { return buttons_; }
  // True once Apply or Cancel has hidden the window.
  bool Hidden() const { return hidden_; }

 private:
  // Sets Text1; when that changes it, the change rule runs.
  void SetText1(std::string text);
  void ChangeRule();

  word::Provider& provider_;
  word::MessageSink show_message_;
  word::ApplicationPtr spell_app_;
  bool dialog_accept_ = false;
  std::string initial_text_;
  bool updating_ = false;
  std::string text1_;
  std::uint64_t text1_revision_ = 0;
  SortedList list1_;
  SortedList list2_;
  ButtonStates buttons_;
  bool hidden_ = false;
};

}  // namespace orfo
