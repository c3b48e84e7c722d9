// platform/uuid.h
//
// Random identifiers in the UUID version-4 form Allegro's commands and the
// saved protocol files carry: 32 lower-case hexadecimal digits with hyphens
// (8-4-4-4-12), the version and variant bits set. The bytes come from a
// RandomSource, so a test can make them repeat.
#pragma once

#include <string>

#include "platform/random.h"
#include "support/app_error.h"

namespace kx {

// "xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx"; fails only when the source does.
[[nodiscard]] Result<std::string> uuid_v4_text(RandomSource& random = system_random());

}  // namespace kx
