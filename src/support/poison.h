// support/poison.h
//
// A blocking mutual-exclusion lock that remembers a holder that unwound
// abnormally (an exception passing through the guard). Once marked broken
// the mark stays; later holders still get the lock but see `poisoned()` and
// take the broken-lock path of their caller. No lock here is re-entrant.
#pragma once

#include <atomic>
#include <exception>
#include <mutex>

namespace kx {

class PoisonMutex;

class PoisonGuard {
 public:
  PoisonGuard() = default;
  explicit PoisonGuard(PoisonMutex& mutex);
  PoisonGuard(PoisonGuard&& other) noexcept;
  PoisonGuard& operator=(PoisonGuard&& other) noexcept;
  PoisonGuard(const PoisonGuard&) = delete;
  PoisonGuard& operator=(const PoisonGuard&) = delete;
  ~PoisonGuard();

  // True when an earlier holder failed while holding the lock.
  bool poisoned() const;
  bool owns() const { return mutex_ != nullptr; }
  void release();

 private:
  PoisonMutex* mutex_ = nullptr;
  int exceptions_at_lock_ = 0;
};

class PoisonMutex {
 public:
  PoisonMutex() = default;
  PoisonMutex(const PoisonMutex&) = delete;
  PoisonMutex& operator=(const PoisonMutex&) = delete;

  PoisonGuard lock() { return PoisonGuard(*this); }
  bool poisoned() const { return poisoned_.load(std::memory_order_acquire); }
  // For tests and for holders that detect a broken invariant themselves.
  void mark_poisoned() { poisoned_.store(true, std::memory_order_release); }

 private:
  friend class PoisonGuard;
  std::mutex mutex_;
  std::atomic<bool> poisoned_{false};
};

inline PoisonGuard::PoisonGuard(PoisonMutex& mutex) : mutex_(&mutex), exceptions_at_lock_(std::uncaught_exceptions()) {
  mutex_->mutex_.lock();
}
inline PoisonGuard::PoisonGuard(PoisonGuard&& other) noexcept
    : mutex_(other.mutex_), exceptions_at_lock_(other.exceptions_at_lock_) {
  other.mutex_ = nullptr;
}
inline PoisonGuard& PoisonGuard::operator=(PoisonGuard&& other) noexcept {
  if (this != &other) {
    release();
    mutex_ = other.mutex_;
    exceptions_at_lock_ = other.exceptions_at_lock_;
    other.mutex_ = nullptr;
  }
  return *this;
}
inline PoisonGuard::~PoisonGuard() {
  if (mutex_ && std::uncaught_exceptions() > exceptions_at_lock_) mutex_->mark_poisoned();
  release();
}
inline bool PoisonGuard::poisoned() const { return mutex_ && mutex_->poisoned(); }
inline void PoisonGuard::release() {
  if (mutex_) {
    mutex_->mutex_.unlock();
    mutex_ = nullptr;
  }
}

}  // namespace kx
