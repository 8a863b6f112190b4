#include "cli/Provider.h"

#include <iostream>

#include "engine/EmbeddedProvider.h"
#include "speller/Speller.h"

namespace cli {

std::string OpenElsewhereThan(const std::string& path) {
  return engine::EmbeddedProvider(engine::EngineOptions{}).DescribeOpenElsewhere(path);
}

std::unique_ptr<word::Provider> MakeProvider(ProviderUse use, StaleLocks stale_locks) {
  engine::EngineOptions options;
  options.remove_abandoned_temps = use == ProviderUse::kOneDocument;
  if (use == ProviderUse::kReading) options.lock_use = engine::LockUse::kNone;
  options.open_over_lock = [stale_locks](const engine::LockConflict&) {
    return stale_locks == StaleLocks::kIgnore;
  };
  options.lock_override_hint =
      std::string("Чтобы открыть его всё равно, добавьте ") + kIgnoreLockOption + ".";
  options.speller_factory = speller::SharedSpeller;
  options.hand_over = [](const std::string& path) { std::cout << path << "\n"; };
  return std::make_unique<engine::EmbeddedProvider>(std::move(options));
}

}  // namespace cli
