// The process's shared workers: every task runs once and hands back its result or its
// exception, a busy pool starts another thread but never one past its size, and the tasks
// given before the pool ends are all done by then.

#include "engine/core/WorkerPool.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace engine {
namespace {

// Puts WorkerPool through parallel submission, blocked workers, a throwing task and its own
// destruction. The table test has several threads submit numbered tasks to one pool, then checks
// the run counts, the results and the number of distinct threads that ran them. The other tests
// build a small pool for one behaviour each, or use the process-wide one. Results and exceptions
// come back through the futures that Submit returns, so a test waits on those or on the pool's
// destructor before it reads what the tasks wrote.
struct PoolCase {
  const char* name;
  unsigned capacity;
  int tasks;
  int submitters;  // threads giving tasks at the same time
};
void PrintTo(const PoolCase& row, std::ostream* out) { *out << row.name; }

class WorkerPoolRuns : public ::testing::TestWithParam<PoolCase> {};

TEST_P(WorkerPoolRuns, EveryTaskOnceWithItsResultOnAtMostItsWorkers) {
  const PoolCase& row = GetParam();
  WorkerPool pool(row.capacity);
  // One counter per task, sized once, since atomics cannot be moved by a growing vector.
  std::vector<std::atomic<int>> runs(static_cast<std::size_t>(row.tasks * row.submitters));
  std::mutex ids_mutex;
  std::set<std::thread::id> ids;
  std::vector<std::thread> submitters;
  std::atomic<int> wrong{0};
  for (int s = 0; s < row.submitters; ++s) {
    // The submitter's number is captured by value because the loop goes on changing it while the
    // thread runs; index below is copied for the same reason.
    submitters.emplace_back([&, s] {
      std::vector<std::future<int>> results;
      for (int t = 0; t < row.tasks; ++t) {
        // Gives each submitter its own block of indexes: with 100 tasks each, submitter 2's task 5
        // is number 205 and must return 615.
        const int index = s * row.tasks + t;
        results.push_back(pool.Submit([&, index] {
          runs[static_cast<std::size_t>(index)]++;
          std::lock_guard<std::mutex> lock(ids_mutex);
          ids.insert(std::this_thread::get_id());
          return index * 3;
        }));
      }
      for (int t = 0; t < row.tasks; ++t) {
        // Mismatches are counted here and checked once on the main thread after the joins.
        if (results[static_cast<std::size_t>(t)].get() != (s * row.tasks + t) * 3) wrong++;
      }
    });
  }
  for (std::thread& submitter : submitters) submitter.join();
  EXPECT_EQ(wrong.load(), 0);
  for (std::size_t i = 0; i < runs.size(); ++i) EXPECT_EQ(runs[i].load(), 1) << "task " << i;
  // A requested capacity of 0 must be reported as 1.
  EXPECT_EQ(pool.capacity(), std::max(row.capacity, 1u));
  EXPECT_LE(ids.size(), pool.capacity());
  EXPECT_LE(pool.started(), pool.capacity());
  EXPECT_GE(pool.started(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, WorkerPoolRuns,
    ::testing::Values(PoolCase{"one_worker_takes_every_task_in_turn", 1, 50, 1},
                      PoolCase{"many_tasks_share_few_workers", 3, 200, 1},
                      PoolCase{"tasks_given_from_several_threads_at_once", 4, 100, 4},
                      PoolCase{"a_pool_of_zero_is_a_pool_of_one", 0, 20, 2}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(WorkerPool, BusyWorkersMakeTheNextTaskStartAnother) {
  WorkerPool pool(4);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::vector<std::future<void>> blocked;
  // Each task holds its own copy of the shared future, so a single set_value frees all three.
  for (int i = 0; i < 3; ++i) blocked.push_back(pool.Submit([released] { released.wait(); }));
  EXPECT_EQ(pool.started(), 3u);
  // A fourth task must not wait for the three blocked ones.
  EXPECT_EQ(pool.Submit([] { return 7; }).wait_for(std::chrono::seconds(10)),
            std::future_status::ready);
  // Without this the blocked tasks would never finish and the gets below would wait forever.
  release.set_value();
  for (std::future<void>& task : blocked) task.get();
  EXPECT_EQ(pool.started(), 4u);
}

TEST(WorkerPool, AnExceptionReachesTheFutureAndTheWorkerGoesOn) {
  WorkerPool pool(1);
  // The return type is spelled out because a lambda that only throws would be deduced as void.
  std::future<int> failing = pool.Submit([]() -> int { throw std::runtime_error("no"); });
  EXPECT_THROW(failing.get(), std::runtime_error);
  // With a capacity of 1 there is no second worker to hide behind: the pool must still run tasks
  // after the throw.
  EXPECT_EQ(pool.Submit([] { return 5; }).get(), 5);
}

TEST(WorkerPool, TasksGivenBeforeTheEndAllRun) {
  std::atomic<int> done{0};
  {
    // The inner scope ends the pool before the count is read. The futures are dropped, so it is
    // the pool's destructor that has to wait for the queued tasks.
    WorkerPool pool(2);
    for (int i = 0; i < 100; ++i) {
      (void)pool.Submit([&done] {
        std::this_thread::sleep_for(std::chrono::microseconds(50));
        done++;
      });
    }
  }
  EXPECT_EQ(done.load(), 100);
}

TEST(WorkerPool, TheSharedPoolIsOneAndBounded) {
  WorkerPool& shared = WorkerPool::Shared();
  EXPECT_EQ(&shared, &WorkerPool::Shared());
  EXPECT_GE(shared.capacity(), 1u);
  EXPECT_LE(shared.capacity(), 8u);
  EXPECT_EQ(shared.Submit([] { return 11; }).get(), 11);
  // Other code in the process may have used this pool already, so the thread count has an upper
  // bound here and no exact value.
  EXPECT_LE(shared.started(), shared.capacity());
}

}  // namespace
}  // namespace engine
