#pragma once

// One instance of the embedded engine standing in for "Word.Application": the documents it
// has open, the speller it checks words with, and the hand-over of new documents to the
// user when it is made visible. After Quit every call fails with "instance has quit".

#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/EmbeddedDocument.h"
#include "engine/EngineOptions.h"
#include "word/Automation.h"

namespace engine {

struct PackageSettings;

class EmbeddedApplication final : public word::Application {
 public:
  // speller may be null: the first spelling call asks the options' factory again.
  EmbeddedApplication(EngineOptions options, std::shared_ptr<speller::Speller> speller);
  ~EmbeddedApplication() override;
  EmbeddedApplication(const EmbeddedApplication&) = delete;
  EmbeddedApplication& operator=(const EmbeddedApplication&) = delete;

  [[nodiscard]] word::Result<word::DocumentPtr> Documents(std::string_view name) override;
  [[nodiscard]] word::Result<word::DocumentPtr> DocumentsOpen(std::string_view path) override;
  [[nodiscard]] word::Result<word::DocumentPtr> DocumentsAdd(
      std::string_view template_path) override;
  [[nodiscard]] word::Result<word::DocumentPtr> DocumentsAdd() override;
  [[nodiscard]] word::Status SetVisible(word::Visibility visibility) override;
  [[nodiscard]] word::Status Quit() override;
  [[nodiscard]] word::Result<bool> CheckSpelling(std::string_view word,
                                                 word::IgnoreUppercase ignore_uppercase) override;
  [[nodiscard]] word::Result<std::vector<std::string>> GetSpellingSuggestions(
      std::string_view word, word::IgnoreUppercase ignore_uppercase) override;

  bool visible() const { return visible_; }

 private:
  [[nodiscard]] word::Status CheckRunning() const;
  void PruneClosed();
  PackageSettings Settings() const;
  std::time_t Now() const;
  // How the application's documents lock the files they are saved under.
  LockAcquirer LockAcquirerForDocuments() const;
  [[nodiscard]] word::Result<std::string> HandOver(EmbeddedDocument& document);
  // A new untitled document from the package make gives for its name.
  [[nodiscard]] word::Result<word::DocumentPtr> AddUntitled(
      const std::function<word::Result<std::unique_ptr<WordPackage>>(const std::string&)>& make);
  speller::Speller* Speller();

  EngineOptions options_;
  std::shared_ptr<speller::Speller> speller_;
  std::vector<std::shared_ptr<EmbeddedDocument>> documents_;
  int untitled_count_ = 0;
  bool visible_ = false;
  bool quit_ = false;
};

}  // namespace engine
