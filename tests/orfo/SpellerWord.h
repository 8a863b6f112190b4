/*
 * Adapts a speller to the word automation interfaces, so code written against them can check
 * spelling with real dictionaries. The provider makes a new application for each spelling request,
 * and all of them share its speller. An application translates the uppercase option and forwards
 * checks and suggestions until Quit, after which both fail.
 */
#pragma once

// A Word stand-in whose spelling instances ask a speller, for tests and benchmarks that need
// real dictionaries without the document engine. Instances for documents are not offered.

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "speller/Speller.h"
#include "word/Automation.h"

namespace orfo_test {

class SpellerApplication final : public word::Application {
 public:
  explicit SpellerApplication(std::shared_ptr<speller::Speller> speller)
      : speller_(std::move(speller)) {}

  word::Result<word::DocumentPtr> Documents(std::string_view) override { return Unsupported(); }
  word::Result<word::DocumentPtr> DocumentsOpen(std::string_view) override { return Unsupported(); }
  word::Result<word::DocumentPtr> DocumentsAdd(std::string_view) override { return Unsupported(); }
  word::Result<word::DocumentPtr> DocumentsAdd() override { return word::DocumentPtr{}; }
  word::Status SetVisible(word::Visibility) override { return {}; }
  word::Status Quit() override {
    quit_ = true;
    return {};
  }
  word::Result<bool> CheckSpelling(std::string_view word,
                                   word::IgnoreUppercase ignore_uppercase) override {
    // Tested before the speller is touched, so use after Quit shows up as an error instead of a
    // plausible answer. The flag belongs to this instance; others over the same speller go on
    // working.
    if (quit_) return word::Fail(1, "Приложение завершено");
    return speller_->Check(word, Convert(ignore_uppercase));
  }
  word::Result<std::vector<std::string>> GetSpellingSuggestions(
      std::string_view word, word::IgnoreUppercase ignore_uppercase) override {
    if (quit_) return word::Fail(1, "Приложение завершено");
    return speller_->Suggest(word, Convert(ignore_uppercase));
  }

 private:
  // The two interfaces have separate enums of the same name, so the value is mapped by hand;
  // whatever is not kYes becomes kNo.
  static speller::IgnoreUppercase Convert(word::IgnoreUppercase ignore_uppercase) {
    return ignore_uppercase == word::IgnoreUppercase::kYes ? speller::IgnoreUppercase::kYes
                                                           : speller::IgnoreUppercase::kNo;
  }
  // Returns the bare unexpected value, which converts to the Result type of whichever method
  // returns it. Code 2 keeps this apart from the code 1 given after Quit.
  static tl::unexpected<word::Error> Unsupported() { return word::Fail(2, "Не поддерживается"); }

  std::shared_ptr<speller::Speller> speller_;
  bool quit_ = false;
};

// Creates spelling instances over the speller; none when there is no speller.
class SpellerProvider final : public word::Provider {
 public:
  explicit SpellerProvider(std::shared_ptr<speller::Speller> speller)
      : speller_(std::move(speller)) {}

  word::ApplicationPtr CreateInstance(word::InstancePurpose purpose) override {
    // Callers must be ready for null, which is the only sign of a missing speller or of a purpose
    // other than spelling.
    if (!speller_ || purpose != word::InstancePurpose::kSpelling) return nullptr;
    return std::make_shared<SpellerApplication>(speller_);
  }
  word::ApplicationPtr RunningInstance() override { return nullptr; }

 private:
  std::shared_ptr<speller::Speller> speller_;
};

}  // namespace orfo_test
