// platform/update/update_key.h
//
// The minisign public key that verifies update packages. A release build
// carries the one configured when it was built (CMake cache variable
// KARTONIX_UPDATE_PUBLIC_KEY: Base64 of the minisign public-key record, 152
// characters); the program holds no signing secret. Only a test or demo
// build (KARTONIX_TEST_KEYS) lets the setting KARTONIX_UPDATE_PUBLIC_KEY
// replace it. Without any key every package is refused.
#pragma once

#include <string>

namespace kx {

struct AppSettings;

// The key text in force for these settings; empty when none is configured.
std::string update_public_key_text(const AppSettings& settings);

// The key configured when the program was built (may be empty).
std::string update_public_key_built_in();

}  // namespace kx
