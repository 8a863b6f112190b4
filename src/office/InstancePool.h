#pragma once

// Private LibreOffice instances shared by the applications of one run (the rows of a batch),
// for office/ only: an application borrows one for its documents and gives it back at Quit,
// warm, instead of starting and ending a LibreOffice per document. At most size run at once,
// each on a profile slot of its own. A borrower that finds none idle starts one in the
// background and takes whichever instance is ready first: the one it started, or one given
// back meanwhile (a start takes seconds, a document a fraction of one). The pool ends them,
// side by side, when the last provider holding it goes; starts still under way are cut off.

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string_view>
#include <thread>
#include <vector>

#include "office/Instance.h"
#include "office/OfficeOptions.h"

namespace office {

class InstancePool {
 public:
  // The pool of this process, made with size when no provider holds one.
  static std::shared_ptr<InstancePool> Shared(int size);
  explicit InstancePool(int size) : size_(size) {}
  // Cuts off the starts under way and ends the instances given back.
  ~InstancePool();
  InstancePool(const InstancePool&) = delete;
  InstancePool& operator=(const InstancePool&) = delete;

  // An idle instance that still answers, else the first one ready of those starting (a new
  // start is made for this borrower while fewer than size run); waits while all are lent.
  // file names the document it is for, in the start's messages; the borrower whose own start
  // failed gets that failure.
  [[nodiscard]] word::Result<std::shared_ptr<Instance>> Borrow(const OfficeOptions& options,
                                                               std::string_view file);
  // Takes an instance back: one that still answers waits for the next borrower, any other is
  // ended.
  void GiveBack(std::shared_ptr<Instance> instance);

 private:
  // A start made for one borrower; its instance goes to whoever is waiting when it is ready.
  struct Start {
    bool done = false;
    std::optional<word::Error> failure;
  };

  // Runs on a thread of its own: the instance joins the idle ones, or start learns why not.
  void RunStart(const OfficeOptions& options, const std::string& file,
                const std::shared_ptr<Start>& start, std::stop_token stop);

  const int size_;
  std::mutex mutex_;
  std::condition_variable changed_;  // an instance given back or started, or a start failed
  std::vector<std::shared_ptr<Instance>> idle_;
  int running_ = 0;  // lent, idle and starting
  std::vector<std::jthread> starts_;
};

}  // namespace office
