#pragma once

// The plan of a batch: the table's header read, every row checked before anything runs.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/Batch.h"
#include "cli/Report.h"
#include "props/PropertyTable.h"
#include "tables/Table.h"
#include "word/Error.h"

namespace cli {

// The column of the table that names each row's document.
inline constexpr std::string_view kFileColumn = "файл";

// One row of work, checked before anything runs.
struct Job {
  int line = 0;
  std::string shown_path;  // as the user named it, for the output
  std::string work_path;   // its folder resolved: the path every check and the work use
  std::map<int, std::string> fields;
  std::optional<word::Error> error;  // the row fails without touching any document
};

struct Plan {
  std::vector<Job> jobs;
  std::vector<std::string> warnings;
  Json ignored_columns = Json::array();
  std::optional<word::Error> error;  // the whole table is refused
};

word::Error TableError(std::string text);
word::Error RowError(int line, std::string text);

// Reads the header (its first row) of the table and checks every row: the values, the file it
// names (from its «файл» cell relative to folder, or from options.name_pattern), and that no
// earlier row names the same document. A header that cannot be used sets plan.error.
Plan MakePlan(const tables::Table& csv, const props::PropertyTable& table,
              const std::filesystem::path& folder, const BatchOptions& options);

}  // namespace cli
