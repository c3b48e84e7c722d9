// platform/secret_protect.h
//
// Secrets at rest on Linux, in the stored form the database keeps them in:
// "dpapi:v1:" followed by the standard Base64 text (with "=" padding) of a
// sealed blob. The blob is ours, not a Windows one:
//
//   byte 0        version, 0x01
//   bytes 1..24   a fresh XChaCha20-Poly1305 nonce
//   bytes 25..    ciphertext of the secret's UTF-8 bytes and its 16-byte tag
//                 (the version byte is the additional data)
//
// sealed under a per-user 32-byte key kept outside the data folder, in
// "secret.key" of $XDG_CONFIG_HOME/com.halvik.dorvantel2/ (folder 0700, file
// 0600). The key file is made once: written to a private temporary file
// opened with O_EXCL and linked into place, so two processes that start
// together agree on one key and no reader ever sees a half-written key.
// A blob that does not open under the key (tampered, another key, a Windows
// blob) is refused; clear text is never stored in its place.
// Every value sealed or opened is remembered as a secret value of the process
// (support/secret_values.h), so no log line or report shows it.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kx {

inline constexpr std::string_view kStoredSecretPrefix = "dpapi:v1:";
inline constexpr const char* kSecretKeyFileName = "secret.key";

class SecretProtector {
 public:
  // `key_dir` holds the key file; it is created (0700) on the first seal.
  explicit SecretProtector(std::filesystem::path key_dir);
  ~SecretProtector();
  SecretProtector(const SecretProtector&) = delete;
  SecretProtector& operator=(const SecretProtector&) = delete;

  // Seals `plain` into a blob; makes the key on first use. Fails with a
  // detail text when the key cannot be read or made.
  [[nodiscard]] std::expected<std::vector<std::uint8_t>, std::string> protect_blob(std::string_view plain);
  // The plain bytes, or nullopt for any blob that does not open (also when
  // there is no key yet: nothing was sealed under it).
  [[nodiscard]] std::optional<std::string> unprotect_blob(std::span<const std::uint8_t> blob);

  const std::filesystem::path& key_dir() const { return key_dir_; }

 private:
  std::expected<const std::uint8_t*, std::string> key(bool create);

  std::filesystem::path key_dir_;
  std::mutex mutex_;
  bool ready_ = false;
  bool loaded_ = false;
  std::uint8_t key_[32] = {};
};

// The process-wide protector: the config folder's key unless replaced.
SecretProtector& default_secret_protector();
// Points the process-wide protector at another folder (tests, demo).
void set_default_secret_key_dir(const std::filesystem::path& key_dir);

// The writer of stored secrets: "" stays ""; a text already in the stored
// form is returned unchanged; any other text is sealed. Fails (a detail text)
// when it cannot be sealed; the caller then stores nothing.
[[nodiscard]] std::expected<std::string, std::string> protect_stored_secret(std::string_view secret);
[[nodiscard]] std::expected<std::string, std::string> protect_stored_secret(std::string_view secret,
                                                                            SecretProtector& protector);

}  // namespace kx
