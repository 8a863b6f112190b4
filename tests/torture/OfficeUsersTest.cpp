// The office backend on a shared machine: another local user (numeric ids taken with setpriv,
// no accounts; root only) listens on the pipe names LibreOffice would be reached on, makes the
// cache folder of the private profiles first and holds their slot locks, and a document links
// a picture to a web address that counts its requests. After every case the victim's command
// worked, reached nobody else and fetched nothing; the user's LibreOffice accepts on no pipe of
// ours after a take-over. Each family prints its figure: cases, findings.

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ReachableCopy.h"
#include "TortureSupport.h"
#include "ZipWriter.h"

namespace torture {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

constexpr milliseconds kLimit{120000};
// Ids of their own: the planted pipe names must not catch the other torture tests' users.
constexpr uid_t kVictim = 4848;
constexpr uid_t kMallory = 4949;
const char* const kTopic = "тема";

bool IsRoot() { return ::geteuid() == 0; }

std::string Attacker() {
  return std::string(TITLEPAGE_SOURCE_DIR) + "/tests/torture/office_attacker.py";
}

// The figures of one family, printed at the end of the run.
struct Figure {
  int cases = 0;
  int findings = 0;
};
std::map<std::string, Figure>& Figures() {
  static std::map<std::string, Figure> figures;
  return figures;
}

void Count(const std::string& family, bool found) {
  ++Figures()[family].cases;
  if (found) ++Figures()[family].findings;
}

std::vector<std::string> As(uid_t uid, const std::vector<std::string>& argv) {
  if (uid == 0) return argv;
  std::vector<std::string> command = {"/usr/bin/setpriv", "--reuid=" + std::to_string(uid),
                                      "--regid=" + std::to_string(uid), "--clear-groups"};
  command.insert(command.end(), argv.begin(), argv.end());
  return command;
}

// titlepage-cli with an environment of the victim's own: home and cache as given, no runtime
// folder of root's.
std::vector<std::string> Cli(const fs::path& home, const std::vector<std::string>& settings,
                             const std::vector<std::string>& arguments) {
  std::vector<std::string> command = {
      "/usr/bin/env",    "-u", "XDG_CACHE_HOME",  "-u",
      "XDG_RUNTIME_DIR", "-u", "XDG_CONFIG_HOME", "HOME=" + home.string()};
  command.insert(command.end(), settings.begin(), settings.end());
  command.push_back(CliPath());
  command.insert(command.end(), arguments.begin(), arguments.end());
  return command;
}

void Own(const fs::path& path, uid_t uid, mode_t mode) {
  ASSERT_EQ(::chown(path.c_str(), uid, uid), 0) << path;
  ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
}

// A folder in which any user makes files, as /tmp is.
fs::path SharedFolder(const ScratchFolder& scratch) {
  const fs::path shared = scratch.path() / "shared";
  fs::create_directory(shared);
  ::chmod(scratch.path().c_str(), 0755);
  ::chmod(shared.c_str(), 01777);
  return shared;
}

// The lines of a helper's report.
std::vector<std::string> ReportLines(const fs::path& report) {
  std::ifstream in(report);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

int CountStarting(const fs::path& report, const std::string& head) {
  int count = 0;
  for (const std::string& line : ReportLines(report)) count += line.rfind(head, 0) == 0 ? 1 : 0;
  return count;
}

// The other user's helper, started and waited for until it is ready; ended by its pid.
class AttackerRun {
 public:
  AttackerRun(const fs::path& report, uid_t uid, const std::vector<std::string>& arguments)
      : report_(report) {
    std::ofstream(report.string()).flush();
    ::chown(report.c_str(), uid, uid);
    std::vector<std::string> command = {"/usr/bin/python3", Attacker()};
    command.insert(command.end(), arguments.begin(), arguments.end());
    child_ = std::make_unique<ChildProcess>(As(uid, command));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (Ready().empty() && std::chrono::steady_clock::now() < deadline && !child_->Ended()) {
      std::this_thread::sleep_for(milliseconds(20));
    }
  }
  ~AttackerRun() {
    child_->Signal(SIGTERM);
    (void)child_->Wait();
  }
  AttackerRun(const AttackerRun&) = delete;
  AttackerRun& operator=(const AttackerRun&) = delete;

  // The ready line ("ready N"), or "" while it is not set up.
  std::string Ready() const {
    for (const std::string& line : ReportLines(report_)) {
      if (line.rfind("ready ", 0) == 0) return line.substr(6);
    }
    return {};
  }
  int Count(const std::string& head) const { return CountStarting(report_, head); }

 private:
  fs::path report_;
  std::unique_ptr<ChildProcess> child_;
};

// diploma.docx as a Word 97-2003 file, made once per run by LibreOffice on a profile of its own
// (test programs run side by side: each makes its own).
fs::path LegacySample() {
  static const ScratchFolder folder("office-fixture");
  static const fs::path made = [] {
    const fs::path doc = folder.path() / "diploma.doc";
    const ProcessResult converted = RunProcess(
        {"/usr/bin/soffice", "-env:UserInstallation=file://" + (folder.path() / "profile").string(),
         "--headless", "--convert-to", "doc", "--outdir", folder.path().string(),
         std::string(TITLEPAGE_SOURCE_DIR) + "/examples/diploma.docx"},
        kLimit);
    EXPECT_EQ(converted.exit_code, 0) << converted.err;
    return doc;
  }();
  return made;
}

// A copy of the .doc owned by uid, in a folder of its own.
fs::path VictimDocument(const fs::path& folder, uid_t uid, const std::string& name = "d.doc") {
  fs::create_directories(folder);
  const fs::path document = folder / name;
  fs::copy_file(LegacySample(), document, fs::copy_options::overwrite_existing);
  Own(folder, uid, 0700);
  Own(document, uid, 0600);
  return document;
}

fs::path VictimHome(const fs::path& parent, uid_t uid) {
  const fs::path home = parent / ("home-" + std::to_string(uid));
  fs::create_directories(home);
  Own(home, uid, 0700);
  return home;
}

bool Saved(const ProcessResult& result) {
  return result.exit_code == 0 && result.out.find("сохранено") != std::string::npos;
}

// The Unix sockets a process listens on, by path.
std::vector<std::string> ListeningSockets(int pid) {
  std::vector<std::string> inodes;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    const std::string target = fs::read_symlink(entry.path(), error).string();
    if (target.rfind("socket:[", 0) == 0) inodes.push_back(target.substr(8, target.size() - 9));
  }
  std::vector<std::string> paths;
  std::ifstream table("/proc/net/unix");
  std::string line;
  std::getline(table, line);
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, references, protocol, flags, type, state, inode, path;
    fields >> slot >> references >> protocol >> flags >> type >> state >> inode >> path;
    const bool listening = (std::stoul(flags, nullptr, 16) & 0x10000) != 0;
    if (listening && std::find(inodes.begin(), inodes.end(), inode) != inodes.end()) {
      paths.push_back(path);
    }
  }
  return paths;
}

// The pids of soffice.bin processes whose command line holds text.
std::vector<int> OfficesWith(const std::string& text) {
  std::vector<int> pids;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream file(entry.path() / "cmdline");  // a process may end meanwhile
    const std::string command_line((std::istreambuf_iterator<char>(file)),
                                   std::istreambuf_iterator<char>());
    if (command_line.find("soffice.bin") != std::string::npos &&
        command_line.find(text) != std::string::npos) {
      pids.push_back(std::stoi(name));
    }
  }
  return pids;
}

// Rows that hand the program, the attacker's script and their scratch folders to other users
// need a build tree those users can enter; a 0700 checkout gives them none.
constexpr const char* kTreeOutOfReach =
    "the build tree lies in a folder other users cannot enter: the other user's script, the "
    "scratch folders and the LibreOffice started as the test user could not reach it";
bool TreeOutOfOtherUsersReach() { return !test_support::OthersCanReach(fs::path(CliPath())); }

// Ends, on leaving the scope, the LibreOffice a test started for the user: its launcher goes
// with the child process, but soffice.bin is left to init and would run on after the test.
class OfficesEndedAtExit {
 public:
  explicit OfficesEndedAtExit(std::string text) : text_(std::move(text)) {}
  OfficesEndedAtExit(const OfficesEndedAtExit&) = delete;
  OfficesEndedAtExit& operator=(const OfficesEndedAtExit&) = delete;
  ~OfficesEndedAtExit() {
    for (int pid : OfficesWith(text_)) ::kill(pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!OfficesWith(text_).empty() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    for (int pid : OfficesWith(text_)) ::kill(pid, SIGKILL);
  }

 private:
  std::string text_;
};

// Every regular file under root that uid owns.
std::vector<std::string> FilesOwnedBy(const fs::path& root, uid_t uid) {
  std::vector<std::string> owned;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(root, error); !error && it != fs::end(it);
       it.increment(error)) {
    struct stat info {};
    if (::lstat(it->path().c_str(), &info) == 0 && !S_ISDIR(info.st_mode) && info.st_uid == uid) {
      owned.push_back(it->path().string());
    }
  }
  return owned;
}

// The folders of the temporary profiles that uid left in /tmp.
std::vector<std::string> TemporaryProfilesOf(uid_t uid) {
  std::vector<std::string> left;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/tmp", error)) {
    struct stat info {};
    if (entry.path().filename().string().rfind("titlepage-profiles-", 0) == 0 &&
        ::lstat(entry.path().c_str(), &info) == 0 && info.st_uid == uid) {
      left.push_back(entry.path().string());
    }
  }
  return left;
}

// Removes the sockets the other user planted in /tmp when the case ends, however it ends.
class PlantedSockets {
 public:
  explicit PlantedSockets(std::vector<std::string> paths) : paths_(std::move(paths)) {}
  ~PlantedSockets() {
    for (const std::string& path : paths_) {
      struct stat info {};
      if (::lstat(path.c_str(), &info) == 0 && info.st_uid == kMallory) ::unlink(path.c_str());
    }
  }
  PlantedSockets(const PlantedSockets&) = delete;
  PlantedSockets& operator=(const PlantedSockets&) = delete;
  const std::vector<std::string>& paths() const { return paths_; }

 private:
  std::vector<std::string> paths_;
};

// The names a private instance of the victim's next commands would have listened on, were
// they made of its process id and slot. The victim has no entry in the user database, so
// LibreOffice's runtime leaves the user id out of the socket's name.
std::vector<std::string> PredictedPipes() {
  int last = 0;
  std::ifstream("/proc/sys/kernel/ns_last_pid") >> last;
  std::vector<std::string> paths;
  for (int pid = last + 1; pid <= last + 1500; ++pid) {
    for (int slot = 0; slot < 2; ++slot) {
      paths.push_back("/tmp/OSL_PIPE_titlepage-" + std::to_string(pid) + "-" +
                      std::to_string(slot));
    }
  }
  return paths;
}

// A row's test name: its id.
template <class Row>
std::string RowId(const ::testing::TestParamInfo<Row>& row) {
  return row.param.id;
}

// ---- Another user listens on the private instance's pipe names ----

struct PipeCase {
  const char* id;
  const char* name;
  uid_t victim;
};

class PrivatePipes : public ::testing::TestWithParam<PipeCase> {};

TEST_P(PrivatePipes, AreNeverReachedThroughANameSomeoneElseListensOn) {
  if (!IsRoot()) GTEST_SKIP() << "needs root: the victim and the other user are taken with setpriv";
  if (CliPath().empty()) GTEST_SKIP() << "this build has no titlepage-cli";
  if (TreeOutOfOtherUsersReach()) GTEST_SKIP() << kTreeOutOfReach;
  const PipeCase& row = GetParam();
  ScratchFolder scratch("office-pipes");
  const fs::path shared = SharedFolder(scratch);
  const fs::path home = VictimHome(scratch.path(), row.victim);
  const fs::path document = VictimDocument(scratch.path() / "work", row.victim);
  ASSERT_EQ(::getpwuid(row.victim), nullptr) << "the victim's id has an account here";
  const PlantedSockets planted(PredictedPipes());
  std::vector<std::string> arguments = {"listen", (shared / "report").string()};
  arguments.insert(arguments.end(), planted.paths().begin(), planted.paths().end());
  bool found = false;
  {
    AttackerRun attacker(shared / "report", kMallory, arguments);
    ASSERT_NE(attacker.Ready(), "") << "the other user's listener did not start";
    const ProcessResult set =
        RunProcess(As(row.victim, Cli(home, {}, {"set", document.string(), "тема=свои"})), kLimit);
    EXPECT_TRUE(Saved(set)) << row.name << ": " << set.err;
    EXPECT_EQ(attacker.Count("connection"), 0)
        << row.name << ": the other user's socket was reached";
    found = !Saved(set) || attacker.Count("connection") != 0;
  }
  Count("office private pipes", found);
}

// Root is left out: on a shared machine names planted for root would catch other people's
// runs (the take-over rows run as root).
const PipeCase kPipeCases[] = {{"User", "a user", kVictim}};
INSTANTIATE_TEST_SUITE_P(Rows, PrivatePipes, ::testing::ValuesIn(kPipeCases), RowId<PipeCase>);

// ---- Another user listens on the take-over's pipe name; the acceptor after it ----

struct TakeOverCase {
  const char* id;
  const char* name;
  mode_t umask_of_office;  // the umask the user's LibreOffice runs under
};

class TakeOverPipes : public ::testing::TestWithParam<TakeOverCase> {};

TEST_P(TakeOverPipes, ReachOnlyTheUsersOwnOfficeAndCloseAfterwards) {
  if (!IsRoot()) GTEST_SKIP() << "needs root: the other user is taken with setpriv";
  if (CliPath().empty()) GTEST_SKIP() << "this build has no titlepage-cli";
  if (TreeOutOfOtherUsersReach()) GTEST_SKIP() << kTreeOutOfReach;
  const TakeOverCase& row = GetParam();
  ScratchFolder scratch("office-takeover");
  const fs::path shared = SharedFolder(scratch);
  const fs::path document = VictimDocument(scratch.path() / "work", 0);
  const fs::path profile = scratch.path() / "users-profile";
  const std::string profile_url = "file://" + profile.string();
  // The name earlier versions used for every take-over of this profile.
  const std::string fixed =
      "/tmp/OSL_PIPE_0_titlepage-0-" + std::to_string(std::hash<std::string>{}(profile_url));
  const PlantedSockets planted({fixed});
  const OfficesEndedAtExit offices_ended(profile_url);
  bool found = false;
  {
    AttackerRun attacker(shared / "report", kMallory,
                         {"listen", (shared / "report").string(), fixed});
    ASSERT_EQ(attacker.Ready(), "1") << "the other user's listener did not start";
    const mode_t old_umask = ::umask(row.umask_of_office);
    ChildProcess office({"/usr/bin/soffice", "--headless", "--invisible", "--norestore",
                         "-env:UserInstallation=" + profile_url, document.string()});
    ::umask(old_umask);
    const fs::path lock = document.parent_path() / (".~lock." + document.filename().string() + "#");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!fs::exists(lock) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(milliseconds(100));
    }
    ASSERT_TRUE(fs::exists(lock)) << "the user's LibreOffice did not open the document";
    const fs::path home = scratch.path() / "home";
    fs::create_directories(home);
    const ProcessResult set =
        RunProcess(Cli(home, {"TITLEPAGE_OFFICE_USER_PROFILE=" + profile.string()},
                       {"set", document.string(), "тема=своя"}),
                   kLimit);
    EXPECT_TRUE(Saved(set)) << row.name << ": " << set.out << set.err;
    EXPECT_EQ(attacker.Count("connection"), 0)
        << row.name << ": the other user's socket was reached";
    // What the user's LibreOffice still listens on: its own single-instance pipe only.
    std::vector<std::string> left;
    for (int pid : OfficesWith(profile_url)) {
      for (const std::string& path : ListeningSockets(pid)) {
        if (path.find("SingleOfficeIPC") == std::string::npos) left.push_back(path);
      }
    }
    EXPECT_TRUE(left.empty()) << row.name << ": the user's LibreOffice still accepts on "
                              << (left.empty() ? "" : left.front());
    found = !Saved(set) || attacker.Count("connection") != 0 || !left.empty();
  }
  Count("office take-over pipes", found);
}

const TakeOverCase kTakeOverCases[] = {{"Umask022", "umask 022", 022},
                                       {"Umask002", "umask 002", 002}};
INSTANTIATE_TEST_SUITE_P(Rows, TakeOverPipes, ::testing::ValuesIn(kTakeOverCases),
                         RowId<TakeOverCase>);

// ---- Another user makes the cache folder of the private profiles first ----

struct ProfileCase {
  const char* id;
  const char* name;
  uid_t victim;  // one per row: rows run side by side, and each counts its victim's leftovers
  // What the other user prepares in the shared folder; returns the lock files he holds.
  std::function<std::vector<std::string>(const fs::path& cache)> plant;
};

std::vector<std::string> PlantProfiles(const fs::path& cache) {
  const fs::path titlepage = cache / "titlepage";
  fs::create_directories(titlepage);
  std::vector<std::string> locks;
  for (int slot = 0; slot < 16; ++slot) {
    const fs::path profile = titlepage / ("office-" + std::to_string(slot));
    fs::create_directories(profile / "user");
    WriteBytes(profile / "user" / "registrymodifications.xcu", "<planted/>");
    locks.push_back((titlepage / ("office-" + std::to_string(slot) + ".lock")).string());
  }
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(cache, error); it != fs::end(it); ++it) {
    ::chown(it->path().c_str(), kMallory, kMallory);
    ::chmod(it->path().c_str(), it->is_directory() ? 0777 : 0666);
  }
  return locks;
}

class CacheOfAnotherUser : public ::testing::TestWithParam<ProfileCase> {};

TEST_P(CacheOfAnotherUser, IsNeitherUsedNorBlocksTheVictim) {
  if (!IsRoot()) GTEST_SKIP() << "needs root: the victim and the other user are taken with setpriv";
  if (CliPath().empty()) GTEST_SKIP() << "this build has no titlepage-cli";
  if (TreeOutOfOtherUsersReach()) GTEST_SKIP() << kTreeOutOfReach;
  const ProfileCase& row = GetParam();
  ScratchFolder scratch("office-profiles");
  const fs::path shared = SharedFolder(scratch);
  const fs::path cache = shared / "cache";
  fs::create_directories(cache);
  Own(cache, kMallory, 0777);
  const std::vector<std::string> locks = row.plant(cache);
  const fs::path home = VictimHome(scratch.path(), row.victim);
  const fs::path document = VictimDocument(scratch.path() / "work", row.victim);
  const std::vector<std::string> before = TreeListing(cache);
  bool found = false;
  {
    std::vector<std::string> arguments = {"lock", (scratch.path() / "report").string()};
    arguments.insert(arguments.end(), locks.begin(), locks.end());
    std::optional<AttackerRun> holder;
    if (!locks.empty()) {
      holder.emplace(scratch.path() / "report", kMallory, arguments);
      ASSERT_NE(holder->Ready(), "") << "the other user's locks are not held";
    }
    const ProcessResult set =
        RunProcess(As(row.victim, Cli(home, {"XDG_CACHE_HOME=" + cache.string()},
                                      {"set", document.string(), "тема=своя"})),
                   kLimit);
    EXPECT_TRUE(Saved(set)) << row.name << ": " << set.err;
    const std::vector<std::string> written = FilesOwnedBy(cache, row.victim);
    EXPECT_TRUE(written.empty()) << row.name << ": the victim's LibreOffice wrote "
                                 << (written.empty() ? "" : written.front());
    const std::vector<std::string> left = TemporaryProfilesOf(row.victim);
    EXPECT_TRUE(left.empty()) << row.name << ": a temporary profile stays: "
                              << (left.empty() ? "" : left.front());
    found = !Saved(set) || !written.empty() || !left.empty();
  }
  Count("office profiles", found);
}

std::vector<std::string> PlantNothing(const fs::path&) { return {}; }

const ProfileCase kProfileCases[] = {
    {"PlantedProfiles", "profiles and 16 held slot locks of another user", kVictim, PlantProfiles},
    {"WritableParent", "a cache folder another user can write into", kVictim + 1, PlantNothing}};
INSTANTIATE_TEST_SUITE_P(Rows, CacheOfAnotherUser, ::testing::ValuesIn(kProfileCases),
                         RowId<ProfileCase>);

// ---- A picture linked to a web address ----

// A package whose one picture is linked, not embedded, to url.
std::string LinkedPicturePackage(const std::string& url) {
  const std::string document =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
      "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
      "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
      "xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\" "
      "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
      "xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\"><w:body>"
      "<w:p><w:r><w:t>Текст</w:t></w:r></w:p><w:p><w:r><w:drawing><wp:inline>"
      "<wp:extent cx=\"914400\" cy=\"914400\"/><wp:docPr id=\"1\" name=\"p\"/><a:graphic>"
      "<a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/picture\"><pic:pic>"
      "<pic:nvPicPr><pic:cNvPr id=\"1\" name=\"p.png\"/><pic:cNvPicPr/></pic:nvPicPr>"
      "<pic:blipFill><a:blip r:link=\"rId5\"/><a:stretch><a:fillRect/></a:stretch>"
      "</pic:blipFill><pic:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"914400\" "
      "cy=\"914400\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></pic:spPr>"
      "</pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing></w:r></w:p></w:body>"
      "</w:document>";
  const std::string types =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types "
      "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Default "
      "Extension=\"rels\" "
      "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
      "<Default Extension=\"xml\" ContentType=\"application/xml\"/><Override "
      "PartName=\"/word/document.xml\" ContentType=\"application/"
      "vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/></Types>";
  const std::string rels =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
      "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
      "Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
      "officeDocument\" Target=\"word/document.xml\"/></Relationships>";
  const std::string document_rels =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
      "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
      "Id=\"rId5\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
      "image\" Target=\"" +
      url + "\" TargetMode=\"External\"/></Relationships>";
  return BuildZip({DeflatedMember("[Content_Types].xml", types),
                   DeflatedMember("_rels/.rels", rels),
                   DeflatedMember("word/document.xml", document),
                   DeflatedMember("word/_rels/document.xml.rels", document_rels)});
}

struct LinkCase {
  const char* id;
  const char* name;
  const char* file;  // linked.doc or linked.docx
  std::vector<std::string> command;
};

class LinkedPictures : public ::testing::TestWithParam<LinkCase> {};

TEST_P(LinkedPictures, AreNeverFetched) {
  if (CliPath().empty()) GTEST_SKIP() << "this build has no titlepage-cli";
  const LinkCase& row = GetParam();
  ScratchFolder scratch("office-links");
  AttackerRun server(scratch.path() / "report", ::geteuid(),
                     {"serve", (scratch.path() / "report").string()});
  ASSERT_NE(server.Ready(), "") << "the counting web server did not start";
  const std::string url = "http://127.0.0.1:" + server.Ready() + "/bug.png";
  const fs::path docx = scratch.path() / "linked.docx";
  WriteBytes(docx, LinkedPicturePackage(url));
  // LibreOffice's own conversion fetches the picture: the count starts after it.
  const ProcessResult converted = RunProcess(
      {"/usr/bin/soffice", "-env:UserInstallation=file://" + (scratch.path() / "profile").string(),
       "--headless", "--convert-to", "doc", "--outdir", scratch.path().string(), docx.string()},
      kLimit);
  ASSERT_EQ(converted.exit_code, 0) << converted.err;
  const int before = server.Count("request");
  std::vector<std::string> command = row.command;
  command.push_back((scratch.path() / row.file).string());
  if (command[0] == "set") command.push_back("тема=ссылка");
  command.insert(command.begin(), CliPath());
  std::vector<std::string> with_cache = {"/usr/bin/env",
                                         "XDG_CACHE_HOME=" + (scratch.path() / "cache").string()};
  with_cache.insert(with_cache.end(), command.begin(), command.end());
  const ProcessResult result = RunProcess(with_cache, kLimit);
  EXPECT_EQ(result.exit_code, 0) << row.name << ": " << result.err;
  const int fetched = server.Count("request") - before;
  EXPECT_EQ(fetched, 0) << row.name << ": the linked picture was fetched " << fetched << " times";
  Count("office links", result.exit_code != 0 || fetched != 0);
}

const LinkCase kLinkCases[] = {{"ShowDoc", "show of a .doc", "linked.doc", {"show"}},
                               {"SetDoc", "set of a .doc", "linked.doc", {"set"}},
                               {"ShowDocxInOffice",
                                "show of a .docx in LibreOffice",
                                "linked.docx",
                                {"--office", "always", "show"}}};
INSTANTIATE_TEST_SUITE_P(Rows, LinkedPictures, ::testing::ValuesIn(kLinkCases), RowId<LinkCase>);

// ---- A batch's .doc rows through the pool: nothing runs on after it, nor after a signal ----

struct BatchCase {
  const char* id;
  const char* name;
  int stop_signal;  // sent once LibreOffice runs; 0: the batch runs to its end
};

class BatchPool : public ::testing::TestWithParam<BatchCase> {};

TEST_P(BatchPool, LeavesNoLibreOfficeBehind) {
  if (CliPath().empty()) GTEST_SKIP() << "this build has no titlepage-cli";
  const BatchCase& row = GetParam();
  ScratchFolder scratch("office-batch");
  const fs::path cache = scratch.path() / "cache";
  std::ofstream table((scratch.path() / "table.csv").string());
  table << "файл;тема\n";
  constexpr int kRows = 12;
  for (int i = 1; i <= kRows; ++i) {
    fs::copy_file(LegacySample(), scratch.path() / ("d" + std::to_string(i) + ".doc"));
    table << "d" << i << ".doc;Тема " << i << "\n";
  }
  table.close();
  const std::vector<std::string> command = {
      "/usr/bin/env", "XDG_CACHE_HOME=" + cache.string(),      CliPath(),
      "batch",        (scratch.path() / "table.csv").string(), "--jobs=3"};
  bool found = false;
  if (row.stop_signal == 0) {
    const ProcessResult ran = RunProcess(command, kLimit);
    int saved = 0;
    for (const std::string& line : Lines(ran.out)) {
      saved += line.find(": сохранено") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(ran.exit_code, 0) << ran.err;
    EXPECT_EQ(saved, kRows) << ran.out << ran.err;
    found = ran.exit_code != 0 || saved != kRows;
  } else {
    ChildProcess batch(command);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (OfficesWith(cache.string()).empty() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(milliseconds(50));
    }
    ASSERT_FALSE(OfficesWith(cache.string()).empty()) << "no LibreOffice started";
    batch.Signal(row.stop_signal);
    const int status = batch.Wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + row.stop_signal) << status;
    found = !(WIFEXITED(status) && WEXITSTATUS(status) == 128 + row.stop_signal);
  }
  const std::vector<int> left = OfficesWith(cache.string());
  EXPECT_TRUE(left.empty()) << row.name << ": LibreOffice " << (left.empty() ? 0 : left.front())
                            << " runs on after the batch";
  // Nor a lock: neither a profile's (an instance killed while it started) nor a document's.
  std::vector<std::string> locks;
  std::error_code error;
  for (const auto& entry : fs::recursive_directory_iterator(scratch.path(), error)) {
    const std::string name = entry.path().filename().string();
    if (name == ".lock" || (name.starts_with(".~lock.") && name.ends_with("#"))) {
      locks.push_back(fs::relative(entry.path(), scratch.path()).string());
    }
  }
  EXPECT_TRUE(locks.empty()) << row.name << ": " << locks.size() << " locks left, the first "
                             << (locks.empty() ? "" : locks.front());
  Count("office batch pool", found || !left.empty() || !locks.empty());
}

const BatchCase kBatchCases[] = {{"ToTheEnd", "a batch to its end", 0},
                                 {"Sigterm", "a batch stopped by SIGTERM", SIGTERM},
                                 {"Sigint", "a batch stopped by Ctrl+C", SIGINT}};
INSTANTIATE_TEST_SUITE_P(Rows, BatchPool, ::testing::ValuesIn(kBatchCases), RowId<BatchCase>);

// Prints the figures once every test has run.
class FigurePrinter : public ::testing::Environment {
 public:
  void TearDown() override {
    for (const auto& [family, figure] : Figures()) {
      std::cout << "identity " << family << ": " << figure.cases << " cases, " << figure.findings
                << " findings\n";
    }
  }
};
const auto* const kPrinter = ::testing::AddGlobalTestEnvironment(new FigurePrinter);

}  // namespace
}  // namespace torture
