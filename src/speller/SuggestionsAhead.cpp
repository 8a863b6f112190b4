/*
 * Keeps a map of words whose entries pass from queued through running to done, under one mutex
 * that is not held while the compute function runs. Start adds a queued entry and the worker loop
 * takes words from the front of the queue, while Get may pull a queued word out and compute it on
 * its own thread. Whichever thread marks an entry running also computes it, through
 * ComputeAndStore, which stores the result or erases the failed entry and then wakes the waiters.
 */
#include "speller/SuggestionsAhead.h"

#include <algorithm>
#include <exception>

namespace speller {

// A capacity of 0 becomes 1: with 0, Start would refuse every word and ComputeAndStore would evict
// each result before Get could read it.
SuggestionsAhead::SuggestionsAhead(Compute compute, std::size_t capacity)
    : compute_(std::move(compute)), capacity_(std::max<std::size_t>(capacity, 1)) {}

SuggestionsAhead::~SuggestionsAhead() {
  {
    // Set under the mutex, so that the worker cannot miss it between testing its wait condition
    // and falling asleep.
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  work_queued_.notify_all();
  if (worker_.joinable()) worker_.join();
}

void SuggestionsAhead::Start(std::string_view word, IgnoreUppercase ignore_uppercase) {
  {
    const std::lock_guard lock(mutex_);
    Key key(std::string(word), ignore_uppercase);
    if (stopping_ || entries_.count(key) != 0 || queue_.size() >= capacity_) return;
    entries_.emplace(key, Entry{});
    queue_.push_back(std::move(key));
    if (!worker_.joinable()) {
      try {
        // Run first locks mutex_, so the new thread waits until this block ends. After a failure
        // worker_ stays unjoinable and the next queued word tries again.
        worker_ = std::thread(&SuggestionsAhead::Run, this);
      } catch (const std::exception&) {
        // No thread to be had: Get computes the queued words itself.
      }
    }
  }
  work_queued_.notify_one();
}

std::vector<std::string> SuggestionsAhead::Get(std::string_view word,
                                               IgnoreUppercase ignore_uppercase) {
  const Key key(std::string(word), ignore_uppercase);
  std::unique_lock lock(mutex_);
  for (;;) {
    const auto found = entries_.find(key);
    if (found == entries_.end()) {
      // Marked running before the mutex is released, so a second Get for the word waits instead of
      // computing it too.
      entries_.emplace(key, Entry{State::kRunning, {}});
      break;
    }
    Entry& entry = found->second;
    if (entry.state == State::kDone) return entry.suggestions;
    if (entry.state == State::kQueued) {
      queue_.erase(std::find(queue_.begin(), queue_.end(), key));
      entry.state = State::kRunning;
      break;
    }
    // The worker is on it; its result, or its failure (the entry gone), wakes us.
    entry_done_.wait(lock, [&] {
      const auto now = entries_.find(key);
      return now == entries_.end() || now->second.state == State::kDone;
    });
    // Looked up afresh, since the entry may have been erased during the wait; if it is gone, the
    // loop goes round and this thread claims the word.
    const auto now = entries_.find(key);
    if (now != entries_.end()) return now->second.suggestions;
  }
  ComputeAndStore(lock, key);
  const auto stored = entries_.find(key);
  if (stored == entries_.end()) return {};  // the compute failed
  return stored->second.suggestions;
}

bool SuggestionsAhead::IsReady(std::string_view word, IgnoreUppercase ignore_uppercase) const {
  const std::lock_guard lock(mutex_);
  const auto found = entries_.find(Key(std::string(word), ignore_uppercase));
  return found != entries_.end() && found->second.state == State::kDone;
}

void SuggestionsAhead::WaitUntilIdle() {
  std::unique_lock lock(mutex_);
  if (!worker_.joinable()) {
    // Nobody to wait for: the queue is worked through here.
    while (!queue_.empty()) {
      Key key = queue_.front();
      queue_.pop_front();
      entries_[key].state = State::kRunning;
      ComputeAndStore(lock, key);
    }
    return;
  }
  // The queue is already empty while its last word is computed, hence worker_busy_. Words that Get
  // computes on other threads are not waited for.
  entry_done_.wait(lock, [&] { return stopping_ || (queue_.empty() && !worker_busy_); });
}

void SuggestionsAhead::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    work_queued_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
    if (stopping_) return;
    Key key = queue_.front();
    queue_.pop_front();
    entries_[key].state = State::kRunning;
    worker_busy_ = true;
    ComputeAndStore(lock, key);
    worker_busy_ = false;
    entry_done_.notify_all();
  }
}

// Called with the lock held and returns with it held.
void SuggestionsAhead::ComputeAndStore(std::unique_lock<std::mutex>& lock, const Key& key) {
  lock.unlock();
  std::vector<std::string> suggestions;
  bool computed = false;
  try {
    suggestions = compute_(key.first, key.second);
    computed = true;
  } catch (const std::exception&) {
    // Stored as nothing: a later Get computes it again.
  }
  lock.lock();
  if (!computed) {
    entries_.erase(key);
  } else {
    Entry& entry = entries_[key];
    entry.state = State::kDone;
    entry.suggestions = std::move(suggestions);
    done_order_.push_back(key);
    // With capacity 2, storing a, b and c evicts a; the newest result is at the back and stays.
    while (done_order_.size() > capacity_) {
      const auto oldest = entries_.find(done_order_.front());
      if (oldest != entries_.end() && oldest->second.state == State::kDone) entries_.erase(oldest);
      done_order_.pop_front();
    }
  }
  entry_done_.notify_all();
}

}  // namespace speller
