#pragma once

#include <pthread.h>

// Holds a pthread mutex for a scope, so that a throw or an early return
// cannot leave it locked.
class mutex_lock {
 public:
  explicit mutex_lock(pthread_mutex_t* m) : m_(m) { pthread_mutex_lock(m_); }
  ~mutex_lock() { pthread_mutex_unlock(m_); }
  mutex_lock(const mutex_lock&) = delete;
  mutex_lock& operator=(const mutex_lock&) = delete;

 private:
  pthread_mutex_t* m_;
};
