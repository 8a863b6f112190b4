/*
 * Drafts a map from what a document's fields show. SuggestMap takes the DOCPROPERTY fields that
 * have a value and hands name and value to GuessFor, which splits the name into words, looks up a
 * Role for each, finds the Shape of the value and joins the two into a pattern; MapText then
 * writes the guesses out as TOML. The name decides which key is meant and the value mostly how it
 * is written; only a group code is guessed from the value alone. No state is kept between calls.
 */
#include "maps/Suggest.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "maps/Map.h"
#include "maps/MappedDocument.h"
#include "props/Text.h"
#include "text/Ascii.h"
#include "text/Utf8.h"

namespace maps {
namespace {

// What a word of a property's name points to; the persons, kStudent to kChecker, follow kTopic.
enum class Role {
  kNone,
  kTopic,
  // IsPerson tests the range from here to kChecker, and GuessFor subtracts kStudent to index
  // kPersonKeys, so a person added or moved here needs the same change in that array.
  kStudent,
  kSupervisor,
  kReviewer,
  kConsultant,
  kHead,
  kChecker,
  kGroup,
  kCode,
  kYear,
  kEntryYear,
  kShort,     // a short form of a name
  kFullName,  // "name", "fio": a person's name
  kNotAKey,   // a word that says the property is none of the keys (degree, type, university)
};

// One entry of the table below. The text has to be in lower case, because RoleOf compares it
// exactly with words that NameWords has already lower-cased.
struct Word {
  std::string_view text;
  Role role;
};

// Lower-case words, English and Russian (transliterated too), as templates spell them.
constexpr Word kWords[] = {
    {"topic", Role::kTopic},
    {"theme", Role::kTopic},
    {"тема", Role::kTopic},
    {"tema", Role::kTopic},
    {"student", Role::kStudent},
    {"stud", Role::kStudent},
    {"st", Role::kStudent},
    {"author", Role::kStudent},
    {"студент", Role::kStudent},
    {"студ", Role::kStudent},
    {"supervisor", Role::kSupervisor},
    {"sup", Role::kSupervisor},
    {"advisor", Role::kSupervisor},
    {"руководитель", Role::kSupervisor},
    {"рук", Role::kSupervisor},
    {"ruk", Role::kSupervisor},
    {"reviewer", Role::kReviewer},
    {"rev", Role::kReviewer},
    {"рецензент", Role::kReviewer},
    {"рец", Role::kReviewer},
    {"consultant", Role::kConsultant},
    {"cons", Role::kConsultant},
    {"консультант", Role::kConsultant},
    {"конс", Role::kConsultant},
    {"head", Role::kHead},
    {"dh", Role::kHead},
    {"chief", Role::kHead},
    {"zav", Role::kHead},
    {"заведующий", Role::kHead},
    {"зав", Role::kHead},
    {"normcontrol", Role::kChecker},
    {"normcontroller", Role::kChecker},
    {"norm", Role::kChecker},
    {"nk", Role::kChecker},
    {"нормоконтролер", Role::kChecker},
    {"нормоконтроль", Role::kChecker},
    {"group", Role::kGroup},
    {"grp", Role::kGroup},
    {"группа", Role::kGroup},
    {"code", Role::kCode},
    {"cipher", Role::kCode},
    {"шифр", Role::kCode},
    {"код", Role::kCode},
    {"year", Role::kYear},
    {"год", Role::kYear},
    {"entry", Role::kEntryYear},
    {"admission", Role::kEntryYear},
    {"поступления", Role::kEntryYear},
    {"short", Role::kShort},
    {"кратко", Role::kShort},
    {"name", Role::kFullName},
    {"fio", Role::kFullName},
    {"фио", Role::kFullName},
    {"degree", Role::kNotAKey},
    {"type", Role::kNotAKey},
    {"level", Role::kNotAKey},
    {"university", Role::kNotAKey},
    {"department", Role::kNotAKey},
    {"direction", Role::kNotAKey},
    {"specialisation", Role::kNotAKey},
    {"specialization", Role::kNotAKey},
    {"organisation", Role::kNotAKey},
    {"organization", Role::kNotAKey},
    {"record", Role::kNotAKey},
    {"book", Role::kNotAKey},
};

// The key of each person role, kStudent to kChecker.
constexpr std::array<std::string_view, 6> kPersonKeys{"студ", "рук", "рец", "конс", "зк", "нк"};

bool IsPerson(Role role) { return role >= Role::kStudent && role <= Role::kChecker; }

bool IsUpperAscii(char c) { return c >= 'A' && c <= 'Z'; }

// A name's words: split at case changes, digits, '_', '-', blanks; ASCII lower-cased.
std::vector<std::string> NameWords(std::string_view name) {
  std::vector<std::string> words;
  std::string current;
  const auto flush = [&] {
    if (!current.empty()) words.push_back(current);
    current.clear();
  };
  // «stGroup» gives «st» and «group». In «DHName» the «H» follows a capital and precedes another,
  // so it joins «D»; the «N» precedes a small letter, so it starts a word: «dh» and «name». Only
  // ASCII case changes split: «ТемаРаботы» stays one word and finds no role.
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (c == '_' || c == '-' || c == ' ' || c == '.' || (c >= '0' && c <= '9')) {
      flush();
      continue;
    }
    // "DHName": a capital followed by a small letter starts a word; capitals run together.
    const bool starts = IsUpperAscii(c) && !current.empty() &&
                        (!IsUpperAscii(current.back()) ||
                         (i + 1 < name.size() && name[i + 1] >= 'a' && name[i + 1] <= 'z'));
    if (starts) flush();
    current += c;
  }
  // The last word has no separator after it, so it is stored here.
  flush();
  for (std::string& word : words) {
    word = text::ToAsciiLower(word);
    // Russian capitals of the words above (the first letter only is enough for them).
    for (const auto& [upper, lower] :
         std::array<std::pair<std::string_view, std::string_view>, 9>{{{"Т", "т"},
                                                                       {"С", "с"},
                                                                       {"Р", "р"},
                                                                       {"К", "к"},
                                                                       {"З", "з"},
                                                                       {"Н", "н"},
                                                                       {"Г", "г"},
                                                                       {"Ш", "ш"},
                                                                       {"Ф", "ф"}}}) {
      // Only the first letter changes: «Тема» becomes «тема» and is found in kWords, «ТЕМА»
      // becomes «тЕМА» and is not.
      if (word.compare(0, upper.size(), upper) == 0) word.replace(0, upper.size(), lower);
    }
  }
  return words;
}

Role RoleOf(std::string_view word) {
  for (const Word& entry : kWords) {
    // Whole words only: «students» has no role although «student» has one.
    if (entry.text == word) return entry.role;
  }
  return Role::kNone;
}

// The value's UTF-8 characters.
std::vector<std::string> Characters(std::string_view text) {
  std::vector<std::string> characters;
  for (std::size_t i = 0; i < text.size();) {
    // The loop moves on by this length alone, so it relies on DecodeAt giving at least 1 for
    // malformed bytes too.
    const std::size_t length = text::DecodeAt(text, i).length;
    characters.emplace_back(text.substr(i, length));
    i += length;
  }
  return characters;
}

// Takes one character as Characters cuts it. Latin capitals without marks and Russian ones count;
// «Ö» does not, as its first byte is not 0xD0.
bool IsCapital(const std::string& character) {
  if (character.size() == 1) return IsUpperAscii(character[0]);
  // «Ё» is D0 81 in UTF-8, outside the range А to Я tested below.
  if (character == "Ё") return true;
  if (character.size() != 2) return false;
  const auto a = static_cast<unsigned char>(character[0]);
  const auto b = static_cast<unsigned char>(character[1]);
  return a == 0xD0 && b >= 0x90 && b <= 0xAF;  // А to Я
}

bool IsLetterWord(std::string_view word, bool capitalised) {
  const std::vector<std::string> characters = Characters(word);
  // A lone letter is not a word of a name.
  if (characters.size() < 2) return false;
  if (capitalised && !IsCapital(characters.front())) return false;
  for (std::size_t i = 1; i < characters.size(); ++i) {
    const std::string& c = characters[i];
    if (c == "-") continue;
    // Of the characters after the first, only ASCII ones are checked, and one of several bytes
    // passes as a letter. The point makes «И.» fail here, so an initial is not taken for a surname
    // and the three name shapes exclude each other.
    if (c.size() == 1 && !(c[0] >= 'a' && c[0] <= 'z') && !IsUpperAscii(c[0])) return false;
  }
  return true;
}

// An initial with its point: «И.».
bool IsInitial(std::string_view word) {
  const std::vector<std::string> characters = Characters(word);
  // Initials written together do not pass: «И.О.» has four characters, so «Фамилия И.О.» ends as
  // kOther.
  return characters.size() == 2 && IsCapital(characters[0]) && characters[1] == ".";
}

// Splits at the ASCII space only, and several in a row give no empty words. A no-break space stays
// inside its word.
std::vector<std::string> Blanks(std::string_view text) {
  std::vector<std::string> words;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t blank = text.find(' ', start);
    // With no blank left, blank is npos and the count exceeds what remains, so substr takes the
    // rest of the text.
    const std::string_view word = text.substr(start, blank - start);
    if (!word.empty()) words.emplace_back(word);
    if (blank == std::string_view::npos) break;
    start = blank + 1;
  }
  return words;
}

enum class Shape { kOther, kFullName, kSurnameFirst, kInitialsFirst, kGroup, kTwoDigits, kYear };

Shape ShapeOf(std::string_view value) {
  const std::vector<std::string> words = Blanks(value);
  // Any three capitalised words pass, a topic such as «Анализ Больших Данных» too. GuessFor names
  // this shape in its reason but bases no pattern on it.
  if (words.size() == 3 && IsLetterWord(words[0], true) && IsLetterWord(words[1], true) &&
      IsLetterWord(words[2], true)) {
    return Shape::kFullName;
  }
  if (words.size() == 3 && IsLetterWord(words[0], true) && IsInitial(words[1]) &&
      IsInitial(words[2])) {
    return Shape::kSurnameFirst;
  }
  if (words.size() == 3 && IsInitial(words[0]) && IsInitial(words[1]) &&
      IsLetterWord(words[2], true)) {
    return Shape::kInitialsFirst;
  }
  const bool digits = !value.empty() && std::all_of(value.begin(), value.end(),
                                                    [](char c) { return c >= '0' && c <= '9'; });
  if (digits && value.size() == 2) return Shape::kTwoDigits;
  // «2024» is a year, «4012» is kOther.
  if (digits && value.size() == 4 && (value[0] == '1' || value[0] == '2')) return Shape::kYear;
  // A group code: letters and digits joined by a hyphen, no blank («ИВТ-41», «1ПО-50Д»).
  if (words.size() == 1 && value.find('-') != std::string_view::npos &&
      std::any_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
      Characters(value).size() <= 16) {
    // The limit counts characters, not bytes: «ИВТ-41» is 6 characters in 9 bytes. Plain numbers
    // cannot get here, as the hyphen is required.
    return Shape::kGroup;
  }
  return Shape::kOther;
}

// The words go into Guess::why and from there into the comments of the map file, which is why they
// are Russian.
std::string_view ShapeText(Shape shape) {
  switch (shape) {
    case Shape::kFullName:
      return "три слова с заглавной";
    case Shape::kSurnameFirst:
      return "«Фамилия И. О.»";
    case Shape::kInitialsFirst:
      return "«И. О. Фамилия»";
    case Shape::kGroup:
      return "шифр группы";
    case Shape::kTwoDigits:
      return "две цифры года";
    case Shape::kYear:
      return "год четырьмя цифрами";
    case Shape::kOther:
      break;
  }
  return "";
}

// Collects the roles of the name's words, then decides in a fixed order: a word that rules the
// keys out, a person, any other subject, and last the value's shape alone. The reason is filled in
// even when no pattern comes out.
Guess GuessFor(const std::string& property, const std::string& value) {
  Guess guess{property, value, std::nullopt, ""};
  std::vector<std::string> clues;
  Role subject = Role::kNone;
  bool short_form = false;
  bool not_a_key = false;
  for (const std::string& word : NameWords(property)) {
    const Role role = RoleOf(word);
    // These words leave no clue: in «studentName» the «student» decides, and a property called
    // just «name» keeps the subject at kNone.
    if (role == Role::kNone || role == Role::kFullName) continue;
    clues.push_back("«" + word + "»");
    if (role == Role::kShort) {
      short_form = true;
    } else if (role == Role::kNotAKey) {
      not_a_key = true;
    } else if (subject == Role::kNone || (subject == Role::kYear && role == Role::kEntryYear) ||
               (IsPerson(subject) && !IsPerson(role))) {
      // In all other cases the first subject stands. «Год поступления» moves from kYear to
      // kEntryYear, «entryYear» keeps kEntryYear when «year» follows, and of two persons the first
      // is kept.
      subject = role;  // a thing of a person («stGroup») is that thing
    }
  }
  const Shape shape = ShapeOf(value);
  std::string why = clues.empty() ? std::string() : "имя: ";
  for (std::size_t i = 0; i < clues.size(); ++i) why += (i == 0 ? "" : ", ") + clues[i];
  if (shape != Shape::kOther) {
    why += std::string(why.empty() ? "" : "; ") + "значение: " + std::string(ShapeText(shape));
  }
  // For «stGroup» with the value «ИВТ-41» this reads: имя: «st», «group»; значение: шифр группы.
  guess.why = why;
  // This outranks any subject found: «studentDegree» points to the student, yet {студ} would put a
  // name where a degree belongs.
  if (not_a_key) {
    guess.why += std::string(why.empty() ? "" : "; ") + "у программы нет такого ключа";
    return guess;
  }
  if (IsPerson(subject)) {
    // kStudent has index 0, so kReviewer gives 2, which is «рец».
    const std::string key(
        kPersonKeys[static_cast<std::size_t>(subject) - static_cast<std::size_t>(Role::kStudent)]);
    // The order seen in the value comes before a «short» in the name: «supShort» showing «И. О.
    // Фамилия» gets "{рук-и}. {рук-о}. {рук-ф}", while the same property with an empty value falls
    // to surname first. The points and blanks are literal text of the pattern.
    if (shape == Shape::kInitialsFirst) {
      guess.pattern = "{" + key + "-и}. {" + key + "-о}. {" + key + "-ф}";
    } else if (shape == Shape::kSurnameFirst || short_form) {
      guess.pattern = "{" + key + "-ф} {" + key + "-и}. {" + key + "-о}.";
    } else {
      guess.pattern = "{" + key + "}";
    }
    return guess;
  }
  switch (subject) {
    case Role::kTopic:
      guess.pattern = "{тема}";
      break;
    case Role::kGroup:
      guess.pattern = "{уч-груп}";
      break;
    case Role::kCode:
      guess.pattern = "{код}";
      break;
    case Role::kEntryYear:
      // A value of four digits is split into a literal 20 and the key, so «2023» leaves 23 to the
      // key; any other value, an empty one included, gets the key alone.
      guess.pattern = shape == Shape::kYear ? "20{год-поступления}" : "{год-поступления}";
      break;
    case Role::kYear:
      guess.pattern = shape == Shape::kYear ? "20{уч-год}" : "{уч-год}";
      break;
    // Only kNone gets here: persons have returned above, and kShort, kFullName and kNotAKey are
    // never made the subject.
    default:
      // No word of the name tells: a value's shape alone guesses what it cannot be sure of.
      if (shape == Shape::kGroup) guess.pattern = "{уч-груп}";
      break;
  }
  return guess;
}

std::string Quoted(std::string_view text) {
  std::string quoted = "\"";
  for (const char c : text) {
    // Unescaped, a quote inside a property's name would end the TOML string early, and a backslash
    // would start an escape.
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

// A bare TOML key, or the name in quotes.
std::string KeyText(std::string_view name) {
  // TOML allows only these ASCII characters in a bare key, so stGroup is written as it is and
  // «тема» in quotes. An empty name needs the quotes as well.
  const bool bare = !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || IsUpperAscii(c) || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
  });
  return bare ? std::string(name) : Quoted(name);
}

}  // namespace

word::Result<std::vector<Guess>> SuggestMap(word::Document& document) {
  word::Result<std::vector<word::FieldReport>> reports = document.FieldAudit();
  if (!reports) return word::Fail(reports.error());
  std::vector<Guess> guesses;
  for (const word::FieldReport& report : *reports) {
    if (report.kind != "DOCPROPERTY" || !report.value) continue;
    // The map has to name the property as the document does, so the stored name goes before the
    // one the field gives.
    const std::string name = report.stored_name.value_or(report.property);
    // The prefix test also drops the continuations of a long map, "titlepage-map-2" and on, and
    // any other name that begins this way.
    if (name.empty() || KeyIndex(name) >= 0 ||
        name.compare(0, kMapPropertyName.size(), kMapPropertyName) == 0) {
      continue;
    }
    // Several fields may show one property: the first of them sets its place in the list and the
    // value that is judged.
    const bool seen = std::any_of(guesses.begin(), guesses.end(), [&](const Guess& guess) {
      return props::SameName(guess.property, name);
    });
    // Trimmed because ShapeOf wants nothing but digits in a year: «24» followed by a blank would
    // be kOther.
    if (!seen) guesses.push_back(GuessFor(name, text::Trim(word::RenderAsText(*report.value))));
  }
  return guesses;
}

std::string MapText(const std::vector<Guess>& guesses, const std::string& document_name) {
  std::string text = "# Карта свойств для «" + document_name +
                     "», предложенная titlepage-cli map suggest.\n"
                     "# Проверьте каждую строку: СВОЙСТВО = \"ОБРАЗЕЦ\" из ключей {тема}, {студ}, "
                     "{студ-ф}, …\n";
  for (const Guess& guess : guesses) {
    const std::string value = "значение «" + guess.value + "»";
    if (guess.pattern) {
      // A whole line reads: stGroup = "{уч-груп}"  # имя: «st», «group»; значение: шифр группы.
      // The value is shown only when there is no reason to give.
      text += KeyText(guess.property) + " = " + Quoted(*guess.pattern) + "  # " +
              (guess.why.empty() ? value : guess.why) + "\n";
    } else {
      // A bare ? is not a TOML value, so the line has to stay commented out until somebody puts a
      // pattern in its place.
      text += "# " + KeyText(guess.property) + " = ?  # " + value +
              (guess.why.empty() ? "" : "; " + guess.why) + "\n";
    }
  }
  return text;
}

}  // namespace maps
