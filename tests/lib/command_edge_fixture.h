// A router with a runtime of its own and no database: where a subsystem's
// commands are checked at the edge (their arguments, the reply before any
// work), as the interface calls them.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>

#include "lib/app_context.h"
#include "lib/router.h"
#include "support/runtime.h"

namespace kx::testing {

// Routes one message and waits (at most 30 s) for its reply, which a task
// command sends from the runtime; "<none>" when none came.
inline CommandReply route_waiting(Router& router, std::string name, nlohmann::json payload) {
  auto promise = std::make_shared<std::promise<CommandReply>>();
  auto reply = promise->get_future();
  router.dispatch(CommandMessage{std::move(name), std::move(payload)},
                  ReplyChannel([promise](CommandReply r) { promise->set_value(std::move(r)); }));
  if (reply.wait_for(std::chrono::seconds(30)) != std::future_status::ready) return CommandReply::failure("<none>");
  return reply.get();
}

// The subsystem's test registers its commands with `router_` in SetUp.
class CommandEdgeTest : public ::testing::Test {
 protected:
  CommandEdgeTest() { context_.runtime = &runtime_; }
  CommandReply call(std::string name, nlohmann::json payload) {
    return route_waiting(router_, std::move(name), std::move(payload));
  }
  AppContext context_;
  Router router_{context_};
  Runtime runtime_{1, 1};
};

}  // namespace kx::testing
