/*
 * Keeps one process-wide credential store in a mutex-guarded slot and fills it when empty, so the
 * folder passed matters only to the call that makes it.
 */
#include "server/ksef/ksef_credentials.h"

#include <mutex>

namespace kx::ksef {
namespace {

std::mutex g_store_mutex;
std::shared_ptr<CredentialStore> g_store;

}  // namespace

CredentialStore& ksef_credential_store(const std::filesystem::path& data_dir) {
  std::lock_guard lock(g_store_mutex);
  if (!g_store) g_store = desktop_credential_store(data_dir / "ksef-certificates");
  return *g_store;
}

void set_ksef_credential_store(std::shared_ptr<CredentialStore> store) {
  std::lock_guard lock(g_store_mutex);
  g_store = std::move(store);
}

}  // namespace kx::ksef
