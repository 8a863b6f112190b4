#pragma once

// "Word.Application" served by the embedded engine: every CreateInstance gives a new
// instance of its own; there is never a running instance to take over.

#include "engine/EngineOptions.h"
#include "word/Automation.h"

namespace engine {

class EmbeddedProvider final : public word::Provider {
 public:
  explicit EmbeddedProvider(EngineOptions options = {});

  // A new instance; for spelling, nullptr when the options' factory gives no speller.
  word::ApplicationPtr CreateInstance(
      word::InstancePurpose purpose = word::InstancePurpose::kDocuments) override;
  // Always nullptr.
  word::ApplicationPtr RunningInstance() override;
  // Where the document at path is open besides here, from another program's lock beside it:
  // one sentence naming the program, user, host, time and lock file; "" when nowhere.
  std::string DescribeOpenElsewhere(const std::string& path) const;

 private:
  EngineOptions options_;
};

}  // namespace engine
