// Running out of memory: every operation of the engine, with its n-th allocation failing
// (FailingAllocator's global operator new counts them), refuses with the out-of-memory error and
// leaves the document on disk as it was, or as the whole new version; no exception crosses
// the interface, and nothing is left beside the document.

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FailingAllocator.h"
#include "ScratchFolder.h"
#include "engine/EmbeddedProvider.h"
#include "word/Automation.h"
#include "word/Errors.h"
#include "word/PropertyValue.h"

namespace engine {
namespace {

namespace fs = std::filesystem;

constexpr char kDocumentName[] = "Диплом.docx";
constexpr char kCopyName[] = "Копия.docx";
constexpr char kNewTopic[] = "Тема, записанная при нехватке памяти";

std::string Bytes(const fs::path& path) {
  std::string bytes;
  if (FILE* file = std::fopen(path.c_str(), "rb")) {
    char buffer[1 << 14];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
      bytes.append(buffer, got);
    }
    std::fclose(file);
  }
  return bytes;
}

std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// One trial: a fresh folder with the document, the application, and what the steps before
// the operation opened.
struct Trial {
  test_support::ScratchFolder folder{"out-of-memory"};
  fs::path document = folder.path() / kDocumentName;
  fs::path copy = folder.path() / kCopyName;
  fs::path template_path = fs::path(TITLEPAGE_SOURCE_DIR) / "examples" / "diploma-template.dotx";
  EmbeddedProvider provider;
  word::ApplicationPtr application = provider.CreateInstance();
  word::DocumentPtr opened;
  // What the operations are given, made before any allocation fails.
  std::string document_path = document.string();
  std::string copy_path = copy.string();
  std::string template_name = template_path.string();
  word::PropertyValue new_topic = std::string(kNewTopic);

  Trial() { fs::copy_file(fs::path(TITLEPAGE_SOURCE_DIR) / "examples" / "diploma.docx", document); }
};

// What the topic of the file at path reads, or "" when it does not open.
std::string TopicOf(const fs::path& path) {
  EmbeddedProvider provider;
  const word::ApplicationPtr application = provider.CreateInstance();
  auto document = application->DocumentsOpen(path.string());
  if (!document) return "";
  auto topic = (*document)->GetCustomProperty("тема");
  (void)application->Quit();
  return topic ? word::RenderAsText(*topic) : "";
}

struct OperationRow {
  const char* name;
  // Brings the trial to the moment before the operation (nothing fails meanwhile).
  std::function<void(Trial&)> prepare;
  // The operation whose allocations fail.
  std::function<word::Status(Trial&)> run;
  // Whether the operation writes the document or its copy: the file is then the old version
  // or the new one, whole.
  bool writes = false;
  friend void PrintTo(const OperationRow& row, std::ostream* out) { *out << row.name; }
};

void Open(Trial& trial) {
  auto opened = trial.application->DocumentsOpen(trial.document_path);
  ASSERT_TRUE(opened) << opened.error().description;
  trial.opened = *opened;
}

void OpenAndSet(Trial& trial) {
  Open(trial);
  ASSERT_TRUE(trial.opened->SetCustomProperty("тема", trial.new_topic));
}

word::Status Dropped(word::Result<word::DocumentPtr> result) {
  if (!result) return word::Fail(result.error());
  return {};
}

const OperationRow kOperations[] = {
    {"open", [](Trial&) {},
     [](Trial& trial) { return Dropped(trial.application->DocumentsOpen(trial.document_path)); }},
    {"read_a_property", Open,
     [](Trial& trial) -> word::Status {
       auto value = trial.opened->GetCustomProperty("тема");
       if (!value) return word::Fail(value.error());
       return {};
     }},
    {"set_a_property", Open,
     [](Trial& trial) { return trial.opened->SetCustomProperty("тема", trial.new_topic); }},
    {"update_the_fields", OpenAndSet,
     [](Trial& trial) -> word::Status {
       auto count = trial.opened->FieldCount();
       if (!count) return word::Fail(count.error());
       for (int i = 0; i < *count; ++i) {
         if (word::Status updated = trial.opened->UpdateField(i); !updated) return updated;
       }
       return {};
     }},
    {"save", OpenAndSet, [](Trial& trial) { return trial.opened->Save(); }, true},
    {"save_as", OpenAndSet,
     [](Trial& trial) { return trial.opened->SaveAs(trial.copy_path, word::Replace::kNo); }, true},
    {"new_document_from_the_template", [](Trial&) {},
     [](Trial& trial) { return Dropped(trial.application->DocumentsAdd(trial.template_name)); }},
};

// The allocations to fail, of the count the operation makes: each of the first 200, then 200
// spread evenly over the rest.
std::vector<long> Moments(long count) {
  std::vector<long> moments;
  for (long n = 1; n <= count && n <= 200; ++n) moments.push_back(n);
  if (count > 200) {
    const long step = std::max(1L, (count - 200) / 200);
    for (long n = 201; n <= count; n += step) moments.push_back(n);
  }
  return moments;
}

class OutOfMemoryTest : public testing::TestWithParam<OperationRow> {};

TEST_P(OutOfMemoryTest, RefusesWithTheOutOfMemoryErrorAndKeepsTheDocument) {
  const OperationRow& row = GetParam();
  const std::string original = Bytes(fs::path(TITLEPAGE_SOURCE_DIR) / "examples" / "diploma.docx");
  long count = 0;
  {
    Trial trial;
    row.prepare(trial);
    ASSERT_FALSE(HasFatalFailure());
    test_support::CountAllocations();
    const word::Status done = row.run(trial);
    count = test_support::StopAllocationFailures().allocations;
    ASSERT_TRUE(done) << done.error().description;
  }
  ASSERT_GT(count, 0) << "the operation allocates nothing";

  int refused = 0;
  int late_refusals = 0;  // refused, though the new version is in place
  for (const long moment : Moments(count)) {
    SCOPED_TRACE("allocation " + std::to_string(moment) + " of " + std::to_string(count));
    Trial trial;
    row.prepare(trial);
    ASSERT_FALSE(HasFatalFailure());
    test_support::FailAllocation(moment);
    std::optional<word::Status> done;
    try {
      done = row.run(trial);
    } catch (const std::bad_alloc&) {
      (void)test_support::StopAllocationFailures();
      ADD_FAILURE() << "std::bad_alloc crossed the interface";
      continue;
    }
    if (!test_support::StopAllocationFailures().failed) continue;  // fewer allocations this time
    if (!*done) {
      ++refused;
      EXPECT_EQ(done->error().number, word::Number(word::ErrorCode::kOutOfMemory))
          << done->error().description;
      EXPECT_EQ(done->error().description, word::OutOfMemory().description);
    }
    if (trial.opened) (void)trial.opened->Close();
    (void)trial.application->Quit();
    // The document is the old version or the new one, whole; a copy that a refused save as
    // left is the new version, whole (the refusal came after its rename).
    const bool written_anew = row.writes && Bytes(trial.document) != original;
    if (!row.writes) {
      EXPECT_TRUE(Bytes(trial.document) == original) << "the document changed";
    } else if (written_anew || (*done && !fs::exists(trial.copy))) {
      EXPECT_EQ(TopicOf(trial.document), kNewTopic) << "the document is neither version";
    }
    if (row.writes && fs::exists(trial.copy)) {
      EXPECT_EQ(TopicOf(trial.copy), kNewTopic) << "the copy is not the new version";
      late_refusals += *done ? 0 : 1;
    } else if (written_anew && !*done) {
      ++late_refusals;
    }
    std::vector<std::string> expected = {kDocumentName};
    if (row.writes && fs::exists(trial.copy)) expected.push_back(kCopyName);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Names(trial.folder.path()), expected) << "a file was left beside the document";
  }
  // The out-of-memory paths were reached, not only allocations that nothing checks.
  EXPECT_GT(refused, 0);
  std::printf(
      "out of memory: %s, %ld allocations, %zu failed in turn, %d refused (%d after the "
      "new version was in place)\n",
      row.name, count, Moments(count).size(), refused, late_refusals);
}

INSTANTIATE_TEST_SUITE_P(Operations, OutOfMemoryTest, testing::ValuesIn(kOperations),
                         [](const testing::TestParamInfo<OperationRow>& row) {
                           return std::string(row.param.name);
                         });

}  // namespace
}  // namespace engine
