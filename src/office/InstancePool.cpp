#include "office/InstancePool.h"

namespace office {

std::shared_ptr<InstancePool> InstancePool::Shared(int size) {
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
  for (const std::shared_ptr<Instance>& instance : idle_) instance->End();
}

word::Result<std::shared_ptr<Instance>> InstancePool::Borrow(const OfficeOptions& options,
                                                             std::string_view file) {
  std::unique_lock<std::mutex> lock(mutex_);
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
    if (running_ < size_) break;
    given_back_.wait(lock);
  }
  ++running_;
  lock.unlock();
  auto started = Instance::StartPrivate(options, file);
  if (!started) {
    lock.lock();
    --running_;
    given_back_.notify_one();
  }
  return started;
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
  given_back_.notify_one();
}

}  // namespace office
