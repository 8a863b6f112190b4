/*
 * Finds the map for a document and wraps a Word provider so that its documents come back seen
 * through their maps. WithMaps builds the provider, the provider wraps the applications it hands
 * out, and an application passes the documents it opens through Serve, which asks FindMap and then
 * MapDocument. The applications of one provider share one MapLibrary. The library reads its
 * folders at the first document without a stored map and keeps the result, so map files added
 * later are not noticed.
 */
#include "maps/MapProvider.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <utility>

#include "maps/MappedDocument.h"
#include "unicodemodule/ProgramFolder.h"

namespace maps {
namespace {

word::Result<std::string> ReadSmallFile(const std::string& path) {
  // Without O_NONBLOCK, opening a named pipe would wait for a writer; with it the open returns and
  // the check for a regular file refuses the pipe. The checks use fstat on this descriptor, so
  // they concern the very file that is read, even if the path is replaced meanwhile.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return word::Fail(kMapErrorNumber, "карта «" + path + "»: файл не открывается");
  struct stat info {};
  std::string text;
  // A refusal is noted here instead of returned at once, so that each branch reaches the one close
  // below.
  std::string problem;
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    problem = "не обычный файл";
  } else if (info.st_uid != ::getuid() && info.st_uid != 0) {
    problem = "файл чужого пользователя (uid " + std::to_string(info.st_uid) + "), не читается";
  } else if ((info.st_mode & S_IWOTH) != 0) {
    // The size is tested only after this and before the buffer is allocated; exactly 65536 bytes
    // still pass.
    problem = "файл может изменить любой пользователь, не читается";
  } else if (static_cast<std::size_t>(info.st_size) > kMaxMapBytes) {
    problem = "длиннее " + std::to_string(kMaxMapBytes / 1024) + " КБ";
  } else {
    text.resize(static_cast<std::size_t>(info.st_size));
    std::size_t done = 0;
    // One read may return fewer bytes than asked for, so it is repeated from where the last one
    // stopped. A file that shrank after fstat ends early, and the resize then cuts off the
    // unfilled tail.
    while (done < text.size()) {
      const ssize_t got = ::read(fd, text.data() + done, text.size() - done);
      if (got <= 0) break;
      done += static_cast<std::size_t>(got);
    }
    text.resize(done);
  }
  ::close(fd);
  if (!problem.empty()) return word::Fail(kMapErrorNumber, "карта «" + path + "»: " + problem);
  return text;
}

// Forwards to the inner application and changes only how documents are returned: those fetched by
// name, opened, or made from a template go through Served.
class MappingApplication final : public word::Application {
 public:
  MappingApplication(word::ApplicationPtr inner, std::shared_ptr<MapLibrary> library)
      : inner_(std::move(inner)), library_(std::move(library)) {}

  word::Result<word::DocumentPtr> Documents(std::string_view name) override {
    return Served(inner_->Documents(name));
  }
  word::Result<word::DocumentPtr> DocumentsOpen(std::string_view path) override {
    return Served(inner_->DocumentsOpen(path));
  }
  word::Result<word::DocumentPtr> DocumentsAdd(std::string_view template_path) override {
    return Served(inner_->DocumentsAdd(template_path));
  }
  // A document made without a template skips the search for a map and is handed on as it is.
  word::Result<word::DocumentPtr> DocumentsAdd() override { return inner_->DocumentsAdd(); }
  word::Status SetVisible(word::Visibility visibility) override {
    return inner_->SetVisible(visibility);
  }
  word::Status Quit() override { return inner_->Quit(); }
  word::Result<bool> CheckSpelling(std::string_view word,
                                   word::IgnoreUppercase ignore_uppercase) override {
    return inner_->CheckSpelling(word, ignore_uppercase);
  }
  word::Result<std::vector<std::string>> GetSpellingSuggestions(
      std::string_view word, word::IgnoreUppercase ignore_uppercase) override {
    return inner_->GetSpellingSuggestions(word, ignore_uppercase);
  }

 private:
  word::Result<word::DocumentPtr> Served(word::Result<word::DocumentPtr> document) {
    if (!document) return document;
    std::lock_guard<std::mutex> lock(mutex_);
    // Serve receives its own copy of the pointer, so the document can still be closed after a
    // refusal. The result of Close is dropped and the caller gets the error of the map.
    word::Result<word::DocumentPtr> served = Serve(*document, *library_);
    if (!served) (void)(*document)->Close();  // refused: not left open behind the caller
    return served;
  }

  word::ApplicationPtr inner_;
  std::shared_ptr<MapLibrary> library_;
  std::mutex mutex_;
};

class MappingProvider final : public word::Provider {
 public:
  MappingProvider(std::unique_ptr<word::Provider> inner, MapSources sources)
      : inner_(std::move(inner)), library_(std::make_shared<MapLibrary>(std::move(sources))) {}

  word::ApplicationPtr CreateInstance(word::InstancePurpose purpose) override {
    return Wrapped(inner_->CreateInstance(purpose), purpose);
  }
  word::ApplicationPtr RunningInstance() override {
    return Wrapped(inner_->RunningInstance(), word::InstancePurpose::kDocuments);
  }

 private:
  // A null application stays null, so callers can still test for it, and one meant for spelling
  // needs no map.
  word::ApplicationPtr Wrapped(word::ApplicationPtr application, word::InstancePurpose purpose) {
    if (!application || purpose == word::InstancePurpose::kSpelling) return application;
    return std::make_shared<MappingApplication>(std::move(application), library_);
  }

  std::unique_ptr<word::Provider> inner_;
  std::shared_ptr<MapLibrary> library_;
};

}  // namespace

std::vector<std::string> DefaultMapFolders(const std::string& program_folder) {
  std::vector<std::string> folders;
  const char* config = std::getenv("XDG_CONFIG_HOME");
  const char* home = std::getenv("HOME");
  // A relative or empty XDG_CONFIG_HOME is ignored and HOME is tried instead. The user's folder
  // goes in first, so its maps are tried before those beside the program.
  if (config != nullptr && config[0] == '/') {
    folders.push_back(std::string(config) + "/titlepage/maps");
  } else if (home != nullptr && home[0] == '/') {
    folders.push_back(std::string(home) + "/.config/titlepage/maps");
  }
  if (!program_folder.empty()) {
    // For /opt/app/bin this gives /opt/app/share/titlepage/maps. The folder must come without a
    // trailing slash, because parent_path would then remove only the slash.
    folders.push_back(
        (std::filesystem::path(program_folder).parent_path() / "share/titlepage/maps").string());
  }
  return folders;
}

std::vector<std::string> DefaultMapFolders() {
  return DefaultMapFolders(unicodemodule::ProgramFolder());
}

MapLibrary::MapLibrary(MapSources sources) : sources_(std::move(sources)) {}

const std::vector<Map>& MapLibrary::Maps() {
  Load();
  return maps_;
}

const std::vector<std::string>& MapLibrary::Problems() {
  Load();
  return problems_;
}

void MapLibrary::Load() {
  if (loaded_) return;
  // Set before the work, so the folders are read once even if they yield nothing. References
  // returned by Maps and Problems therefore see no later reload.
  loaded_ = true;
  for (const std::string& folder : sources_.folders) {
    std::error_code error;
    std::vector<std::string> files;
    // A folder that cannot be opened sets error and gives an empty range, so it is skipped without
    // a notice.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
      if (entry.path().extension() == ".toml") files.push_back(entry.path().string());
    }
    // Directory order is unspecified, and FindMap takes the first map that fits. The order is by
    // bytes: 10.toml comes before 9.toml.
    std::sort(files.begin(), files.end());
    for (const std::string& file : files) {
      word::Result<Map> map = ReadMapFile(file);
      if (map) {
        maps_.push_back(*std::move(map));
        continue;
      }
      problems_.push_back(map.error().description);
      if (sources_.notice) sources_.notice(map.error().description);
    }
  }
}

word::Result<Map> ReadMapFile(const std::string& path) {
  word::Result<std::string> text = ReadSmallFile(path);
  if (!text) return word::Fail(text.error());
  return ParseMap(*text, path);
}

word::Result<std::optional<Map>> FindMap(word::Document& document, MapLibrary& library) {
  word::Result<std::optional<Map>> stored = StoredMap(document);
  // An unusable stored map ends the search with its error; the library is not tried in its place.
  if (!stored || *stored) return stored;
  for (const Map& map : library.Maps()) {
    // A failed check here only means that the map belongs to another template. Of two maps that
    // fit, the earlier wins even if the later names more properties.
    if (CheckProperties(map, document)) return std::optional<Map>(map);
  }
  return std::optional<Map>();
}

word::Result<word::DocumentPtr> Serve(word::DocumentPtr document, MapLibrary& library) {
  word::Result<std::optional<Map>> map = FindMap(*document, library);
  if (!map) return word::Fail(map.error());
  if (!*map) return document;
  // The map is moved out of the result, and the wrapper becomes its owner.
  return MapDocument(std::move(document), **std::move(map));
}

std::unique_ptr<word::Provider> WithMaps(std::unique_ptr<word::Provider> inner,
                                         MapSources sources) {
  return std::make_unique<MappingProvider>(std::move(inner), std::move(sources));
}

}  // namespace maps
