#pragma once

// A few threads the whole process shares for work that runs beside the caller (compressing
// the blocks of a part, checking a large part's text while it is parsed). A thread is started
// only when a task finds every started one busy, up to the pool's size, and then kept for the
// next task: a save of a large part starts a handful of threads, not one per block. It does
// not queue work that waits for other work of the pool: a task must never wait for a task.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace engine {

class WorkerPool {
 public:
  // A pool of at most threads workers (at least one).
  explicit WorkerPool(unsigned threads);
  // Waits for the tasks already given, then ends the workers.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // The process's pool: as many workers as processors, at most eight.
  static WorkerPool& Shared();

  // Runs task on a worker; its future gives the result (or the exception it threw). Throws
  // std::system_error when no worker runs and none can be started.
  template <typename Task>
  auto Submit(Task task) -> std::future<decltype(task())> {
    using Result = decltype(task());
    auto packaged = std::make_shared<std::packaged_task<Result()>>(std::move(task));
    std::future<Result> result = packaged->get_future();
    Post([packaged] { (*packaged)(); });
    return result;
  }

  // How many workers the pool may have.
  unsigned capacity() const { return capacity_; }
  // How many it has started so far.
  std::size_t started() const;

 private:
  void Post(std::function<void()> job);
  void Work();

  const unsigned capacity_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::thread> workers_;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

}  // namespace engine
