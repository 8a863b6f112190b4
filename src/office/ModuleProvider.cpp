/*
 * Loads the office module at first need and passes calls on to it. Load opens the library in the
 * program's folder and checks its function table; LoadModule keeps that outcome, good or bad, for
 * the life of the process. The provider made here asks for the table at its first instance and
 * from then on forwards to the module's own provider. The free functions at the end, which ask
 * about open documents, go through the same LoadModule.
 */
#include "office/ModuleProvider.h"

#include <dlfcn.h>

#include <mutex>

#include "unicodemodule/ProgramFolder.h"
#include "word/Errors.h"

namespace office {
namespace {

word::Error LoadFailure(const std::string& path, const std::string& reason) {
  return word::Error{word::Number(word::ErrorCode::kOfficeFailed),
                     "Не удалось загрузить обработчик LibreOffice " + path + ": " + reason + "."};
}

word::Result<const ModuleFunctions*> Load() {
  const std::string folder = unicodemodule::ProgramFolder();
  if (folder.empty()) {
    return word::Fail(LoadFailure(TITLEPAGE_OFFICE_MODULE, "папка программы не найдена"));
  }
  const std::string path = folder + "/" + TITLEPAGE_OFFICE_MODULE;
  // Never unloaded: the UNO runtime keeps threads of its own until the program ends.
  void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  // dlerror clears its message when read, so it is called once and the pointer kept; it may also
  // be null.
  if (module == nullptr) {
    const char* reason = ::dlerror();
    return word::Fail(LoadFailure(path, reason == nullptr ? "неизвестная ошибка" : reason));
  }
  using Entry = const ModuleFunctions* (*)();
  auto entry = reinterpret_cast<Entry>(::dlsym(module, kModuleEntry));
  const ModuleFunctions* functions = entry == nullptr ? nullptr : entry();
  // The tests run left to right and stop at the first mismatch, so the function pointers are read
  // only from a table whose version and size agree. A missing entry point counts as a null table
  // and gets the same message.
  if (functions == nullptr || functions->version != kModuleVersion ||
      functions->size != sizeof(ModuleFunctions) || functions->make_provider == nullptr ||
      functions->open_in_users_office == nullptr ||
      functions->document_open_in_users_office == nullptr) {
    return word::Fail(LoadFailure(path, "модуль другой сборки программы"));
  }
  return functions;
}

// Every call of an instance whose module could not be loaded fails with the reason.
class UnavailableApplication final : public word::Application {
 public:
  explicit UnavailableApplication(word::Error reason) : reason_(std::move(reason)) {}

  word::Result<word::DocumentPtr> Documents(std::string_view) override { return Fail(); }
  word::Result<word::DocumentPtr> DocumentsOpen(std::string_view) override { return Fail(); }
  word::Result<word::DocumentPtr> DocumentsAdd(std::string_view) override { return Fail(); }
  word::Result<word::DocumentPtr> DocumentsAdd() override { return Fail(); }
  word::Status SetVisible(word::Visibility) override { return Fail(); }
  // Succeeds, unlike the other calls: there is no LibreOffice behind this object to end.
  word::Status Quit() override { return {}; }
  word::Result<bool> CheckSpelling(std::string_view, word::IgnoreUppercase) override {
    return Fail();
  }
  word::Result<std::vector<std::string>> GetSpellingSuggestions(std::string_view,
                                                                word::IgnoreUppercase) override {
    return Fail();
  }

 private:
  tl::unexpected<word::Error> Fail() const { return word::Fail(reason_); }

  word::Error reason_;
};

class ModuleProvider final : public word::Provider {
 public:
  ModuleProvider(OfficeOptions options, OfficeRole role)
      : options_(std::move(options)), role_(role) {}

  word::ApplicationPtr CreateInstance(word::InstancePurpose purpose) override {
    // Answered before Loaded(), so a spelling request never pulls in the module.
    if (purpose == word::InstancePurpose::kSpelling) return nullptr;
    word::Result<word::Provider*> provider = Loaded();
    if (!provider) return std::make_shared<UnavailableApplication>(provider.error());
    return (*provider)->CreateInstance(purpose);
  }

  word::ApplicationPtr RunningInstance() override {
    // A module that cannot be loaded looks the same here as no running instance: the reason is
    // dropped.
    word::Result<word::Provider*> provider = Loaded();
    return provider ? (*provider)->RunningInstance() : nullptr;
  }

 private:
  word::Result<word::Provider*> Loaded() {
    // Held over both the test and the creation, so threads asking at once share one provider. A
    // failure leaves provider_ empty; the next call asks again and gets the remembered error.
    const std::lock_guard<std::mutex> hold(mutex_);
    if (!provider_) {
      word::Result<const ModuleFunctions*> module = LoadModule();
      if (!module) return word::Fail(module.error());
      provider_.reset((*module)->make_provider(options_, role_));
    }
    return provider_.get();
  }

  OfficeOptions options_;
  OfficeRole role_;
  std::mutex mutex_;
  std::unique_ptr<word::Provider> provider_;
};

}  // namespace

word::Result<const ModuleFunctions*> LoadModule() {
  // Initialised once, even when threads arrive together. A failed load is kept too, so a module
  // put in place later is not noticed until the program restarts.
  static const word::Result<const ModuleFunctions*> loaded = Load();
  return loaded;
}

std::unique_ptr<word::Provider> MakeModuleProvider(OfficeOptions options, OfficeRole role) {
  return std::make_unique<ModuleProvider>(std::move(options), role);
}

bool DocumentOpenInUsersOfficeLoading(const std::string& path, const std::string& lock_profile,
                                      const OfficeOptions& options) {
  const word::Result<const ModuleFunctions*> module = LoadModule();
  return !module || (*module)->document_open_in_users_office(path, lock_profile, options);
}

word::FileFacts FactsOfFileLoading(const std::string& path, const OfficeOptions& options) {
  word::FileFacts facts;
  facts.format = FormatOfFile(path);
  if (ProfileOfOwnLock(path)) {
    const word::Result<const ModuleFunctions*> module = LoadModule();
    // A failed load leaves open_elsewhere at its default, whereas DocumentOpenInUsersOfficeLoading
    // answers true in that case.
    if (module && (*module)->open_in_users_office(path, options)) {
      facts.open_elsewhere = word::OpenElsewhere::kInUsersOffice;
    }
  }
  return facts;
}

}  // namespace office
