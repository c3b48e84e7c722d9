// integrations/allegro/sync_prefetch.h
//
// The checkout forms of one event page, fetched one after another on a
// thread of their own and at most kFormPrefetchDepth ahead of the caller:
// forms travel while earlier ones are read and stored (the database lock is
// never taken here). Replies come out in the order of the ids given.
// Destroying it stops the fetching after the request under way; the replies
// fetched ahead are dropped (plain reads, met again by the next run).
//
// The caller that finds no reply yet spins for a moment before it sleeps:
// a reply is usually a fraction of a millisecond away, and a thread put to
// sleep and woken again for each form slowed the whole exchange by half.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/http_client.h"
#include "support/step_error.h"

namespace kx::allegro {

struct AllegroSyncContext;

class FormPrefetch {
 public:
  // A form's reply whatever its status, or the request's failure.
  using Reply = StepResult<HttpResponse>;

  // `context` must outlive this object; the fetching starts at once.
  FormPrefetch(const AllegroSyncContext& context, std::vector<std::string> ids);
  ~FormPrefetch();
  FormPrefetch(const FormPrefetch&) = delete;
  FormPrefetch& operator=(const FormPrefetch&) = delete;

  // Whether the reply for the next id is here (next() would not wait).
  bool ready();

  // The reply for the next id (called once per id, in order).
  Reply next();

 private:
  static constexpr std::chrono::microseconds kSpinFor{2000};

  void run();

  const AllegroSyncContext& context_;
  const std::vector<std::string> ids_;
  std::mutex mutex_;
  std::condition_variable arrived_;  // the caller waits for replies
  std::condition_variable room_;     // the fetching waits for room
  std::deque<Reply> ready_;
  bool stopped_ = false;
  std::thread worker_;  // last: starts once the rest is built
};

}  // namespace kx::allegro
