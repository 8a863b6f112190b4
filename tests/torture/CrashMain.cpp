// torture_crash: the crash test as a program, for tools/crash_test.sh.
//   torture_crash CLI DOCUMENT WORK_DIR [RUNS [SEED [hardlinked]]]
// Prints one line per run and the summary; exits 1 when a document was lost or refused.

#include <cstdlib>
#include <iostream>
#include <string>

#include "CrashHarness.h"

int main(int argc, char** argv) {
  if (argc < 4) {
    std::cerr << "usage: torture_crash CLI DOCUMENT WORK_DIR [RUNS [SEED [hardlinked]]]\n";
    return 2;
  }
  torture::CrashOptions options;
  options.cli = argv[1];
  options.document = argv[2];
  options.work = argv[3];
  if (argc > 4) options.runs = std::atoi(argv[4]);
  if (argc > 5) options.seed = std::strtoull(argv[5], nullptr, 10);
  if (argc > 6 && std::string(argv[6]) == "hardlinked") {
    options.layout = torture::CrashLayout::kHardLinked;
  }
  options.log = &std::cout;
  const torture::CrashReport report = torture::RunCrashTest(options);
  torture::PrintCrashReport(report, options.seed, std::cout);
  const bool failed =
      report.runs == 0 || report.lost > 0 || report.open_failed > 0 || report.links_split > 0;
  return failed ? 1 : 0;
}
