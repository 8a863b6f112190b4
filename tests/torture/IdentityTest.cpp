// A save keeps the document's identity, tried as the users of shared folders, lab machines and
// USB sticks would: through titlepage-cli, as several users (numeric ids that need no account,
// taken with setpriv; root only), with ACLs, extended attributes, hard links, files planted
// beside the document by someone else, odd relationship targets and names of 242 to 255 bytes.
// After every case the same people reach the document, holding the new version, and nothing
// beside it was touched. Each family prints its figure: cases tried, documents lost or made
// unreachable, hangs, crashes.

#include <grp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FaultInjectingFileSystem.h"
#include "HostileFiles.h"
#include "ReachableCopy.h"
#include "TortureSupport.h"
#include "engine/WordPackage.h"
#include "engine/zip/ZipArchive.h"
#include "io/FileSystem.h"

namespace torture {
namespace {

using std::chrono::milliseconds;

// The time one command gets, in milliseconds: RunCli hands it to RunProcess and counts a hang when
// the command runs past it. It covers a single command, not a whole case.
constexpr milliseconds kLimit{30000};
constexpr uid_t kAlice = 4242;  // the document's owner
constexpr gid_t kStaff = 4343;  // the group the folder and the document share
constexpr uid_t kBob = 4545;    // a member of that group
constexpr uid_t kCarol = 4444;  // a user the ACL names
// Owns the planted files when the suite runs as root, so that they belong to someone other than
// the document's owner.
constexpr uid_t kMallory = 4646;

// The property each case changes. The same word goes into set's argument, "тема=...", and is
// looked for at the start of a line of show's output, "тема: ...".
const char* const kTopic = "тема";

// Reads the file afresh on each call and returns the same bytes each time, so a test can compare
// an untouched document with another call's result.
std::string Sample() {
  return ReadBytes(std::string(TITLEPAGE_SOURCE_DIR) + "/examples/diploma.docx");
}

// The effective user id counts here, because it decides whether chown, setpriv and mounting will
// work. Without root, tests skip or try fewer cases.
bool IsRoot() { return ::geteuid() == 0; }

// The program as the test users start it, and where their documents lie: the build tree, or
// copies in a folder they can reach when the tree is closed to them.
std::string Cli() { return test_support::ReachableProgram(CliPath()); }
std::filesystem::path UsersScratch() {
  return test_support::ReachableScratchBase(std::filesystem::path(TITLEPAGE_BINARY_DIR) /
                                            "torture-scratch");
}

// What decides who reaches a file.
struct Identity {
  uid_t owner = 0;
  gid_t group = 0;
  mode_t mode = 0;
  // Kept out of SameAccess: a save may put a new file under the old name, which changes the inode
  // but not who may open it. Tests that need the same inode or link count compare these fields
  // themselves.
  ino_t inode = 0;
  nlink_t links = 0;
  std::map<std::string, std::string> attributes;  // user.* and the access ACL, raw

  bool SameAccess(const Identity& other) const {
    return owner == other.owner && group == other.group && mode == other.mode &&
           attributes == other.attributes;
  }
};

// Follows a symbolic link, as stat and listxattr do. When stat fails the result stays all zero,
// owner 0 included, so compare it only for a path that is known to exist.
Identity IdentityOf(const std::filesystem::path& path) {
  Identity identity;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return identity;
  identity.owner = st.st_uid;
  identity.group = st.st_gid;
  // Drops the file type and keeps the permission bits with setuid, setgid and sticky: 0100640
  // becomes 0640.
  identity.mode = st.st_mode & 07777;
  identity.inode = st.st_ino;
  identity.links = st.st_nlink;
  std::string names(4096, '\0');
  const ssize_t listed = ::listxattr(path.c_str(), names.data(), names.size());
  // The kernel lists the names one after another, each ended by a zero byte. Reading from start
  // stops at that byte, and start then steps over it: "user.checksum" has 13 letters, so the next
  // name begins at 14. A failed listing gives -1, the loop does not run and the map stays empty.
  for (std::size_t start = 0; listed > 0 && start < static_cast<std::size_t>(listed);) {
    const std::string name = names.c_str() + start;
    start += name.size() + 1;
    std::string value(4096, '\0');
    const ssize_t got = ::getxattr(path.c_str(), name.c_str(), value.data(), value.size());
    // Cut by the returned length and not at a zero byte, since a raw value may hold zeros, as the
    // ACL does. No name is filtered out by its prefix.
    if (got >= 0) identity.attributes[name] = value.substr(0, static_cast<std::size_t>(got));
  }
  return identity;
}

// The mode is printed in octal, as in "4242:4343 0640, 2 attributes". Only the number of
// attributes is shown, so two identities that differ in an attribute's value can print alike.
std::string Describe(const Identity& identity) {
  char line[128];
  std::snprintf(line, sizeof line, "%u:%u %04o, %zu attributes", identity.owner, identity.group,
                identity.mode, identity.attributes.size());
  return line;
}

// The figures of one family, printed at the end of the run.
struct Figure {
  int cases = 0;
  int lost = 0;
  // Hangs and crashes are counted for each command, while cases and lost are counted once for each
  // case, so one case can add several hangs.
  int hangs = 0;
  int crashes = 0;
};
// Created on first use and shared by all the tests. Asking for a family adds it, so a family whose
// tests were all skipped has no entry and is not printed at the end.
std::map<std::string, Figure>& Figures() {
  static std::map<std::string, Figure> figures;
  return figures;
}

// Runs argv for the family's current case, counting a hang or a crash.
ProcessResult RunCli(const std::string& family, const std::vector<std::string>& argv) {
  // argv must have at least two elements, because the messages name argv[1].
  ProcessResult result = RunProcess(argv, kLimit);
  if (result.timed_out) ++Figures()[family].hangs;
  // A command stopped at the time limit may end by a signal too. It is counted as a hang only, so
  // that one failure does not show up in both figures.
  if (result.signal != 0 && !result.timed_out) ++Figures()[family].crashes;
  EXPECT_FALSE(result.timed_out) << argv[1] << " hangs";
  EXPECT_EQ(result.signal, 0) << argv[1] << " died of signal " << result.signal;
  return result;
}

// argv run as the user uid with primary group gid and the supplementary groups given.
std::vector<std::string> As(uid_t uid, gid_t gid, const std::vector<std::string>& argv,
                            const std::vector<gid_t>& groups = {}) {
  // setpriv changes the ids and then turns into the command, so the exit code and signal RunCli
  // sees are the command's own. It needs root to take another user's id.
  std::vector<std::string> command = {"/usr/bin/setpriv", "--reuid=" + std::to_string(uid),
                                      "--regid=" + std::to_string(gid)};
  if (groups.empty()) {
    // setpriv insists on a choice about supplementary groups whenever the primary group is set.
    // Clearing them keeps root's groups from giving the user access that the test does not mean to
    // give.
    command.push_back("--clear-groups");
  } else {
    std::string list;
    // Joins the ids with commas: {4343, 4444} becomes "4343,4444", and a single group has no
    // comma.
    for (gid_t group : groups) list += (list.empty() ? "" : ",") + std::to_string(group);
    command.push_back("--groups=" + list);
  }
  command.insert(command.end(), argv.begin(), argv.end());
  return command;
}

std::vector<std::string> Set(const std::filesystem::path& file, const std::string& topic) {
  return {Cli(), "set", file.string(), std::string(kTopic) + "=" + topic};
}

// The topic the document at path holds, read by root (or this user) through show.
std::optional<std::string> TopicOf(const std::string& family, const std::filesystem::path& path) {
  // Goes through RunCli, so a hang or crash while reading back counts in the family's figures too.
  const ProcessResult shown = RunCli(family, {CliPath(), "show", path.string()});
  if (shown.exit_code != 0) return std::nullopt;
  for (const std::string& line : Lines(shown.out)) {
    const std::string head = std::string(kTopic) + ": ";
    // The name must stand at the very start of the line, so a value that mentions it elsewhere
    // does not match. An empty topic gives an empty string, while a failed show or a missing line
    // gives nullopt.
    if (line.rfind(head, 0) == 0) return line.substr(head.size());
  }
  return std::nullopt;
}

// True when the document reads whole and holds topic.
bool Holds(const std::string& family, const std::filesystem::path& path, const std::string& topic) {
  // Two separate readings: the archive's entries must read whole, and show must give the topic.
  // Both run even when the first fails, so the message can say what the document holds. A missing
  // topic never equals the expected one.
  const auto entries = ReadRawEntries(path);
  const std::optional<std::string> held = TopicOf(family, path);
  const bool whole = entries.has_value() && held == topic;
  EXPECT_TRUE(whole) << path << " holds " << held.value_or("nothing readable") << ", not " << topic;
  return whole;
}

// Ends a case of the family: it counts as lost unless everything held.
void CountCase(const std::string& family, bool held) {
  // Called once at the end of a case. A case that an ASSERT ends earlier is therefore not counted,
  // though its test fails.
  ++Figures()[family].cases;
  if (!held) ++Figures()[family].lost;
}

// Needs root to give the folder away. A failed ASSERT leaves only this function: the test is
// marked as failed but goes on.
void MakeFolder(const std::filesystem::path& folder, mode_t mode, uid_t owner, gid_t group) {
  ASSERT_EQ(::chmod(folder.c_str(), mode), 0);
  ASSERT_EQ(::chown(folder.c_str(), owner, group), 0);
}

std::filesystem::path PutDocument(const std::filesystem::path& folder, const std::string& name,
                                  uid_t owner, gid_t group, mode_t mode) {
  // The mode is set by chmod after writing, so the umask of whoever runs the suite has no effect
  // on it. The checks are EXPECT because ASSERT cannot be used in a function that returns a value.
  const std::filesystem::path path = folder / name;
  WriteBytes(path, Sample());
  EXPECT_EQ(::chown(path.c_str(), owner, group), 0);
  EXPECT_EQ(::chmod(path.c_str(), mode), 0);
  return path;
}

void SetAttribute(const std::filesystem::path& path, const std::string& name,
                  const std::string& value) {
  // The length is passed along, so values with zero bytes in them are stored whole. The flag 0
  // means create the attribute or replace it.
  ASSERT_EQ(::setxattr(path.c_str(), name.c_str(), value.data(), value.size(), 0), 0) << name;
}

// An access ACL in the kernel's form: the owner, one named user, the owning group, the mask and
// others, each with its permission bits.
std::string AccessAcl(uid_t named_user, int user_bits, int group_bits, int mask_bits,
                      int other_bits) {
  // Builds the bytes by hand, low byte first, whatever the machine's own order: a 4-byte version,
  // then five entries of 8 bytes, 44 bytes in all.
  std::string acl;
  const auto add16 = [&](unsigned value) {
    acl += static_cast<char>(value & 0xFF);
    acl += static_cast<char>((value >> 8) & 0xFF);
  };
  const auto add32 = [&](unsigned value) {
    // The low half goes first, so 4444, which is 0x0000115C, is written as 5C 11 00 00.
    add16(value & 0xFFFF);
    add16(value >> 16);
  };
  add32(2);  // version
  // An entry is a 2-byte tag, 2 bytes of permission bits and a 4-byte id. The kernel wants the
  // entries in the order of their tags, so keep the calls below in this order.
  const auto entry = [&](unsigned tag, unsigned bits, unsigned id) {
    add16(tag);
    add16(bits);
    add32(id);
  };
  entry(0x01, 6, 0xFFFFFFFF);  // the owner: read and write
  // The one entry with a real id. The others carry 0xFFFFFFFF, which stands for no id, because the
  // file's own owner and group, or nobody in particular, are meant.
  entry(0x02, static_cast<unsigned>(user_bits), named_user);
  entry(0x04, static_cast<unsigned>(group_bits), 0xFFFFFFFF);
  // An ACL that names a user must have a mask. It caps what the named user and the group get: with
  // mask 4, a named user given 6 could only read.
  entry(0x10, static_cast<unsigned>(mask_bits), 0xFFFFFFFF);
  entry(0x20, static_cast<unsigned>(other_bits), 0xFFFFFFFF);
  return acl;
}

// ---- Owners, groups, modes, ACLs and extended attributes (root: several users) ----

constexpr const char* kOwners = "owners";

struct OwnerCase {
  const char* name;
  // Prepares the folder and the document; returns the document.
  std::filesystem::path (*prepare)(const std::filesystem::path& folder);
  // Who saves it.
  uid_t saver;
  gid_t saver_group;
  // The saver's supplementary groups. Empty means none at all, since As then clears them.
  std::vector<gid_t> saver_groups;
  bool in_place;  // the save must keep the inode (the owner cannot be given by the saver)
};
// googletest finds this by the argument's type and prints the row's name in its messages instead
// of the raw bytes of the struct.
void PrintTo(const OwnerCase& row, std::ostream* out) { *out << row.name; }

std::filesystem::path AlicesPrivateFile(const std::filesystem::path& folder) {
  // Only Alice and root can create or rename files in this folder. The group can enter it and read
  // the document but not write either of them.
  MakeFolder(folder, 0755, kAlice, kStaff);
  return PutDocument(folder, "диплом.docx", kAlice, kStaff, 0640);
}

std::filesystem::path SharedSetgidFolder(const std::filesystem::path& folder) {
  // The setgid bit gives new files in the folder the group kStaff, whose members may create files
  // here. A file Bob creates would still be his, and only root could give it to Alice, so his save
  // has to write into the existing file to keep her as the owner.
  MakeFolder(folder, 02775, 0, kStaff);
  return PutDocument(folder, "диплом.docx", kAlice, kStaff, 0660);
}

std::filesystem::path WithAclAndAttributes(const std::filesystem::path& folder) {
  MakeFolder(folder, 0755, kAlice, kStaff);
  // This mode does not last: setting the ACL rewrites the group bits from its mask, so 0640 with
  // mask 6 shows as 0660. The test records the identity after this function returns and so
  // compares against 0660.
  const std::filesystem::path path = PutDocument(folder, "диплом.docx", kAlice, kStaff, 0640);
  // Carol may read and write, the group only read: the mask (rw) is what the mode's group
  // bits show.
  SetAttribute(path, "system.posix_acl_access", AccessAcl(kCarol, 6, 4, 6, 0));
  SetAttribute(path, "user.xdg.origin.url", "https://example.invalid/диплом");
  // The explicit length 4 matters: without it the string would end at the zero byte, after two
  // bytes.
  SetAttribute(path, "user.checksum", std::string("\x01\x02\x00\x03", 4));
  return path;
}

class OwnersTest : public testing::TestWithParam<OwnerCase> {};

TEST_P(OwnersTest, TheSamePeopleReachTheDocumentAfterASave) {
  if (!IsRoot()) GTEST_SKIP() << "other users' files need root (the suite runs as root in CI)";
  const OwnerCase& row = GetParam();
  ScratchFolder scratch("owners", UsersScratch());
  const std::filesystem::path document = row.prepare(scratch.path());
  const Identity before = IdentityOf(document);

  const std::string topic = std::string("Сохранил ") + row.name;
  const ProcessResult saved =
      RunCli(kOwners, As(row.saver, row.saver_group, Set(document, topic), row.saver_groups));
  EXPECT_EQ(saved.exit_code, 0) << saved.err;

  const Identity after = IdentityOf(document);
  const bool same = before.SameAccess(after);  // else someone gained or lost access
  EXPECT_TRUE(same) << "before " << Describe(before) << ", after " << Describe(after);
  if (row.in_place) {
    EXPECT_EQ(after.inode, before.inode) << "written in place";
  }
  CountCase(kOwners, Holds(kOwners, document, topic) && same);
  EXPECT_EQ(TreeListing(scratch.path()), std::vector<std::string>{"диплом.docx"});
}

// In the rows where Alice saves, her primary group is her own id, 4242, and kStaff is only
// supplementary. A file she creates would get group 4242, so the save must set it back to 4343,
// which an owner may do for a group she belongs to. In root's rows a new file would start as 0:0.
INSTANTIATE_TEST_SUITE_P(
    Users, OwnersTest,
    testing::Values(
        OwnerCase{"root_saves_alices_file", AlicesPrivateFile, 0, 0, {}, false},
        OwnerCase{"alice_keeps_a_group_she_belongs_to",
                  AlicesPrivateFile,
                  kAlice,
                  kAlice,
                  {kStaff},
                  false},
        OwnerCase{"a_group_member_in_a_setgid_folder", SharedSetgidFolder, kBob, kStaff, {}, true},
        OwnerCase{"root_keeps_the_acl_and_attributes", WithAclAndAttributes, 0, 0, {}, false},
        OwnerCase{"alice_keeps_the_acl_and_attributes",
                  WithAclAndAttributes,
                  kAlice,
                  kAlice,
                  {kStaff},
                  false}),
    [](const testing::TestParamInfo<OwnerCase>& row) { return std::string(row.param.name); });

TEST(OwnersNew, ANewDocumentHonoursTheUmaskAndAReplacedOneItsOwner) {
  if (!IsRoot()) GTEST_SKIP() << "other users' files need root (the suite runs as root in CI)";
  ScratchFolder scratch("owners-new", UsersScratch());
  MakeFolder(scratch.path(), 0777, 0, 0);
  const std::string template_path = test_support::ReachableFile(std::string(TITLEPAGE_SOURCE_DIR) +
                                                                "/examples/diploma-template.dotx")
                                        .string();
  const std::filesystem::path fresh = scratch.path() / "новый.docx";
  const ProcessResult made =
      RunCli(kOwners, As(kAlice, kAlice,
                         {"/bin/sh", "-c", "umask 077 && exec \"$0\" \"$@\"", Cli(), "new",
                          template_path, fresh.string(), std::string(kTopic) + "=Новый"}));
  EXPECT_EQ(made.exit_code, 0) << made.err;
  const Identity fresh_identity = IdentityOf(fresh);
  EXPECT_EQ(fresh_identity.mode, 0600u) << "umask 077 leaves the owner alone";
  EXPECT_EQ(fresh_identity.owner, kAlice);
  CountCase(kOwners, Holds(kOwners, fresh, "Новый") && fresh_identity.mode == 0600u);

  // root replaces Bob's private file: it stays Bob's and private.
  const std::filesystem::path bobs = PutDocument(scratch.path(), "бобов.docx", kBob, kBob, 0600);
  const Identity before = IdentityOf(bobs);
  const ProcessResult replaced = RunCli(kOwners, {CliPath(), "new", "--force", template_path,
                                                  bobs.string(), std::string(kTopic) + "=Заменён"});
  EXPECT_EQ(replaced.exit_code, 0) << replaced.err;
  const Identity after = IdentityOf(bobs);
  EXPECT_TRUE(before.SameAccess(after)) << Describe(before) << " → " << Describe(after);
  CountCase(kOwners, Holds(kOwners, bobs, "Заменён") && before.SameAccess(after));
}

// ---- Hard links ----

constexpr const char* kLinks = "links";

TEST(HardLinks, EveryNameReachesTheNewVersion) {
  for (int names : {2, 3}) {
    for (bool as_owner : {false, true}) {
      if (as_owner && !IsRoot()) continue;
      SCOPED_TRACE(std::to_string(names) + " names" + (as_owner ? ", saved by its owner" : ""));
      ScratchFolder scratch("links", UsersScratch());
      if (IsRoot()) MakeFolder(scratch.path(), 0755, kAlice, kStaff);
      const std::filesystem::path first =
          PutDocument(scratch.path(), "a.docx", IsRoot() ? kAlice : ::geteuid(),
                      IsRoot() ? kStaff : ::getegid(), 0644);
      std::vector<std::filesystem::path> all = {first};
      for (int i = 1; i < names; ++i) {
        all.push_back(scratch.path() / ("link" + std::to_string(i) + ".docx"));
        std::filesystem::create_hard_link(first, all.back());
      }
      const Identity before = IdentityOf(first);
      const std::string topic = "Связь " + std::to_string(names);
      const ProcessResult saved =
          RunCli(kLinks, as_owner ? As(kAlice, kStaff, Set(first, topic)) : Set(first, topic));
      EXPECT_EQ(saved.exit_code, 0) << saved.err;
      const Identity after = IdentityOf(first);
      EXPECT_EQ(after.inode, before.inode);
      EXPECT_EQ(after.links, static_cast<nlink_t>(names)) << "the link was split";
      bool held = after.links == static_cast<nlink_t>(names);
      for (const auto& name : all) held = Holds(kLinks, name, topic) && held;
      CountCase(kLinks, held);
      EXPECT_EQ(TreeListing(scratch.path()).size(), static_cast<std::size_t>(names));
    }
  }
}

// ---- Files planted beside the document by someone else ----

constexpr const char* kPlanted = "planted";

struct PlantedCase {
  const char* name;
  // Plants something beside the document at path; returns the files it must leave alone.
  std::vector<std::filesystem::path> (*plant)(const std::filesystem::path& path);
  bool set_succeeds;  // a planted lock refuses the save (it names nobody), but never hangs
};
void PrintTo(const PlantedCase& row, std::ostream* out) { *out << row.name; }

std::filesystem::path Beside(const std::filesystem::path& path, const std::string& prefix,
                             const std::string& suffix = "") {
  // With ".~lock." and "#", thesis.docx gives ".~lock.thesis.docx#" in the same folder.
  return path.parent_path() / (prefix + path.filename().string() + suffix);
}

void OwnedByMallory(const std::filesystem::path& path) {
  if (IsRoot()) {
    EXPECT_EQ(::lchown(path.c_str(), kMallory, kMallory), 0) << path;
  }
}

std::filesystem::path Fifo(const std::filesystem::path& path) {
  // Opening a FIFO to read normally waits until someone opens it to write. Nobody does so here, so
  // a program that opens it in the plain way runs into the time limit.
  EXPECT_EQ(::mkfifo(path.c_str(), 0666), 0) << path;
  OwnedByMallory(path);
  return path;
}

// Returns the target and not the link. The callers list both, so the test sees a link that was
// removed as well as a target that was written through it.
std::filesystem::path Symlink(const std::filesystem::path& path) {
  const std::filesystem::path target = path.parent_path() / "чужой-файл.txt";
  if (!std::filesystem::exists(target)) WriteBytes(target, "Mallory's bait");
  std::filesystem::create_symlink(target, path);
  OwnedByMallory(path);
  return target;
}

const std::vector<PlantedCase>& PlantedCases() {
  // The functions only run inside the test, when its folder and document exist. Building the table
  // plants nothing.
  static const std::vector<PlantedCase> cases = {
      {"fifo_as_word_owner_file",
       [](const std::filesystem::path& p) {
         return std::vector<std::filesystem::path>{
             Fifo(p.parent_path() / ("~$" + p.filename().string()))};
       },
       true},
      {"fifo_as_lock_file",
       [](const std::filesystem::path& p) {
         return std::vector<std::filesystem::path>{Fifo(Beside(p, ".~lock.", "#"))};
       },
       false},
      {"symlink_as_lock_file",
       [](const std::filesystem::path& p) {
         const std::filesystem::path link = Beside(p, ".~lock.", "#");
         return std::vector<std::filesystem::path>{Symlink(link), link};
       },
       false},
      {"symlink_as_word_owner_file",
       [](const std::filesystem::path& p) {
         const std::filesystem::path link = p.parent_path() / ("~$" + p.filename().string());
         return std::vector<std::filesystem::path>{Symlink(link), link};
       },
       true},
      {"fifo_as_the_copy_to_recover_from",
       [](const std::filesystem::path& p) {
         return std::vector<std::filesystem::path>{Fifo(Beside(p, ".~save.", "#"))};
       },
       true},
      {"symlink_as_the_copy_to_recover_from",
       [](const std::filesystem::path& p) {
         const std::filesystem::path link = Beside(p, ".~save.", "#");
         return std::vector<std::filesystem::path>{Symlink(link), link};
       },
       true},
      {"forged_copy_to_recover_from",
       [](const std::filesystem::path& p) {
         // Another document under the copy's name, without our mark: never put in place.
         const std::filesystem::path forged = Beside(p, ".~save.", "#");
         std::string other = Sample();
         // The extra bytes make the copy differ from the document. The test later wants this path
         // still there with the same bytes, so moving it into place would be noticed.
         WriteBytes(forged, other + "garbage");
         OwnedByMallory(forged);
         return std::vector<std::filesystem::path>{forged};
       },
       true},
      {"users_own_file_named_like_a_temporary_one",
       [](const std::filesystem::path& p) {
         const std::filesystem::path own = Beside(p, ".", ".backup01.tmp");
         WriteBytes(own, "the user's own backup");
         // An hour-old time means the file cannot be spared merely for being new: it has to be
         // left alone although it looks like an old leftover.
         const std::filesystem::file_time_type old =
             std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
         std::filesystem::last_write_time(own, old);
         return std::vector<std::filesystem::path>{own};
       },
       true},
  };
  return cases;
}

class PlantedTest : public testing::TestWithParam<PlantedCase> {};

TEST_P(PlantedTest, IsNeverFollowedWaitedOnOrRemoved) {
  const PlantedCase& row = GetParam();
  ScratchFolder scratch("planted", UsersScratch());
  if (IsRoot()) MakeFolder(scratch.path(), 01777, 0, 0);
  const std::filesystem::path document = scratch.path() / "thesis.docx";
  WriteBytes(document, Sample());
  const std::vector<std::filesystem::path> planted = row.plant(document);
  std::map<std::filesystem::path, std::string> contents;
  for (const auto& path : planted) {
    if (std::filesystem::is_regular_file(std::filesystem::symlink_status(path))) {
      contents[path] = ReadBytes(path);
    }
  }
  const ProcessResult shown = RunCli(kPlanted, {CliPath(), "show", document.string()});
  const ProcessResult saved = RunCli(kPlanted, Set(document, "Подброшено"));
  EXPECT_EQ(saved.exit_code == 0, row.set_succeeds) << saved.err;
  if (row.set_succeeds) {
    EXPECT_EQ(shown.exit_code, 0) << shown.err;
    CountCase(kPlanted, Holds(kPlanted, document, "Подброшено"));
  } else {
    const bool kept = ReadRawEntries(document).has_value() && ReadBytes(document) == Sample();
    EXPECT_TRUE(kept) << "a refused save changed the document";
    CountCase(kPlanted, kept);
  }
  for (const auto& path : planted) {
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(path)))
        << path << " was removed";
    if (contents.count(path) != 0) {
      EXPECT_EQ(ReadBytes(path), contents[path]) << path << " was written";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Files, PlantedTest, testing::ValuesIn(PlantedCases()),
                         [](const testing::TestParamInfo<PlantedCase>& row) {
                           return std::string(row.param.name);
                         });

// ---- The copy an in-place save leaves beside the document, under other users ----

constexpr const char* kCopies = "recovery-copies";

// A document of Alice's with a second hard link (so that every save writes it in place) in a
// folder where Mallory may create files too: sticky, or setgid without the sticky bit.
std::filesystem::path AlicesLinkedDocument(const std::filesystem::path& folder, mode_t folder_mode,
                                           mode_t mode) {
  EXPECT_EQ(::chmod(folder.c_str(), folder_mode), 0);
  EXPECT_EQ(::chown(folder.c_str(), 0, kStaff), 0);
  const std::filesystem::path path = PutDocument(folder, "диплом.docx", kAlice, kStaff, mode);
  std::filesystem::create_hard_link(path, folder / "копия-ссылка.docx");
  return path;
}

std::filesystem::path CopyBeside(const std::filesystem::path& document) {
  return document.parent_path() / (".~save." + document.filename().string() + "#");
}

// The mark earlier versions gave a copy for the document: its device and inode, which the file
// system hands out again at once to the next file made.
std::string InodeMark(const std::filesystem::path& document, std::uint64_t copy_size) {
  struct stat st {};
  EXPECT_EQ(::stat(document.c_str(), &st), 0);
  return "recover " + std::to_string(st.st_dev) + " " + std::to_string(st.st_ino) + " " +
         std::to_string(copy_size);
}

// Another version of the sample, holding topic.
std::string VersionWithTopic(const std::filesystem::path& folder, const std::string& topic) {
  const std::filesystem::path scratch = folder / "версия.docx";
  WriteBytes(scratch, Sample());
  const ProcessResult saved = RunCli(kCopies, Set(scratch, topic));
  EXPECT_EQ(saved.exit_code, 0) << saved.err;
  const std::string bytes = ReadBytes(scratch);
  std::filesystem::remove(scratch);
  return bytes;
}

// Plants a copy for document holding bytes, owned by uid, with the mark given.
void PlantCopy(const std::filesystem::path& document, const std::string& bytes, uid_t uid,
               const std::string& mark) {
  const std::filesystem::path copy = CopyBeside(document);
  WriteBytes(copy, bytes);
  SetAttribute(copy, "user.titlepage.save", mark);
  EXPECT_EQ(::chown(copy.c_str(), uid, kStaff), 0);
  EXPECT_EQ(::chmod(copy.c_str(), 0660), 0);
}

struct StaleCopyCase {
  const char* name;
  uid_t planter;  // who made the copy
  mode_t folder;  // the folder's mode
  bool id_mark;   // the copy carries the mark of a save id the document names, else the inode's
};
void PrintTo(const StaleCopyCase& row, std::ostream* out) { *out << row.name; }

class StaleCopyTest : public testing::TestWithParam<StaleCopyCase> {};

// A copy that is not the one of a save cut in this very document is never written into it:
// Alice's own leftover after she restored her work (the same inode number, as ext4 gives it),
// or one Mallory planted in a folder whose setgid bit gave it the document's group.
TEST_P(StaleCopyTest, IsNeverWrittenOverTheDocument) {
  if (!IsRoot()) GTEST_SKIP() << "other users' files need root (the suite runs as root in CI)";
  const StaleCopyCase& row = GetParam();
  ScratchFolder scratch("stale-copy", UsersScratch());
  const std::filesystem::path document = AlicesLinkedDocument(scratch.path(), row.folder, 0664);
  const std::string stale = VersionWithTopic(scratch.path(), "Старая копия");
  std::string mark = InodeMark(document, stale.size());
  if (row.id_mark) {
    // Mallory read the save id from the document's mark: only who made the copy tells.
    const std::string id = "abcdefghijklmnopqrstuvwx";
    SetAttribute(document, "user.titlepage.save", "writing " + id);
    mark = "recover " + id + " " + std::to_string(stale.size());
  }
  PlantCopy(document, stale, row.planter, mark);
  const std::string restored = ReadBytes(document);

  const ProcessResult shown =
      RunCli(kCopies, As(kAlice, kStaff, {Cli(), "show", document.string()}));
  const bool kept = ReadBytes(document) == restored;
  EXPECT_TRUE(kept) << "the copy was written over the document: " << shown.err;
  EXPECT_TRUE(std::filesystem::exists(CopyBeside(document))) << "someone's file was removed";
  if (row.id_mark) {
    EXPECT_NE(shown.exit_code, 0) << "a document marked as half written was read";
  } else {
    EXPECT_EQ(shown.exit_code, 0) << shown.err;
    if (row.planter != kAlice) {
      EXPECT_NE(shown.err.find("не используется"), std::string::npos) << "no notice: " << shown.err;
    }
  }
  CountCase(kCopies, kept);
}

INSTANTIATE_TEST_SUITE_P(
    Copies, StaleCopyTest,
    testing::Values(
        StaleCopyCase{"alices_own_copy_after_a_restore_on_the_same_inode", kAlice, 01777, false},
        StaleCopyCase{"mallorys_copy_with_the_inode_mark_in_a_setgid_folder", kMallory, 02777,
                      false},
        StaleCopyCase{"mallorys_copy_with_the_save_id_in_a_setgid_folder", kMallory, 02777, true}),
    [](const testing::TestParamInfo<StaleCopyCase>& row) { return std::string(row.param.name); });

// A unix socket bound at path, owned by Mallory.
void PlantSocket(const std::filesystem::path& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(path.string().size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, path.c_str(), path.string().size());
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(fd);
  OwnedByMallory(path);
}

struct CopyPlantCase {
  const char* name;
  void (*plant)(const std::filesystem::path& copy);
};
void PrintTo(const CopyPlantCase& row, std::ostream* out) { *out << row.name; }

class CopyPlantTest : public testing::TestWithParam<CopyPlantCase> {};

// What Mallory puts under the copy's name in a sticky folder blocks neither Alice's show nor
// her in-place save; it stays, untouched, and she hears it was passed over.
TEST_P(CopyPlantTest, BlocksNoShowAndNoSave) {
  if (!IsRoot()) GTEST_SKIP() << "other users' files need root (the suite runs as root in CI)";
  const CopyPlantCase& row = GetParam();
  ScratchFolder scratch("copy-plant", UsersScratch());
  const std::filesystem::path document = AlicesLinkedDocument(scratch.path(), 01777, 0640);
  const std::filesystem::path copy = CopyBeside(document);
  row.plant(copy);
  const auto planted = std::filesystem::symlink_status(copy).type();

  const ProcessResult shown =
      RunCli(kCopies, As(kAlice, kStaff, {Cli(), "show", document.string()}));
  EXPECT_EQ(shown.exit_code, 0) << shown.err;
  const ProcessResult saved = RunCli(kCopies, As(kAlice, kStaff, Set(document, "Поверх")));
  EXPECT_EQ(saved.exit_code, 0) << saved.err;
  EXPECT_NE(saved.err.find("не используется"), std::string::npos) << "no notice: " << saved.err;
  EXPECT_EQ(std::filesystem::symlink_status(copy).type(), planted) << "the plant was replaced";
  bool held = Holds(kCopies, document, "Поверх");
  held = ReadBytes(document) == ReadBytes(scratch.path() / "копия-ссылка.docx") && held;
  CountCase(kCopies, held && shown.exit_code == 0 && saved.exit_code == 0);
}

INSTANTIATE_TEST_SUITE_P(Copies, CopyPlantTest,
                         testing::Values(CopyPlantCase{"unreadable_file",
                                                       [](const std::filesystem::path& copy) {
                                                         WriteBytes(copy, "Mallory's");
                                                         EXPECT_EQ(::chmod(copy.c_str(), 0600), 0);
                                                         OwnedByMallory(copy);
                                                       }},
                                         CopyPlantCase{"socket", PlantSocket},
                                         CopyPlantCase{"plain_file",
                                                       [](const std::filesystem::path& copy) {
                                                         WriteBytes(copy, "Mallory's");
                                                         EXPECT_EQ(::chmod(copy.c_str(), 0644), 0);
                                                         OwnedByMallory(copy);
                                                       }}),
                         [](const testing::TestParamInfo<CopyPlantCase>& row) {
                           return std::string(row.param.name);
                         });

// Carol, whom the document's ACL lets write, saves Alice's document in place and is cut after
// the document was touched: Alice's next open finishes the save from Carol's copy.
TEST(CutSaveOfAnotherUser, TheOwnerFinishesIt) {
  if (!IsRoot()) GTEST_SKIP() << "other users' files need root (the suite runs as root in CI)";
  ScratchFolder scratch("cut-by-carol", UsersScratch());
  MakeFolder(scratch.path(), 0777, 0, 0);
  const std::filesystem::path document =
      PutDocument(scratch.path(), "диплом.docx", kAlice, kAlice, 0600);
  SetAttribute(document, "system.posix_acl_access", AccessAcl(kCarol, 6, 0, 6, 0));

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Carol's save, with the document's last fsync failing once it was written.
    if (::setgroups(0, nullptr) != 0 || ::setresgid(kCarol, kCarol, kCarol) != 0 ||
        ::setresuid(kCarol, kCarol, kCarol) != 0) {
      ::_exit(2);
    }
    auto fs = std::make_shared<engine::FaultInjectingFileSystem>();
    auto opened =
        engine::WordPackage::Open(*fs, engine::PackageSettings{}, document.string(), "диплом.docx");
    if (!opened || !(*opened)->SetProperty(kTopic, std::string("Сохранила Кэрол"))) ::_exit(3);
    fs->ResetCounts();
    fs->FailCall(engine::FsStep::kFsync, 4, EIO);
    const word::Status saved = (*opened)->Save();
    ::_exit(saved ? 4 : std::filesystem::exists(CopyBeside(document)) ? 0 : 5);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "Carol's save was not cut with its copy left: " << status;
  // As a crash midway would leave it: half of the document written.
  ASSERT_EQ(
      ::truncate(document.c_str(), static_cast<off_t>(std::filesystem::file_size(document) / 2)),
      0);

  const ProcessResult shown =
      RunCli(kCopies, As(kAlice, kAlice, {Cli(), "show", document.string()}));
  EXPECT_EQ(shown.exit_code, 0) << "Alice is locked out: " << shown.err;
  const Identity after = IdentityOf(document);
  EXPECT_EQ(after.owner, kAlice);
  CountCase(kCopies, shown.exit_code == 0 && Holds(kCopies, document, "Сохранила Кэрол"));
}

// ---- What a refused save blames: the folder, not a file its user may write ----

constexpr const char* kFolderBlame = "folder-blame";

struct FolderBlameCase {
  const char* name;
  mode_t folder;  // the folder's mode (root's, group staff)
  bool linked;    // a second hard link: the save writes in place
  bool saves;     // else the refusal names the folder
};
void PrintTo(const FolderBlameCase& row, std::ostream* out) { *out << row.name; }

class FolderBlameTest : public testing::TestWithParam<FolderBlameCase> {};

// Bob, of Alice's group, saves her group-writable document.
TEST_P(FolderBlameTest, ARefusalNamesWhatForbidsTheSave) {
  if (!IsRoot()) GTEST_SKIP() << "other users' files need root (the suite runs as root in CI)";
  const FolderBlameCase& row = GetParam();
  ScratchFolder scratch("folder-blame", UsersScratch());
  const std::filesystem::path document =
      PutDocument(scratch.path(), "диплом.docx", kAlice, kStaff, 0664);
  if (row.linked) std::filesystem::create_hard_link(document, scratch.path() / "ссылка.docx");
  MakeFolder(scratch.path(), row.folder, 0, kStaff);
  const std::string before = ReadBytes(document);
  const ProcessResult saved = RunCli(kFolderBlame, As(kBob, kStaff, Set(document, "Боб")));
  bool right = false;
  if (row.saves) {
    EXPECT_EQ(saved.exit_code, 0) << saved.err;
    right = saved.exit_code == 0 && Holds(kFolderBlame, document, "Боб");
  } else {
    EXPECT_NE(saved.exit_code, 0);
    const bool names_folder =
        saved.err.find("Папка «" + scratch.path().string() + "»") != std::string::npos;
    EXPECT_TRUE(names_folder) << saved.err;
    EXPECT_EQ(saved.err.find("Нет доступа к файлу"), std::string::npos) << saved.err;
    right = names_folder && ReadBytes(document) == before;
  }
  MakeFolder(scratch.path(), 0755, 0, 0);
  CountCase(kFolderBlame, right);
}

INSTANTIATE_TEST_SUITE_P(
    Folders, FolderBlameTest,
    testing::Values(FolderBlameCase{"sticky_group_folder", 01775, false, true},
                    FolderBlameCase{"sticky_group_folder_linked", 01775, true, true},
                    FolderBlameCase{"read_only_folder", 0555, false, false},
                    FolderBlameCase{"read_only_folder_linked", 0555, true, false}),
    [](const testing::TestParamInfo<FolderBlameCase>& row) { return std::string(row.param.name); });

// ---- Part names taken from relationship targets ----

constexpr const char* kPartNames = "part-names";

// The sample without its custom properties part, its relationship pointing at target.
std::string WithCustomTarget(const std::string& target) {
  Parts parts;
  for (auto& [name, contents] : ReadParts(Sample())) {
    // Without the part, the save has to create it, and the name for it has to come from the
    // altered relationship target.
    if (name == "docProps/custom.xml") continue;
    if (name == "_rels/.rels") {
      const std::size_t mention = contents.find("custom-properties");
      // The 8 is the length of Target=" and leaves at on the first character of the value; the
      // next quote ends it. This relies on the target standing after the type within the
      // relationship.
      const std::size_t at = contents.find("Target=\"", mention) + 8;
      contents.replace(at, contents.find('"', at) - at, target);
    }
    if (name == "[Content_Types].xml") {
      const std::size_t mention = contents.find("/docProps/custom.xml");
      // Removes the whole element, from the "<" before the part's name to the "/>" after it, the 2
      // covering those two characters. Otherwise the content types would still declare a part that
      // is gone.
      const std::size_t start = contents.rfind('<', mention);
      contents.erase(start, contents.find("/>", mention) + 2 - start);
    }
    parts.emplace_back(name, contents);
  }
  return BuildPackage(parts);
}

TEST(PartNames, NoSaveWritesAnEntryThatIsNoPartName) {
  // %2e is a coded dot, so the first target decodes to ../evil.xml. %2F is a slash and %64 the
  // letter d, so the last one decodes to docProps/custom.xml. %ZZ is no code at all.
  const std::vector<std::string> targets = {"%2e%2e/evil.xml",
                                            "/%2E%2E/%2e%2e/evil.xml",
                                            "..\\evil.xml",
                                            "docProps\\custom.xml",
                                            "C:/evil.xml",
                                            "docProps/custom.xml?x=1",
                                            "docProps/custom.xml#x",
                                            "docProps/custom%00.xml",
                                            "docProps%2Fcustom.xml",
                                            "docProps/%ZZ.xml",
                                            "docProps/./../../x.xml",
                                            "file:///etc/passwd",
                                            "docProps./custom.xml",
                                            "docProps//custom.xml",
                                            "%64ocProps/custom.xml"};
  for (const std::string& target : targets) {
    SCOPED_TRACE(target);
    ScratchFolder scratch("part-names");
    const std::filesystem::path document = scratch.path() / "odd.docx";
    WriteBytes(document, WithCustomTarget(target));
    const ProcessResult saved = RunCli(kPartNames, Set(document, "Цель"));
    // An odd target is no reason to refuse: each save must succeed and still write only valid part
    // names.
    EXPECT_EQ(saved.exit_code, 0) << saved.err;
    const auto entries = ReadRawEntries(document);
    // ASSERT ends the whole test, so the targets after a package that cannot be read are not
    // tried.
    ASSERT_TRUE(entries.has_value()) << entries.error();
    bool valid = true;
    for (const RawEntry& entry : *entries) {
      if (!engine::IsValidPartName(entry.name)) valid = false;
      EXPECT_TRUE(engine::IsValidPartName(entry.name)) << "entry " << entry.name;
    }
    CountCase(kPartNames, Holds(kPartNames, document, "Цель") && valid);
    EXPECT_EQ(TreeListing(scratch.path()), std::vector<std::string>{"odd.docx"});
  }
}

// ---- Long names ----

constexpr const char* kLongNames = "long-names";

TEST(LongNames, NamesUpTo255BytesSave) {
  for (std::size_t bytes = 242; bytes <= 255; ++bytes) {
    // Takes off the 5 bytes of ".docx" and counts letters of 2 bytes each in UTF-8; an odd byte is
    // filled with one "a". For 242 that is 118 letters, one "a" and the ending: 236 + 1 + 5. For
    // 255 it is 125 letters and no "a".
    const std::size_t letters = (bytes - 5) / 2;
    std::string name;
    for (std::size_t i = 0; i < letters; ++i) name += "д";
    name += std::string((bytes - 5) % 2, 'a') + ".docx";
    ASSERT_EQ(name.size(), bytes);
    SCOPED_TRACE(std::to_string(bytes) + " bytes");
    ScratchFolder scratch("long");
    const std::filesystem::path document = scratch.path() / name;
    WriteBytes(document, Sample());
    // Linux file systems commonly allow 255 bytes in a name. A companion name such as
    // ".~lock.NAME#" is 8 bytes longer, so from 248 bytes on it no longer fits, although the
    // document's own name does.
    const ProcessResult saved = RunCli(kLongNames, Set(document, "Длинное имя"));
    EXPECT_EQ(saved.exit_code, 0) << saved.err;
    CountCase(kLongNames, Holds(kLongNames, document, "Длинное имя"));
    EXPECT_EQ(TreeListing(scratch.path()), std::vector<std::string>{name});
  }
}

// ---- File systems without modes, owners or case: FAT and exFAT under FUSE ----

constexpr const char* kFileSystems = "file-systems";

// A file system image mounted under FUSE for a test, and taken down with it.
class FuseMount {
 public:
  enum class Kind { kFat, kExfat };

  // Throws nothing of its own when a tool fails: it returns early and mounted_ stays false, so the
  // caller must ask mounted() before using path().
  FuseMount(Kind kind, const std::filesystem::path& folder) : mount_(folder / "mnt") {
    const std::filesystem::path image = folder / "disk.img";
    { std::ofstream(image.string()).close(); }
    // Grows the empty file to 32 MiB, 33554432 bytes. The file has to exist first, which is why it
    // is opened and closed above.
    std::filesystem::resize_file(image, 32u << 20);
    std::filesystem::create_directory(mount_);
    const milliseconds limit{30000};
    if (kind == Kind::kFat) {
      if (RunProcess({"/usr/sbin/mkfs.vfat", image.string()}, limit).exit_code != 0) return;
      RunProcess({"/usr/bin/fusefat", "-o", "rw+", image.string(), mount_.string()}, limit);
    } else {
      if (RunProcess({"/usr/sbin/mkfs.exfat", image.string()}, limit).exit_code != 0) return;
      // exfat-fuse wants a block device: the image behind a loop device.
      const ProcessResult loop =
          RunProcess({"/usr/sbin/losetup", "-f", "--show", image.string()}, limit);
      if (loop.exit_code != 0 || Lines(loop.out).empty()) return;
      // With --show, losetup prints the device it chose. The name is kept even if the mount then
      // fails, so that the destructor can release the device.
      loop_ = Lines(loop.out).front();
      RunProcess({"/usr/sbin/mount.exfat-fuse", loop_, mount_.string()}, limit);
    }
    struct stat inside {};
    struct stat outside {};
    // The mount commands' own results are not used. A mounted file system has another device
    // number than the folder around it, while an unmounted mnt has the same one.
    mounted_ = ::stat(mount_.c_str(), &inside) == 0 && ::stat(folder.c_str(), &outside) == 0 &&
               inside.st_dev != outside.st_dev;
  }
  ~FuseMount() {
    // Unmounts before releasing the loop device, which the mounted file system is still using.
    if (mounted_) RunProcess({"/usr/bin/umount", mount_.string()}, milliseconds(30000));
    if (!loop_.empty()) RunProcess({"/usr/sbin/losetup", "-d", loop_}, milliseconds(30000));
  }
  // A copy would unmount and release the same device a second time.
  FuseMount(const FuseMount&) = delete;
  FuseMount& operator=(const FuseMount&) = delete;

  bool mounted() const { return mounted_; }
  const std::filesystem::path& path() const { return mount_; }

 private:
  std::filesystem::path mount_;
  std::string loop_;
  bool mounted_ = false;
};

// Why a FUSE file system cannot be tried here, or "" when it can.
std::string WhyNoFuse(FuseMount::Kind kind) {
  if (!IsRoot()) return "mounting an image needs root (the suite runs as root in CI)";
  if (!std::filesystem::exists("/dev/fuse")) return "this machine has no /dev/fuse";
  const char* const tools[] = {
      kind == FuseMount::Kind::kFat ? "/usr/bin/fusefat" : "/usr/sbin/mount.exfat-fuse",
      kind == FuseMount::Kind::kFat ? "/usr/sbin/mkfs.vfat" : "/usr/sbin/mkfs.exfat"};
  for (const char* tool : tools) {
    if (!std::filesystem::exists(tool)) return std::string(tool) + " is not installed";
  }
  return {};
}

// FAT under FUSE keeps no modes and no owners: fchmod and fchown fail with ENOSYS.
TEST(FileSystems, FatUnderFuseSavesAndMakesDocuments) {
  if (const std::string why = WhyNoFuse(FuseMount::Kind::kFat); !why.empty()) GTEST_SKIP() << why;
  ScratchFolder scratch("fat");
  // Declared after scratch and so destroyed before it: the image is unmounted before the folder
  // that holds it goes.
  FuseMount fat(FuseMount::Kind::kFat, scratch.path());
  if (!fat.mounted()) GTEST_SKIP() << "the FAT image did not mount under FUSE";
  const std::filesystem::path document = fat.path() / "diplom.docx";
  WriteBytes(document, Sample());
  const ProcessResult saved = RunCli(kFileSystems, Set(document, "На флешке"));
  EXPECT_EQ(saved.exit_code, 0) << saved.err;
  CountCase(kFileSystems, Holds(kFileSystems, document, "На флешке"));

  const std::filesystem::path fresh = fat.path() / "new.docx";
  const ProcessResult made =
      RunCli(kFileSystems, {CliPath(), "new",
                            std::string(TITLEPAGE_SOURCE_DIR) + "/examples/diploma-template.dotx",
                            fresh.string(), std::string(kTopic) + "=Новый на флешке"});
  EXPECT_EQ(made.exit_code, 0) << made.err;
  CountCase(kFileSystems, Holds(kFileSystems, fresh, "Новый на флешке"));
  // The extra parentheses keep the macro from splitting its arguments at the comma inside the
  // braces.
  EXPECT_EQ(TreeListing(fat.path()), (std::vector<std::string>{"diplom.docx", "new.docx"}));
}

// exFAT ignores case, and under FUSE gives every spelling of a name its own inode number: the
// key a batch groups its rows by must still be one per document.
TEST(FileSystems, ExfatSpellingsOfOneNameAreOneDocument) {
  if (const std::string why = WhyNoFuse(FuseMount::Kind::kExfat); !why.empty()) {
    GTEST_SKIP() << why;
  }
  ScratchFolder scratch("exfat");
  FuseMount exfat(FuseMount::Kind::kExfat, scratch.path());
  if (!exfat.mounted()) GTEST_SKIP() << "the exFAT image did not mount under FUSE";
  WriteBytes(exfat.path() / "Диплом.docx", Sample());
  WriteBytes(exfat.path() / "Другой.docx", Sample());
  // The keys are asked of the engine directly, in this process; only the save further down goes
  // through the program.
  engine::PosixFileSystem fs;
  const auto key = engine::FileKeyOf(fs, (exfat.path() / "Диплом.docx").string());
  ASSERT_TRUE(key.has_value());
  bool one = true;
  for (const char* spelling : {"диплом.docx", "ДИПЛОМ.DOCX", "дИПЛОМ.Docx"}) {
    const auto other = engine::FileKeyOf(fs, (exfat.path() / spelling).string());
    EXPECT_EQ(other, key) << spelling;
    one = one && other == key;
  }
  // Guards against a key that is the same for every file on the volume, which would pass the loop
  // above.
  EXPECT_NE(engine::FileKeyOf(fs, (exfat.path() / "Другой.docx").string()), key);
  CountCase(kFileSystems, one);

  // Saves under one spelling and reads back under the original one. The listing must still show
  // two files with their first spellings, so the save may neither add a file nor rename the
  // document.
  const ProcessResult saved = RunCli(kFileSystems, Set(exfat.path() / "ДИПЛОМ.DOCX", "exFAT"));
  EXPECT_EQ(saved.exit_code, 0) << saved.err;
  CountCase(kFileSystems, Holds(kFileSystems, exfat.path() / "Диплом.docx", "exFAT"));
  EXPECT_EQ(TreeListing(exfat.path()), (std::vector<std::string>{"Диплом.docx", "Другой.docx"}));
}

// Prints the figures once every test has run.
class IdentityFigures : public testing::Environment {
 public:
  void TearDown() override {
    for (const auto& [family, figure] : Figures()) {
      std::cout << "identity " << family << ": " << figure.cases << " cases, " << figure.lost
                << " documents lost or made unreachable, " << figure.hangs << " hangs, "
                << figure.crashes << " crashes" << (IsRoot() ? "" : " (not root: fewer cases)")
                << "\n";
    }
  }
};

// Registered while the program's globals are set up, before any test runs. googletest takes
// ownership of the object, so nothing here deletes it.
[[maybe_unused]] testing::Environment* const kFigures =
    testing::AddGlobalTestEnvironment(new IdentityFigures);

}  // namespace
}  // namespace torture
