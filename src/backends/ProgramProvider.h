#pragma once

// The documents' provider as both programs set it up: the router over the embedded engine
// and, where built, LibreOffice, under the property maps. A program says what differs (the
// engine's options, how much LibreOffice may do, where notices go); the wiring of the two
// backends is written here once.

#include <functional>
#include <memory>
#include <string>

#include "engine/EmbeddedProvider.h"
#include "maps/MapProvider.h"
#include "word/Automation.h"
#include "word/BackendChoice.h"

namespace backends {

// What a program asks of LibreOffice.
struct OfficeWiring {
  word::OfficeUse use = word::OfficeUse::kAuto;
  // Documents are only read: LibreOffice opens them read-only.
  bool read_only = false;
  // A few warm private instances, fitted to the machine, share the documents (a batch's .doc
  // rows); otherwise one.
  bool pooled = false;
  // A template's new document is shown in the user's LibreOffice, unsaved, as the window
  // hands it over; otherwise it is made into a file like any other.
  bool hand_over_templates = false;
  // LibreOffice's one-time notices (a file it rewrote, say); may be empty.
  std::function<void(const std::string&)> notice;
};

// The router over the engine with options (and a copy that takes no lock of its own, for the
// packages taken over from the user's LibreOffice, which holds them), LibreOffice as office
// says where it is built, and the maps of sources over both.
std::unique_ptr<word::Provider> MakeProgramProvider(engine::EngineOptions options,
                                                    OfficeWiring office, maps::MapSources sources);

}  // namespace backends
