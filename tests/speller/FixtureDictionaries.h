#pragma once

// Small Hunspell dictionaries written into a fresh temporary folder, for tests that must not
// depend on the system's dictionaries: a Russian one (in a chosen character set) and an
// English one.

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>

namespace fixture {

// A temporary folder, removed with everything in it when the object goes.
class TempFolder {
 public:
  TempFolder() {
    std::random_device random;
    path_ = std::filesystem::temp_directory_path() /
            ("titlepage-speller-" + std::to_string(random()) + std::to_string(random()));
    std::filesystem::create_directories(path_);
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  std::string Path() const { return path_.string(); }
  void Write(const std::string& name, std::string_view bytes) const {
    std::ofstream file(path_ / name, std::ios::binary);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }

 private:
  std::filesystem::path path_;
};

// The character sets the Russian fixture can be written in.
enum class Charset { kUtf8, kKoi8r, kCp1251 };

// ru_RU with the words кот, кит, слон, cot and bat; the same words in every character set.
inline void WriteRussian(const TempFolder& folder, Charset charset) {
  switch (charset) {
    case Charset::kUtf8:
      folder.Write("ru_RU.aff", "SET UTF-8\nTRY оиктлснcoat\n");
      folder.Write("ru_RU.dic", "5\nкот\nкит\nслон\ncot\nbat\n");
      break;
    case Charset::kKoi8r:
      folder.Write("ru_RU.aff",
                   "SET KOI8-R\nTRY \xCF\xC9\xCB\xD4\xCC\xD3\xCE"
                   "coat\n");
      folder.Write("ru_RU.dic", "5\n\xCB\xCF\xD4\n\xCB\xC9\xD4\n\xD3\xCC\xCF\xCE\ncot\nbat\n");
      break;
    case Charset::kCp1251:
      folder.Write("ru_RU.aff",
                   "SET microsoft-cp1251\nTRY \xEE\xE8\xEA\xF2\xEB\xF1\xED"
                   "coat\n");
      folder.Write("ru_RU.dic", "5\n\xEA\xEE\xF2\n\xEA\xE8\xF2\n\xF1\xEB\xEE\xED\ncot\nbat\n");
      break;
  }
}

// en_US with the words cot, cat, cut and dog.
inline void WriteEnglish(const TempFolder& folder) {
  folder.Write("en_US.aff", "SET UTF-8\nTRY aoeiuctdg\n");
  folder.Write("en_US.dic", "4\ncot\ncat\ncut\ndog\n");
}

}  // namespace fixture
