// One job at a time on a thread of its own, in the order given, while the
// caller gets the next one ready: the index build packs a chromosome while it
// reads the text of the next. A job waits for the one before it, so the jobs
// keep their order and never run two at once.
#pragma once

#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

class one_behind {
 public:
  one_behind() = default;
  one_behind(const one_behind&) = delete;
  one_behind& operator=(const one_behind&) = delete;
  // Waits for the job in hand; what it threw is dropped.
  ~one_behind();

  // Waits for the job before (rethrowing what it threw, and then job is not
  // started), then starts job. Without a thread to be had, job runs here.
  void run(std::function<void()> job);
  // Waits for the last job; rethrows what it threw.
  void wait();

 private:
  void work();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::function<void()> job_;  // the job given and not yet done
  bool busy_ = false;          // job_ is set and not done
  bool closing_ = false;
  std::exception_ptr failure_;
  std::thread thread_;
};
