// Every broken or hostile package through titlepage-cli show and set, as a user's script would
// run them: one clear error or a correct result, within a time limit, never a crash, and the
// file untouched unless set succeeded; a set that succeeded leaves nothing for the same set to
// change.

#include <algorithm>
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "HostileFiles.h"
#include "TortureSupport.h"

namespace torture {
namespace {

using std::chrono::seconds;

// Each row of HostileCases becomes one test: SetUp builds the broken file in a scratch folder,
// then the test body runs show and set on it as child processes and holds exit status, error text,
// file bytes and folder listing against the row's verdicts. Mismatches gather in problems_, and
// Report turns them into one failure at the end, so a bad show does not hide a bad set. bytes_ and
// listing_ are the baseline taken before the first command; the check after show has to come
// before set, which may rightly change the bytes.
constexpr auto kShowLimit = seconds(30);
constexpr auto kSetLimit = seconds(60);
constexpr const char* kNewTopic = "Проверка стойкости к порче файлов";

const std::string& GoodPackage() {
  static const std::string bytes =
      ReadBytes(std::string(TITLEPAGE_SOURCE_DIR) + "/examples/diploma.docx");
  return bytes;
}

class HostileFileTest : public testing::TestWithParam<std::size_t> {
 protected:
  void SetUp() override {
    // A skip here returns from SetUp, and GoogleTest then leaves the test body out, so the fields
    // set below may stay empty.
    if (CliPath().empty()) GTEST_SKIP() << "this build has no titlepage-cli";
    bytes_ = Case().make(GoodPackage(), ReadParts(GoodPackage()));
    // The program runs two folders down, so that an entry named "../../x" would land in view.
    run_folder_ = scratch_.path() / "a" / "b";
    std::filesystem::create_directories(run_folder_);
    file_ = (run_folder_ / (Case().name + ".docx")).string();
    WriteBytes(file_, bytes_);
    // Taken after the file is written, so the baseline counts the document itself and shows
    // whatever a command adds or removes.
    listing_ = TreeListing(scratch_.path());
  }

  const HostileCase& Case() const { return HostileCases()[GetParam()]; }

  void Problem(const std::string& what) { problems_.push_back(what); }

  // Checks how one command ended against the verdict; true when it succeeded.
  bool CheckAnswer(const std::string& command, const ProcessResult& run, Verdict verdict) {
    const std::string output =
        "\n  stdout: " + run.out.substr(0, 600) + "\n  stderr: " + run.err.substr(0, 600);
    if (run.timed_out)
      Problem(command + " hung for " + std::to_string(run.elapsed.count()) + " ms");
    if (run.signal != 0) Problem(command + " was killed by signal " + std::to_string(run.signal));
    // A killed or hung run has no exit code worth judging. The false sends a set on to
    // CheckUntouched: even then the file must be as it was.
    if (run.timed_out || run.signal != 0) return false;
    if (run.exit_code == 0) {
      // kEither matches neither this test nor the kAccept one below, so both outcomes pass, but a
      // refusal still has to be well formed.
      if (verdict == Verdict::kRefuse)
        Problem(command + " accepted a file it must refuse" + output);
      // True even when the verdict was kRefuse, so that CheckStored still looks at what a wrongly
      // accepted set saved.
      return true;
    }
    if (verdict == Verdict::kAccept) Problem(command + " refused a file it must accept" + output);
    if (run.exit_code != 1) Problem(command + ": a refused file is a failure, not a usage error");
    const std::vector<std::string> lines = Lines(run.err);
    // rfind from position 0 can match at the start alone, which makes it a prefix test.
    if (lines.size() != 1 || lines[0].rfind("titlepage-cli: ", 0) != 0) {
      Problem(command + " did not say one clear error line" + output);
      return false;
    }
    const std::optional<int> number = ErrorNumberOf(lines[0]);
    if (!number) {
      Problem(command + ": the error carries no number" + output);
    } else if (!Case().errors.empty() && std::find(Case().errors.begin(), Case().errors.end(),
                                                   *number) == Case().errors.end()) {
      Problem(command + ": unexpected error " + std::to_string(*number) + output);
    }
    return false;
  }

  void CheckUntouched(const std::string& after) {
    if (ReadBytes(file_) != bytes_) Problem("the file changed after " + after);
    if (TreeListing(scratch_.path()) != listing_)
      Problem("files appeared or vanished after " + after);
  }

  void CheckStored() {
    if (TreeListing(scratch_.path()) != listing_) Problem("files appeared or vanished after set");
    const ProcessResult again = RunProcess({CliPath(), "show", file_}, kShowLimit, run_folder_);
    if (again.exit_code != 0) {
      Problem("the file set saved does not open: " + again.err);
      return;
    }
    for (const std::string& line : {std::string("тема: ") + kNewTopic, std::string("уч-ном: 5")}) {
      // The newline ends the match at the whole value: without it «уч-ном: 5» would also be found
      // in «уч-ном: 57».
      if (again.out.find(line + "\n") == std::string::npos) {
        Problem("set reported success, but the file does not show «" + line + "»:\n" +
                again.out.substr(0, 300));
      }
    }
    // The same set once more has nothing left to change: the file stays as the first left it.
    const std::string saved = ReadBytes(file_);
    const ProcessResult repeated = RunProcess(SetCommand(), kSetLimit, run_folder_);
    if (repeated.exit_code != 0) {
      Problem("the same set a second time fails: " + repeated.err);
    } else if (ReadBytes(file_) != saved) {
      Problem("the same set a second time changed the file again (" + std::to_string(saved.size()) +
              " bytes, now " + std::to_string(ReadBytes(file_).size()) + ")");
    }
  }

  // The 5 is repeated as a literal in CheckStored; change both together.
  std::vector<std::string> SetCommand() const {
    return {CliPath(), "set", file_, std::string("тема=") + kNewTopic, "уч-ном=5"};
  }

  // Fails the test with every problem found.
  void Report() {
    if (problems_.empty()) return;
    std::string all;
    for (const std::string& problem : problems_) all += "\n- " + problem;
    ADD_FAILURE() << all;
  }

  ScratchFolder scratch_{"hostile"};
  std::filesystem::path run_folder_;
  std::string file_;
  std::string bytes_;
  std::vector<std::string> listing_;
  std::vector<std::string> problems_;
};

TEST_P(HostileFileTest, ShowAndSetAnswerClearlyAndNeverDamageTheFile) {
  const std::string cli = CliPath();
  const ProcessResult show = RunProcess({cli, "show", file_}, kShowLimit, run_folder_);
  if (CheckAnswer("show", show, Case().show) && show.out.find("тема: ") == std::string::npos) {
    Problem("show succeeded without listing the properties: " + show.out.substr(0, 300));
  }
  CheckUntouched("show");

  const ProcessResult set = RunProcess(SetCommand(), kSetLimit, run_folder_);
  if (CheckAnswer("set", set, Case().set)) {
    CheckStored();
  } else {
    CheckUntouched("a failed set");
  }
  Report();
}

// GoogleTest takes letters, digits and underscores in a parameter name, so
// custom-part-billion-laughs becomes custom_part_billion_laughs. Two case names that differ in
// punctuation alone would collide, and duplicates are rejected.
std::string CaseName(const testing::TestParamInfo<std::size_t>& row) {
  std::string name = HostileCases()[row.param].name;
  for (char& c : name) {
    // std::isalnum is undefined for negative values, which a plain char may hold for non-ASCII
    // bytes.
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Packages, HostileFileTest,
                         testing::Range<std::size_t>(0, HostileCases().size()), CaseName);

}  // namespace
}  // namespace torture
