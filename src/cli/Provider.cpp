#include "cli/Provider.h"

#include <iostream>

#include "engine/EmbeddedProvider.h"
#include "speller/Speller.h"

namespace cli {

std::unique_ptr<word::Provider> MakeProvider(ProviderUse use) {
  engine::EngineOptions options;
  options.remove_abandoned_temps = use == ProviderUse::kOneDocument;
  options.speller_factory = speller::SharedSpeller;
  options.hand_over = [](const std::string& path) { std::cout << path << "\n"; };
  return std::make_unique<engine::EmbeddedProvider>(std::move(options));
}

}  // namespace cli
