/*
 * Runs one action on a document: proposes a property map for it, tries a map on its fields, or
 * stores a map inside it and saves it. Map makes sure the file exists, opens it into an Opened
 * guard and passes the document to the function for the action, whose result is the exit code. The
 * document is held without any map, so the actions see its own property names; only Check lays a
 * map over it and compares both views. The guard closes the document and quits the application
 * after the action has returned.
 */
#include "cli/Map.h"

#include <filesystem>
#include <ostream>

#include "cli/Fields.h"
#include "maps/MapProvider.h"
#include "maps/MappedDocument.h"
#include "maps/Suggest.h"
#include "props/Text.h"
#include "word/Errors.h"

namespace cli {
namespace {

// Owns the application and its document for one run of Map, so that every early return releases
// them.
struct Opened {
  // Has to be spelled out: declaring the copy constructor, even as deleted, removes the implicit
  // default one.
  Opened() = default;
  ~Opened() {
    // The document is closed before its application quits. Either pointer may be null when opening
    // stopped halfway, and a destructor has no way to return the errors, so they are dropped.
    if (document) (void)document->Close();
    if (application) (void)application->Quit();
  }
  // A copy would close the document a second time.
  Opened(const Opened&) = delete;
  Opened& operator=(const Opened&) = delete;

  // Declared before the document because members are destroyed in reverse order: the document
  // handle goes first.
  word::ApplicationPtr application;
  word::DocumentPtr document;  // as it is, under any map
};

// Fills opened step by step. When DocumentsOpen fails, the application already stands in opened,
// and the caller's guard quits it.
[[nodiscard]] word::Status Open(word::Provider& provider, const std::string& path, Opened& opened) {
  opened.application = provider.CreateInstance(word::InstancePurpose::kDocuments);
  if (!opened.application) {
    return word::Fail(kInternalErrorNumber, "не удалось запустить обработчик документов");
  }
  word::Result<word::DocumentPtr> document = opened.application->DocumentsOpen(path);
  if (!document) return word::Fail(document.error());
  // Takes off a map the provider may have applied. Otherwise a map would be proposed or checked
  // against mapped names instead of those stored in the file.
  opened.document = maps::UnmappedDocument(*document);
  return {};
}

// Builds the readable line from the error and passes the error itself along unchanged. For
// "a.docx", a description "нет доступа" and number 5 the line is "a.docx: нет доступа (ошибка 5)".
int Fail(const CommonOptions& options, std::ostream& out, std::ostream& err,
         const std::string& path, const word::Error& error, int exit_code) {
  return ReportFailure(
      options, out, err, path, error,
      path + ": " + error.description + " (ошибка " + std::to_string(error.number) + ")",
      exit_code);
}

// The guesses are made even in quiet mode, so the exit code still tells whether the document could
// be read. Nothing is saved.
int Suggest(word::Document& document, const std::string& path, const CommonOptions& options,
            std::ostream& out, std::ostream& err) {
  word::Result<std::vector<maps::Guess>> guesses = maps::SuggestMap(document);
  if (!guesses) return Fail(options, out, err, path, guesses.error(), kExitFailed);
  const std::string text = maps::MapText(*guesses, document.Name());
  if (options.verbosity == Verbosity::kQuiet) return kExitOk;
  if (options.output == Output::kJson) {
    Json object = DocumentJson(path, true);
    Json list = Json::array();
    for (const maps::Guess& guess : *guesses) {
      bool escaped = false;
      // A guess without a pattern is still listed, with null in its place, so a reader of the JSON
      // sees properties that were not matched.
      list.push_back(Json{{"property", guess.property},
                          {"value", ValidUtf8(guess.value, escaped)},
                          {"pattern", guess.pattern ? Json(*guess.pattern) : Json(nullptr)},
                          {"why", guess.why}});
    }
    object["guesses"] = std::move(list);
    object["map"] = text;
    (void)WriteJsonLine(out, object);
  } else {
    out << text << std::flush;
  }
  return kExitOk;
}

// Takes the shared pointer rather than a reference, since MapDocument wraps the document while the
// unmapped one stays in use. Failures to find or accept a map exit with kExitUsage, failures of
// the audit with kExitFailed.
int Check(const word::DocumentPtr& document, const props::PropertyTable& table,
          const std::string& path, const std::string& map_path, const CommonOptions& options,
          std::ostream& out, std::ostream& err) {
  std::optional<maps::Map> map;
  if (!map_path.empty()) {
    word::Result<maps::Map> read = maps::ReadMapFile(map_path);
    if (!read) return Fail(options, out, err, path, read.error(), kExitUsage);
    map = *std::move(read);
  } else {
    maps::MapLibrary library({maps::DefaultMapFolders(), nullptr});
    // Two levels of result: an error means the search failed, while success may still hold no map,
    // which is handled separately below.
    word::Result<std::optional<maps::Map>> found = maps::FindMap(*document, library);
    if (!found) return Fail(options, out, err, path, found.error(), kExitUsage);
    map = *std::move(found);
  }
  if (!map) {
    const word::Error none{maps::kMapErrorNumber,
                           "документ не обслуживает ни одна карта; предложить её: titlepage-cli "
                           "map suggest " +
                               path};
    return Fail(options, out, err, path, none, kExitUsage);
  }
  // Tested before the map is applied, so a map that does not suit the document ends as a usage
  // error and not as a puzzling audit.
  if (word::Status present = maps::CheckProperties(*map, *document); !present) {
    return Fail(options, out, err, path, present.error(), kExitUsage);
  }
  const word::DocumentPtr mapped = maps::MapDocument(document, *map);
  word::Result<std::vector<word::FieldReport>> reports = mapped->FieldAudit();
  if (!reports) return Fail(options, out, err, path, reports.error(), kExitFailed);
  // The original names, to tell each mapped property's fields apart.
  word::Result<std::vector<word::FieldReport>> own = document->FieldAudit();
  // The reports are moved from here; later code must read audit.fields instead.
  const props::FieldsAudit audit =
      props::AuditFields(std::move(*reports), table, maps::MappedKeys(*mapped));

  // The JSON list and the text are filled in the same pass, so both formats carry the same counts.
  Json properties = Json::array();
  std::string text = "карта свойств: " + map->origin + "\n";
  for (const maps::MappedProperty& property : map->properties) {
    int fields = 0;
    int current = 0;
    // Entries are paired by position: number i in the mapped audit and number i in the unmapped
    // one are taken as the same field. The verdict comes from the first, the original name from
    // the second. Reordering or filtering either list would break the counts.
    for (std::size_t i = 0; i < audit.fields.size() && own && i < own->size(); ++i) {
      const word::FieldReport& named = (*own)[i];
      if (!props::SameName(named.stored_name.value_or(named.property), property.name)) continue;
      ++fields;
      // With three fields naming a property and two of them current, fields is 3 and current is 2,
      // printed as "полей 3, актуальных 2".
      if (audit.fields[i].verdict == props::Verdict::kCurrent) ++current;
    }
    properties.push_back(Json{{"property", property.name},
                              {"pattern", property.pattern},
                              {"fields", fields},
                              {"current", current}});
    text += property.name + " = \"" + property.pattern + "\": полей " + std::to_string(fields) +
            (fields == 0 ? " (ни одно поле его не показывает)"
                         : ", актуальных " + std::to_string(current)) +
            "\n";
  }
  // Properties outside the map are only listed; the exit code depends on audit.failed alone.
  std::string others;
  for (const std::string& name : audit.other_properties)
    others += (others.empty() ? "" : ", ") + name;
  if (!others.empty()) text += "не в карте: " + others + "\n";
  text += audit.conclusion + "\n";
  if (options.verbosity == Verbosity::kQuiet) return audit.failed ? kExitFailed : kExitOk;
  if (options.output == Output::kJson) {
    Json object = DocumentJson(path, true);
    object["map"] = map->origin;
    object["properties"] = std::move(properties);
    object["other_properties"] = audit.other_properties;
    object["conclusion"] = audit.conclusion;
    (void)WriteJsonLine(out, object);
  } else {
    out << text << std::flush;
  }
  return audit.failed ? kExitFailed : kExitOk;
}

// The map is read and checked before StoreMap changes the open document, and the file is written
// only by Save, so a failure before that leaves the file as it was.
int Attach(word::Document& document, const std::string& path, const std::string& map_path,
           const CommonOptions& options, std::ostream& out, std::ostream& err,
           const FolderSyncer& sync_folder) {
  // The parser treats the map argument as optional because suggest and check can do without it, so
  // attach has to insist on it here.
  if (map_path.empty()) {
    return Fail(options, out, err, path,
                {kUsageErrorNumber, "не указан файл карты: titlepage-cli map attach ФАЙЛ КАРТА"},
                kExitUsage);
  }
  word::Result<maps::Map> map = maps::ReadMapFile(map_path);
  if (!map) return Fail(options, out, err, path, map.error(), kExitUsage);
  if (word::Status present = maps::CheckProperties(*map, document); !present) {
    return Fail(options, out, err, path, present.error(), kExitUsage);
  }
  if (word::Status stored = maps::StoreMap(document, map->text); !stored) {
    return Fail(options, out, err, path, stored.error(), kExitFailed);
  }
  if (word::Status saved = document.Save(); !saved) {
    return Fail(options, out, err, path, saved.error(), kExitFailed);
  }
  if (sync_folder) {
    // The saved file is in place, but a crash may bring back the old one until its folder is.
    std::error_code ignored;
    // canonical follows symbolic links, so the synced folder is the one that really holds the
    // file. If it fails it returns an empty path, and absolute takes over: a bare name like
    // "a.docx" has no parent of its own, but in /work it gives /work.
    const std::filesystem::path real = std::filesystem::canonical(path, ignored);
    const std::string folder =
        (real.empty() ? std::filesystem::absolute(path, ignored) : real).parent_path().string();
    // At this point the file is already saved; a nonzero result still fails the command, because
    // the save may not outlast a crash.
    if (const int error = sync_folder(folder); error != 0) {
      return Fail(options, out, err, path,
                  {word::Number(word::ErrorCode::kIoError), FolderNotSynced(error)}, kExitFailed);
    }
  }
  if (options.verbosity == Verbosity::kQuiet) return kExitOk;
  const std::string count = std::to_string(map->properties.size());
  if (options.output == Output::kJson) {
    Json object = DocumentJson(path, true);
    object["map"] = map_path;
    object["properties"] = map->properties.size();
    (void)WriteJsonLine(out, object);
  } else {
    (void)WriteLine(out,
                    path + ": карта «" + map_path + "» сохранена в документе, свойств: " + count);
  }
  return kExitOk;
}

}  // namespace

// The match is exact and case-sensitive: "Check" gives nullopt.
std::optional<MapAction> MapActionNamed(const std::string& name) {
  if (name == "suggest") return MapAction::kSuggest;
  if (name == "check") return MapAction::kCheck;
  if (name == "attach") return MapAction::kAttach;
  return std::nullopt;
}

int Map(word::Provider& provider, const props::PropertyTable& table, MapAction action,
        const std::string& path, const std::string& map_path, const CommonOptions& options,
        std::ostream& out, std::ostream& err, const FolderSyncer& sync_folder) {
  // Checked before an application is started, so a mistyped path is a usage error and not a
  // failure to open.
  if (const std::optional<std::string> problem = MissingFileProblem(path)) {
    return ReportFailure(options, out, err, path,
                         {word::Number(word::ErrorCode::kFileNotFound), *problem}, *problem,
                         kExitUsage);
  }
  Opened opened;
  if (word::Status open = Open(provider, path, opened); !open) {
    return Fail(options, out, err, path, open.error(), kExitFailed);
  }
  switch (action) {
    case MapAction::kSuggest:
      return Suggest(*opened.document, path, options, out, err);
    case MapAction::kCheck:
      return Check(opened.document, table, path, map_path, options, out, err);
    case MapAction::kAttach:
      return Attach(*opened.document, path, map_path, options, out, err, sync_folder);
  }
  // Reached only for a value outside the three enumerators. With no default branch, a compiler can
  // warn when a new action is left out.
  return kExitUsage;
}

}  // namespace cli
