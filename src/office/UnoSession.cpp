#include "office/UnoSession.h"

#include <signal.h>
#include <algorithm>

#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>

#include <com/sun/star/bridge/BridgeFactory.hpp>
#include <com/sun/star/connection/Connector.hpp>
#include <com/sun/star/connection/NoConnectException.hpp>
#include <com/sun/star/frame/Desktop.hpp>
#include <com/sun/star/lang/DisposedException.hpp>
#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/uno/RuntimeException.hpp>
#include <cppuhelper/bootstrap.hxx>
#include <osl/file.hxx>

#include "io/FileSystem.h"
#include "word/Errors.h"

namespace office {
namespace {

using css::uno::Reference;
using css::uno::UNO_QUERY;
using css::uno::UNO_QUERY_THROW;

// This process's UNO runtime, bootstrapped once against LibreOffice's program folder.
word::Result<Reference<css::uno::XComponentContext>> LocalContext() {
  static std::mutex mutex;
  static Reference<css::uno::XComponentContext> context;
  static std::string failure;
  const std::lock_guard<std::mutex> lock(mutex);
  if (!context.is() && failure.empty()) {
    // A bridge that writes to a LibreOffice which closed the connection (it ended, or closed
    // the acceptor) must get an error, not end this process: SIGPIPE is ignored unless the
    // program handles it itself.
    struct sigaction current {};
    if (::sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
      ::signal(SIGPIPE, SIG_IGN);
    }
    try {
      ::setenv("URE_BOOTSTRAP",
               "vnd.sun.star.pathname:" TITLEPAGE_LIBREOFFICE_PROGRAM "/fundamentalrc", 1);
      context = cppu::defaultBootstrap_InitialComponentContext();
    } catch (const css::uno::Exception& exception) {
      failure = ToUtf8(exception.Message);
      if (failure.empty()) failure = "не удалось запустить среду UNO";
    }
  }
  if (!context.is()) return word::Fail(word::OfficeFailed(failure));
  return context;
}

}  // namespace

std::string ToUtf8(const rtl::OUString& text) {
  const rtl::OString bytes = rtl::OUStringToOString(text, RTL_TEXTENCODING_UTF8);
  // The explicit length keeps embedded NUL characters, at which a plain C string would end.
  return std::string(bytes.getStr(), static_cast<std::size_t>(bytes.getLength()));
}

rtl::OUString FromUtf8(std::string_view text) {
  return rtl::OStringToOUString(rtl::OString(text.data(), static_cast<sal_Int32>(text.size())),
                                RTL_TEXTENCODING_UTF8);
}

rtl::OUString FileUrl(const std::string& path) {
  rtl::OUString url;
  // LibreOffice's working folder is not ours: a relative path would name another file.
  if (osl::FileBase::getFileURLFromSystemPath(FromUtf8(engine::AbsolutePath(path)), url) !=
      osl::FileBase::E_None) {
    return rtl::OUString();
  }
  return url;
}

std::string PathOfUrl(const rtl::OUString& url) {
  rtl::OUString path;
  if (osl::FileBase::getSystemPathFromFileURL(url, path) != osl::FileBase::E_None) return {};
  return ToUtf8(path);
}

word::Result<std::shared_ptr<UnoSession>> UnoSession::Connect(
    const std::string& pipe, std::chrono::milliseconds limit,
    const std::function<bool()>& still_starting) {
  auto local = LocalContext();
  if (!local) return word::Fail(local.error());
  std::shared_ptr<UnoSession> session(new UnoSession());
  const auto deadline = std::chrono::steady_clock::now() + limit;
  const rtl::OUString description = FromUtf8("pipe,name=" + pipe);
  try {
    Reference<css::connection::XConnection> connection;
    const Reference<css::connection::XConnector> connector =
        css::connection::Connector::create(*local);
    while (!connection.is()) {
      try {
        connection = connector->connect(description);
      } catch (const css::connection::NoConnectException&) {
        if (std::chrono::steady_clock::now() >= deadline) {
          return word::Fail(word::OfficeTimedOut(
              static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(limit).count())));
        }
        if (still_starting && !still_starting()) return word::Fail(word::OfficeGone());
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    }
    const Reference<css::bridge::XBridgeFactory2> factory =
        css::bridge::BridgeFactory::create(*local);
    session->bridge_ = factory->createBridge(rtl::OUString(), rtl::OUString("urp"), connection,
                                             Reference<css::bridge::XInstanceProvider>());
  } catch (const css::uno::Exception& exception) {
    return word::Fail(word::OfficeFailed(ToUtf8(exception.Message)));
  }
  // The first calls on a new bridge can wait for a LibreOffice that is still starting.
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  const word::Status ready = session->Guard(std::max(left, std::chrono::milliseconds(1000)), [&] {
    const Reference<css::uno::XComponentContext> remote(
        session->bridge_->getInstance(rtl::OUString("StarOffice.ComponentContext")),
        UNO_QUERY_THROW);
    session->desktop_ = css::frame::Desktop::create(remote);
  });
  if (!ready) return word::Fail(ready.error());
  return session;
}

// The time limits of a session's calls, watched by one thread: it sleeps until the earliest
// deadline of the calls under way and, when one passes, runs expire once (from its own
// thread). A thread started for every call cost more than most calls take.
class UnoSession::Watchdog {
 public:
  using Clock = std::chrono::steady_clock;

  explicit Watchdog(std::function<void()> expire)
      : expire_(std::move(expire)), thread_([this] { Run(); }) {}
  ~Watchdog() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

  // A call under way until Finish(the id returned).
  std::uint64_t Start(Clock::time_point deadline) {
    std::uint64_t id = 0;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      id = ++last_id_;
      running_.emplace(id, deadline);
    }
    changed_.notify_all();
    return id;
  }
  void Finish(std::uint64_t id) {
    const std::lock_guard<std::mutex> lock(mutex_);
    running_.erase(id);
  }

 private:
  void Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
      if (running_.empty()) {
        changed_.wait(lock);
        continue;
      }
      Clock::time_point earliest = Clock::time_point::max();
      for (const auto& [id, deadline] : running_) earliest = std::min(earliest, deadline);
      if (Clock::now() < earliest) {
        changed_.wait_until(lock, earliest);
        continue;
      }
      running_.clear();  // the session is given up: every call under way with it
      lock.unlock();
      expire_();
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::uint64_t, Clock::time_point> running_;
  std::uint64_t last_id_ = 0;
  bool stopping_ = false;
  std::function<void()> expire_;
  std::thread thread_;  // last: it starts once the rest is made
};

UnoSession::~UnoSession() {
  Dispose();
  watchdog_.reset();  // before the members its thread uses go
}

void UnoSession::DisposeBridge() {
  // bridge_ stays set here, because the calling thread may be reading it while the watchdog runs
  // this; only Dispose clears it.
  if (!bridge_.is()) return;
  try {
    const Reference<css::lang::XComponent> component(bridge_, UNO_QUERY);
    if (component.is()) component->dispose();
  } catch (const css::uno::Exception&) {
    // A bridge that is gone already is disposed.
  }
}

void UnoSession::Dispose() {
  // Set first, so that a Guard starting from now on fails at once. The desktop reference is then
  // released while its bridge still exists. A second Dispose finds bridge_ empty and changes
  // nothing.
  broken_ = true;
  desktop_.clear();
  DisposeBridge();
  bridge_.clear();
}

word::Error UnoSession::LostError() const {
  if (timed_out_) return word::OfficeTimedOut(static_cast<int>(overrun_seconds_.load()));
  return word::OfficeGone();
}

word::Error UnoSession::ErrorOf(const css::uno::Exception& exception, Thrown thrown,
                                std::chrono::milliseconds limit) {
  if (timed_out_) {
    return word::OfficeTimedOut(
        static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(limit).count()));
  }
  // A runtime exception of the bridge means the other side is gone; LibreOffice's own
  // runtime exceptions with a message are reported as they are.
  if (thrown == Thrown::kDisposed ||
      (thrown == Thrown::kRuntime &&
       (exception.Message.isEmpty() ||
        exception.Message.indexOf(rtl::OUString("Binary URP bridge")) >= 0))) {
    broken_ = true;
    return word::OfficeGone();
  }
  return word::OfficeFailed(ToUtf8(exception.Message));
}

word::Status UnoSession::Guard(std::chrono::milliseconds limit, const std::function<void()>& call) {
  if (broken_) return word::Fail(LostError());
  // The limit a call that overruns is reported with, by this call and every later one.
  overrun_seconds_ = std::chrono::duration_cast<std::chrono::seconds>(limit).count();
  std::call_once(watchdog_started_, [this] {
    watchdog_ = std::make_shared<Watchdog>([this] {
      timed_out_ = true;
      broken_ = true;
      if (give_up_) {
        give_up_();
      } else {
        DisposeBridge();
      }
    });
  });
  const std::uint64_t watched = watchdog_->Start(Watchdog::Clock::now() + limit);
  word::Status status;
  try {
    call();
  } catch (const css::lang::DisposedException& exception) {
    status = word::Fail(ErrorOf(exception, Thrown::kDisposed, limit));
  } catch (const css::uno::RuntimeException& exception) {
    status = word::Fail(ErrorOf(exception, Thrown::kRuntime, limit));
  } catch (const css::uno::Exception& exception) {
    status = word::Fail(ErrorOf(exception, Thrown::kOther, limit));
  }
  watchdog_->Finish(watched);
  if (status && timed_out_) {
    status = word::Fail(word::OfficeTimedOut(
        static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(limit).count())));
  }
  return status;
}

}  // namespace office
