/*
 * Carries out the work behind the commands on one document: showing its properties, and storing
 * new ones. For a store, Set splits the arguments with TakeOwnAssignments, checks the rest with
 * ParseAssignments and hands both to StoreDocument, which opens the document, lays the new values
 * over the loaded ones, stores them and returns a SetOutcome. Set then syncs the folder and
 * prints; a batch calls StoreDocument itself and shares OutcomeJson. The application that
 * OpenDocument returns has to be quit by its caller on each way out, and whatever needs the open
 * document must run before that.
 */
#include "cli/Commands.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <ostream>

#include "cli/Fields.h"
#include "maps/MappedDocument.h"
#include "props/DocProps.h"
#include "props/FieldRules.h"
#include "props/Keys.h"
#include "props/StoreProps.h"
#include "props/Text.h"
#include "text/Ascii.h"
#include "word/Connection.h"
#include "word/Errors.h"

namespace cli {
namespace {

// Starts at 1, so the name at index 0 is not offered to the user; SetOwnProperties refuses the
// same index.
std::string EditableKeys(const props::PropertyTable& table) {
  std::string keys;
  for (int i = 1; i < props::kFieldCount; ++i) {
    if (!keys.empty()) keys += ", ";
    keys += table.PropNames[static_cast<std::size_t>(i)];
  }
  return keys;
}

std::string DescribeFailure(const std::string& path, const word::Error& error) {
  return path + ": " + error.description + " (ошибка " + std::to_string(error.number) + ")";
}

// On success the caller owns the running application and must call Quit on it. When the document
// doesn't open, the application is quit here, so a caller that gets an error has nothing to close.
[[nodiscard]] word::Result<std::pair<word::ApplicationPtr, word::DocumentPtr>> OpenDocument(
    word::Provider& provider, const std::string& path) {
  word::ApplicationPtr application = provider.CreateInstance(word::InstancePurpose::kDocuments);
  if (!application) {
    return word::Fail(kInternalErrorNumber, "не удалось запустить обработчик документов");
  }
  word::Result<word::DocumentPtr> document = application->DocumentsOpen(path);
  if (!document) {
    (void)application->Quit();
    return word::Fail(document.error());
  }
  return std::make_pair(application, *document);
}

// The message with each CR LF made one blank.
std::string OnOneLine(std::string_view message) {
  std::string line;
  for (std::size_t at = 0; at < message.size();) {
    // With no further CR LF, end is the size of the message, the rest is appended and the loop
    // ends. For "a\r\nb" the first round takes "a", adds a blank and goes on at 3. A lone CR or LF
    // is copied as it is.
    const std::size_t end = std::min(message.find("\r\n", at), message.size());
    line.append(message.substr(at, end - at));
    if (end < message.size()) line += ' ';
    at = end + 2;
  }
  return line;
}

// Writes the own assignments into the document (each names a property it has), or into fields
// for a property the serving map reads back into one of them; the first refusal, if any.
std::optional<word::Error> SetOwnProperties(word::Document& document, const OwnAssignments& own,
                                            props::FieldTexts& fields) {
  // May be null when no map serves the document; the loop below then finds nothing and each
  // assignment goes straight to the document.
  const maps::Map* map = maps::ServingMap(document);
  for (const auto& [name, value] : own) {
    const maps::MappedProperty* mapped = nullptr;
    for (std::size_t i = 0; map != nullptr && i < map->properties.size(); ++i) {
      if (props::SameName(map->properties[i].name, name)) mapped = &map->properties[i];
    }
    if (mapped != nullptr) {
      // A mapped property without a direct field is put together from a pattern, so one value
      // can't be split back into the fields it came from. It is refused, and the message shows the
      // pattern whose keys can be set instead.
      const int index = mapped->direct.value_or(-1);
      if (index < 1 || index >= props::kFieldCount) {
        return word::Error{kUsageErrorNumber, "«" + name + "» составляется по карте из образца «" +
                                                  mapped->pattern + "»; задайте ключи образца"};
      }
      // ParseAssignments saw no such value, as this name is no key of the table; the field it
      // lands in has the same rules, so they are applied here.
      if (const std::string problem = props::ValueProblem(index, value); !problem.empty()) {
        return word::Error{kUsageErrorNumber,
                           "значение «" + value + "» для «" + name + "»: нужно " + problem};
      }
      // Goes into fields and not into the document, so that StoreProps writes it with the others.
      // It replaces a value given for the same field by key, because StoreDocument fills those in
      // first.
      fields[static_cast<std::size_t>(index)] = value;
      continue;
    }
    // Changes the open document at once. If a later assignment is refused, the earlier ones are
    // already in it, which is why the caller must quit without saving.
    if (word::Status written = document.SetCustomProperty(name, value); !written) {
      // The document's own error number is kept: StoreDocument tells a usage error from a failed
      // write by it.
      return word::Error{written.error().number, "«" + name + "»: " + written.error().description};
    }
  }
  return std::nullopt;
}

// Why the store could not write each of keys, as the document answers the same write once more:
// «Значение «…» не подходит к типу свойства «тема» (да или нет).» The second try fails as the
// first did, and the document is closed unsaved either way.
std::string WhyNotWritten(word::Document& document, const props::PropertyTable& table,
                          const props::FieldTexts& fields, const std::vector<std::string>& keys) {
  // The values stand in the order of table.PropNames, so one index serves for the name and its
  // value.
  const std::array<std::string, props::kPropCount> values = props::ValuesFromFields(fields);
  std::string reasons;
  for (const std::string& key : keys) {
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (table.PropNames[i] != key) continue;
      if (const word::Status again = document.SetCustomProperty(key, values[i]); !again) {
        // Each reason begins with a blank, so the result can be appended to a message directly. A
        // key whose second write succeeds adds nothing, and the result may be empty.
        reasons += " " + again.error().description;
      }
      break;
    }
  }
  return reasons;
}

}  // namespace

// Keeps each property on one line of the text output of Show. A backslash already in the text is
// not doubled, so the result is for reading and can't be turned back reliably.
std::string OneLine(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else {
      out += c;
    }
  }
  return out;
}

// Stops at the first bad argument. by_index then still holds the assignments before it, so a
// caller must look at error before using them.
Assignments ParseAssignments(const std::vector<std::string>& arguments,
                             const props::PropertyTable& table) {
  Assignments result;
  for (const std::string& argument : arguments) {
    const auto equals = argument.find('=');
    // Splits at the first "=", so a value may contain more of them: "k=a=b" gives the key "k" and
    // the value "a=b". Without "=" the whole argument is the key, and an unknown key is reported
    // ahead of the absent sign.
    const std::string key = argument.substr(0, equals);
    const int index = props::TypedKeyIndex(key, table);
    if (!props::IsEditableKey(index)) {
      result.error = "неизвестный ключ «" + key + "»; можно задать: " + EditableKeys(table);
      return result;
    }
    if (equals == std::string::npos) {
      result.error = "«" + key + "»: нет знака «=»; значение задаётся как " + key + "=ЗНАЧЕНИЕ";
      return result;
    }
    // The year is converted before the check, so ValueProblem judges, and the message quotes, the
    // value that would be stored.
    const std::string value = props::YearAsTwoDigits(index, argument.substr(equals + 1));
    if (const std::string problem = props::ValueProblem(index, value); !problem.empty()) {
      result.error = "значение «" + value + "» для «" + key + "»: нужно " + problem;
      return result;
    }
    // A key given twice keeps its last value.
    result.by_index[index] = value;
  }
  return result;
}

// Must run before ParseAssignments, which refuses any key the table doesn't know. Both lists keep
// the order of the command line.
OwnAssignments TakeOwnAssignments(std::vector<std::string>& arguments,
                                  const props::PropertyTable& table) {
  OwnAssignments own;
  std::vector<std::string> ours;
  for (std::string& argument : arguments) {
    const std::size_t equals = argument.find('=');
    const std::string key = argument.substr(0, equals);
    // A known key stays in arguments even if it can't be edited. So does one without "=" or
    // without a name: ParseAssignments then reports what is wrong with it.
    const bool known = props::TypedKeyIndex(key, table) >= 0;
    if (known || equals == std::string::npos || key.empty()) {
      ours.push_back(std::move(argument));
    } else {
      own.emplace_back(key, argument.substr(equals + 1));
    }
  }
  // The strings kept were moved into ours, so arguments holds emptied ones until this replaces it.
  arguments = std::move(ours);
  return own;
}

std::optional<std::string> MissingFileProblem(const std::string& path) {
  struct stat info {};
  // stat follows links, so a link to a regular file passes and a link to a folder is reported as a
  // folder.
  if (!path.empty() && ::stat(path.c_str(), &info) == 0) {
    if (S_ISREG(info.st_mode)) return std::nullopt;
    if (S_ISDIR(info.st_mode)) return path + ": это папка, а не документ";
    return path + ": не обычный файл";
  }
  // Saved at once, because the filesystem calls below may change errno.
  const int error = errno;
  if (error == ENAMETOOLONG) return path + ": имя файла длиннее, чем допускает система";
  if (error == EACCES) return path + ": нет доступа к папке файла";
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  std::error_code ignored;
  // A bare file name has an empty parent, which means the current folder, and goes on to the plain
  // "not found" message. The error_code overload keeps a folder that can't be examined from
  // throwing.
  if (!folder.empty() && !std::filesystem::is_directory(folder, ignored)) {
    return path + ": папки «" + folder.string() + "» нет";
  }
  return path + ": файл не найден";
}

std::optional<std::string> NewOutputProblem(const std::string& template_path,
                                            const std::string& out_path, FolderCheck folder) {
  namespace fs = std::filesystem;
  std::error_code error;
  // Compares the files themselves and not the spelling of the paths, so a link to the template is
  // caught too. An error, as for an output that doesn't exist yet, is not taken as a match.
  if (fs::equivalent(template_path, out_path, error) && !error) {
    return out_path + ": это сам шаблон; документ из него пишется в другой файл";
  }
  const auto lower_extension = [](const std::string& path) {
    return text::ToAsciiLower(fs::path(path).extension().string());
  };
  // Compared in lower case, so "A.DOCX" is accepted as ".docx".
  const std::string extension = lower_extension(out_path);
  // A Word 97-2003 template (.dot) goes through LibreOffice, which writes the legacy format.
  const bool legacy = lower_extension(template_path) == ".dot";
  // ".docx" fits either kind of template, ".doc" just a ".dot" one: making "a.doc" from "t.dotx"
  // is refused, from "t.dot" it is allowed.
  if (extension != ".docx" && !(legacy && extension == ".doc")) {
    return out_path + ": документ из шаблона сохраняется как " +
           (legacy ? std::string(".doc или .docx") : std::string(".docx")) + ", а у этого имени " +
           (extension.empty() ? std::string("нет расширения") : "расширение «" + extension + "»");
  }
  // symlink_status looks at the link itself, while exists follows it. A link for which the second
  // says no points to nothing, and its target is named in the message.
  const fs::file_status own = fs::symlink_status(out_path, error);
  if (!error && fs::is_symlink(own) && !fs::exists(out_path, error)) {
    return out_path + ": ссылка на несуществующий файл «" +
           fs::read_symlink(out_path, error).string() + "»";
  }
  const fs::path parent = fs::path(out_path).parent_path();
  // With another FolderCheck value an absent folder is no problem here, which suits a caller that
  // creates it, as the batch does before it makes a document. An empty parent is the current
  // folder.
  if (folder == FolderCheck::kMustExist && !parent.empty() && !fs::is_directory(parent, error)) {
    return out_path + ": папки «" + parent.string() + "» нет";
  }
  return std::nullopt;
}

// Reports on err in both modes and, in JSON mode, with an object on out as well; a quiet run
// doesn't silence it. An empty path means the failure concerns the command and not a document. The
// exit code is handed back unchanged, so that callers can report and return in one statement.
int ReportFailure(const CommonOptions& options, std::ostream& out, std::ostream& err,
                  const std::string& path, const word::Error& failure, const std::string& line,
                  int exit_code) {
  if (options.output == Output::kJson) {
    Json object = path.empty() ? CommandErrorJson(failure) : DocumentJson(path, false);
    if (!path.empty()) object["error"] = ErrorJson(failure);
    (void)WriteJsonLine(out, object);
  }
  (void)WriteLine(err, "titlepage-cli: " + line);
  return exit_code;
}

// Gathers everything while the document is open, closes it, and prints afterwards. Nothing is
// written to the document.
int Show(word::Provider& provider, const props::PropertyTable& table, const std::string& path,
         const CommonOptions& options, std::ostream& out, std::ostream& err,
         const OpenElsewhere& open_elsewhere) {
  if (const std::optional<std::string> problem = MissingFileProblem(path)) {
    return ReportFailure(options, out, err, path,
                         {word::Number(word::ErrorCode::kFileNotFound), *problem}, *problem,
                         kExitUsage);
  }
  auto opened = OpenDocument(provider, path);
  if (!opened) {
    return ReportFailure(options, out, err, path, opened.error(),
                         DescribeFailure(path, opened.error()), kExitFailed);
  }
  auto& [application, document] = *opened;
  // Reading needs no lock: a document open elsewhere is shown as its file holds it.
  const std::string elsewhere = open_elsewhere ? open_elsewhere(path) : std::string();
  const maps::Map* map = maps::ServingMap(*document);
  // Copied while the document is open; after Close the map pointer is just compared with null.
  const std::string map_origin = map != nullptr ? map->origin : std::string();
  Json properties = Json::array();
  std::string text_lines = map != nullptr ? "карта свойств: " + map_origin + "\n" : std::string();
  int stored = 0;
  for (std::size_t i = 0; i < static_cast<std::size_t>(props::kPropCount); ++i) {
    const std::string& key = table.PropNames[i];
    word::Result<word::PropertyValue> value = document->GetCustomProperty(key);
    // A property the document lacks is shown with the table's default and marked as not stored, so
    // the list has kPropCount entries for each document.
    const std::string text = value ? word::RenderAsText(*value) : table.PropDefaults[i];
    if (value) ++stored;
    bool escaped = false;
    properties.push_back(Json{
        {"key", key}, {"value", ValidUtf8(text, escaped)}, {"stored", static_cast<bool>(value)}});
    text_lines +=
        key + ": " + OneLine(text) + (value ? "" : "  (нет в документе, по умолчанию)") + "\n";
  }
  // A document that lacks some of the keys has not been through `set` yet (a department's
  // template, say): tell when no field would show them. One that holds all 30 had `set` say
  // so after saving, and its `show` keeps to the properties part, whatever the document's size.
  const std::optional<std::string> nowhere =
      stored < props::kPropCount ? KeysShownNowhere(*document, table) : std::nullopt;
  (void)document->Close();
  (void)application->Quit();
  // Comes after the reading, so a quiet run still reports a document that is absent or doesn't
  // open.
  if (options.verbosity == Verbosity::kQuiet) return kExitOk;
  if (options.output == Output::kJson) {
    Json object = DocumentJson(path, true);
    // This key appears just when there is something to tell, whereas "map" and "fields_conclusion"
    // are present in each object and null when empty.
    if (!elsewhere.empty()) object["open_elsewhere"] = elsewhere;
    object["map"] = map != nullptr ? Json(map_origin) : Json(nullptr);
    object["properties"] = std::move(properties);
    object["fields_conclusion"] = nowhere ? Json(*nowhere) : Json(nullptr);
    (void)WriteJsonLine(out, object);
  } else {
    out << text_lines << (nowhere ? *nowhere + "\n" : std::string()) << std::flush;
    if (!elsewhere.empty()) {
      // Goes to err, so that out carries the properties alone.
      err << "titlepage-cli: " << elsewhere << " Показаны свойства, сохранённые в файле.\n";
    }
  }
  return kExitOk;
}

// Changes table: loading fills it with the document's values, so a caller with several documents
// gives each its own copy, as the batch does. Problems come back in the outcome, with error
// nonempty, and nothing is printed here.
SetOutcome StoreDocument(word::Provider& provider, props::PropertyTable& table,
                         const std::string& path, const std::map<int, std::string>& given,
                         KeysCheck check, const OwnAssignments& own) {
  SetOutcome outcome;
  if (const std::optional<std::string> problem = MissingFileProblem(path)) {
    outcome.exit_code = kExitUsage;
    outcome.error = *problem;
    outcome.failure = {word::Number(word::ErrorCode::kFileNotFound), *problem};
    return outcome;
  }
  auto opened = OpenDocument(provider, path);
  if (!opened) {
    outcome.exit_code = kExitFailed;
    outcome.error = DescribeFailure(path, opened.error());
    outcome.failure = opened.error();
    return outcome;
  }
  auto& [application, document] = *opened;
  // An own name the document does not have is refused before anything is loaded or written.
  for (const auto& assignment : own) {
    // A named variable, not a structured binding: clang 14, which the fuzzing build uses,
    // cannot capture a binding in a lambda.
    const std::string& name = assignment.first;
    const maps::Map* map = maps::ServingMap(*document);
    const bool mapped =
        map != nullptr && std::any_of(map->properties.begin(), map->properties.end(),
                                      [&](const maps::MappedProperty& property) {
                                        return props::SameName(property.name, name);
                                      });
    // A name is accepted if the serving map has it or the document already holds such a property;
    // a misspelled one is thus refused instead of creating a new property.
    if (!mapped && !document->GetCustomProperty(name)) {
      (void)application->Quit();
      outcome.exit_code = kExitUsage;
      outcome.error = path + ": неизвестный ключ «" + name +
                      "», и в документе нет такого свойства; можно задать: " + EditableKeys(table);
      outcome.failure = {kUsageErrorNumber, outcome.error};
      return outcome;
    }
  }
  (void)props::LoadDocProps(document.get(), table);

  // Begins with what the document holds and replaces just the fields given, so a field the user
  // didn't name keeps its value.
  props::FieldTexts fields = props::LoadedFields(table);
  for (const auto& [index, text] : given) fields[static_cast<std::size_t>(index)] = text;
  if (std::optional<word::Error> refused = SetOwnProperties(*document, own, fields)) {
    (void)application->Quit();  // nothing saved: the file stays as it was
    // A refusal for the value or the pattern is the user's mistake; any other number came from the
    // document's own write.
    outcome.exit_code = refused->number == kUsageErrorNumber ? kExitUsage : kExitFailed;
    outcome.error = path + ": " + refused->description;
    outcome.failure = *refused;
    return outcome;
  }
  const props::StoreReport report =
      props::StoreProps(document.get(), table, fields, props::SaveMode::kSaveAllOrNone);
  // Asked just when all keys were written and saved, and before Quit, since it examines the open
  // document.
  if (check == KeysCheck::kAfterSave && !report.save_error && report.failed_keys.empty()) {
    outcome.keys_shown_nowhere = KeysShownNowhere(*document, table);
  }
  // Has to come before Quit as well: the reasons are found by trying the writes again on the open
  // document.
  const std::string reasons =
      report.withheld ? WhyNotWritten(*document, table, fields, report.failed_keys) : std::string();
  (void)application->Quit();  // a withheld store is closed unsaved: the file stays as it was

  outcome.code = report.code;
  outcome.fields_updated = report.fields_updated;
  outcome.fields_failed = report.fields_failed;
  outcome.unchanged = report.unchanged;
  // The store's message may span several lines; it is flattened so that a result, in a batch too,
  // stays on one line, followed by the reasons collected above.
  if (const std::optional<std::string> failure = props::StoreFailureMessage(report)) {
    std::string line = OnOneLine(*failure) + reasons;
    outcome.exit_code = kExitFailed;
    outcome.error = path + ": " + line;
    outcome.failure = report.save_error.value_or(word::Error{kInternalErrorNumber, line});
    // A failure to save keeps its own number and description. Without one, the keys or fields
    // failed, and the number set a line earlier is replaced by kRowErrorNumber.
    if (!report.save_error) outcome.failure.number = kRowErrorNumber;
  }
  return outcome;
}

// An empty error text means success, and the counts are included just then. Set and the batch both
// build on this object, so a change of its keys reaches the output of both.
Json OutcomeJson(const std::string& path, const SetOutcome& outcome) {
  Json object = DocumentJson(path, outcome.error.empty());
  if (outcome.error.empty()) {
    object["code"] = outcome.code;
    object["fields_updated"] = outcome.fields_updated;
    object["fields_failed"] = outcome.fields_failed;
    object["unchanged"] = outcome.unchanged;
  } else if (outcome.failure.number != 0) {
    object["error"] = ErrorJson(outcome.failure);
  } else {
    object["error"] =
        ErrorJson({outcome.exit_code == kExitUsage ? kUsageErrorNumber : kInternalErrorNumber,
                   outcome.error});
  }
  return object;
}

int Set(word::Provider& provider, props::PropertyTable& table, const std::string& path,
        const std::vector<std::string>& assignments, const CommonOptions& options,
        std::ostream& out, std::ostream& err, const FolderSyncer& sync_folder) {
  // A copy, because TakeOwnAssignments removes entries from the list it is given.
  std::vector<std::string> ours = assignments;
  const OwnAssignments own = TakeOwnAssignments(ours, table);
  const Assignments parsed = ParseAssignments(ours, table);
  if (!parsed.error.empty()) {
    return ReportFailure(options, out, err, path, {kUsageErrorNumber, parsed.error}, parsed.error,
                         kExitUsage);
  }
  const SetOutcome outcome =
      StoreDocument(provider, table, path, parsed.by_index, KeysCheck::kAfterSave, own);
  if (!outcome.error.empty()) {
    return ReportFailure(options, out, err, path, outcome.failure, outcome.error,
                         outcome.exit_code);
  }
  // An unchanged document was not written anew, so there is nothing to make durable. An empty
  // sync_folder turns the step off.
  if (sync_folder && !outcome.unchanged) {
    // The new file is in place, but a crash may bring back the old one until its folder is
    // on disk.
    std::error_code ignored;
    // Links are followed, as the folder to sync is the one that holds the real file: for /a/x.docx
    // linked to /b/y.docx it is /b. If the path can't be resolved, canonical gives an empty path
    // and the absolute form of the given one is used.
    const std::filesystem::path real = std::filesystem::canonical(path, ignored);
    const std::string folder =
        (real.empty() ? std::filesystem::absolute(path, ignored) : real).parent_path().string();
    // A nonzero result is a system error number. The command then fails even though the new file
    // is in place, since its survival of a crash isn't assured.
    if (const int error = sync_folder(folder); error != 0) {
      const std::string line = path + ": " + FolderNotSynced(error);
      return ReportFailure(options, out, err, path, {word::Number(word::ErrorCode::kIoError), line},
                           line, kExitFailed);
    }
  }
  // Failures have returned above by now, so a quiet run leaves out just the success message.
  if (options.verbosity == Verbosity::kQuiet) return kExitOk;
  if (options.output == Output::kJson) {
    Json object = OutcomeJson(path, outcome);
    // Added here and not in OutcomeJson, so the objects of a batch don't have this key.
    object["fields_conclusion"] =
        outcome.keys_shown_nowhere ? Json(*outcome.keys_shown_nowhere) : Json(nullptr);
    (void)WriteJsonLine(out, object);
  } else {
    (void)WriteLine(out, outcome.unchanged
                             ? path + ": без изменений, код " + outcome.code
                             : path + ": сохранено, код " + outcome.code +
                                   ", обновлено полей: " + std::to_string(outcome.fields_updated));
    if (outcome.keys_shown_nowhere) (void)WriteLine(out, *outcome.keys_shown_nowhere);
  }
  return outcome.exit_code;
}

}  // namespace cli
