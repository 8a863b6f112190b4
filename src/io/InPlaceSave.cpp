#include "io/InPlaceSave.h"

#include <algorithm>
#include <cerrno>
#include <random>
#include <string>
#include <vector>

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include "word/Errors.h"

namespace engine {
namespace {

constexpr std::string_view kCopyPrefix = ".~save.";
constexpr std::string_view kCopySuffix = "#";
constexpr std::string_view kCopyMarkPrefix = "recover ";
constexpr std::string_view kWritingMarkPrefix = "writing ";
constexpr std::size_t kMaxNameBytes = 255;
constexpr std::size_t kIdLength = 24;
constexpr std::size_t kChunk = 1 << 20;

// The mark of the copy for the save id: "recover ID SIZE".
std::string CopyMark(std::string_view id, std::uint64_t size) {
  return std::string(kCopyMarkPrefix) + std::string(id) + " " + std::to_string(size);
}

// The save id a document's mark names, or "" for a mark of anything else (our temporary
// file's, an earlier version's).
std::string WritingId(std::string_view mark) {
  if (mark.substr(0, kWritingMarkPrefix.size()) != kWritingMarkPrefix) return {};
  const std::string_view id = mark.substr(kWritingMarkPrefix.size());
  if (id.size() != kIdLength) return {};
  return std::string(id);
}

// One entry of an access ACL in the kernel's form.
struct AclEntry {
  std::uint16_t tag = 0;
  std::uint16_t bits = 0;
  std::uint32_t id = 0;
};
constexpr std::uint16_t kAclUserObject = 0x01;
constexpr std::uint16_t kAclUser = 0x02;
constexpr std::uint16_t kAclGroupObject = 0x04;
constexpr std::uint16_t kAclGroup = 0x08;
constexpr std::uint16_t kAclMask = 0x10;
constexpr std::uint16_t kAclOther = 0x20;
constexpr std::uint32_t kAclVersion = 2;
constexpr std::uint32_t kAclNoId = 0xFFFFFFFFu;

std::uint32_t Little(std::string_view bytes, std::size_t at, int width) {
  std::uint32_t value = 0;
  for (int i = width - 1; i >= 0; --i) {
    value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  }
  return value;
}

// The entries of acl; empty for no ACL or one of another version.
std::vector<AclEntry> ParseAcl(std::string_view acl) {
  std::vector<AclEntry> entries;
  if (acl.size() < 4 || (acl.size() - 4) % 8 != 0 || Little(acl, 0, 4) != kAclVersion) {
    return entries;
  }
  for (std::size_t at = 4; at < acl.size(); at += 8) {
    entries.push_back({static_cast<std::uint16_t>(Little(acl, at, 2)),
                       static_cast<std::uint16_t>(Little(acl, at + 2, 2)), Little(acl, at + 4, 4)});
  }
  return entries;
}

std::string FormatAcl(const std::vector<AclEntry>& entries) {
  std::string acl;
  const auto put = [&](std::uint32_t value, int width) {
    for (int i = 0; i < width; ++i) acl += static_cast<char>((value >> (8 * i)) & 0xFF);
  };
  put(kAclVersion, 4);
  for (const AclEntry& entry : entries) {
    put(entry.tag, 2);
    put(entry.bits, 2);
    put(entry.id, 4);
  }
  return acl;
}

// The groups the user database gives uid (its primary group among them); none for a user
// without an account.
std::vector<gid_t> GroupsOf(uid_t uid) {
  std::vector<gid_t> groups;
  std::vector<char> buffer(16384);
  struct passwd entry {};
  struct passwd* found = nullptr;
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
    return groups;
  }
  int count = 64;
  for (int attempt = 0; attempt < 4; ++attempt) {
    groups.assign(static_cast<std::size_t>(count), 0);
    int got = count;
    if (::getgrouplist(found->pw_name, found->pw_gid, groups.data(), &got) >= 0) {
      groups.resize(static_cast<std::size_t>(got));
      return groups;
    }
    count = std::max(got, count * 4);
  }
  groups.assign(1, found->pw_gid);
  return groups;
}

// True when both open files hold the same size bytes.
[[nodiscard]] SysResult<bool> SameContents(FileSystem& fs, int first, int second,
                                           std::uint64_t size) {
  std::string a(kChunk, '\0');
  std::string b(kChunk, '\0');
  for (std::uint64_t done = 0; done < size;) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, size - done));
    SysResult<std::size_t> got_a = fs.ReadAt(first, a.data(), want, done);
    if (!got_a) return tl::unexpected<int>(got_a.error());
    SysResult<std::size_t> got_b = fs.ReadAt(second, b.data(), *got_a, done);
    if (!got_b) return tl::unexpected<int>(got_b.error());
    if (*got_a == 0 || *got_b != *got_a) return false;
    if (a.compare(0, *got_a, b, 0, *got_b) != 0) return false;
    done += *got_a;
  }
  return true;
}

// True when an extended attribute that is not there reads as no mark or no ACL.
bool Absent(int error) {
  return error == ENODATA || error == ENOTSUP || error == EOPNOTSUPP || error == ENOSYS;
}

void Tell(const Notice& notice, const std::string& copy_path, std::string_view why) {
  if (notice)
    notice("«" + FileNameOf(copy_path) +
           "» рядом с документом не используется: " + std::string(why) + ".");
}

// Passes over what lies under the copy's usual name beside a document no save of ours is
// writing: nothing, a leftover copy of ours (removed when tidy says so), or someone else's
// file, of which the user hears.
void PassOverCopy(FileSystem& fs, const std::string& copy_path, CopyTidy tidy,
                  const Notice& notice) {
  if (!notice && tidy == CopyTidy::kLeave) return;
  SysResult<int> copy = fs.OpenOwnFile(copy_path);
  if (!copy) {
    if (copy.error() != ENOENT && copy.error() != ENOTDIR) {
      Tell(notice, copy_path, "это не файл этой программы");
    }
    return;
  }
  SysResult<FileInfo> info = fs.StatFd(*copy);
  SysResult<std::string> mark = fs.ReadMark(*copy);
  (void)fs.Close(*copy);
  const bool ours = info && info->owner == ::geteuid() && mark &&
                    mark->substr(0, kCopyMarkPrefix.size()) == kCopyMarkPrefix;
  if (!ours) {
    Tell(notice, copy_path, "это не файл этой программы");
  } else if (tidy == CopyTidy::kRemoveStale) {
    (void)fs.Unlink(copy_path);
  }
}

// The copy under copy_path for the save id, open, when it is one: a regular file carrying
// the save's mark and its own size, made by someone who may write the document.
SysResult<int> OpenCopyFor(FileSystem& fs, const std::string& copy_path, std::string_view id,
                           const FileInfo& document, std::string_view acl, const Notice& notice) {
  SysResult<int> copy = fs.OpenOwnFile(copy_path);
  if (!copy) {
    if (copy.error() != ENOENT) Tell(notice, copy_path, "его нельзя прочитать как файл");
    return copy;
  }
  SysResult<FileInfo> info = fs.StatFd(*copy);
  SysResult<std::string> mark = fs.ReadMark(*copy);
  if (!info || !mark || *mark != CopyMark(id, info->size)) {
    (void)fs.Close(*copy);
    if (info && (mark || Absent(mark.error()))) {
      Tell(notice, copy_path, "это не копия прерванного сохранения этого документа");
    }
    return tl::unexpected<int>(!info                            ? info.error()
                               : !mark && !Absent(mark.error()) ? mark.error()
                                                                : ESTALE);
  }
  if (info->owner != ::geteuid() && !MayWrite(info->owner, document, acl)) {
    (void)fs.Close(*copy);
    Tell(notice, copy_path, "его сделал пользователь, которому документ не даёт записи");
    return tl::unexpected<int>(EPERM);
  }
  return copy;
}

// Removes a copy of ours left under path by an earlier save that is no longer due: one
// carrying our copy mark for any save but the one the document says is being written.
void RemoveStaleCopy(FileSystem& fs, const std::string& path, std::string_view due_id) {
  SysResult<int> fd = fs.OpenOwnFile(path);
  if (!fd) return;
  SysResult<FileInfo> copy = fs.StatFd(*fd);
  SysResult<std::string> mark = fs.ReadMark(*fd);
  (void)fs.Close(*fd);
  if (!copy || copy->owner != ::geteuid() || !mark ||
      mark->substr(0, kCopyMarkPrefix.size()) != kCopyMarkPrefix) {
    return;
  }
  if (!due_id.empty() && mark->rfind(std::string(kCopyMarkPrefix) + std::string(due_id), 0) == 0) {
    return;
  }
  (void)fs.Unlink(path);
}

// The save id the document at fd is marked with, "" when none.
SysResult<std::string> DueId(FileSystem& fs, int fd) {
  SysResult<std::string> mark = fs.ReadMark(fd);
  if (!mark) {
    if (Absent(mark.error()) || mark.error() == ERANGE) return std::string();
    return tl::unexpected<int>(mark.error());
  }
  return WritingId(*mark);
}

}  // namespace

std::string RecoveryCopyPath(std::string_view document_path) {
  return RecoveryCopyPath(document_path, "");
}

std::string RecoveryCopyPath(std::string_view document_path, std::string_view id) {
  const std::string folder = FolderOf(document_path);
  const std::string stem =
      ShortenedStem(FileNameOf(document_path),
                    kMaxNameBytes - kCopyPrefix.size() - kCopySuffix.size() - id.size());
  return (folder == "/" ? "" : folder) + "/" + std::string(kCopyPrefix) + stem +
         std::string(kCopySuffix) + std::string(id);
}

std::string NewSaveId() {
  static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device device;
  std::string id(kIdLength, 'x');
  for (char& c : id) c = kAlphabet[device() % (sizeof kAlphabet - 1)];
  return id;
}

SysResult<void> PlaceRecoveryCopy(FileSystem& fs, const TempFile& temp,
                                  const std::string& document_path, const FileInfo& document,
                                  std::uint64_t size, std::string_view id, std::string& copy_path,
                                  const Notice& notice) {
  (void)document;
  if (SysResult<void> marked = fs.SetMark(temp.fd, CopyMark(id, size)); !marked) return marked;
  if (SysResult<void> synced = fs.Fsync(temp.fd); !synced) return synced;
  copy_path = RecoveryCopyPath(document_path);
  SysResult<void> renamed = fs.Rename(temp.path, copy_path, RenameMode::kNoReplace);
  if (!renamed && renamed.error() == EEXIST) {
    std::string due;
    if (SysResult<int> fd = fs.OpenOwnFile(document_path)) {
      due = DueId(fs, *fd).value_or(std::string());
      (void)fs.Close(*fd);
    }
    RemoveStaleCopy(fs, copy_path, due);
    renamed = fs.Rename(temp.path, copy_path, RenameMode::kNoReplace);
    if (!renamed && renamed.error() == EEXIST) {
      // Someone else's file holds the usual name: the copy goes under the save's own.
      Tell(notice, copy_path, "это не файл этой программы");
      copy_path = RecoveryCopyPath(document_path, id);
      renamed = fs.Rename(temp.path, copy_path, RenameMode::kNoReplace);
    }
  }
  if (!renamed) return renamed;
  // The document is touched only once the copy is sure to be found after a crash.
  SysResult<void> synced_folder = fs.FsyncFolder(FolderOf(document_path));
  if (!synced_folder) {
    (void)fs.Unlink(copy_path);
    return synced_folder;
  }
  return {};
}

std::string WritingMark(std::string_view id) {
  return std::string(kWritingMarkPrefix) + std::string(id);
}

SysResult<void> UnmarkWriting(FileSystem& fs, int document_fd) {
  SysResult<void> removed = fs.RemoveMark(document_fd);
  if (!removed && removed.error() != ENODATA) return removed;
  return fs.Fsync(document_fd);
}

bool MayWrite(uid_t uid, const FileInfo& document, std::string_view acl) {
  if (uid == 0 || uid == document.owner) return true;
  const std::vector<AclEntry> entries = ParseAcl(acl);
  std::uint16_t mask = 7;
  for (const AclEntry& entry : entries) {
    if (entry.tag == kAclMask) mask = entry.bits;
  }
  for (const AclEntry& entry : entries) {
    if (entry.tag == kAclUser && entry.id == uid) return (entry.bits & mask & 2) != 0;
  }
  const std::vector<gid_t> groups = GroupsOf(uid);
  const auto member = [&](gid_t group) {
    return std::find(groups.begin(), groups.end(), group) != groups.end();
  };
  bool in_a_group = false;
  if (member(document.group)) {
    in_a_group = true;
    if ((document.mode & 020) != 0) return true;  // with an ACL, the mode shows the mask
  }
  for (const AclEntry& entry : entries) {
    if (entry.tag == kAclGroup && member(static_cast<gid_t>(entry.id))) {
      in_a_group = true;
      if ((entry.bits & mask & 2) != 0) return true;
    }
  }
  return !in_a_group && (document.mode & 002) != 0;
}

SysResult<void> LetOwnerReachCopy(FileSystem& fs, int copy_fd, const FileInfo& document) {
  SysResult<FileInfo> copy = fs.StatFd(copy_fd);
  if (!copy) return tl::unexpected<int>(copy.error());
  if (copy->owner == document.owner) return {};
  std::vector<AclEntry> entries;
  SysResult<std::string> acl = fs.ReadAccessAcl(copy_fd);
  if (acl) {
    entries = ParseAcl(*acl);
  } else if (!Absent(acl.error())) {
    return tl::unexpected<int>(acl.error());
  }
  if (entries.empty()) {
    const auto bits = [&](int shift) {
      return static_cast<std::uint16_t>((copy->mode >> shift) & 7);
    };
    entries = {{kAclUserObject, bits(6), kAclNoId},
               {kAclGroupObject, bits(3), kAclNoId},
               {kAclOther, bits(0), kAclNoId}};
  }
  // The mask widens to let the owner in; what it held back from the others stays held back.
  std::uint16_t mask = 7;
  bool has_mask = false;
  for (const AclEntry& entry : entries) {
    if (entry.tag == kAclMask) {
      mask = entry.bits;
      has_mask = true;
    }
  }
  std::vector<AclEntry> result;
  bool owner_added = false;
  for (AclEntry entry : entries) {
    if (entry.tag == kAclMask) continue;
    if (entry.tag == kAclGroupObject || entry.tag == kAclGroup || entry.tag == kAclUser) {
      if (has_mask) entry.bits &= mask;
    }
    if (entry.tag == kAclUser && entry.id == document.owner) {
      entry.bits |= 6;
      owner_added = true;
    }
    if (!owner_added &&
        (entry.tag > kAclUser || (entry.tag == kAclUser && entry.id > document.owner))) {
      result.push_back({kAclUser, 6, static_cast<std::uint32_t>(document.owner)});
      owner_added = true;
    }
    result.push_back(entry);
  }
  std::uint16_t new_mask = 0;
  for (const AclEntry& entry : result) {
    if (entry.tag == kAclGroupObject || entry.tag == kAclGroup || entry.tag == kAclUser) {
      new_mask |= entry.bits;
    }
  }
  const auto other = std::find_if(result.begin(), result.end(),
                                  [](const AclEntry& entry) { return entry.tag == kAclOther; });
  result.insert(other, {kAclMask, new_mask, kAclNoId});
  return fs.SetAccessAcl(copy_fd, FormatAcl(result));
}

SysResult<void> CopyContents(FileSystem& fs, int from_fd, int to_fd, std::uint64_t size,
                             TargetTouched& touched) {
  touched = TargetTouched::kNo;
  std::string buffer(static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, size)), '\0');
  for (std::uint64_t done = 0; done < size;) {
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), size - done));
    SysResult<std::size_t> got = fs.ReadAt(from_fd, buffer.data(), want, done);
    if (!got) return tl::unexpected<int>(got.error());
    if (*got == 0) return tl::unexpected<int>(EIO);  // the copy is shorter than it says
    for (std::size_t written = 0; written < *got;) {
      touched = TargetTouched::kYes;  // a failed write may have written part of its bytes
      SysResult<std::size_t> put =
          fs.WriteAt(to_fd, buffer.data() + written, *got - written, done + written);
      if (!put) return tl::unexpected<int>(put.error());
      if (*put == 0) return tl::unexpected<int>(EIO);
      written += *put;
    }
    done += *got;
  }
  touched = TargetTouched::kYes;
  if (SysResult<void> cut = fs.Truncate(to_fd, size); !cut) return cut;
  return fs.Fsync(to_fd);
}

word::Error CutInPlaceSave(int system_error, std::string_view path) {
  word::Error error = word::FromErrno(system_error, path);
  error.description += " Новая версия документа целиком записана рядом с ним (" +
                       FileNameOf(RecoveryCopyPath(path)) +
                       "); при следующем открытии документ будет восстановлен из неё.";
  return error;
}

word::Status RecoverCutSave(FileSystem& fs, const std::string& path, std::string_view display_name,
                            const Notice& notice, CopyTidy tidy) {
  // The document itself says whether a save of ours was cut in it; it is opened for writing
  // only then (a file opened for writing tells the desktop's watchers it changed).
  SysResult<int> reader = fs.OpenOwnFile(path);
  if (!reader) {
    // No file, or no regular one: the read that follows says so.
    const int error = reader.error();
    if (error == ENOENT || error == ELOOP || error == EINVAL) return {};
    return word::Fail(word::FromErrno(error, display_name));
  }
  const auto done = [&](word::Status status) {
    (void)fs.Close(*reader);
    return status;
  };
  SysResult<std::string> id = DueId(fs, *reader);
  if (!id) return done(word::Fail(word::FromErrno(id.error(), display_name)));
  if (id->empty()) {
    PassOverCopy(fs, RecoveryCopyPath(path), tidy, notice);
    return done({});
  }
  SysResult<FileInfo> info = fs.StatFd(*reader);
  if (!info) return done(word::Fail(word::FromErrno(info.error(), display_name)));
  std::string acl;
  if (SysResult<std::string> read = fs.ReadAccessAcl(*reader); read) {
    acl = std::move(*read);
  } else if (!Absent(read.error())) {
    return done(word::Fail(word::FromErrno(read.error(), display_name)));
  }

  std::string copy_path = RecoveryCopyPath(path);
  SysResult<int> copy = OpenCopyFor(fs, copy_path, *id, *info, acl, notice);
  if (!copy) {
    copy_path = RecoveryCopyPath(path, *id);
    copy = OpenCopyFor(fs, copy_path, *id, *info, acl, notice);
  }
  if (!copy) {
    word::Error error = word::FromErrno(EIO, display_name);
    error.description +=
        " Сохранение документа было прервано, а копии новой версии, из "
        "которой его можно закончить, рядом с ним нет: документ может быть "
        "записан не до конца.";
    return done(word::Fail(error));
  }
  const auto finish = [&](word::Status status) {
    (void)fs.Close(*copy);
    return done(status);
  };
  SysResult<FileInfo> copy_info = fs.StatFd(*copy);
  if (!copy_info) return finish(word::Fail(word::FromErrno(copy_info.error(), copy_path)));
  SysResult<int> document = fs.OpenWrite(path);
  if (!document) {
    // A reader who may not write the document cannot finish the save; the document may be
    // half written, so it is not read either.
    return finish(word::Fail(CutInPlaceSave(document.error(), display_name)));
  }
  int error = 0;
  SysResult<FileInfo> writing = fs.StatFd(*document);
  if (!writing) {
    error = writing.error();
  } else if (writing->device != info->device || writing->inode != info->inode) {
    (void)fs.Close(*document);
    return finish(word::Fail(word::ChangedByAnotherProgram(display_name)));
  }
  // Killed after the write but before the mark was taken away: the document is whole already.
  SysResult<bool> same = false;
  if (error == 0 && writing->size == copy_info->size) {
    same = SameContents(fs, *copy, *document, copy_info->size);
  }
  if (error == 0 && !same) error = same.error();
  if (error == 0 && !*same) {
    TargetTouched touched = TargetTouched::kNo;
    if (SysResult<void> copied = CopyContents(fs, *copy, *document, copy_info->size, touched);
        !copied) {
      error = copied.error();
    }
  }
  if (error == 0) {
    if (SysResult<void> unmarked = UnmarkWriting(fs, *document); !unmarked) {
      error = unmarked.error();
    }
  }
  (void)fs.Close(*document);
  if (error != 0) return finish(word::Fail(CutInPlaceSave(error, display_name)));
  (void)fs.Close(*copy);
  (void)fs.Close(*reader);
  (void)fs.Unlink(copy_path);
  (void)fs.FsyncFolder(FolderOf(path));
  return {};
}

}  // namespace engine
