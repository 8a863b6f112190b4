/*
 * Checks that suggestions are computed ahead on a worker thread, stored under word and flag, and
 * dropped beyond a limit. Each test hands a recording compute function to SuggestionsAhead; its
 * answers encode the word and the flag, and its counters tell how often and on which thread it
 * ran. Tests that need a busy worker close the gate, start a word and wait until the compute
 * function has been entered before going on. The recorder is declared before the object under
 * test, since the compute function points back to it and the worker may use it until that object
 * is destroyed.
 */
#include "speller/SuggestionsAhead.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using speller::IgnoreUppercase;
using speller::SuggestionsAhead;
using Suggestions = std::vector<std::string>;

// A compute function that answers "<word>!" (and "<word>?" when upper case is ignored),
// counts its calls per word, remembers on which thread it ran, and can be held at a gate.
class Recorder {
 public:
  SuggestionsAhead::Compute Function() {
    return [this](const std::string& word, IgnoreUppercase ignore_uppercase) {
      {
        std::unique_lock lock(mutex_);
        ++calls_[word];
        threads_[word] = std::this_thread::get_id();
        // The start is counted and announced before the wait at the gate, so WaitForStarts returns
        // even while the gate is closed.
        ++started_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return open_; });
      }
      // Thrown after the call was counted and the lock released, so failed computations show up in
      // Calls too.
      if (word == "throws") throw std::runtime_error("no memory");
      return Suggestions{word + (ignore_uppercase == IgnoreUppercase::kYes ? "?" : "!")};
    };
  }

  void Close() {
    const std::lock_guard lock(mutex_);
    open_ = false;
  }
  void Open() {
    {
      const std::lock_guard lock(mutex_);
      open_ = true;
    }
    changed_.notify_all();
  }
  void WaitForStarts(int count) {
    std::unique_lock lock(mutex_);
    // started_ is a running total over all words and is not reset, so a test passes the total it
    // expects so far, not the number of new starts.
    changed_.wait(lock, [&] { return started_ >= count; });
  }
  int Calls(const std::string& word) {
    const std::lock_guard lock(mutex_);
    // A word that was not computed gets a fresh entry of 0 here, which is why the lookup needs no
    // check.
    return calls_[word];
  }
  std::thread::id Thread(const std::string& word) {
    const std::lock_guard lock(mutex_);
    return threads_[word];
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = true;
  int started_ = 0;
  std::map<std::string, int> calls_;
  std::map<std::string, std::thread::id> threads_;
};

TEST(SuggestionsAheadTest, GetWithoutStartComputesOnTheCallingThread) {
  Recorder recorder;
  SuggestionsAhead ahead(recorder.Function());
  EXPECT_EQ(ahead.Get("слво", IgnoreUppercase::kNo), Suggestions{"слво!"});
  EXPECT_EQ(recorder.Thread("слво"), std::this_thread::get_id());
  EXPECT_TRUE(ahead.IsReady("слво", IgnoreUppercase::kNo));
}

TEST(SuggestionsAheadTest, StartedWordIsComputedOnceOnTheWorkerAndThenOnlyLookedUp) {
  Recorder recorder;
  SuggestionsAhead ahead(recorder.Function());
  ahead.Start("слво", IgnoreUppercase::kYes);
  // The second Start comes while the word may be queued, running or already stored; in each case
  // it must not lead to a second call.
  ahead.Start("слво", IgnoreUppercase::kYes);
  ahead.WaitUntilIdle();
  EXPECT_TRUE(ahead.IsReady("слво", IgnoreUppercase::kYes));
  EXPECT_NE(recorder.Thread("слво"), std::this_thread::get_id());
  ahead.Start("слво", IgnoreUppercase::kYes);
  EXPECT_EQ(ahead.Get("слво", IgnoreUppercase::kYes), Suggestions{"слво?"});
  EXPECT_EQ(ahead.Get("слво", IgnoreUppercase::kYes), Suggestions{"слво?"});
  EXPECT_EQ(recorder.Calls("слво"), 1);
}

TEST(SuggestionsAheadTest, TheIgnoreUppercaseFlagIsPartOfTheKey) {
  Recorder recorder;
  SuggestionsAhead ahead(recorder.Function());
  ahead.Start("слво", IgnoreUppercase::kNo);
  ahead.WaitUntilIdle();
  EXPECT_TRUE(ahead.IsReady("слво", IgnoreUppercase::kNo));
  EXPECT_FALSE(ahead.IsReady("слво", IgnoreUppercase::kYes));
  EXPECT_EQ(ahead.Get("слво", IgnoreUppercase::kYes), Suggestions{"слво?"});
  EXPECT_EQ(ahead.Get("слво", IgnoreUppercase::kNo), Suggestions{"слво!"});
}

TEST(SuggestionsAheadTest, GetWaitsForTheWorkerInsteadOfComputingAgain) {
  Recorder recorder;
  SuggestionsAhead ahead(recorder.Function());
  recorder.Close();
  ahead.Start("слво", IgnoreUppercase::kNo);
  recorder.WaitForStarts(1);
  auto result =
      std::async(std::launch::async, [&] { return ahead.Get("слво", IgnoreUppercase::kNo); });
  // A timeout after 50 ms shows that Get is blocked behind the held worker. Had it computed the
  // word itself, the closed gate would hold it too, so the count of 1 at the end is what rules
  // that out.
  EXPECT_EQ(result.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  recorder.Open();
  EXPECT_EQ(result.get(), Suggestions{"слво!"});
  EXPECT_EQ(recorder.Calls("слво"), 1);
}

TEST(SuggestionsAheadTest, GetOfAQueuedWordTakesItOffTheQueue) {
  Recorder recorder;
  SuggestionsAhead ahead(recorder.Function());
  recorder.Close();
  ahead.Start("первое", IgnoreUppercase::kNo);
  recorder.WaitForStarts(1);  // the worker is held on the first word
  ahead.Start("второе", IgnoreUppercase::kNo);
  auto result =
      std::async(std::launch::async, [&] { return ahead.Get("второе", IgnoreUppercase::kNo); });
  // The worker is still inside the first word, so the second start has to come from the thread
  // that called Get. Opening the gate earlier would let the worker take the word first.
  recorder.WaitForStarts(2);
  recorder.Open();
  EXPECT_EQ(result.get(), Suggestions{"второе!"});
  ahead.WaitUntilIdle();
  EXPECT_EQ(recorder.Calls("второе"), 1);
}

TEST(SuggestionsAheadTest, KeepsTheLatestResultsOnly) {
  Recorder recorder;
  // With a limit of 2, the third result pushes out the first. Asking for the first word again
  // therefore computes it anew, which makes two calls.
  SuggestionsAhead ahead(recorder.Function(), 2);
  for (const char* word : {"один", "два", "три"}) (void)ahead.Get(word, IgnoreUppercase::kNo);
  EXPECT_FALSE(ahead.IsReady("один", IgnoreUppercase::kNo));
  EXPECT_TRUE(ahead.IsReady("два", IgnoreUppercase::kNo));
  EXPECT_TRUE(ahead.IsReady("три", IgnoreUppercase::kNo));
  EXPECT_EQ(ahead.Get("один", IgnoreUppercase::kNo), Suggestions{"один!"});
  EXPECT_EQ(recorder.Calls("один"), 2);
}

TEST(SuggestionsAheadTest, AFullQueueTakesNoMoreWords) {
  Recorder recorder;
  SuggestionsAhead ahead(recorder.Function(), 1);
  recorder.Close();
  ahead.Start("первое", IgnoreUppercase::kNo);
  // The first word must have left the queue before the next Start. Otherwise it could still fill
  // the single place and the second word would be dropped instead of the third.
  recorder.WaitForStarts(1);
  ahead.Start("второе", IgnoreUppercase::kNo);  // queued
  ahead.Start("третье", IgnoreUppercase::kNo);  // queue full: dropped
  recorder.Open();
  ahead.WaitUntilIdle();
  EXPECT_TRUE(ahead.IsReady("второе", IgnoreUppercase::kNo));
  EXPECT_FALSE(ahead.IsReady("третье", IgnoreUppercase::kNo));
  EXPECT_EQ(recorder.Calls("третье"), 0);
}

TEST(SuggestionsAheadTest, AFailedComputeStoresNothing) {
  Recorder recorder;
  SuggestionsAhead ahead(recorder.Function());
  ahead.Start("throws", IgnoreUppercase::kNo);
  ahead.WaitUntilIdle();
  EXPECT_FALSE(ahead.IsReady("throws", IgnoreUppercase::kNo));
  // Get reports the failure as an empty list instead of passing on the exception. It also tries
  // again, hence two calls: one on the worker, one here.
  EXPECT_EQ(ahead.Get("throws", IgnoreUppercase::kNo), Suggestions{});
  EXPECT_EQ(recorder.Calls("throws"), 2);
}

TEST(SuggestionsAheadTest, DestructionFinishesTheCurrentWordAndDropsTheQueue) {
  Recorder recorder;
  // Declared outside the block because the destructor of ahead waits for the held worker, and only
  // this thread opens the gate. It can be joined only after the block has ended.
  std::thread opener;
  {
    SuggestionsAhead ahead(recorder.Function());
    recorder.Close();
    ahead.Start("первое", IgnoreUppercase::kNo);
    recorder.WaitForStarts(1);
    ahead.Start("второе", IgnoreUppercase::kNo);
    opener = std::thread([&] {
      // The delay gives the destructor time to begin, so that the queue is dropped before the
      // worker is released and could take the second word.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      recorder.Open();
    });
  }
  opener.join();
  EXPECT_EQ(recorder.Calls("первое"), 1);
  EXPECT_EQ(recorder.Calls("второе"), 0);
}

TEST(SuggestionsAheadTest, ManyThreadsGetExactlyTheComputedResults) {
  Recorder recorder;
  // 13 words with two flags make 26 keys for a limit of 8, so results are pushed out and
  // recomputed while other threads ask for them.
  SuggestionsAhead ahead(recorder.Function(), 8);
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        const std::string word = "w" + std::to_string((i + t) % 13);
        const auto flag = i % 2 == 0 ? IgnoreUppercase::kNo : IgnoreUppercase::kYes;
        ahead.Start(word, flag);
        const auto expected = Suggestions{word + (flag == IgnoreUppercase::kYes ? "?" : "!")};
        if (ahead.Get(word, flag) != expected) ++wrong;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
