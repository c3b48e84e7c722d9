// platform/update/update_key.cpp
#include "platform/update/update_key.h"

#include "platform/update/update_key_config.h"
#include "support/log.h"
#include "support/settings.h"

namespace kx {

// Picks the key text for update checks: the built-in one, unless a KX_TEST_KEYS build finds one in
// the settings.
std::string update_public_key_built_in() { return kx_update_config::kPublicKey; }

std::string update_public_key_text(const AppSettings& settings) {
  if (settings.update_public_key) {
#ifdef KX_TEST_KEYS
    return *settings.update_public_key;
#else
    // Here the setting causes a log line and nothing else.
    app_log("WARN", "update.key.setting", "ignored: this build accepts only its configured update key");
#endif
  }
  return update_public_key_built_in();
}

}  // namespace kx
