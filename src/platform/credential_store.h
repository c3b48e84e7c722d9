// platform/credential_store.h
//
// The desktop's credential store: secrets addressed by a service name and
// an entry name, put (created or replaced), read, checked and deleted, kept
// for the desktop user across restarts. Three stores stand behind one seam:
//
//   - the Secret Service of the desktop session (GNOME Keyring, KWallet),
//     through libsecret: one item per (service, entry) whose label is the
//     service name only, so nothing else about the entry shows in a keyring
//     browser; the stored check searches without asking for an unlock;
//   - sealed files where no Secret Service answers: one file per entry in a
//     private folder (0700, files 0600, written whole through a temporary
//     file), sealed by platform/secret_protect under the user's key, never
//     clear text; the file name is a digest of the address;
//   - an in-memory store for tests.
//
// Failures carry the store's own description; "no entry" is told apart.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace kx {

class SecretProtector;

enum class CredentialFailure {
  NoEntry,          // nothing stored under the address
  NoAccess,         // the store refused access (locked, denied)
  PlatformFailure,  // the store failed
  BadEncoding,      // the stored secret is not UTF-8
  TooLong,          // an attribute or the secret exceeds a limit
  Invalid,          // an attribute the store does not accept
  Ambiguous,        // more than one credential matches
};

struct CredentialError {
  CredentialFailure failure = CredentialFailure::PlatformFailure;
  std::string text;
};

template <class T>
using CredentialResult = std::expected<T, CredentialError>;

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  // "secret-service", "sealed-files" or "memory".
  virtual std::string_view kind() const = 0;
  [[nodiscard]] virtual CredentialResult<void> put(std::string_view service, std::string_view entry,
                                                   std::string_view secret) = 0;
  [[nodiscard]] virtual CredentialResult<std::string> get(std::string_view service, std::string_view entry) = 0;
  // Whether a secret is stored; asks for no unlock and never fails (a store
  // that cannot answer answers no).
  virtual bool contains(std::string_view service, std::string_view entry) = 0;
  [[nodiscard]] virtual CredentialResult<void> remove(std::string_view service, std::string_view entry) = 0;
};

std::unique_ptr<CredentialStore> memory_credential_store();
// `protector` must outlive the store.
std::unique_ptr<CredentialStore> sealed_file_credential_store(std::filesystem::path folder, SecretProtector& protector);
// The session's Secret Service, or why none answers.
std::expected<std::unique_ptr<CredentialStore>, std::string> secret_service_credential_store();
// The Secret Service when one answers, else sealed files in `fallback_folder`
// under the process's protector.
std::unique_ptr<CredentialStore> desktop_credential_store(const std::filesystem::path& fallback_folder);

}  // namespace kx
