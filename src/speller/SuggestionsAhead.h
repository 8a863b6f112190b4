#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "speller/Speller.h"

namespace speller {

// Suggestions computed ahead of need: Start queues a word for a worker thread, and Get gives
// the stored result at once when the worker is done, waits for it while the worker is on it,
// or computes it on the calling thread when it was never started. A result is always exactly
// what the compute function gives for the word; the store keeps the latest `capacity` results
// and queues at most `capacity` words. Does not decide which words need suggestions.
class SuggestionsAhead {
 public:
  using Compute = std::function<std::vector<std::string>(const std::string& word, IgnoreUppercase)>;
  static constexpr std::size_t kDefaultCapacity = 256;

  explicit SuggestionsAhead(Compute compute, std::size_t capacity = kDefaultCapacity);
  // Lets the worker finish the word it is on, drops the queue and stops the worker.
  ~SuggestionsAhead();
  SuggestionsAhead(const SuggestionsAhead&) = delete;
  SuggestionsAhead& operator=(const SuggestionsAhead&) = delete;

  // Queues the word for the worker, unless it is stored, queued or being computed already,
  // or the queue is full.
  void Start(std::string_view word, IgnoreUppercase ignore_uppercase);
  // The suggestions for the word: stored, awaited or computed here.
  std::vector<std::string> Get(std::string_view word, IgnoreUppercase ignore_uppercase);
  // True when the result for the word is stored.
  bool IsReady(std::string_view word, IgnoreUppercase ignore_uppercase) const;
  // Blocks until the queue is empty and the worker idle.
  void WaitUntilIdle();

 private:
  using Key = std::pair<std::string, IgnoreUppercase>;
  enum class State { kQueued, kRunning, kDone };
  struct Entry {
    State state = State::kQueued;
    std::vector<std::string> suggestions;
  };

  void Run();
  // Computes the entry of key, which this thread has marked running, and stores the result.
  void ComputeAndStore(std::unique_lock<std::mutex>& lock, const Key& key);

  Compute compute_;
  std::size_t capacity_;
  mutable std::mutex mutex_;
  std::condition_variable work_queued_;
  std::condition_variable entry_done_;
  std::map<Key, Entry> entries_;
  std::deque<Key> queue_;
  std::deque<Key> done_order_;  // stored results, oldest first, for eviction
  bool worker_busy_ = false;
  bool stopping_ = false;
  std::thread worker_;  // started by the first Start
};

}  // namespace speller
