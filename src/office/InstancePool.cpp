/*
 * Lends private LibreOffice instances to borrowers and takes them back warm. Borrow takes an idle
 * instance, or has RunStart make one on a background thread, and sleeps on changed_ until an
 * instance or the failure of its own start turns up; GiveBack feeds the same idle list. mutex_
 * guards idle_, running_ and the Start records, and is let go around the slow calls that start or
 * end an instance.
 */
#include "office/InstancePool.h"

#include <system_error>

#include "word/Errors.h"

namespace office {
namespace {

// Ends every instance side by side: each may take the quit limit.
void EndAll(std::vector<std::shared_ptr<Instance>>& instances) {
  std::vector<std::jthread> ending;
  for (std::shared_ptr<Instance>& instance : instances) {
    try {
      ending.emplace_back([instance] { instance->End(); });
    } catch (const std::system_error&) {
      instance->End();  // no thread to be had: this one here
    }
  }
}

}  // namespace

std::shared_ptr<InstancePool> InstancePool::Shared(int size) {
  // The weak pointer does not keep the pool alive, so its instances end with the last holder.
  // While one lives, size is ignored: Shared(4) followed by Shared(2) gives both callers the pool
  // of four.
  static std::mutex mutex;
  static std::weak_ptr<InstancePool> current;
  const std::lock_guard<std::mutex> lock(mutex);
  std::shared_ptr<InstancePool> pool = current.lock();
  if (!pool) {
    pool = std::make_shared<InstancePool>(size);
    current = pool;
  }
  return pool;
}

InstancePool::~InstancePool() {
  // Stops are requested of all starts before the first join, so they wind down together. The joins
  // must come before EndAll: a start that still succeeded puts its instance into idle_.
  for (std::jthread& start : starts_) start.request_stop();
  starts_.clear();  // joins: a start cut off kills what it started
  EndAll(idle_);
}

void InstancePool::RunStart(const OfficeOptions& options, const std::string& file,
                            const std::shared_ptr<Start>& start, std::stop_token stop) {
  auto started = Instance::StartPrivate(options, file, stop);
  const std::lock_guard<std::mutex> lock(mutex_);
  start->done = true;
  if (started) {
    idle_.push_back(*std::move(started));
  } else {
    // Frees the place Borrow took for this start, so a waiting borrower may try one of its own.
    start->failure = started.error();
    --running_;
  }
  changed_.notify_all();
}

word::Result<std::shared_ptr<Instance>> InstancePool::Borrow(const OfficeOptions& options,
                                                             std::string_view file) {
  std::unique_lock<std::mutex> lock(mutex_);
  std::shared_ptr<Start> mine;
  for (;;) {
    while (!idle_.empty()) {
      std::shared_ptr<Instance> instance = std::move(idle_.back());
      idle_.pop_back();
      if (instance->usable()) return instance;
      --running_;
      lock.unlock();
      instance->End();
      lock.lock();
    }
    if (mine && mine->done) {
      if (mine->failure) return word::Fail(*mine->failure);
      mine.reset();  // its instance went to another borrower: wait on, or start another
    }
    if (!mine && running_ < size_) {
      auto start = std::make_shared<Start>();
      // The place is taken under the lock, before the thread exists, so borrowers arriving
      // together cannot exceed size_. If no thread can be made, the start on this thread uses the
      // same place.
      ++running_;
      try {
        starts_.emplace_back([this, options, name = std::string(file), start](
                                 std::stop_token stop) { RunStart(options, name, start, stop); });
        mine = std::move(start);
      } catch (const std::system_error&) {
        // No thread to be had: the start is made here, and its instance is this borrower's.
        lock.unlock();
        auto started = Instance::StartPrivate(options, file);
        lock.lock();
        if (!started) {
          --running_;
          changed_.notify_all();
        }
        return started;
      }
    }
    changed_.wait(lock);
  }
}

void InstancePool::GiveBack(std::shared_ptr<Instance> instance) {
  if (!instance) return;
  const bool answering = instance->usable();
  if (answering) {
    instance->ForgetDocuments();
  } else {
    instance->End();
  }
  const std::lock_guard<std::mutex> lock(mutex_);
  if (answering) {
    idle_.push_back(std::move(instance));
  } else {
    --running_;
  }
  changed_.notify_all();
}

}  // namespace office
