#pragma once

#include <array>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>

#include "cli/Commands.h"
#include "cli/NewDocument.h"

namespace cli {

// Makes one provider per worker: rows run in parallel, each document on its own.
using ProviderFactory = std::function<std::unique_ptr<word::Provider>()>;
// Makes the document of a row from a template (`new`), given the row's assignments; replaces
// an existing output only with Overwrite::kReplace.
using NewDocumentFunction = std::function<SetOutcome(
    word::Provider& provider, props::PropertyTable& table, const std::string& template_path,
    const std::string& out_path, const std::map<int, std::string>& fields, Overwrite overwrite)>;
// The signal that asked the batch to stop, or 0.
using StopCheck = std::function<int()>;

// fsyncs folder (shared with the calls of other threads for it at the same moment); 0, or
// the errno it failed with.
int SyncFolder(const std::string& folder);

struct BatchOptions {
  int jobs = 1;
  std::optional<std::string> template_path;  // each row's file is made from it
  NewDocumentFunction make_from_template;    // required with template_path
  std::optional<std::string> name_pattern;  // "{студ-ф} {студ-и}{студ-о}.docx": names the file
  Overwrite overwrite = Overwrite::kNever;  // --force: made files replace existing ones
  CommonOptions common;
  bool progress_bar = false;  // a live bar on err (a terminal)
  bool dry_run = false;       // say what each row would do, write nothing
  StopCheck stop_signal = [] { return 0; };
  // The descriptor a table named "-" is read from.
  int standard_input = 0;
  // Makes the renames in folder durable; a row that wrote its document is reported after a
  // call for its folder that began after its save, and saved only when that call returned 0
  // (else it returns the errno). The default fsyncs the folder.
  std::function<int(const std::string& folder)> sync_folder = SyncFolder;
};

// Runs `set` (or `new` from the template) for every row of the table (CSV in any of the usual
// encodings, .xlsx or .ods; "-" for standard input): a column «файл» with the path relative to
// the table's folder, or names from name_pattern relative to the current folder, and one
// column per editable key; an empty cell keeps the document's value. A table that cannot be
// used stops before any work; a failing row (a bad value, a file that another row names too)
// is reported with its line and leaves its document untouched while the others go on.
// Results go to out in row order, one line (or JSON object) each, flushed; a stop signal or a
// closed out lets the rows in flight finish and starts no other. Returns the exit code: 0, 1
// when some row failed or did not run, 2 for an unusable table, 128 + the signal after one.
int Batch(const ProviderFactory& make_provider, const props::PropertyTable& table,
          const std::string& table_path, const BatchOptions& options, std::ostream& out,
          std::ostream& err);

}  // namespace cli
