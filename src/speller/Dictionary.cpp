/*
 * Wraps one Hunspell dictionary so that callers speak UTF-8 to it. FindDictionary picks the pair
 * of files, and Load opens them and, for another character set, a converter for each direction.
 * Spell and Suggest then encode the word, ask Hunspell, and Suggest decodes the answers. Both hold
 * the same lock, which guards the converters' state as well as Hunspell's. Failures come back as
 * null, false or an empty list, not as exceptions from Hunspell.
 */
#include "speller/Dictionary.h"

#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <exception>
#include <fstream>
#include <utility>

#include <hunspell/hunspell.hxx>

namespace speller {

// One direction of a character set conversion; used under the dictionary's lock only.
class Converter {
 public:
  static std::unique_ptr<Converter> Open(const std::string& to, const std::string& from) {
    // iconv_open takes the target first and reports failure as the handle value -1, not as null.
    iconv_t handle = iconv_open(to.c_str(), from.c_str());
    if (handle == reinterpret_cast<iconv_t>(static_cast<std::intptr_t>(-1))) return nullptr;
    // The constructor is private, so make_unique cannot be used here.
    return std::unique_ptr<Converter>(new Converter(handle));
  }
  ~Converter() { iconv_close(handle_); }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // The text in the other character set; nullopt when a character has no counterpart there.
  std::optional<std::string> Convert(std::string_view text) {
    iconv(handle_, nullptr, nullptr, nullptr, nullptr);  // back to the initial shift state
    std::string input(text);
    // Room for four bytes per input byte and a little more, so one pass normally does: 10 bytes of
    // input get 48.
    std::string output(text.size() * 4 + 8, '\0');
    char* in = input.data();
    std::size_t in_left = input.size();
    char* out = output.data();
    std::size_t out_left = output.size();
    while (in_left > 0) {
      // iconv moves in and out past what it has converted, even when it stops early, so the next
      // round carries on from there.
      if (iconv(handle_, &in, &in_left, &out, &out_left) != static_cast<std::size_t>(-1)) break;
      // Other errors mean a character without a counterpart, or input that is malformed or cut
      // off; the part already converted is dropped.
      if (errno != E2BIG) return std::nullopt;
      const auto used = output.size() - out_left;
      output.resize(output.size() * 2);
      // Resizing may move the buffer, so out is recomputed from the count of bytes written. With
      // 48 bytes full, the buffer grows to 96 and writing resumes at offset 48.
      out = output.data() + used;
      out_left = output.size() - used;
    }
    // Cuts the unused tail. Empty input skips the loop and ends here as an empty string.
    output.resize(output.size() - out_left);
    return output;
  }

 private:
  explicit Converter(iconv_t handle) : handle_(handle) {}
  iconv_t handle_;
};

namespace {

bool Readable(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  // Peeking at the first byte makes an empty file count as unreadable too.
  return file.good() && file.peek() != std::ifstream::traits_type::eof();
}

bool IsUtf8(std::string_view charset) { return charset == "UTF-8" || charset == "utf-8"; }

}  // namespace

std::optional<DictionaryFiles> FindDictionary(const std::vector<std::string>& folders,
                                              std::string_view language) {
  for (const std::string& folder : folders) {
    // back() below needs a string that is not empty.
    if (folder.empty()) continue;
    const std::string stem = folder + (folder.back() == '/' ? "" : "/") + std::string(language);
    DictionaryFiles files{stem + ".aff", stem + ".dic"};
    // Both files must come from one folder: an affix file is not paired with a word list found
    // elsewhere.
    if (Readable(files.aff) && Readable(files.dic)) return files;
  }
  return std::nullopt;
}

std::string IconvCharset(std::string_view hunspell_charset) {
  constexpr std::string_view kMicrosoft = "microsoft-cp";
  // substr shortens itself to the text's length, so a name shorter than the prefix simply does not
  // match.
  if (hunspell_charset.substr(0, kMicrosoft.size()) == kMicrosoft) {
    return "CP" + std::string(hunspell_charset.substr(kMicrosoft.size()));
  }
  if (hunspell_charset == "TIS620-2533") return "TIS-620";
  return std::string(hunspell_charset);
}

std::unique_ptr<Dictionary> Dictionary::Load(const DictionaryFiles& files) {
  // Hunspell's constructor does not report a file it cannot open, so this is checked beforehand.
  if (!Readable(files.aff) || !Readable(files.dic)) return nullptr;
  try {
    auto hunspell = std::make_unique<Hunspell>(files.aff.c_str(), files.dic.c_str());
    std::string charset = hunspell->get_dict_encoding();
    std::unique_ptr<Converter> to_dictionary;
    std::unique_ptr<Converter> to_utf8;
    if (!IsUtf8(charset)) {
      const std::string iconv_name = IconvCharset(charset);
      to_dictionary = Converter::Open(iconv_name, "UTF-8");
      to_utf8 = Converter::Open("UTF-8", iconv_name);
      // Either both converters exist or neither does. Suggest relies on this when it tests
      // to_dictionary_ alone and then uses to_utf8_.
      if (!to_dictionary || !to_utf8) return nullptr;
    }
    return std::unique_ptr<Dictionary>(new Dictionary(
        std::move(hunspell), std::move(charset), std::move(to_dictionary), std::move(to_utf8)));
  } catch (const std::exception&) {
    return nullptr;  // out of memory while loading: as if the dictionary were missing
  }
}

Dictionary::Dictionary(std::unique_ptr<Hunspell> hunspell, std::string charset,
                       std::unique_ptr<Converter> to_dictionary, std::unique_ptr<Converter> to_utf8)
    : hunspell_(std::move(hunspell)),
      charset_(std::move(charset)),
      to_dictionary_(std::move(to_dictionary)),
      to_utf8_(std::move(to_utf8)) {}

// Defined here because the header only declares Hunspell and Converter, and unique_ptr needs the
// complete types to delete them.
Dictionary::~Dictionary() = default;

bool Dictionary::Spell(std::string_view word) {
  const std::lock_guard lock(mutex_);
  try {
    if (!to_dictionary_) return hunspell_->spell(std::string(word));
    const auto encoded = to_dictionary_->Convert(word);
    // A word that cannot be encoded counts as misspelled without Hunspell being asked.
    return encoded && hunspell_->spell(*encoded);
  } catch (const std::exception&) {
    return false;
  }
}

std::vector<std::string> Dictionary::Suggest(std::string_view word) {
  const std::lock_guard lock(mutex_);
  try {
    if (!to_dictionary_) return hunspell_->suggest(std::string(word));
    const auto encoded = to_dictionary_->Convert(word);
    if (!encoded) return {};
    std::vector<std::string> suggestions;
    for (const std::string& suggestion : hunspell_->suggest(*encoded)) {
      // A suggestion that cannot be decoded is left out and the rest keep their order.
      if (auto decoded = to_utf8_->Convert(suggestion)) suggestions.push_back(std::move(*decoded));
    }
    return suggestions;
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace speller
