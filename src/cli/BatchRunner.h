#pragma once

// The rows of a batch's plan run on worker threads, each result printed in row order.

#include <cstddef>
#include <iosfwd>

#include "cli/Batch.h"
#include "cli/BatchPlan.h"
#include "props/PropertyTable.h"

namespace cli {

// How the run went, for the summary.
struct RunCounts {
  std::size_t done = 0;        // rows that ran, failed ones included
  std::size_t failed = 0;      // rows that ran and failed
  int workers = 1;             // the threads that ran them
  bool output_closed = false;  // out stopped taking results: no row started after
  double seconds = 0;          // since the run began
};

// Runs the plan's jobs on up to options.jobs threads, each worker with its own provider, and
// prints each row's result on out (errors on err) as soon as the rows before it are done. A row
// that wrote its document is reported once its folder was synced after the save. Stops
// starting rows on a stop signal or once out is closed; the rows in flight finish.
RunCounts RunJobs(const ProviderFactory& make_provider, const props::PropertyTable& table,
                  const Plan& plan, const BatchOptions& options, std::ostream& out,
                  std::ostream& err);

}  // namespace cli
