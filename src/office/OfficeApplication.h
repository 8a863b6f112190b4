#pragma once

// LibreOffice as word::Application, for office/ only: the documents of one instance. A
// private instance is started at the first document that needs it and ended by Quit; the
// user's instance is only connected to, and Quit leaves it running.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "office/Instance.h"
#include "office/InstancePool.h"
#include "office/OfficeDocument.h"
#include "office/OfficeOptions.h"
#include "word/Automation.h"

namespace office {

// Which LibreOffice an application talks to.
enum class Serving {
  kPrivate,   // one of ours, started at the first document
  kUsers,     // the user's running LibreOffice, connected to at the first call
  kHandOver,  // the user's LibreOffice (started if none runs) for new documents to show
};

class OfficeApplication final : public word::Application {
 public:
  // pool, when given, lends the private instance and takes it back at Quit.
  OfficeApplication(OfficeOptions options, Serving serving,
                    std::shared_ptr<InstancePool> pool = nullptr);
  ~OfficeApplication() override;

  [[nodiscard]] word::Result<word::DocumentPtr> Documents(std::string_view name) override;
  [[nodiscard]] word::Result<word::DocumentPtr> DocumentsOpen(std::string_view path) override;
  [[nodiscard]] word::Result<word::DocumentPtr> DocumentsAdd(
      std::string_view template_path) override;
  [[nodiscard]] word::Result<word::DocumentPtr> DocumentsAdd() override;
  [[nodiscard]] word::Status SetVisible(word::Visibility visibility) override;
  [[nodiscard]] word::Status Quit() override;
  // Spelling stays with Hunspell: these fail.
  [[nodiscard]] word::Result<bool> CheckSpelling(std::string_view word,
                                                 word::IgnoreUppercase ignore_uppercase) override;
  [[nodiscard]] word::Result<std::vector<std::string>> GetSpellingSuggestions(
      std::string_view word, word::IgnoreUppercase ignore_uppercase) override;

  // The instance serving now; null when none runs.
  const Instance* instance() const { return instance_.get(); }
  Instance* instance() { return instance_.get(); }

 private:
  word::Result<Instance*> Ensure(std::string_view file);
  word::Result<word::DocumentPtr> Load(const std::string& path, bool as_template);
  // Before a file is loaded to be written: a cut in-place save of it finished, and the version
  // read (nullopt when it cannot be stat'ed; the load then says why).
  word::Result<std::optional<engine::FileInfo>> PrepareToRead(const std::string& path);

  word::Result<word::DocumentPtr> FindOpen(std::string_view name);

  OfficeOptions options_;
  Serving serving_;
  std::shared_ptr<Instance> instance_;
  std::shared_ptr<InstancePool> pool_;
  std::vector<std::shared_ptr<OfficeDocument>> documents_;
  int untitled_count_ = 0;
  bool quit_ = false;
};

}  // namespace office
