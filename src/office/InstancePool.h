#pragma once

// Private LibreOffice instances shared by the applications of one run (the rows of a batch),
// for office/ only: an application borrows one for its documents and gives it back at Quit,
// warm, instead of starting and ending a LibreOffice per document. At most size run at once,
// each on a profile slot of its own; a borrower waits while all are lent. The pool ends them
// when the last provider holding it goes.

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "office/Instance.h"
#include "office/OfficeOptions.h"

namespace office {

class InstancePool {
 public:
  // The pool of this process, made with size when no provider holds one.
  static std::shared_ptr<InstancePool> Shared(int size);
  explicit InstancePool(int size) : size_(size) {}
  // Ends the instances given back.
  ~InstancePool();
  InstancePool(const InstancePool&) = delete;
  InstancePool& operator=(const InstancePool&) = delete;

  // An idle instance that still answers, or a new one while fewer than size run; waits for one
  // given back otherwise. file names the document it is for, in the start's messages.
  [[nodiscard]] word::Result<std::shared_ptr<Instance>> Borrow(const OfficeOptions& options,
                                                               std::string_view file);
  // Takes an instance back: one that still answers waits for the next borrower, any other is
  // ended.
  void GiveBack(std::shared_ptr<Instance> instance);

 private:
  const int size_;
  std::mutex mutex_;
  std::condition_variable given_back_;
  std::vector<std::shared_ptr<Instance>> idle_;
  int running_ = 0;  // lent and idle
};

}  // namespace office
