// The spell check's hot paths: loading the dictionaries, testing a topic, a second run from the
// click to the shown window, suggestions for a misspelled word, and a selection in List1 when
// the suggestions were computed ahead. Each path has its baseline in the same run.
//
// bench_speller [Google Benchmark options]; runs on Qt's offscreen platform.

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <QApplication>
#include <QDialog>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

#include "engine/EmbeddedProvider.h"
#include "orfo/SpellCheckModel.h"
#include "orfo/Tokenizer.h"
#include "speller/Dictionary.h"
#include "speller/HunspellSpeller.h"
#include "speller/Speller.h"
#include "ui/dlgOrfo/SpellCheckText.h"
#include "ui/dlgOrfo/dlgOrfo.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using speller::IgnoreUppercase;

// Twenty words, two of them misspelled, as a diploma topic runs.
constexpr char kTopic[] =
    "Разроботка информационой системы учёта заявок студентов на выполнение курсовых и "
    "дипломных проектов кафедры с веб-интерфейсом на базе СУБД PostgreSQL";
const std::vector<std::string> kMisspelled = {"Разроботка", "информационой", "databse"};

// The embedded engine as the program sets it up for spelling.
engine::EmbeddedProvider EngineProvider() {
  engine::EngineOptions options;
  options.speller_factory = speller::SharedSpeller;
  return engine::EmbeddedProvider(options);
}

std::shared_ptr<speller::HunspellSpeller> Shared() {
  return std::dynamic_pointer_cast<speller::HunspellSpeller>(speller::SharedSpeller());
}

// Loading ----------------------------------------------------------------------------------

void BM_LoadBothInParallel(benchmark::State& state) {
  const auto folders = speller::DictionaryFolders();
  for (auto _ : state) {
    auto loaded = speller::HunspellSpeller::Load(folders);
    if (!loaded || !loaded->HasRussian() || !loaded->HasEnglish()) {
      state.SkipWithError("the system's dictionaries are not installed");
      break;
    }
    benchmark::DoNotOptimize(loaded);
    state.PauseTiming();  // freeing is not loading
    loaded.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_LoadBothInParallel)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(5);

// Baseline: the same two, one after the other.
void BM_LoadBothOneAfterTheOther(benchmark::State& state) {
  const auto folders = speller::DictionaryFolders();
  const auto russian = speller::FindDictionary(folders, "ru_RU");
  const auto english = speller::FindDictionary(folders, "en_US");
  if (!russian || !english) {
    state.SkipWithError("the system's dictionaries are not installed");
    return;
  }
  for (auto _ : state) {
    auto first = speller::Dictionary::Load(*russian);
    auto second = speller::Dictionary::Load(*english);
    benchmark::DoNotOptimize(first);
    benchmark::DoNotOptimize(second);
    state.PauseTiming();
    first.reset();
    second.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_LoadBothOneAfterTheOther)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->Repetitions(5);

// The floor: the larger of the two alone.
void BM_LoadRussianAlone(benchmark::State& state) {
  const auto russian = speller::FindDictionary(speller::DictionaryFolders(), "ru_RU");
  if (!russian) {
    state.SkipWithError("the system's Russian dictionary is not installed");
    return;
  }
  for (auto _ : state) {
    auto loaded = speller::Dictionary::Load(*russian);
    benchmark::DoNotOptimize(loaded);
    state.PauseTiming();
    loaded.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_LoadRussianAlone)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(5);

// The first load of a process, as the program's first spell check meets it: a fresh
// process of this benchmark loads and reports its own time.
std::string g_self;  // this program, as started

double FreshProcessLoad(const char* how) {
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipe_ends[0]);
  std::string self = g_self;
  std::string flag = how;
  char* argv[] = {self.data(), flag.data(), nullptr};
  pid_t pid = -1;
  const bool started = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  close(pipe_ends[1]);
  std::string output;
  char buffer[64];
  for (ssize_t got; started && (got = read(pipe_ends[0], buffer, sizeof buffer)) > 0;) {
    output.append(buffer, static_cast<std::size_t>(got));
  }
  close(pipe_ends[0]);
  int status = 0;
  if (!started || waitpid(pid, &status, 0) != pid || status != 0) return -1;
  return std::atof(output.c_str()) / 1000.0;
}

void BM_FirstLoadInAFreshProcess(benchmark::State& state) {
  for (auto _ : state) {
    const double seconds =
        FreshProcessLoad(state.range(0) == 0 ? "--load-parallel" : "--load-one-after-the-other");
    if (seconds < 0) {
      state.SkipWithError("the fresh process failed");
      break;
    }
    state.SetIterationTime(seconds);
  }
  state.SetLabel(state.range(0) == 0 ? "parallel" : "one after the other");
}
BENCHMARK(BM_FirstLoadInAFreshProcess)
    ->DenseRange(0, 1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->Repetitions(3);

// What the fresh process does: load, print the milliseconds, exit without freeing.
int LoadOnce(const std::string& how) {
  const auto folders = speller::DictionaryFolders();
  const auto start = Clock::now();
  std::shared_ptr<void> kept;
  if (how == "--load-parallel") {
    kept = speller::HunspellSpeller::Load(folders);
  } else {
    auto russian = speller::FindDictionary(folders, "ru_RU");
    auto english = speller::FindDictionary(folders, "en_US");
    if (!russian || !english) return 1;
    kept = std::make_shared<
        std::pair<std::unique_ptr<speller::Dictionary>, std::unique_ptr<speller::Dictionary>>>(
        speller::Dictionary::Load(*russian), speller::Dictionary::Load(*english));
  }
  const double milliseconds =
      std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  if (!kept) return 1;
  std::printf("%.3f\n", milliseconds);
  std::fflush(stdout);
  std::_Exit(0);
}

// Testing a topic --------------------------------------------------------------------------

// The 20-word topic through the spell-check logic and the engine, dictionaries loaded.
void BM_CheckTopic(benchmark::State& state) {
  engine::EmbeddedProvider provider = EngineProvider();
  orfo::SpellCheckModel model(provider, {});
  (void)model.Init("система");
  for (auto _ : state) {
    model.Check(kTopic);
    benchmark::DoNotOptimize(model.List1().Entries().data());
  }
  state.counters["words"] = static_cast<double>(orfo::SplitIntoWords(kTopic).size());
  state.counters["listed"] = static_cast<double>(model.List1().Entries().size());
}
BENCHMARK(BM_CheckTopic)->Unit(benchmark::kMicrosecond)->Repetitions(5);

// Baseline: cutting the topic into its words only.
void BM_SplitTopic(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(orfo::SplitIntoWords(kTopic));
}
BENCHMARK(BM_SplitTopic)->Unit(benchmark::kMicrosecond)->Repetitions(5);

// A run from the click to the shown window -------------------------------------------------

// Time from the call of SpellCheckText to the first turn of the shown window's event loop;
// the dictionaries were loaded by an earlier run.
void BM_SecondRunUntilShown(benchmark::State& state) {
  engine::EmbeddedProvider provider = EngineProvider();
  QWidget owner;
  owner.resize(640, 480);
  for (auto _ : state) {
    Clock::time_point shown;
    QTimer::singleShot(0, [&] {
      shown = Clock::now();
      if (auto* dialog = qobject_cast<orfo::dlgOrfo*>(QApplication::activeModalWidget())) {
        dialog->cmdCancel()->click();
      }
    });
    const auto start = Clock::now();
    benchmark::DoNotOptimize(orfo::SpellCheckText(provider, &owner, kTopic, {}));
    state.SetIterationTime(std::chrono::duration<double>(shown - start).count());
  }
}
BENCHMARK(BM_SecondRunUntilShown)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20)
    ->Repetitions(5);

// Baseline: a bare dialog of the same size, created and shown modally.
void BM_BareDialogUntilShown(benchmark::State& state) {
  QWidget owner;
  owner.resize(640, 480);
  for (auto _ : state) {
    Clock::time_point shown;
    const auto start = Clock::now();
    QDialog dialog(&owner);
    dialog.setFixedSize(522, 401);
    QTimer::singleShot(0, [&] {
      shown = Clock::now();
      dialog.reject();
    });
    dialog.exec();
    state.SetIterationTime(std::chrono::duration<double>(shown - start).count());
  }
}
BENCHMARK(BM_BareDialogUntilShown)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20)
    ->Repetitions(5);

// Suggestions ------------------------------------------------------------------------------

// Hunspell's own cost per misspelled word: both dictionaries asked, nothing computed ahead.
void BM_SuggestDirectly(benchmark::State& state) {
  const auto shared = Shared();
  const std::string& word = kMisspelled[static_cast<std::size_t>(state.range(0))];
  for (auto _ : state) {
    benchmark::DoNotOptimize(shared->SuggestDirectly(word, IgnoreUppercase::kYes));
  }
  state.SetLabel(word);
}
BENCHMARK(BM_SuggestDirectly)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Repetitions(5);

// Baseline: testing the same word.
void BM_CheckMisspelledWord(benchmark::State& state) {
  const auto shared = Shared();
  const std::string& word = kMisspelled[static_cast<std::size_t>(state.range(0))];
  for (auto _ : state) benchmark::DoNotOptimize(shared->Check(word, IgnoreUppercase::kYes));
  state.SetLabel(word);
}
BENCHMARK(BM_CheckMisspelledWord)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond)->Repetitions(5);

// Selecting a misspelled word in List1 of the window until List2 shows its suggestions, which
// were computed ahead while the first test ran.
void BM_SelectWordUntilSuggestionsShown(benchmark::State& state) {
  const auto shared = Shared();
  engine::EmbeddedProvider provider = EngineProvider();
  orfo::dlgOrfo dialog(provider, {}, nullptr);
  if (!dialog.Init(kTopic) || dialog.List1()->count() < 2) {
    state.SkipWithError("the topic has no two misspelled words");
    return;
  }
  shared->WaitForSuggestionsAhead();
  int row = 0;
  for (auto _ : state) {
    dialog.List1()->setCurrentRow(row);
    if (dialog.List2()->count() == 0) state.SkipWithError("List2 stayed empty");
    row = 1 - row;
  }
}
BENCHMARK(BM_SelectWordUntilSuggestionsShown)->Unit(benchmark::kMillisecond)->Repetitions(5);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]).rfind("--load-", 0) == 0) return LoadOnce(argv[1]);
  g_self = argv[0];
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  if (!Shared()) {
    std::fprintf(stderr, "bench_speller: no dictionary can be loaded\n");
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
