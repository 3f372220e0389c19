// A fixed set of threads running tasks in the order they were queued. The
// index build and the index load hand all their parallel work to one pool, so
// that scanning, sorting, compressing and inflating share the threads asked
// for instead of each stage starting its own.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class work_pool {
 public:
  // Starts up to threads workers; a pool that could start none (or was asked
  // for none) runs each task on the thread that queues it.
  explicit work_pool(unsigned threads);
  ~work_pool();  // runs what is queued, then stops the workers
  work_pool(const work_pool&) = delete;
  work_pool& operator=(const work_pool&) = delete;

  // Number of workers (0: tasks run inline).
  unsigned size() const { return static_cast<unsigned>(workers_.size()); }

  // Queues a task. Tasks must not throw.
  void submit(std::function<void()> task);

 private:
  void work();

  std::mutex lock_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

// Tasks that someone waits for as a whole.
class task_group {
 public:
  explicit task_group(work_pool& pool) : pool_(pool) {}
  ~task_group() { wait(); }
  task_group(const task_group&) = delete;
  task_group& operator=(const task_group&) = delete;

  void run(std::function<void()> task);
  // Until every task run so far has finished.
  void wait();

 private:
  work_pool& pool_;
  std::mutex lock_;
  std::condition_variable done_;
  size_t running_ = 0;
};

// Runs body(i) for i in [0, n) on the pool and waits for all of them.
void parallel_for(work_pool& pool, size_t n, const std::function<void(size_t)>& body);
