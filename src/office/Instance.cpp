#include "office/Instance.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "io/LockFile.h"
#include "office/PrivateFolder.h"
#include "word/Errors.h"

namespace office {
namespace {

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

std::string WantedCacheFolder(const OfficeOptions& options) {
  if (!options.cache_folder.empty()) return options.cache_folder;
  const std::string cache = Environment("XDG_CACHE_HOME");
  if (!cache.empty() && cache.front() == '/') return cache + "/titlepage";
  return Environment("HOME") + "/.cache/titlepage";
}

// Takes the lock of a free profile slot in cache: its descriptor, or -1 while every slot is
// held. A lock file that is not a file of ours is never used.
int TakeFreeSlot(const std::string& cache, int& slot) {
  for (slot = 0; slot < kProfileSlots; ++slot) {
    const std::string lock_path = cache + "/office-" + std::to_string(slot) + ".lock";
    const int fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) continue;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid() &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      return fd;
    }
    ::close(fd);
  }
  return -1;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Calls visit with the id and the arguments of every LibreOffice process (launcher or
// soffice.bin) of this user.
void ForEachOwnOffice(const std::function<void(int pid, const std::vector<std::string>&)>& visit) {
  DIR* processes = ::opendir("/proc");
  if (processes == nullptr) return;
  while (dirent* entry = ::readdir(processes)) {
    const std::string name = entry->d_name;
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    struct stat info {};
    if (::stat(("/proc/" + name).c_str(), &info) != 0 || info.st_uid != ::geteuid()) continue;
    const std::string command_line = ReadAll("/proc/" + name + "/cmdline");
    std::vector<std::string> arguments;
    for (std::size_t at = 0; at < command_line.size();) {
      const std::size_t end = command_line.find('\0', at);
      arguments.push_back(command_line.substr(at, end - at));
      if (end == std::string::npos) break;
      at = end + 1;
    }
    if (arguments.empty() ||
        !(arguments[0].ends_with("/soffice.bin") || arguments[0].ends_with("/oosplash"))) {
      continue;
    }
    visit(std::stoi(name), arguments);
  }
  ::closedir(processes);
}

// The profile a LibreOffice started without -env:UserInstallation uses: the default one under
// its own XDG_CONFIG_HOME or HOME, read from its environment ("" when unreadable).
std::string DefaultProfileUrlOf(int pid) {
  const std::string environment = ReadAll("/proc/" + std::to_string(pid) + "/environ");
  std::string config;
  std::string home;
  for (std::size_t at = 0; at < environment.size();) {
    const std::size_t end = std::min(environment.find('\0', at), environment.size());
    const std::string_view entry(environment.data() + at, end - at);
    if (entry.rfind("XDG_CONFIG_HOME=", 0) == 0) config = std::string(entry.substr(16));
    if (entry.rfind("HOME=", 0) == 0) home = std::string(entry.substr(5));
    at = end + 1;
  }
  if (config.empty() || config.front() != '/') {
    if (home.empty()) return std::string();
    config = home + "/.config";
  }
  return ToUtf8(FileUrl(config + "/libreoffice/4"));
}

// A LibreOffice left running on a slot's profile by a program of ours that was killed: the
// slot's lock died with that program, so nobody else can own it. It would take our start-up
// over (same profile, same single-instance pipe) and never answer on our pipe.
void EndOrphansOf(const std::string& profile_url) {
  const std::string argument = "-env:UserInstallation=" + profile_url;
  std::vector<int> orphans;
  ForEachOwnOffice([&](int pid, const std::vector<std::string>& arguments) {
    if (std::find(arguments.begin(), arguments.end(), argument) != arguments.end()) {
      ::kill(pid, SIGKILL);
      orphans.push_back(pid);
    }
  });
  // Until they are gone: one still dying holds the profile's pipe, and the start that follows
  // would hand its connection to it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (const int pid : orphans) {
    while (::kill(pid, 0) == 0 && std::chrono::steady_clock::now() < deadline) {
      if (ReadAll("/proc/" + std::to_string(pid) + "/stat").find(") Z ") != std::string::npos) {
        break;  // dead, waiting for its parent to reap it
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
}

}  // namespace

std::optional<std::string> Instance::FindSoffice(const OfficeOptions& options) {
  return office::FindSoffice(options);
}

word::Result<std::shared_ptr<Instance>> Instance::StartPrivate(const OfficeOptions& options,
                                                               std::string_view file,
                                                               std::stop_token stop) {
  const std::optional<std::string> program = FindSoffice(options);
  if (!program) return word::Fail(word::OfficeMissing(file));

  std::shared_ptr<Instance> instance(new Instance(options));
  const std::string wanted = WantedCacheFolder(options);
  const std::optional<office::CacheFolder> cache = PrivateCacheFolder(wanted);
  if (!cache) {
    return word::Fail(word::OfficeFailed("нет своей папки для профилей LibreOffice: " + wanted));
  }
  if (cache->temporary) instance->temporary_cache_ = cache->path;
  // A profile per slot, held by a lock for as long as its instance runs: programs run side
  // by side never share one, and a warm profile is reused by the next run. While every slot
  // is held, the start waits for one.
  int slot = 0;
  const auto deadline = std::chrono::steady_clock::now() + options.start_limit;
  while ((instance->profile_lock_fd_ = TakeFreeSlot(cache->path, slot)) < 0) {
    if (stop.stop_requested()) return word::Fail(word::OfficeGone());
    if (std::chrono::steady_clock::now() >= deadline) {
      return word::Fail(word::OfficeFailed("все профили LibreOffice программы заняты"));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  const std::string profile = cache->path + "/office-" + std::to_string(slot);
  instance->profile_ = profile;
  instance->profile_url_ = ToUtf8(FileUrl(profile));
  EndOrphansOf(instance->profile_url_);
  if (!PrepareProfile(profile)) {
    return word::Fail(word::OfficeFailed("профиль LibreOffice не создан: " + profile));
  }
  // LibreOffice makes a folder of temporary files per process in TMPDIR and leaves it when it
  // is killed: it goes into the private cache folder, made afresh for each instance and removed
  // with it (one a killed run left is removed first).
  const std::string temporary = profile + "-tmp";
  RemoveFolder(temporary);
  if (::mkdir(temporary.c_str(), 0700) != 0) {
    return word::Fail(
        word::OfficeFailed("нет папки для временных файлов LibreOffice: " + temporary));
  }
  instance->temporary_folder_ = temporary;
  auto pipe = PipeFolder::Make();
  if (!pipe) return word::Fail(pipe.error());
  instance->pipe_ = *std::move(pipe);

  // The profile is ours alone (the slot's lock), so a lock that a killed instance left in it
  // is no reason to ask anybody: --nolockcheck.
  auto started = OfficeProcess::Start(
      *program,
      {*program, "--headless", "--invisible", "--norestore", "--nologo", "--nodefault",
       "--nolockcheck", "-env:UserInstallation=" + instance->profile_url_,
       "--accept=" + instance->pipe_->AcceptString()},
      // What its libraries cache (dconf, fontconfig) goes to the private cache, not to a
      // cache folder that may be another user's.
      {"XDG_CACHE_HOME=" + cache->path + "/xdg-cache", "TMPDIR=" + temporary});
  if (!started) return word::Fail(started.error());
  instance->process_ = *std::move(started);
  OfficeProcess* process = instance->process_.get();
  auto session = UnoSession::Connect(instance->pipe_->name(), options.start_limit, [process, stop] {
    return !stop.stop_requested() && process->Running();
  });
  if (!session) return word::Fail(session.error());  // the destructor kills the process
  (void)instance->pipe_->LimitSocket();
  process->NoteSingleInstanceSockets();
  instance->session_ = *std::move(session);
  instance->session_->SetGiveUp([process] { process->Signal(); });
  return instance;
}

std::string Instance::UserProfileUrl(const OfficeOptions& options) {
  std::string profile = options.user_profile;
  if (profile.empty()) profile = Environment("TITLEPAGE_OFFICE_USER_PROFILE");
  if (profile.empty()) {
    const std::string config = Environment("XDG_CONFIG_HOME");
    profile =
        (!config.empty() && config.front() == '/' ? config : Environment("HOME") + "/.config") +
        "/libreoffice/4";
  }
  if (profile.rfind("file://", 0) == 0) return profile;
  return ToUtf8(FileUrl(profile));
}

bool Instance::UsersOfficeRunning(const OfficeOptions& options) {
  const std::string own_profile = UserProfileUrl(options);
  const std::string own_profile_argument = "-env:UserInstallation=" + own_profile;
  bool found = false;
  ForEachOwnOffice([&](int pid, const std::vector<std::string>& arguments) {
    if (!arguments[0].ends_with("/soffice.bin")) return;
    bool names_profile = false;
    bool names_any_profile = false;
    for (const std::string& argument : arguments) {
      if (argument.rfind("-env:UserInstallation=", 0) == 0) names_any_profile = true;
      if (argument == own_profile_argument) names_profile = true;
    }
    // A LibreOffice that names no profile uses the default one of its own environment.
    if (names_profile || (!names_any_profile && DefaultProfileUrlOf(pid) == own_profile)) {
      found = true;
    }
  });
  return found;
}

word::Result<std::shared_ptr<Instance>> Instance::ConnectUsers(const OfficeOptions& options) {
  const std::optional<std::string> program = FindSoffice(options);
  if (!program) return word::Fail(word::OfficeMissing("LibreOffice"));
  std::shared_ptr<Instance> instance(new Instance(options));
  instance->kind_ = InstanceKind::kUsers;
  instance->profile_url_ = UserProfileUrl(options);
  // A pipe of its own for this connection, in a folder only we can reach: nobody can listen
  // on it before LibreOffice does, and the acceptor is closed again when we are done.
  auto pipe = PipeFolder::Make();
  if (!pipe) return word::Fail(pipe.error());
  instance->pipe_ = *std::move(pipe);
  instance->program_ = *program;
  auto handing =
      OfficeProcess::Start(*program, {*program, "-env:UserInstallation=" + instance->profile_url_,
                                      "--accept=" + instance->pipe_->AcceptString()});
  if (!handing) return word::Fail(handing.error());
  // It passes the argument to the running instance over that instance's own pipe and ends.
  // One that keeps running found no instance and is a LibreOffice we did not mean to start.
  if (!(*handing)->WaitForExit(options.start_limit)) {
    (*handing)->Kill();
    return word::Fail(word::OfficeFailed("запущенный LibreOffice не принял соединение"));
  }
  instance->accepting_ = true;
  auto session = UnoSession::Connect(instance->pipe_->name(), options.start_limit, nullptr);
  if (!session) return word::Fail(session.error());
  (void)instance->pipe_->LimitSocket();
  instance->session_ = *std::move(session);
  return instance;
}

word::Result<std::shared_ptr<Instance>> Instance::UsersForHandOver(const OfficeOptions& options,
                                                                   std::string_view file) {
  if (UsersOfficeRunning(options)) return ConnectUsers(options);
  const std::optional<std::string> program = FindSoffice(options);
  if (!program) return word::Fail(word::OfficeMissing(file));
  std::shared_ptr<Instance> instance(new Instance(options));
  instance->kind_ = InstanceKind::kUsers;
  instance->profile_url_ = UserProfileUrl(options);
  auto pipe = PipeFolder::Make();
  if (!pipe) return word::Fail(pipe.error());
  instance->pipe_ = *std::move(pipe);
  instance->program_ = *program;
  auto started = OfficeProcess::Start(
      *program, {*program, "--invisible", "--nologo", "--nodefault", "--norestore",
                 "-env:UserInstallation=" + instance->profile_url_,
                 "--accept=" + instance->pipe_->AcceptString()});
  if (!started) return word::Fail(started.error());
  OfficeProcess* process = started->get();
  auto session = UnoSession::Connect(instance->pipe_->name(), options.start_limit,
                                     [process] { return process->Running(); });
  if (!session) return word::Fail(session.error());  // the process is killed with *started
  (void)instance->pipe_->LimitSocket();
  // From here on it is the user's LibreOffice: it keeps running when we end.
  (*started)->Detach();
  instance->accepting_ = true;
  instance->session_ = *std::move(session);
  return instance;
}

Instance::~Instance() { End(); }

void Instance::CloseAcceptor() {
  accepting_ = false;
  // Handed to a LibreOffice that ended meanwhile, --unaccept would start a new one.
  if (program_.empty() || !UsersOfficeRunning(options_)) return;
  auto closing = OfficeProcess::Start(program_, {program_, "-env:UserInstallation=" + profile_url_,
                                                 "--unaccept=" + pipe_->AcceptString()});
  if (closing && !(*closing)->WaitForExit(options_.quit_limit)) (*closing)->Kill();
  // The running instance closes the acceptor a moment after the request has passed, and its
  // socket goes with it.
  const auto deadline = std::chrono::steady_clock::now() + options_.quit_limit;
  struct stat info {};
  while (::lstat(pipe_->socket_path().c_str(), &info) == 0 &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

bool Instance::usable() {
  if (ended_ || !session_ || session_->broken()) return false;
  return !process_ || process_->Running();
}

word::Error Instance::LostError() const {
  return session_ ? session_->LostError() : word::OfficeGone();
}

void Instance::NoteDocument(const std::string& path) { documents_.push_back(path); }

void Instance::RemoveOurLockFiles() {
  for (const std::string& path : documents_) {
    const std::string lock = engine::LockFilePath(path);
    const std::optional<std::string> contents = ReadLockFile(lock);
    const std::optional<engine::LockRecord> record =
        contents ? engine::ParseLockRecord(*contents) : std::nullopt;
    if (record && record->usage == profile_url_) ::unlink(lock.c_str());
  }
  documents_.clear();
}

void Instance::End() {
  if (ended_) return;
  ended_ = true;
  if (kind_ == InstanceKind::kPrivate && process_) {
    const bool answering = session_ && !session_->broken();
    if (answering) {
      const auto desktop = session_->desktop();
      (void)session_->Call<void>(options_.quit_limit, [&]() -> word::Status {
        if (desktop.is()) desktop->terminate();
        return {};
      });
    }
    if (session_) session_->Dispose();
    const bool exited = answering && process_->WaitForExit(options_.quit_limit);
    process_->Kill();  // the group: nothing of it may outlive Quit
    // A LibreOffice killed leaves the lock of its profile; the profile is ours alone (the
    // slot's lock is still held), so it goes with the instance.
    if (!exited && !profile_.empty()) ::unlink((profile_ + "/.lock").c_str());
    RemoveOurLockFiles();
  } else if (session_) {
    session_->Dispose();
  }
  if (accepting_) CloseAcceptor();
  pipe_.reset();  // a killed LibreOffice leaves its socket behind
  if (!temporary_folder_.empty()) RemoveFolder(temporary_folder_);
  if (!temporary_cache_.empty()) RemoveFolder(temporary_cache_);
  session_.reset();
  if (profile_lock_fd_ >= 0) ::close(profile_lock_fd_);
  profile_lock_fd_ = -1;
}

}  // namespace office
