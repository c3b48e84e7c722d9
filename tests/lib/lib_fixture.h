// Helpers of the core's tests: the temporary folder (support/temp_folder.h) and
// a reply recorder.
#pragma once

#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "lib/router.h"
#include "support/temp_folder.h"

namespace kx::testing {

// Collects the replies of any number of messages, from any thread.
class ReplyRecorder {
 public:
  // A channel whose reply is recorded under `tag`.
  ReplyChannel channel(std::string tag = {}) {
    return ReplyChannel([this, tag](CommandReply reply) {
      std::lock_guard lock(mutex_);
      replies_.push_back({tag, std::move(reply)});
      arrived_.notify_all();
    });
  }
  // Waits (at most 5 s) until `count` replies have arrived.
  bool wait_for(size_t count) {
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, std::chrono::seconds(5), [&] { return replies_.size() >= count; });
  }
  std::vector<std::pair<std::string, CommandReply>> replies() {
    std::lock_guard lock(mutex_);
    return replies_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<std::pair<std::string, CommandReply>> replies_;
};

// Routes one quick message and gives its reply (the reply is sent before
// route() returns).
inline CommandReply route_quick(Router& router, std::string name, CommandPayload payload) {
  std::optional<CommandReply> reply;
  router.dispatch(CommandMessage{std::move(name), std::move(payload)},
                  ReplyChannel([&](CommandReply value) { reply = std::move(value); }));
  return reply.value_or(CommandReply::failure("<no reply before dispatch returned>"));
}

}  // namespace kx::testing
