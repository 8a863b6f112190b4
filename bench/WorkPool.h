// A fixed set of threads that run posted tasks, for the floor programs. Wait() returns when
// every task posted so far, and every task those posted, has run; the waiting thread runs
// queued tasks itself meanwhile. A pool of zero threads runs each task inside Post(). It does
// not pass exceptions on: a task reports through its own state.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class WorkPool {
 public:
  explicit WorkPool(std::size_t threads) {
    threads_.reserve(threads);
    for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { Work(); });
  }
  WorkPool(const WorkPool&) = delete;
  WorkPool& operator=(const WorkPool&) = delete;
  ~WorkPool() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    ready_.notify_all();
    for (auto& thread : threads_) thread.join();
  }

  void Post(std::function<void()> task) {
    if (threads_.empty()) {
      task();
      return;
    }
    {
      std::lock_guard lock(mutex_);
      tasks_.push_back(std::move(task));
      ++pending_;
    }
    ready_.notify_one();
    done_.notify_one();  // a thread in Wait() may take it
  }

  void Wait() {
    std::unique_lock lock(mutex_);
    while (pending_ > 0) {
      if (tasks_.empty()) {
        done_.wait(lock, [this] { return pending_ == 0 || !tasks_.empty(); });
        continue;
      }
      RunOne(lock);
    }
  }

 private:
  void Work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      ready_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
      if (tasks_.empty()) return;
      RunOne(lock);
    }
  }

  // Takes the first queued task and runs it with the lock released.
  void RunOne(std::unique_lock<std::mutex>& lock) {
    std::function<void()> task = std::move(tasks_.front());
    tasks_.pop_front();
    lock.unlock();
    task();
    lock.lock();
    if (--pending_ == 0) done_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::condition_variable done_;
  std::deque<std::function<void()>> tasks_;
  std::size_t pending_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};
