// The one function the office module exports: what office/ModuleProvider.cpp loads.

#include "office/ModuleProvider.h"
#include "office/OfficeProvider.h"

namespace {

word::Provider* MakeProvider(const office::OfficeOptions& options, office::OfficeRole role) {
  return new office::OfficeProvider(options, role);
}

// The loader compares version and size before it calls anything here; a changed signature of equal
// size is caught only by a new kModuleVersion.
constexpr office::ModuleFunctions kFunctions{
    office::kModuleVersion, sizeof(office::ModuleFunctions), &MakeProvider,
    &office::OpenInUsersOffice, &office::DocumentOpenInUsersOffice};

}  // namespace

// C linkage keeps the name unmangled, as the dlsym lookup of kModuleEntry needs.
extern "C" __attribute__((visibility("default"))) const office::ModuleFunctions*
titlepage_office_module() {
  return &kFunctions;
}
