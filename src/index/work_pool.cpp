/*
 * Workers take tasks from one queue under a lock, and a task_group counts its own tasks on top, so
 * that a caller can wait for just those. parallel_for makes one such group per call. In a pool
 * without workers each task runs inside submit().
 */
#include "index/work_pool.hpp"

#include <system_error>

work_pool::work_pool(unsigned threads) {
  for (unsigned i = 0; i < threads; ++i) {
    try {
      workers_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
      break;  // fewer threads than asked; with none, tasks run inline
    }
  }
}

work_pool::~work_pool() {
  {
    const std::lock_guard<std::mutex> guard(lock_);
    stopping_ = true;
  }
  ready_.notify_all();
  for (auto& t : workers_) t.join();
}

void work_pool::submit(std::function<void()> task) {
  if (workers_.empty()) {
    task();
    return;
  }
  {
    const std::lock_guard<std::mutex> guard(lock_);
    queue_.push_back(std::move(task));
  }
  ready_.notify_one();
}

void work_pool::work() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock<std::mutex> guard(lock_);
      ready_.wait(guard, [this] { return stopping_ || !queue_.empty(); });
      // The queue decides, not stopping_: after a stop the workers go on until nothing is queued.
      if (queue_.empty()) return;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    task();
  }
}

void task_group::run(std::function<void()> task) {
  {
    // Counted before submit(), as the task may finish before that returns. The lock is released
    // first because a task run inline takes it again to count itself down.
    const std::lock_guard<std::mutex> guard(lock_);
    ++running_;
  }
  pool_.submit([this, task = std::move(task)] {
    task();
    // Notified under the lock: the group may be destroyed as soon as wait()
    // sees the count reach zero.
    const std::lock_guard<std::mutex> guard(lock_);
    if (--running_ == 0) done_.notify_all();
  });
}

void task_group::wait() {
  std::unique_lock<std::mutex> guard(lock_);
  done_.wait(guard, [this] { return running_ == 0; });
}

void parallel_for(work_pool& pool, size_t n, const std::function<void(size_t)>& body) {
  task_group group(pool);
  // Holding body by reference is enough, since group.wait() returns only after the last call has
  // ended.
  for (size_t i = 0; i < n; ++i) group.run([&body, i] { body(i); });
  group.wait();
}
