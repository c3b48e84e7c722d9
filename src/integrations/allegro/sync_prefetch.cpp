// integrations/allegro/sync_prefetch.cpp
//
// See sync_prefetch.h.

#include "integrations/allegro/sync_prefetch.h"

#include <utility>

#include "integrations/allegro/sync.h"
#include "support/integration_http.h"

namespace kx::allegro {

// Runs one worker thread that requests the forms in the order of their ids and queues the replies
// in ready_, which the caller empties from the front. mutex_ guards ready_ and stopped_ but is
// free during a request, so a slow reply does not block ready(). A full queue holds the worker
// back until next() makes room or destruction sets stopped_.
FormPrefetch::FormPrefetch(const AllegroSyncContext& context, std::vector<std::string> ids)
    : context_(context), ids_(std::move(ids)), worker_([this] { run(); }) {}

FormPrefetch::~FormPrefetch() {
  {
    // Set under the mutex, so the worker cannot read the old value and then sleep through the
    // notification.
    std::lock_guard lock(mutex_);
    stopped_ = true;
  }
  room_.notify_all();
  worker_.join();
}

bool FormPrefetch::ready() {
  std::lock_guard lock(mutex_);
  return !ready_.empty();
}

FormPrefetch::Reply FormPrefetch::next() {
  std::unique_lock lock(mutex_);
  const auto spin_until = std::chrono::steady_clock::now() + kSpinFor;
  while (ready_.empty() && std::chrono::steady_clock::now() < spin_until) {
    lock.unlock();
    std::this_thread::yield();
    lock.lock();
  }
  arrived_.wait(lock, [this] { return !ready_.empty(); });
  Reply reply = std::move(ready_.front());
  ready_.pop_front();
  // The worker sleeps only while the queue is full, so it needs waking just when this pop took the
  // queue from full to one below.
  if (ready_.size() + 1 == kFormPrefetchDepth) room_.notify_one();
  return reply;
}

void FormPrefetch::run() {
  for (std::size_t index = 0; index < ids_.size(); ++index) {
    {
      std::unique_lock lock(mutex_);
      room_.wait(lock, [this] { return stopped_ || ready_.size() < kFormPrefetchDepth; });
      if (stopped_) return;
    }
    // The id comes from Allegro but goes into the path sent with the
    // seller's token: escaped so it can only name one form.
    Reply reply = allegro_get(context_, "/order/checkout-forms/" + percent_encode_url_component(ids_[index]), {});
    {
      std::lock_guard lock(mutex_);
      ready_.push_back(std::move(reply));
    }
    arrived_.notify_one();
  }
}

}  // namespace kx::allegro
