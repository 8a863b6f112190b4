// Times the office backend with the real LibreOffice, each figure beside a baseline measured in
// the same run:
//   start-up   a new private instance and its first .doc open (profile warm), N rounds
//   warm set   open, the 30 properties, every field refreshed, save and close of a .doc in
//              one private instance that stays up, N rounds per size; baselines: copying the
//              same file, LibreOffice alone doing the same job in the same instance (target
//              1.2×), and the embedded engine's set of the .docx it was made from
//   fields     open, the audit of every field and close of the same .doc; baseline: its set
//   take-over  titlepage-cli set (a whole process) of a .doc and of a .docx held by a running
//              soffice on a profile of the bench's own, connection included (the .docx written
//              by the engine and reloaded there); baseline: cp as a process
//
//   bench_office DOCUMENTS_DIR WORK_DIR [ROUNDS]
// DOCUMENTS_DIR holds sample.docx (our example), small.docx and medium.docx
// (bench/make_documents.py); WORK_DIR is
// scratch. Prints a Markdown table of medians and ratios with the targets and their verdicts.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "LibreOfficeAlone.h"
#include "engine/EmbeddedProvider.h"
#include "office/OfficeProvider.h"
#include "props/DocProps.h"
#include "props/PropertyTable.h"
#include "props/StoreProps.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n == 0 ? 0 : (n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2);
}

double Seconds(Clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

std::string Shown(double seconds) {
  char text[32];
  if (seconds < 1) {
    std::snprintf(text, sizeof text, "%.0f ms", seconds * 1000);
  } else {
    std::snprintf(text, sizeof text, "%.2f s", seconds);
  }
  return text;
}

std::string Ratio(double value, double baseline) {
  char text[32];
  std::snprintf(text, sizeof text, value < 10 * baseline ? "%.2f×" : "%.0f×",
                baseline > 0 ? value / baseline : 0);
  return text;
}

// The 30 values SetOnce writes into the document at file in round, by property name.
std::map<std::string, std::string> ValuesOfRound(word::Application& application,
                                                 const fs::path& file, int round) {
  std::map<std::string, std::string> values;
  auto opened = application.DocumentsOpen(file.string());
  if (!opened) return values;
  props::PropertyTable table = props::BuildPropertyTable();
  (void)props::LoadDocProps(opened->get(), table);
  (void)(*opened)->Close();
  props::FieldTexts fields = props::LoadedFields(table);
  fields[props::kFirstPersonIndex] = "сидоров сидор сидорович";
  fields[props::kNumberIndex] = std::to_string(1 + round % 50);
  const auto written = props::ValuesFromFields(fields);
  for (std::size_t i = 0; i < written.size(); ++i) values[table.PropNames[i]] = written[i];
  return values;
}

// `fields` of a .doc: open, the audit of every field, close.
bool AuditOnce(word::Application& application, const fs::path& file) {
  auto opened = application.DocumentsOpen(file.string());
  if (!opened) return false;
  const bool listed = static_cast<bool>((*opened)->FieldAudit());
  (void)(*opened)->Close();
  return listed;
}

// One document through the job the window's Save does: 30 properties, fields, save, close.
bool SetOnce(word::Application& application, const fs::path& file, int round) {
  auto opened = application.DocumentsOpen(file.string());
  if (!opened) {
    std::cerr << file << ": " << opened.error().description << "\n";
    return false;
  }
  props::PropertyTable table = props::BuildPropertyTable();
  (void)props::LoadDocProps(opened->get(), table);
  props::FieldTexts fields = props::LoadedFields(table);
  fields[props::kFirstPersonIndex] = "сидоров сидор сидорович";
  fields[props::kNumberIndex] = std::to_string(1 + round % 50);
  const props::StoreReport report =
      props::StoreProps(opened->get(), table, fields, props::SaveMode::kSave);
  (void)(*opened)->Close();
  if (report.save_error) std::cerr << file << ": " << report.save_error->description << "\n";
  return !report.save_error;
}

int RunProcess(std::vector<std::string> arguments) {
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int status = -1;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
    waitpid(pid, &status, 0);
  }
  posix_spawn_file_actions_destroy(&actions);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

double TimeProcess(const std::vector<std::string>& arguments) {
  const auto start = Clock::now();
  if (RunProcess(arguments) != 0) std::cerr << arguments[0] << " " << arguments[1] << " failed\n";
  return Seconds(Clock::now() - start);
}

struct Row {
  std::string job;
  double value;
  std::string baseline_name;
  double baseline;
  std::string target;  // "" when none
  double target_seconds;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: bench_office DOCUMENTS_DIR WORK_DIR [ROUNDS]\n";
    return 2;
  }
  // Every path handed to LibreOffice is absolute: its working folder is not ours.
  const fs::path documents = fs::absolute(argv[1]).lexically_normal();
  const fs::path work = fs::absolute(argv[2]).lexically_normal();
  const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 7;
  fs::create_directories(work);
  office::OfficeOptions options;
  options.cache_folder = (work / "cache").string();
  std::vector<Row> rows;

  // The .doc files: the generated documents written in the legacy format by the backend.
  const std::vector<std::string> sizes{"sample", "small", "medium"};
  {
    office::OfficeProvider provider(options);
    const word::ApplicationPtr application = provider.CreateInstance();
    for (const std::string& size : sizes) {
      auto opened = application->DocumentsOpen((documents / (size + ".docx")).string());
      const fs::path doc = work / (size + ".doc");
      fs::remove(doc);
      if (!opened || !(*opened)->SaveAs(doc.string(), word::Replace::kNo)) {
        std::cerr << "bench_office: cannot write " << doc << "\n";
        return 1;
      }
      (void)(*opened)->Close();
    }
    (void)application->Quit();
  }

  // Start-up: a new instance and its first open (no save), against copying the file.
  {
    std::vector<double> startup, copying;
    for (int round = 0; round < rounds; ++round) {
      const fs::path copy = work / "startup.doc";
      auto start = Clock::now();
      fs::copy_file(work / "small.doc", copy, fs::copy_options::overwrite_existing);
      copying.push_back(Seconds(Clock::now() - start));
      office::OfficeProvider provider(options);
      start = Clock::now();
      const word::ApplicationPtr application = provider.CreateInstance();
      auto opened = application->DocumentsOpen(copy.string());
      startup.push_back(Seconds(Clock::now() - start));
      if (!opened) return 1;
      (void)application->Quit();
    }
    rows.push_back({"first use: start a private instance, open small.doc", Median(startup),
                    "copy of the file", Median(copying), "", 0});
  }

  // Warm set in one private instance, per size, against copying and against the engine.
  {
    office::OfficeProvider provider(options);
    const word::ApplicationPtr application = provider.CreateInstance();
    engine::EmbeddedProvider embedded;
    const word::ApplicationPtr engine_application = embedded.CreateInstance();
    for (const std::string& size : sizes) {
      std::vector<double> set, copying, engine_set, alone, audit;
      const fs::path copy = work / ("set-" + size + ".doc");
      const fs::path copy_docx = work / ("set-" + size + ".docx");
      (void)SetOnce(*application, work / (size + ".doc"), 0);  // warm-up, not counted
      for (int round = 0; round < rounds; ++round) {
        // LibreOffice alone, the same job on the same file in the same instance.
        fs::copy_file(work / (size + ".doc"), copy, fs::copy_options::overwrite_existing);
        const auto values = ValuesOfRound(*application, copy, round);
        auto alone_start = Clock::now();
        if (!LibreOfficeAloneSet(*application, copy, values)) return 1;
        alone.push_back(Seconds(Clock::now() - alone_start));
        alone_start = Clock::now();
        if (!AuditOnce(*application, copy)) return 1;
        audit.push_back(Seconds(Clock::now() - alone_start));
        auto start = Clock::now();
        fs::copy_file(work / (size + ".doc"), copy, fs::copy_options::overwrite_existing);
        copying.push_back(Seconds(Clock::now() - start));
        fs::copy_file(documents / (size + ".docx"), copy_docx,
                      fs::copy_options::overwrite_existing);
        start = Clock::now();
        if (!SetOnce(*application, copy, round)) return 1;
        set.push_back(Seconds(Clock::now() - start));
        start = Clock::now();
        if (!SetOnce(*engine_application, copy_docx, round)) return 1;
        engine_set.push_back(Seconds(Clock::now() - start));
      }
      rows.push_back({"warm set of " + size + ".doc (" +
                          std::to_string(fs::file_size(work / (size + ".doc")) / 1024) + " KB)",
                      Median(set), "copy of the file", Median(copying), "≤ 1 s", 1.0});
      rows.push_back({"  the same set of " + size + ".doc", Median(set),
                      "LibreOffice alone, the same job", Median(alone), "≤ 1.2× LibreOffice alone",
                      1.2 * Median(alone)});
      rows.push_back({"  fields of " + size + ".doc (open, audit, close)", Median(audit),
                      "the set of the same .doc", Median(set), "≤ the set", Median(set)});
      rows.push_back({"  the same set of " + size + ".docx by the embedded engine",
                      Median(engine_set), "copy of the file", Median(copying), "", 0});
    }
    (void)application->Quit();
  }

  // Take-over: a soffice on the bench's own profile holds small.doc and small.docx;
  // titlepage-cli set of each. LibreOffice stores the .doc; the engine writes the .docx, which
  // LibreOffice then reloads.
  const char* cli = std::getenv("TITLEPAGE_CLI");
  if (cli != nullptr) {
    const std::vector<std::pair<fs::path, fs::path>> held{
        {work / "small.doc", work / "held.doc"}, {documents / "small.docx", work / "held.docx"}};
    for (const auto& [source, copy] : held) {
      fs::copy_file(source, copy, fs::copy_options::overwrite_existing);
    }
    const fs::path profile = work / "users-profile";
    std::vector<std::string> office_arguments{"/usr/bin/soffice", "--headless", "--invisible",
                                              "--norestore",
                                              "-env:UserInstallation=file://" + profile.string()};
    for (const auto& [source, copy] : held) office_arguments.push_back(copy.string());
    std::vector<char*> office_argv;
    for (std::string& argument : office_arguments) office_argv.push_back(argument.data());
    office_argv.push_back(nullptr);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t users = 0;
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn(&users, office_argv[0], &quiet, &attributes, office_argv.data(), environ);
    posix_spawn_file_actions_destroy(&quiet);
    posix_spawnattr_destroy(&attributes);
    ::setenv("TITLEPAGE_OFFICE_USER_PROFILE", profile.string().c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (work / "cache").string().c_str(), 1);
    // LibreOffice writes its locks before the documents are loaded: a few seconds more for that.
    const auto deadline = Clock::now() + std::chrono::seconds(90);
    for (const auto& [source, copy] : held) {
      const fs::path lock = work / (".~lock." + copy.filename().string() + "#");
      while (!fs::exists(lock) && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    }
    std::this_thread::sleep_for(std::chrono::seconds(5));
    bool first_of_run = true;
    for (const auto& [source, copy] : held) {
      const std::string name = copy.extension() == ".doc" ? "small.doc" : "small.docx";
      const std::vector<std::string> set{cli, "set", copy.string(), "студ=захаров захар",
                                         "уч-ном=4"};
      const std::vector<std::string> cp{"/bin/cp", copy.string(), (work / "cp-copy").string()};
      if (first_of_run) {
        // The first set of the run hands our pipe to the running LibreOffice; later ones
        // find it.
        const auto first_start = Clock::now();
        const int first_exit = RunProcess(set);
        const double first = Seconds(Clock::now() - first_start);
        const double first_copy = TimeProcess(cp);
        if (first_exit == 0) {
          rows.push_back(
              {"first take-over set of " + name + " (connection handed over; whole process)", first,
               "cp as a process", first_copy, "≤ 1.5 s", 1.5});
        } else {
          std::cerr << "bench_office: the first take-over set failed\n";
        }
        first_of_run = false;
      }
      while (RunProcess(set) != 0 && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
      }
      std::vector<double> taken, copying;
      for (int round = 0; round < rounds; ++round) {
        copying.push_back(TimeProcess(cp));
        taken.push_back(TimeProcess(set));
      }
      rows.push_back(
          {"later take-over set of " + name + " held by a running LibreOffice (whole process)",
           Median(taken), "cp as a process", Median(copying), "≤ 0.3 s", 0.3});
    }
    ::kill(-users, SIGKILL);
    ::waitpid(users, nullptr, 0);
  }

  std::cout << "| Job | median | baseline (same run) | ×baseline | target | verdict |\n"
            << "|---|---:|---|---:|---|---|\n";
  for (const Row& row : rows) {
    std::cout << "| " << row.job << " | " << Shown(row.value) << " | " << row.baseline_name << " "
              << Shown(row.baseline) << " | " << Ratio(row.value, row.baseline) << " | "
              << (row.target.empty() ? "—" : row.target) << " | "
              << (row.target.empty() ? "—" : (row.value <= row.target_seconds ? "met" : "missed"))
              << " |\n";
  }
  std::cout << "\n" << rounds << " rounds per figure.\n";
  return 0;
}
