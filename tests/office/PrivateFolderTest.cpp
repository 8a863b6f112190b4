// The folders of the office backend that must be this user's alone: pipe folders whatever the
// umask, the check of a cache folder and its parents, and the marked private profiles.

#include "office/PrivateFolder.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "OfficeTestSupport.h"

namespace {

namespace fs = std::filesystem;

// Checks against the real file system what the office functions leave on disk: pipe folders, cache
// folders and LibreOffice profiles. The helpers read mode, owner and contents back, and Listen
// plays the part of LibreOffice's socket. The two table-driven suites build a starting state in a
// scratch folder of their own, call the function and compare the outcome with the row. kOther is
// the owner given to folders that must not count as ours; only root can hand a folder to another
// user, so those cases are skipped for anyone else.
constexpr uid_t kOther = 4949;

// Uses lstat, so a link is judged by its own mode and a caller who wants the target's must resolve
// the path first. The mask keeps the sticky and set-id bits, so 01700 would not pass for 0700. A
// failed call gives 0, which matches none of the modes expected here.
mode_t ModeOf(const fs::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return 0;
  return info.st_mode & 07777;
}

// A failed call gives uid -1 rather than 0, because 0 is root and would equal geteuid() in a run
// as root.
uid_t OwnerOf(const fs::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return static_cast<uid_t>(-1);
  return info.st_uid;
}

// A file that cannot be opened gives an empty string, not an error.
std::string Read(const fs::path& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Binds a listening Unix socket at path, as LibreOffice's acceptor does; its descriptor.
int Listen(const std::string& path) {
  // The caller owns the descriptor that comes back. Closing it leaves the socket file in the
  // folder, since only unlinking removes that.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The address was zeroed and one byte less than the array is copied, so the path stays
  // terminated even if it is cut.
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  // bind creates the socket file, and its mode depends on the umask in force at this moment.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, 1) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// The parameter is the umask under which both the folder and its socket are created.
class PipeFolderUnderUmask : public ::testing::TestWithParam<mode_t> {};

TEST_P(PipeFolderUnderUmask, IsOursAnd0700AndSoIsItsSocket) {
  // The umask belongs to the whole process. It stays changed through Make and Listen so that
  // folder and socket both meet it; 0777 would strip every permission from a plainly made folder.
  const mode_t old_umask = ::umask(GetParam());
  auto made = office::PipeFolder::Make();
  ASSERT_TRUE(made) << made.error().description;
  const fs::path socket = made->socket_path();
  const fs::path folder = socket.parent_path();
  EXPECT_EQ(ModeOf(folder), 0700u);
  EXPECT_EQ(OwnerOf(folder), ::geteuid());
  // name() is a folder part, a slash and the socket's own part; the prefix joined to what stands
  // before the slash must be the folder's path.
  EXPECT_EQ(folder.string(), office::PipePrefix() + made->name().substr(0, made->name().find('/')));
  const int listener = Listen(socket);
  ::umask(old_umask);
  ASSERT_GE(listener, 0) << std::strerror(errno);
  // Comes after the bind because it changes the socket file itself. Under umask 0000 Linux creates
  // that file as 0777, under 0077 as 0700, and both must end as 0700.
  EXPECT_TRUE(made->LimitSocket());
  EXPECT_EQ(ModeOf(socket), 0700u);
  ::close(listener);
  // Assigning a failure destroys the PipeFolder held until now. The socket file is still inside,
  // so its removal must cope with a folder that is not empty.
  made = word::Fail(word::Error{});  // the folder goes with its object
  EXPECT_FALSE(fs::exists(folder));
}

INSTANTIATE_TEST_SUITE_P(Umasks, PipeFolderUnderUmask,
                         ::testing::Values(0000, 0002, 0022, 0077, 0777),
                         [](const ::testing::TestParamInfo<mode_t>& row) {
                           // The umask is printed in decimal: 0022 becomes Umask18 and 0777
                           // becomes Umask511.
                           return "Umask" + std::to_string(row.param);
                         });

TEST(PipeFolder, NamesAreFreshEachTimeAndSayNothingOfTheProcess) {
  auto first = office::PipeFolder::Make();
  auto second = office::PipeFolder::Make();
  ASSERT_TRUE(first && second);
  // Both objects are still alive here, so the two folders exist side by side.
  EXPECT_NE(first->name(), second->name());
  EXPECT_EQ(first->name().find(std::to_string(::getpid())), std::string::npos);
  EXPECT_EQ(first->AcceptString(),
            "pipe,name=" + first->name() + ";urp;StarOffice.ComponentContext");
}

// Three folders differ in one respect each: old and empty, old with a socket, young and empty.
// Only the first meets both conditions for removal.
TEST(PipeFolder, OnlyOldEmptyFoldersOfOursAreSwept) {
  auto old_empty = office::PipeFolder::Make();
  auto old_in_use = office::PipeFolder::Make();
  auto young = office::PipeFolder::Make();
  ASSERT_TRUE(old_empty && old_in_use && young);
  const fs::path empty = fs::path(old_empty->socket_path()).parent_path();
  const fs::path in_use = fs::path(old_in_use->socket_path()).parent_path();
  const int listener = Listen(old_in_use->socket_path());
  ASSERT_GE(listener, 0);
  const auto an_hour_ago = fs::file_time_type::clock::now() - std::chrono::hours(1);
  // The times are set back after Listen, because creating the socket file renews the modification
  // time of its folder.
  fs::last_write_time(empty, an_hour_ago);
  fs::last_write_time(in_use, an_hour_ago);
  // With a limit of 10 minutes, the folders dated 60 minutes back are old and the one just made is
  // not.
  office::SweepPipeFolders(std::chrono::minutes(10));
  EXPECT_FALSE(fs::exists(empty));
  EXPECT_TRUE(fs::exists(old_in_use->socket_path()));
  EXPECT_TRUE(fs::exists(fs::path(young->socket_path()).parent_path()));
  ::close(listener);
}

TEST(PipeFolder, ASocketPlantedAsALinkIsNotLimited) {
  auto made = office::PipeFolder::Make();
  ASSERT_TRUE(made);
  const fs::path target = office_test::ScratchFor("pipe-link") / "target";
  std::ofstream(target.string()) << "x";
  ::chmod(target.c_str(), 0644);
  // The link takes the very name where LibreOffice's socket is expected and leads to an ordinary
  // file.
  fs::create_symlink(target, made->socket_path());
  EXPECT_FALSE(made->LimitSocket());
  // chmod follows links, so a change made through the link would show here as a mode other than
  // 0644.
  EXPECT_EQ(ModeOf(target), 0644u);
}

struct FolderCase {
  const char* name;
  bool needs_root;
  // Builds the folders below scratch and returns the path to be judged, which may be a link.
  std::function<fs::path(const fs::path& scratch)> make;
  // The expected verdict; true also demands that the folder has mode 0700 after the check.
  bool is_private;
};

// Sets the mode with chmod so that it is exact whatever the umask, sticky bit included. The
// owner's number serves as the group's too.
fs::path Folder(const fs::path& at, mode_t mode, uid_t owner = ::geteuid()) {
  fs::create_directories(at);
  ::chown(at.c_str(), owner, owner);
  ::chmod(at.c_str(), mode);
  return at;
}

class PrivateFolderCheck : public ::testing::TestWithParam<FolderCase> {};

TEST_P(PrivateFolderCheck, TrustsOnlyAFolderNobodyElseCanWriteOrRename) {
  const FolderCase& row = GetParam();
  if (row.needs_root && ::geteuid() != 0)
    GTEST_SKIP() << "needs root to make another user's folder";
  const fs::path scratch = office_test::ScratchFor(std::string("private-") + row.name);
  const fs::path folder = row.make(scratch);
  EXPECT_EQ(office::IsPrivateFolder(folder.string()), row.is_private) << row.name;
  if (row.is_private) {
    // The path is resolved first because ModeOf does not follow links, and the link row would
    // otherwise show the link's own mode. The row that starts at 0755 proves that the check
    // narrows the folder itself.
    EXPECT_EQ(ModeOf(fs::canonical(folder)), 0700u) << row.name;
  }
}

// A folder of ours that others may only read (0755) is accepted and narrowed, while one that
// others may write to (0777, 0770) is refused outright. The later rows keep the folder at 0700 and
// vary what lies above it or how it is reached.
const FolderCase kFolderCases[] = {
    {"ours_0700", false, [](const fs::path& s) { return Folder(s / "f", 0700); }, true},
    {"ours_0755_made_0700", false, [](const fs::path& s) { return Folder(s / "f", 0755); }, true},
    {"ours_writable_to_all", false, [](const fs::path& s) { return Folder(s / "f", 0777); }, false},
    {"ours_writable_to_group", false, [](const fs::path& s) { return Folder(s / "f", 0770); },
     false},
    {"in_a_sticky_shared_folder", false,
     [](const fs::path& s) {
       // With the sticky bit, others who can write to the shared folder still cannot rename or
       // delete f, which is ours.
       Folder(s / "shared", 01777);
       return Folder(s / "shared" / "f", 0700);
     },
     true},
    {"reached_through_a_link", false,
     [](const fs::path& s) {
       Folder(s / "f", 0700);
       fs::create_directory_symlink(s / "f", s / "link");
       return s / "link";
     },
     true},
    {"another_users", true, [](const fs::path& s) { return Folder(s / "f", 0700, kOther); }, false},
    {"ours_under_a_folder_another_user_can_rename_in", true,
     [](const fs::path& s) {
       // The owner of a folder can rename the entries in it, whoever owns those.
       Folder(s / "his", 0777, kOther);
       return Folder(s / "his" / "f", 0700);
     },
     false},
    {"ours_under_a_writable_folder_without_sticky", false,
     [](const fs::path& s) {
       // Without the sticky bit anyone may move f aside and put another folder in its place,
       // although both folders are ours.
       Folder(s / "open", 0777);
       return Folder(s / "open" / "f", 0700);
     },
     false},
};
INSTANTIATE_TEST_SUITE_P(Rows, PrivateFolderCheck, ::testing::ValuesIn(kFolderCases),
                         [](const ::testing::TestParamInfo<FolderCase>& row) {
                           return std::string(row.param.name);
                         });

TEST(PrivateCacheFolder, AnotherUsersCacheIsReplacedByAFreshFolderOfOurs) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make another user's folder";
  const fs::path scratch = office_test::ScratchFor("cache-his");
  const fs::path his = Folder(scratch / "titlepage", 0777, kOther);
  const auto cache = office::PrivateCacheFolder(his.string());
  ASSERT_TRUE(cache);
  EXPECT_TRUE(cache->temporary);
  EXPECT_NE(cache->path, his.string());
  EXPECT_EQ(OwnerOf(cache->path), ::geteuid());
  EXPECT_EQ(ModeOf(cache->path), 0700u);
  office::RemoveFolder(cache->path);
}

TEST(PrivateCacheFolder, OursIsKeptAndMissingFoldersAreMade0700) {
  const fs::path scratch = office_test::ScratchFor("cache-ours");
  const fs::path wanted = scratch / "a" / "b" / "titlepage";
  const auto cache = office::PrivateCacheFolder(wanted.string());
  ASSERT_TRUE(cache);
  EXPECT_FALSE(cache->temporary);
  // The returned path has its links resolved, so the wanted one is resolved before comparing.
  EXPECT_EQ(cache->path, fs::canonical(wanted).string());
  EXPECT_EQ(ModeOf(wanted), 0700u);
  // The parents made on the way get 0700 as well, not just the last folder.
  EXPECT_EQ(ModeOf(scratch / "a"), 0700u);
}

struct ProfileCase {
  const char* name;
  std::function<void(const fs::path& profile)> before;  // what lies at the profile's name
  // This path and the next are taken from the scratch folder, the profile's parent, so that
  // "elsewhere/keep" can name a file beside the profile.
  const char* survivor;  // a file under the profile that must still be there, or ""
  const char* gone;      // one that must be gone, or ""
};

class ProfilePreparation : public ::testing::TestWithParam<ProfileCase> {};

TEST_P(ProfilePreparation, KeepsOnlyAProfileWeMadeAndBlocksTheNetworkInIt) {
  const ProfileCase& row = GetParam();
  const fs::path scratch = office_test::ScratchFor(std::string("profile-") + row.name);
  // The table's paths spell out this folder name, so the two must change together.
  const fs::path profile = scratch / "office-0";
  row.before(profile);
  ASSERT_TRUE(office::PrepareProfile(profile.string())) << row.name;
  // ModeOf does not follow links, so in the link row this also shows that a real folder now stands
  // at the name.
  EXPECT_EQ(ModeOf(profile), 0700u) << row.name;
  EXPECT_TRUE(fs::is_regular_file(profile / "titlepage-profile")) << row.name;
  EXPECT_TRUE(office::ProfileBlocksNetwork(profile.string())) << row.name;
  if (*row.survivor != '\0') {
    EXPECT_TRUE(fs::exists(scratch / row.survivor)) << row.name;
  }
  if (*row.gone != '\0') {
    EXPECT_FALSE(fs::exists(scratch / row.gone)) << row.name;
  }
  // A second start adds nothing twice.
  const std::string settings = Read(office::ProfileSettingsPath(profile.string()));
  // The second call meets a profile that is already marked and must leave its settings file
  // identical.
  ASSERT_TRUE(office::PrepareProfile(profile.string()));
  EXPECT_EQ(Read(office::ProfileSettingsPath(profile.string())), settings) << row.name;
}

void Nothing(const fs::path&) {}

// Lacks the marker file titlepage-profile, so everything in it has to go.
void Unmarked(const fs::path& profile) {
  fs::create_directories(profile / "user" / "basic");
  std::ofstream((profile / "user" / "basic" / "planted.xba").string()) << "macro";
}

// Lets PrepareProfile write the marker, then adds a file that the next call has to keep.
void MarkedWarm(const fs::path& profile) {
  ASSERT_TRUE(office::PrepareProfile(profile.string()));
  std::ofstream((profile / "user" / "warm").string()) << "cache";
}

// The link must be replaced without emptying the folder it leads to; the file keep shows whether
// that held.
void LinkToAFolder(const fs::path& profile) {
  fs::create_directories(profile.parent_path() / "elsewhere");
  std::ofstream((profile.parent_path() / "elsewhere" / "keep").string()) << "keep";
  fs::create_directory_symlink(profile.parent_path() / "elsewhere", profile);
}

void SettingsOfItsOwn(const fs::path& profile) {
  ASSERT_TRUE(office::PrepareProfile(profile.string()));
  // Opening the stream truncates the file, so the settings PrepareProfile wrote are gone while the
  // marker stays. The next call must add the network block to a file that already has an item.
  std::ofstream(office::ProfileSettingsPath(profile.string()))
      << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<oor:items "
         "xmlns:oor=\"http://openoffice.org/2001/registry\">\n<item "
         "oor:path=\"/org.openoffice.Office.Common/Misc\"><prop oor:name=\"FirstRun\" "
         "oor:op=\"fuse\"><value>false</value></prop></item>\n</oor:items>\n";
}

const ProfileCase kProfileCases[] = {
    {"new", Nothing, "", ""},
    {"unmarked_folder", Unmarked, "", "office-0/user/basic/planted.xba"},
    {"marked_warm_profile", MarkedWarm, "office-0/user/warm", ""},
    {"link_to_another_folder", LinkToAFolder, "elsewhere/keep", ""},
    {"settings_of_its_own", SettingsOfItsOwn, "", ""},
};
INSTANTIATE_TEST_SUITE_P(Rows, ProfilePreparation, ::testing::ValuesIn(kProfileCases),
                         [](const ::testing::TestParamInfo<ProfileCase>& row) {
                           return std::string(row.param.name);
                         });

// The table can only ask whether files exist, so the survival of the item inside the settings is
// checked here.
TEST(ProfilePreparation, SettingsOfItsOwnAreKept) {
  const fs::path profile = office_test::ScratchFor("profile-own-settings") / "office-0";
  SettingsOfItsOwn(profile);
  ASSERT_TRUE(office::PrepareProfile(profile.string()));
  EXPECT_NE(Read(office::ProfileSettingsPath(profile.string())).find("FirstRun"),
            std::string::npos);
}

}  // namespace
