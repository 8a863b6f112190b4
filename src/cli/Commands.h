#pragma once

// The commands of titlepage-cli over any Word-like provider. Each prints its result to out,
// its failures as one Russian line each to err, and returns the process exit code.

#include <functional>
#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/Report.h"
#include "props/PropertyTable.h"
#include "word/Automation.h"

namespace cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;  // the document could not be read, stored or saved
inline constexpr int kExitUsage = 2;   // a bad argument: unknown key, bad value, no file

// Assignments KEY=VALUE parsed and checked against the editable keys (fields 1 to 11) and the
// window's limits for them; a four-digit year (2021) counts as its last two digits. On
// failure error says why, in Russian.
struct Assignments {
  std::map<int, std::string> by_index;
  std::string error;
};
Assignments ParseAssignments(const std::vector<std::string>& arguments,
                             const props::PropertyTable& table);

// Assignments NAME=VALUE to a document's own properties (a template's names, which a map may
// serve), in the order given; checked once the document is open.
using OwnAssignments = std::vector<std::pair<std::string, std::string>>;

// Splits off the assignments whose name is none of the 30 keys (the rest stay in arguments).
OwnAssignments TakeOwnAssignments(std::vector<std::string>& arguments,
                                  const props::PropertyTable& table);

// What storing one document gave: the code written, and the failure, when there was one, as
// one Russian line.
struct SetOutcome {
  int exit_code = kExitOk;
  std::string code;
  int fields_updated = 0;
  int fields_failed = 0;
  std::string error;       // the whole line, file name included
  word::Error failure;     // the number and description of that error, for JSON
  bool unchanged = false;  // the document held the values already: nothing was written
  // After a save: the field audit's conclusion when no field shows any of the keys.
  std::optional<std::string> keys_shown_nowhere;
};

// Whether StoreDocument audits the fields after a successful save (`set` does, `batch` not).
enum class KeysCheck { kSkip, kAfterSave };

// The text on one line, as listings print values: CR, LF and tab written as \r, \n, \t.
std::string OneLine(std::string_view text);

// Why path cannot be opened as a document, in Russian ("файл не найден", "папки … нет"), or
// nullopt when it names an existing regular file (hidden ones too).
std::optional<std::string> MissingFileProblem(const std::string& path);

// Loads the document at path as the window does, replaces the fields given by index, stores
// and saves it; when any value cannot be written the file is left byte-identical. An own
// assignment names a property the document has (with its type's checks) or, through the map
// that serves the document, one mapped to exactly one field's key (it sets that field).
SetOutcome StoreDocument(word::Provider& provider, props::PropertyTable& table,
                         const std::string& path, const std::map<int, std::string>& given,
                         KeysCheck check = KeysCheck::kSkip, const OwnAssignments& own = {});

// The JSON object of one stored document: file, ok, and code and field counts or the error.
Json OutcomeJson(const std::string& path, const SetOutcome& outcome);

// Where a document is open besides here, as a sentence ("" when nowhere).
using OpenElsewhere = std::function<std::string(const std::string& path)>;

// Prints the 30 properties of the file without changing it; missing ones show their default.
// A document open elsewhere (open_elsewhere says where) is shown as its file holds it.
int Show(word::Provider& provider, const props::PropertyTable& table, const std::string& path,
         const CommonOptions& options, std::ostream& out, std::ostream& err,
         const OpenElsewhere& open_elsewhere = nullptr);

// Does what the window's Save does after an Open: loads the document (adding missing
// properties), replaces the given fields, writes all 30 properties, refreshes the fields and
// saves. Nothing is written when an assignment is bad.
// The document is reported saved only once its folder was synced after the save (the
// provider leaves that sync to its caller): sync_folder returns 0, or the errno it failed with.
using FolderSyncer = std::function<int(const std::string& folder)>;
int Set(word::Provider& provider, props::PropertyTable& table, const std::string& path,
        const std::vector<std::string>& assignments, const CommonOptions& options,
        std::ostream& out, std::ostream& err, const FolderSyncer& sync_folder = nullptr);

// What a saved document's line says when its folder's sync failed with error.
std::string FolderNotSynced(int error);

enum class FolderCheck { kMustExist, kWillCreate };

// Why out_path cannot receive a document made from template_path, or nullopt: it must end in
// .docx (what is written is a document, macros dropped), or .doc or .docx for a .dot template
// (LibreOffice writes the format the extension names), must not be the template itself nor
// a link to nothing, and its folder must exist unless the caller will create it.
std::optional<std::string> NewOutputProblem(const std::string& template_path,
                                            const std::string& out_path, FolderCheck folder);

// Reports a failure of a command: one line on err, and in JSON mode its object on out (the
// document's when path is given). Returns exit_code.
int ReportFailure(const CommonOptions& options, std::ostream& out, std::ostream& err,
                  const std::string& path, const word::Error& failure, const std::string& line,
                  int exit_code);

}  // namespace cli
