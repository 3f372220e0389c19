/*
 * Jobs pass through one slot, guarded by the mutex, to a worker thread that the first run()
 * starts. busy_ going true tells the worker there is a job; busy_ going false tells the caller it
 * is done. An exception crosses back in failure_ and surfaces at the next wait().
 */
#include "index/one_behind.hpp"

#include <system_error>
#include <utility>

one_behind::~one_behind() {
  {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !busy_; });
    closing_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void one_behind::wait() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return !busy_; });
  // The exchange empties failure_, so a failure is thrown once and a later run() can go on.
  if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
}

void one_behind::run(std::function<void()> job) {
  wait();
  if (!thread_.joinable()) {
    try {
      thread_ = std::thread([this] { work(); });
    } catch (const std::system_error&) {
      // job is still whole here, as it is moved only below; what it throws reaches the caller at
      // once.
      job();
      return;
    }
  }
  {
    std::lock_guard lock(mutex_);
    job_ = std::move(job);
    busy_ = true;
  }
  changed_.notify_all();
}

void one_behind::work() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [this] { return busy_ || closing_; });
      if (!busy_) return;
      job = std::move(job_);
    }
    std::exception_ptr failure;
    try {
      job();
    } catch (...) {
      failure = std::current_exception();
    }
    job = nullptr;  // what the job holds goes before the caller hears it is done
    {
      std::lock_guard lock(mutex_);
      failure_ = failure;
      busy_ = false;
    }
    changed_.notify_all();
  }
}
