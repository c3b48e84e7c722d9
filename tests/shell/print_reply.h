// Readable CommandReply values in test failures.
#pragma once

#include <ostream>

#include "lib/router.h"

namespace kx {
inline void PrintTo(const CommandReply& reply, std::ostream* out) {
  *out << (reply.ok ? "success " : "failure ") << reply.body;
}
}  // namespace kx
