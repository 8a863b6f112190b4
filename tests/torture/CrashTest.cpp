// A short crash test in the suite: the medium benchmark document saved by titlepage-cli set and
// killed at random moments. tools/crash_test.sh runs the long one.

#include <cstdlib>
#include <iostream>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "CrashHarness.h"
#include "TortureSupport.h"

namespace torture {

std::string LayoutName(CrashLayout layout) {
  return layout == CrashLayout::kOneName ? "one_name" : "hard_linked";
}
// Beside the layout, where the test framework looks for it.
void PrintTo(CrashLayout layout, std::ostream* out) { *out << LayoutName(layout); }

namespace {

constexpr int kRuns = 30;
constexpr std::uint64_t kSeed = 20261222;

// The medium benchmark document, made once per build folder. Each layout's test runs in its
// own process, side by side: the document is made in a folder of this process and renamed into
// place whole, so that no test reads one another is still writing.
std::filesystem::path MediumDocument() {
  const std::filesystem::path folder =
      std::filesystem::path(TITLEPAGE_BINARY_DIR) / "torture-documents";
  const std::filesystem::path medium = folder / "medium.docx";
  if (!std::filesystem::exists(medium)) {
    const std::filesystem::path own = folder / ("making-" + std::to_string(::getpid()));
    const ProcessResult made = RunProcess(
        {"/usr/bin/env", "python3", std::string(TITLEPAGE_SOURCE_DIR) + "/bench/make_documents.py",
         own.string(), "--only", "medium"},
        std::chrono::seconds(120));
    EXPECT_EQ(made.exit_code, 0) << made.err;
    std::error_code ignored;
    std::filesystem::rename(own / "medium.docx", medium, ignored);
    std::filesystem::remove_all(own, ignored);
  }
  return medium;
}

class CrashTest : public testing::TestWithParam<CrashLayout> {};

TEST_P(CrashTest, AKilledSaveLeavesTheOldVersionOrTheNewOneWhole) {
  if (CliPath().empty()) GTEST_SKIP() << "this build has no titlepage-cli";
  const std::filesystem::path document = MediumDocument();
  ASSERT_TRUE(std::filesystem::exists(document));
  ScratchFolder work("crash");
  CrashOptions options;
  options.cli = CliPath();
  options.document = document;
  options.work = work.path();
  options.runs = kRuns;
  options.seed = kSeed;
  options.layout = GetParam();
  const CrashReport report = RunCrashTest(options);
  PrintCrashReport(report, kSeed, std::cout);

  ASSERT_EQ(report.runs, kRuns) << "the set-up failed";
  EXPECT_EQ(report.lost, 0);
  EXPECT_EQ(report.old_version + report.new_version, kRuns);
  EXPECT_GT(report.killed, kRuns / 2) << "most kills must come while the save runs";
  EXPECT_EQ(report.open_failed, 0) << "a killed process's stale lock must not lock us out";
  EXPECT_EQ(report.links_split, 0) << "a save written in place must keep the second link";
}

INSTANTIATE_TEST_SUITE_P(Layouts, CrashTest,
                         testing::Values(CrashLayout::kOneName, CrashLayout::kHardLinked),
                         [](const testing::TestParamInfo<CrashLayout>& row) {
                           return LayoutName(row.param);
                         });

}  // namespace
}  // namespace torture
