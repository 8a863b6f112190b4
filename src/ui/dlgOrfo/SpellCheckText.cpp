/*
 * Connects the spell-check run to its Qt window: a dlgOrfo is created only when RunSpellCheck
 * calls the factory, which hands over its ownership.
 */
#include "ui/dlgOrfo/SpellCheckText.h"

#include <memory>

#include "orfo/SpellCheckRun.h"
#include "ui/dlgOrfo/dlgOrfo.h"

namespace orfo {

std::string SpellCheckText(word::Provider& provider, QWidget* owner, const std::string& text,
                           const word::MessageSink& show_message) {
  return RunSpellCheck(text, show_message, [&]() -> std::unique_ptr<SpellCheckDialog> {
    return std::make_unique<dlgOrfo>(provider, show_message, owner);
  });
}

}  // namespace orfo
