#include "engine/core/WorkerPool.h"

#include <algorithm>
#include <system_error>

namespace engine {
namespace {

// More workers than this gain nothing on a part of a few dozen blocks.
constexpr unsigned kMaxSharedWorkers = 8;

}  // namespace

WorkerPool::WorkerPool(unsigned threads) : capacity_(std::max(threads, 1u)) {}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

WorkerPool& WorkerPool::Shared() {
  static WorkerPool pool(std::clamp(std::thread::hardware_concurrency(), 1u, kMaxSharedWorkers));
  return pool;
}

std::size_t WorkerPool::started() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return workers_.size();
}

void WorkerPool::Post(std::function<void()> job) {
  std::unique_lock<std::mutex> lock(mutex_);
  jobs_.push_back(std::move(job));
  if (idle_ < jobs_.size() && workers_.size() < capacity_) {
    try {
      workers_.emplace_back([this] { Work(); });
    } catch (const std::system_error&) {
      // The workers already started take the job in their turn; with none, nobody would.
      if (workers_.empty()) {
        jobs_.pop_back();
        throw;
      }
    }
  }
  lock.unlock();
  wake_.notify_one();
}

void WorkerPool::Work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    ++idle_;
    wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
    --idle_;
    if (jobs_.empty()) return;  // stopping, and nothing left to do
    std::function<void()> job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    job();
    lock.lock();
  }
}

}  // namespace engine
