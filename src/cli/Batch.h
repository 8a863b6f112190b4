#pragma once

#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>

#include "cli/Commands.h"

namespace cli {

// Makes one provider per worker: rows run in parallel, each document on its own.
using ProviderFactory = std::function<std::unique_ptr<word::Provider>()>;
// Makes the document of a row from a template (`new`), given the row's assignments.
using NewDocumentFunction = std::function<SetOutcome(
    word::Provider& provider, props::PropertyTable& table, const std::string& template_path,
    const std::string& out_path, const std::map<int, std::string>& fields)>;

struct BatchOptions {
  int jobs = 1;
  std::optional<std::string> template_path;  // each row's file is made from it
  NewDocumentFunction make_from_template;    // required with template_path
  Output output = Output::kText;
  bool progress_bar = false;  // a live bar (a terminal) instead of one line per row
};

// Runs `set` (or `new` from the template) for every row of the table: a column «файл» with the
// path relative to the table's folder, and one column per editable key; an empty cell keeps the
// document's value. A bad table, or two rows naming the same file, stops before any work; a
// failing row is reported with its line and leaves its document untouched while the others go
// on. Exit code kExitOk only when every row succeeded.
int Batch(const ProviderFactory& make_provider, const props::PropertyTable& table,
          const std::string& table_path, const BatchOptions& options, std::ostream& out,
          std::ostream& err);

}  // namespace cli
