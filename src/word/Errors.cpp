/*
 * Turns each kind of failure into an Error: a stable number from ErrorCode joined to a finished
 * Russian sentence. The makers keep no state and touch no files; they format their arguments, wrap
 * names in guillemets through Quoted and pass the result to Make. FromErrno sits above them and
 * picks a maker from a system error number, while CodeOf goes the other way, from a stored number
 * back to the enum. Several makers share one number, so only the description tells those cases
 * apart.
 */
#include "word/Errors.h"

#include <cerrno>
#include <string>

namespace word {
namespace {

// The makers below all end here, so the number always comes from the enum and never from a literal
// at the call.
Error Make(ErrorCode code, std::string description) {
  return Error{Number(code), std::move(description)};
}

std::string Quoted(std::string_view text) { return "«" + std::string(text) + "»"; }

// What a damaged file says of itself (a part's name, say) with its control characters written
// as escapes: a message stays one line, however the file names its parts.
std::string OneLineDetail(std::string_view detail) {
  // Indexed by a half-byte, 0 to 15, so the order of the characters matters.
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string line;
  // Exact when nothing needs escaping; each escaped byte takes four characters instead of one, and
  // the string then grows by itself.
  line.reserve(detail.size());
  for (const char c : detail) {
    // Where char is signed, the bytes of Cyrillic UTF-8 text are negative: without the cast they
    // would fail the test against 0x20 and give a negative index into kHex.
    const auto byte = static_cast<unsigned char>(c);
    // Bytes from 0x80 up pass unchanged, which keeps UTF-8 letters whole; 0x7F is the one control
    // character above the blank.
    if (byte >= 0x20 && byte != 0x7F) {
      line += c;
    } else {
      // A line feed, 0x0A, becomes \x0A: the high half is 0 and the low half 10, which is "A". A
      // backslash in the input is not doubled, so the result is for reading, not for decoding
      // back.
      line += "\\x";
      line += kHex[byte >> 4];
      line += kHex[byte & 0x0F];
    }
  }
  return line;
}

}  // namespace

// The test is a plain range, so it relies on the enum running without gaps from kFileNotFound
// (7001) to kFieldsShowOtherValues (7036). A code added after the last one needs the upper bound
// moved with it, or it would come back as kIoError.
ErrorCode CodeOf(const Error& error) {
  if (error.number >= Number(ErrorCode::kFileNotFound) &&
      error.number <= Number(ErrorCode::kFieldsShowOtherValues)) {
    return static_cast<ErrorCode>(error.number);
  }
  // Errors numbered by something other than this table land here, for instance 438, the
  // kNotSupported of FieldAudit.h.
  return ErrorCode::kIoError;
}

Error FileNotFound(std::string_view path) {
  return Make(ErrorCode::kFileNotFound, "Файл " + Quoted(path) + " не найден.");
}

// Shares its number with FolderNotWritable, so a caller that tests the code handles both alike.
Error AccessDenied(std::string_view path) {
  return Make(ErrorCode::kAccessDenied, "Нет доступа к файлу " + Quoted(path) + ".");
}

Error NotWordDocument(std::string_view file) {
  return Make(ErrorCode::kNotWordDocument,
              "Файл " + Quoted(file) + " не является документом Word.");
}

Error PasswordProtected(std::string_view file) {
  return Make(
      ErrorCode::kPasswordProtected,
      "Документ " + Quoted(file) + " защищён паролем; открыть зашифрованный документ нельзя.");
}

// The format decides both the noun at the start and the advice at the end: a .dot is sent to
// .dotx, a .doc to .docx.
Error FormatNotSupported(std::string_view file, LegacyFormat format) {
  const bool is_template = format == LegacyFormat::kTemplate;
  return Make(ErrorCode::kFormatNotSupported,
              std::string(is_template ? "Шаблон " : "Документ ") + Quoted(file) +
                  (is_template ? " сохранён в формате шаблона Word 97–2003 (.dot), который не "
                                 "поддерживается; сохраните его как шаблон .dotx."
                               : " сохранён в формате Word 97–2003 (.doc), который не "
                                 "поддерживается; сохраните его как документ .docx."));
}

// The detail may quote names out of the damaged file, hence OneLineDetail. The full stop is added
// here, so the detail comes without one.
Error DamagedPackage(std::string_view file, std::string_view detail) {
  return Make(ErrorCode::kDamagedPackage,
              "Документ " + Quoted(file) + " повреждён: " + OneLineDetail(detail) + ".");
}

Error ChangedByAnotherProgram(std::string_view file) {
  return Make(ErrorCode::kChangedByAnotherProgram,
              "Документ " + Quoted(file) +
                  " изменён другой программой после открытия. Сохранение отменено: файл на "
                  "диске оставлен как есть.");
}

// Builds the message in three steps: a sentence chosen by kind, then the path of the lock file,
// then the hint. The texts for program, user and time go in as given; none of them is parsed.
Error LockedByAnotherProgram(std::string_view file, LockKind kind, std::string_view program,
                             std::string_view who, std::string_view since,
                             std::string_view lock_path, std::string_view hint) {
  // The opening and the holder ("program, who, с since") are made once, because several kinds use
  // them in differently built sentences.
  const std::string document = "Документ " + Quoted(file);
  const std::string holder =
      std::string(program) + ", " + std::string(who) + ", с " + std::string(since);
  std::string text;
  // Each kind sets text itself and there is no default, which lets a compiler that checks enum
  // switches point out a new LockKind without a sentence.
  switch (kind) {
    // The program name must equal "titlepage" to the letter to get the wording about another
    // window; any other name gets the general sentence with the holder.
    case LockKind::kLive:
      // Our own mark, its process running: another window of ours holds the document (the
      // command-line tool holds it only while one command runs).
      text = program == "titlepage"
                 ? document + " уже открыт в другом окне titlepage (" + std::string(who) + ", с " +
                       std::string(since) +
                       "), или его сейчас обрабатывает titlepage-cli. Закройте документ в том "
                       "окне, чтобы открыть его здесь."
                 : document + " открыт в другой программе: " + holder + ".";
      break;
    // This kind and the next both conclude that a crash left the lock, but on different grounds:
    // here the program no longer runs, there LibreOffice runs without having this document open.
    case LockKind::kStale:
      text = document + " заблокирован файлом, который оставила программа " + holder +
             "; она у этого пользователя на этом компьютере не запущена, так что блокировка "
             "осталась после сбоя.";
      break;
    case LockKind::kNotOpenInOffice:
      text = document + " заблокирован файлом, который оставила программа " + holder +
             "; LibreOffice этого пользователя запущен, но этого документа среди открытых в нём "
             "нет, так что блокировка осталась после сбоя.";
      break;
    // The wording stays open on purpose of the kind: from this computer the message can only say
    // who wrote the lock, not whether it still holds.
    case LockKind::kOtherHost:
      text = document + " открыт в другой программе на другом компьютере: " + holder +
             "; открыт ли он там до сих пор, отсюда не проверить.";
      break;
    case LockKind::kWordOwner:
      text = document + " открыт в программе " + holder + ".";
      break;
    // The program is left out, since such a lock names no owner; only who and since appear.
    case LockKind::kUnreadable:
      text = document + " заблокирован файлом, который не называет владельца (" + std::string(who) +
             ", с " + std::string(since) + ").";
      break;
  }
  // The leading blank separates this from the sentence before, which ends in a full stop for each
  // kind. Only Word's owner file gets a label of its own.
  text += (kind == LockKind::kWordOwner ? " Файл владельца: " : " Файл блокировки: ") +
          Quoted(lock_path) + ".";
  // The hint is appended as it is, so it has to be a complete sentence with its own punctuation.
  // An empty one adds nothing, not even the blank.
  if (!hint.empty()) text += " " + std::string(hint);
  return Make(ErrorCode::kLockedByAnotherProgram, text);
}

Error DiskFull(std::string_view path) {
  return Make(ErrorCode::kDiskFull,
              "Недостаточно места на диске для записи файла " + Quoted(path) + ".");
}

// Reported under kAccessDenied; the text names both the folder that refuses and the file that was
// to be written.
Error FolderNotWritable(std::string_view folder, std::string_view file) {
  return Make(
      ErrorCode::kAccessDenied,
      "Папка " + Quoted(folder) + " не даёт записать или заменить файл " + Quoted(file) + ".");
}

// Carries kIoError like IoError does, so the two differ only in the text.
Error FileTooLarge(std::string_view path) {
  return Make(ErrorCode::kIoError, "Файл " + Quoted(path) +
                                       " больше, чем допускает формат (4 ГиБ без zip64) или "
                                       "файловая система.");
}

// The system's number is printed as received: 5 gives "(код системы 5)".
Error IoError(std::string_view path, int system_error) {
  return Make(ErrorCode::kIoError, "Ошибка ввода-вывода при работе с файлом " + Quoted(path) +
                                       " (код системы " + std::to_string(system_error) + ").");
}

// Size comes before limit, both of the same type, so swapped arguments would compile and print a
// wrong sentence. The makers below that take a count or ratio with a limit keep the same order.
Error PartTooLarge(std::string_view part, std::uint64_t size, std::uint64_t limit) {
  return Make(ErrorCode::kPartTooLarge, "Часть документа " + Quoted(part) + " слишком велика (" +
                                            std::to_string(size) + " байт при пределе " +
                                            std::to_string(limit) + ").");
}

// The ratio is a whole number worked out by the caller: 250 against a limit of 100 reads "в 250
// раз при пределе 100".
Error CompressionRatio(std::string_view part, std::uint64_t ratio, std::uint64_t limit) {
  return Make(ErrorCode::kCompressionRatio,
              "Часть документа " + Quoted(part) + " сжата подозрительно сильно (в " +
                  std::to_string(ratio) + " раз при пределе " + std::to_string(limit) +
                  "): похоже на «zip-бомбу».");
}

Error TooManyEntries(std::uint64_t count, std::uint64_t limit) {
  return Make(ErrorCode::kTooManyEntries, "В документе слишком много частей (" +
                                              std::to_string(count) + " при пределе " +
                                              std::to_string(limit) + ").");
}

Error PropertiesPartTooLarge(std::uint64_t size, std::uint64_t limit) {
  return Make(ErrorCode::kPropertiesPartTooLarge,
              "Часть настраиваемых свойств документа слишком велика (" + std::to_string(size) +
                  " байт при пределе " + std::to_string(limit) + ").");
}

Error TooManyProperties(std::uint64_t count, std::uint64_t limit) {
  return Make(ErrorCode::kTooManyProperties, "В документе слишком много настраиваемых свойств (" +
                                                 std::to_string(count) + " при пределе " +
                                                 std::to_string(limit) + ").");
}

// The detail stands between a colon and a full stop supplied here, so it should be a phrase, not a
// sentence.
Error MalformedProperties(std::string_view detail) {
  return Make(ErrorCode::kMalformedProperties,
              "Часть настраиваемых свойств документа повреждена: " + std::string(detail) +
                  ". Документ оставлен как есть.");
}

Error PropertyNotFound(std::string_view key) {
  return Make(ErrorCode::kPropertyNotFound, "Свойство " + Quoted(key) + " не найдено.");
}

Error PropertyExists(std::string_view key) {
  return Make(ErrorCode::kPropertyExists, "Свойство " + Quoted(key) + " уже существует.");
}

// The sentence names the value first and the key second, the reverse of the parameters; all three
// are string_view, so the compiler cannot catch a mix-up.
Error TypeMismatch(std::string_view key, std::string_view value, std::string_view type) {
  return Make(ErrorCode::kTypeMismatch, "Значение " + Quoted(value) +
                                            " не подходит к типу свойства " + Quoted(key) + " (" +
                                            std::string(type) + ").");
}

// Fields are numbered from 0 in the program and from 1 for the user: index 0 is shown as "Поле 1".
Error UnknownPropertyInField(int field_index, std::string_view instruction) {
  return Make(ErrorCode::kUnknownPropertyInField, "Поле " + std::to_string(field_index + 1) +
                                                      " ссылается на неизвестное свойство (" +
                                                      std::string(instruction) + ").");
}

Error NoFileYet(std::string_view name) {
  return Make(ErrorCode::kNoFileYet,
              "У документа " + Quoted(name) + " ещё нет файла, поэтому его нельзя сохранить.");
}

Error DocumentClosed() { return Make(ErrorCode::kDocumentClosed, "Документ уже закрыт."); }

Error InstanceQuit() {
  return Make(ErrorCode::kInstanceQuit, "Экземпляр приложения уже завершил работу.");
}

Error NoSuchDocument(std::string_view name) {
  return Make(ErrorCode::kNoSuchDocument, "Документ " + Quoted(name) + " не открыт.");
}

// Uses the number of NoSuchDocument, though here there is no name to give.
Error NoDocumentObtained() { return Make(ErrorCode::kNoSuchDocument, "Документ не получен."); }

// Only the index is shifted by one, not the count: index 4 in a document of 4 fields reads as
// number 5 missing, with 4 fields present.
Error FieldIndexOutOfRange(int index, int count) {
  return Make(ErrorCode::kFieldIndexOutOfRange, "Поля с номером " + std::to_string(index + 1) +
                                                    " нет: в документе полей " +
                                                    std::to_string(count) + ".");
}

Error InvalidPropertyName(std::string_view key, std::string_view detail) {
  return Make(ErrorCode::kInvalidPropertyName,
              "Недопустимое имя свойства " + Quoted(key) + ": " + std::string(detail) + ".");
}

Error LinkedPropertyNotSupported(std::string_view key) {
  return Make(ErrorCode::kLinkedPropertyNotSupported,
              "Свойство " + Quoted(key) + " нельзя связать с содержимым документа.");
}

Error SpellingUnavailable() {
  return Make(ErrorCode::kSpellingUnavailable,
              "Проверка орфографии недоступна: не загружен ни один словарь.");
}

Error OutOfMemory() {
  return Make(ErrorCode::kOutOfMemory, "Недостаточно памяти для обработки документа.");
}

Error FileExists(std::string_view path) {
  return Make(ErrorCode::kFileExists, "Файл " + Quoted(path) + " уже существует.");
}

Error OfficeMissing(std::string_view file) {
  return Make(ErrorCode::kOfficeMissing,
              "Для файла " + Quoted(file) +
                  " нужен LibreOffice Writer, но он не найден; установите пакет "
                  "libreoffice-writer (sudo apt install libreoffice-writer).");
}

// The same number as OfficeMissing, but without the advice to install a package, which would not
// help a program built without this backend.
Error OfficeNotBuilt() {
  return Make(ErrorCode::kOfficeMissing, "Обработчик LibreOffice не собран в этой программе.");
}

// An empty reason is replaced by "без описания", so the colon is always followed by some words.
Error OfficeFailed(std::string_view reason) {
  return Make(ErrorCode::kOfficeFailed, "LibreOffice сообщил об ошибке: " +
                                            std::string(reason.empty() ? "без описания" : reason) +
                                            ".");
}

Error OfficeTimedOut(int seconds) {
  return Make(ErrorCode::kOfficeTimedOut, "LibreOffice не ответил за " + std::to_string(seconds) +
                                              " с; работа с ним прервана, файл не изменён.");
}

Error OfficeGone() {
  return Make(ErrorCode::kOfficeGone,
              "LibreOffice завершился во время работы с документом; файл не изменён.");
}

// Without a reason the sentence ends right after the file name; with one, a colon leads into it.
Error OfficeCannotLoad(std::string_view file, std::string_view reason) {
  return Make(ErrorCode::kOfficeCannotLoad,
              "LibreOffice не смог открыть " + Quoted(file) +
                  (reason.empty() ? std::string(".") : ": " + std::string(reason) + "."));
}

// Keeps the message box short however many fields are wrong: the first kNamed entries are written
// out and the rest only counted.
Error FieldsShowOtherValues(std::string_view file, const std::vector<std::string>& wrong) {
  constexpr std::size_t kNamed = 3;
  std::string list;
  for (std::size_t i = 0; i < wrong.size() && i < kNamed; ++i) {
    // The separator goes before each entry but the first, so the list neither starts nor ends with
    // "; ".
    list += (i == 0 ? "" : "; ") + wrong[i];
  }
  // Five entries give "a; b; c и ещё 2"; exactly three give no ending. The comparison also keeps
  // the unsigned subtraction from wrapping below zero.
  if (wrong.size() > kNamed) list += " и ещё " + std::to_string(wrong.size() - kNamed);
  return Make(ErrorCode::kFieldsShowOtherValues,
              "Поля документа " + Quoted(file) +
                  " показывают не то, что записано в свойствах: " + list +
                  ". Свойства записаны, но поля надо обновить (в LibreOffice: Сервис → "
                  "Обновить → Обновить всё).");
}

// Works from the number passed in and never reads errno itself, so building the strings cannot
// change which case is chosen.
Error FromErrno(int system_error, std::string_view path) {
  switch (system_error) {
    case ENOENT:
    case ENOTDIR:
    // A folder standing where a file is expected counts as missing, in line with
    // OrdinaryFileExists in Connection.h.
    case EISDIR:
      return FileNotFound(path);
    case EACCES:
    case EPERM:
    case EROFS:
    // A read-only file system and a program file in use both refuse the write, so the user reads
    // them as denied access.
    case ETXTBSY:
      return AccessDenied(path);
    case ENOSPC:
    // A used-up quota is reported as a full disk, even if the disk itself still has room.
    case EDQUOT:
      return DiskFull(path);
    case EFBIG:
      return FileTooLarge(path);
    // The path is dropped here: the shortage concerns the process, not this file.
    case ENOMEM:
      return OutOfMemory();
    case EEXIST:
      return FileExists(path);
    default:
      return IoError(path, system_error);
  }
}

}  // namespace word
