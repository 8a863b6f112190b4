#pragma once

// The UNO side of the office backend, for office/ only: this process's own UNO runtime, one
// bridge to a LibreOffice over a named pipe, and every call on it made under a time limit
// with its UNO exceptions turned into errors of the table.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include <com/sun/star/bridge/XBridge.hpp>
#include <com/sun/star/frame/XDesktop2.hpp>
#include <com/sun/star/uno/Exception.hpp>
#include <com/sun/star/uno/XComponentContext.hpp>
#include <rtl/ustring.hxx>

#include "word/Error.h"

namespace office {

namespace css = com::sun::star;

std::string ToUtf8(const rtl::OUString& text);
rtl::OUString FromUtf8(std::string_view text);
// file:// URL of a path (a relative one taken from our working folder), and back ("" for a
// URL that names no local file).
rtl::OUString FileUrl(const std::string& path);
std::string PathOfUrl(const rtl::OUString& url);

class UnoSession {
 public:
  // Connects to the LibreOffice that accepts on pipe, retrying until limit while
  // still_starting() says it may yet come up; fails with the table's error when it does not.
  [[nodiscard]] static word::Result<std::shared_ptr<UnoSession>> Connect(
      const std::string& pipe, std::chrono::milliseconds limit,
      const std::function<bool()>& still_starting);
  ~UnoSession();
  UnoSession(const UnoSession&) = delete;
  UnoSession& operator=(const UnoSession&) = delete;

  const css::uno::Reference<css::frame::XDesktop2>& desktop() const { return desktop_; }

  // What a call that overruns its limit does from the watchdog's thread to free the caller:
  // by default the bridge is disposed; a private instance kills its process.
  void SetGiveUp(std::function<void()> give_up) { give_up_ = std::move(give_up); }
  // True once a call overran or LibreOffice went away: every later call fails at once.
  bool broken() const { return broken_; }
  // Why calls fail once broken: OfficeTimedOut when a call overran its limit (the process
  // killed for it was ours to kill), OfficeGone when LibreOffice went away by itself.
  word::Error LostError() const;
  // Ends the bridge; calls blocked on it return with an error.
  void Dispose();

  // Runs call under limit. A UNO exception becomes OfficeGone (LibreOffice ended or the
  // bridge was given up), OfficeTimedOut (the limit passed) or OfficeFailed (its message).
  template <class T>
  [[nodiscard]] word::Result<T> Call(std::chrono::milliseconds limit,
                                     const std::function<word::Result<T>()>& call) {
    word::Result<T> result = word::Fail(word::Error{});
    const word::Status ran = Guard(limit, [&] { result = call(); });
    if (!ran) return word::Fail(ran.error());
    return result;
  }

 private:
  UnoSession() = default;
  // Disposes the bridge and nothing else: safe from the watchdog's thread.
  void DisposeBridge();
  word::Status Guard(std::chrono::milliseconds limit, const std::function<void()>& call);
  enum class Thrown { kDisposed, kRuntime, kOther };
  word::Error ErrorOf(const css::uno::Exception& exception, Thrown thrown,
                      std::chrono::milliseconds limit);

  css::uno::Reference<css::bridge::XBridge> bridge_;
  css::uno::Reference<css::frame::XDesktop2> desktop_;
  std::function<void()> give_up_;
  std::atomic<bool> broken_{false};
  std::atomic<bool> timed_out_{false};
  std::atomic<long long> overrun_seconds_{0};  // the limit of the call that overran
  // One thread watches the time limits of all of the session's calls (UnoSession.cpp).
  class Watchdog;
  std::once_flag watchdog_started_;
  std::shared_ptr<Watchdog> watchdog_;
};

}  // namespace office
