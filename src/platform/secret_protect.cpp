/*
 * Seals text with XChaCha20-Poly1305 under one 32-byte key kept in a file, and opens it again.
 * Sealing asks for the key with creation allowed, so the first use makes the file; opening never
 * creates one, since a new key could not open older blobs. Both hold the protector's mutex while
 * the key is loaded and used, and the loaded key stays in memory until the protector is destroyed.
 * Stored secrets are the blob in base64 behind a prefix. A process-wide default protector is built
 * on first use unless a key folder was set before.
 */
#include "platform/secret_protect.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/folders.h"
#include "platform/random.h"
#include "support/base64.h"
#include "support/secret_values.h"

namespace kx {
namespace {

// First byte of each blob. It is also authenticated as additional data, so a blob whose version
// byte was changed does not open.
constexpr std::uint8_t kBlobVersion = 0x01;
constexpr size_t kKeySize = crypto_aead_xchacha20poly1305_ietf_KEYBYTES;
constexpr size_t kNonceSize = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr size_t kTagSize = crypto_aead_xchacha20poly1305_ietf_ABYTES;
static_assert(kKeySize == 32);

// Reads errno, so it must run directly after the failed call, before anything else can overwrite
// it.
std::string failed_call_text(const char* call, const std::filesystem::path& path) {
  return std::string(call) + " " + path.string() + ": " + std::strerror(errno);
}

// Closes its descriptor at the end of the scope, including early returns. Don't copy one: both
// copies would close the same number.
struct FileDescriptor {
  int fd = -1;
  ~FileDescriptor() {
    if (fd >= 0) ::close(fd);
  }
};

// Reads exactly one key from `path`; ENOENT is reported through `missing`.
std::expected<void, std::string> read_key(const std::filesystem::path& path, std::uint8_t* key, bool& missing) {
  missing = false;
  // With O_NOFOLLOW a symbolic link at the key path fails with an error other than ENOENT, so it
  // is reported and not taken for a missing key.
  FileDescriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW)};
  if (file.fd < 0) {
    if (errno == ENOENT) {
      missing = true;
      return {};
    }
    return std::unexpected(failed_call_text("open", path));
  }
  // One byte larger than a key, so that a longer file shows: a 40-byte file stops the loop at 33
  // bytes and fails the length check, as a 31-byte file does at its end.
  std::uint8_t buffer[kKeySize + 1];
  size_t total = 0;
  for (;;) {
    ssize_t got = ::read(file.fd, buffer + total, sizeof buffer - total);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::unexpected(failed_call_text("read", path));
    if (got == 0) break;
    total += static_cast<size_t>(got);
    if (total == sizeof buffer) break;
  }
  // A key file of any other length is not ours to repair or replace: it is
  // left alone and nothing is sealed or opened with it.
  if (total != kKeySize) {
    sodium_memzero(buffer, sizeof buffer);
    return std::unexpected("key file " + path.string() + " does not hold a 32-byte key");
  }
  // The caller's key is written only after the length check, so a failed read leaves it untouched.
  std::memcpy(key, buffer, kKeySize);
  sodium_memzero(buffer, sizeof buffer);
  return {};
}

// Loops because write() may take only part of the bytes; each pass continues after those already
// written.
std::expected<void, std::string> write_all(int fd, const std::uint8_t* bytes, size_t size,
                                           const std::filesystem::path& path) {
  size_t done = 0;
  while (done < size) {
    ssize_t wrote = ::write(fd, bytes + done, size - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return std::unexpected(failed_call_text("write", path));
    done += static_cast<size_t>(wrote);
  }
  return {};
}

// Makes the key file: a fresh key in a temporary file of the folder opened
// with O_CREAT|O_EXCL (0600), synced, then hard-linked to the final name.
// link() fails with EEXIST when another process won the race; its key is
// then the one to use (the caller reads it again).
std::expected<void, std::string> create_key(const std::filesystem::path& dir, const std::filesystem::path& path) {
  // The usual case needs one mkdir. When that fails, the parents are created first and mkdir is
  // tried again, so that the key folder itself is made with mode 0700. An existing folder keeps
  // its mode.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    std::error_code ignored;
    std::filesystem::create_directories(dir.parent_path(), ignored);
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(failed_call_text("mkdir", dir));
  }
  std::uint8_t key[kKeySize];
  std::uint8_t suffix[8];
  if (!system_random().fill(std::span(key, kKeySize)) || !system_random().fill(std::span(suffix, sizeof suffix)))
    return std::unexpected("no random bytes for the key");
  char hex[sizeof suffix * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, suffix, sizeof suffix);
  std::filesystem::path temporary = dir / (std::string(".") + kSecretKeyFileName + "." + hex + ".tmp");

  std::expected<void, std::string> result;
  {
    FileDescriptor file{::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600)};
    if (file.fd < 0) {
      sodium_memzero(key, sizeof key);
      return std::unexpected(failed_call_text("open", temporary));
    }
    // The key is synced before it gets its final name, so a crash should not leave a short key
    // file there, which read_key would refuse from then on.
    result = write_all(file.fd, key, sizeof key, temporary);
    if (result && ::fsync(file.fd) != 0) result = std::unexpected(failed_call_text("fsync", temporary));
  }
  // The key is not handed back: the caller reads it from the final file, which may hold another
  // process's key.
  sodium_memzero(key, sizeof key);
  // link() never replaces an existing file, unlike rename(), so a key that already sealed
  // something cannot be overwritten here.
  if (result && ::link(temporary.c_str(), path.c_str()) != 0 && errno != EEXIST)
    result = std::unexpected(failed_call_text("link", path));
  ::unlink(temporary.c_str());
  if (result) {
    // Syncing the folder makes the new name itself durable. This is best effort: its failure does
    // not change the result.
    FileDescriptor folder{::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (folder.fd >= 0) ::fsync(folder.fd);
  }
  return result;
}

// Replaced protectors are kept, not destroyed: a caller may still hold the
// reference it was given.
struct DefaultProtector {
  std::mutex mutex;
  std::unique_ptr<SecretProtector> protector;
  std::vector<std::unique_ptr<SecretProtector>> retired;
};

DefaultProtector& default_holder() {
  static DefaultProtector holder;
  return holder;
}

std::filesystem::path default_key_dir() {
  auto config = resolve_config_dir(FolderEnvironment::from_process());
  // Without a config folder there is no key: sealing then fails on the
  // relative path's folder, and opening finds no key.
  return config ? *config : std::filesystem::path(".kartonix-no-config-dir");
}

}  // namespace

SecretProtector::SecretProtector(std::filesystem::path key_dir) : key_dir_(std::move(key_dir)) {
  // sodium_init returns 1 when the library was already initialised, so only a negative value is a
  // failure.
  ready_ = sodium_init() >= 0;
}

SecretProtector::~SecretProtector() { sodium_memzero(key_, sizeof key_); }

// Callers hold mutex_, which guards key_ and loaded_. The pointer refers to the member and is
// valid as long as the protector. Once loaded, the file is not read again, so later changes to it
// go unnoticed.
std::expected<const std::uint8_t*, std::string> SecretProtector::key(bool create) {
  if (loaded_) return key_;
  std::filesystem::path path = key_dir_ / kSecretKeyFileName;
  // The first pass may find no file and create one; the second reads whichever key ended up under
  // the name, this process's or that of a faster one.
  for (int attempt = 0; attempt < 2; ++attempt) {
    bool missing = false;
    auto read = read_key(path, key_, missing);
    if (!read) return std::unexpected(read.error());
    if (!missing) {
      loaded_ = true;
      return key_;
    }
    if (!create) return std::unexpected("no key file " + path.string());
    auto created = create_key(key_dir_, path);
    if (!created) return std::unexpected(created.error());
  }
  return std::unexpected("key file " + path.string() + " vanished after it was made");
}

std::expected<std::vector<std::uint8_t>, std::string> SecretProtector::protect_blob(std::string_view plain) {
  // A value worth sealing is one no text may show, sealed or not.
  remember_secret_value(plain);
  if (!ready_) return std::unexpected("libsodium could not be initialised");
  std::lock_guard lock(mutex_);
  auto key = this->key(true);
  if (!key) return std::unexpected(key.error());
  // Layout: version, 24-byte nonce, ciphertext, 16-byte tag. A 5-byte text gives 1 + 24 + 5 + 16 =
  // 46 bytes.
  std::vector<std::uint8_t> blob(1 + kNonceSize + plain.size() + kTagSize);
  blob[0] = kBlobVersion;
  // The nonce must be new for every blob, because repeating one under the same key breaks the
  // encryption. It is stored in the blob since opening needs it.
  if (!system_random().fill(std::span(blob.data() + 1, kNonceSize)))
    return std::unexpected("no random bytes for the nonce");
  unsigned long long sealed = 0;
  crypto_aead_xchacha20poly1305_ietf_encrypt(blob.data() + 1 + kNonceSize, &sealed,
                                             reinterpret_cast<const unsigned char*>(plain.data()), plain.size(),
                                             blob.data(), 1, nullptr, blob.data() + 1, *key);
  blob.resize(1 + kNonceSize + sealed);
  return blob;
}

std::optional<std::string> SecretProtector::unprotect_blob(std::span<const std::uint8_t> blob) {
  // The smallest blob is 41 bytes, an empty text. Checking this first keeps the size subtractions
  // below from wrapping around.
  if (!ready_ || blob.size() < 1 + kNonceSize + kTagSize || blob[0] != kBlobVersion) return std::nullopt;
  std::lock_guard lock(mutex_);
  auto key = this->key(false);
  if (!key) return std::nullopt;
  const std::uint8_t* cipher = blob.data() + 1 + kNonceSize;
  size_t cipher_size = blob.size() - 1 - kNonceSize;
  std::string plain(cipher_size - kTagSize, '\0');
  unsigned long long opened = 0;
  // Fails when the tag does not match, as with another key or any changed byte. That gives the
  // same empty result as a malformed blob or an unavailable key.
  if (crypto_aead_xchacha20poly1305_ietf_decrypt(reinterpret_cast<unsigned char*>(plain.data()), &opened, nullptr,
                                                 cipher, cipher_size, blob.data(), 1, blob.data() + 1, *key) != 0) {
    return std::nullopt;
  }
  plain.resize(opened);
  remember_secret_value(plain);
  return plain;
}

SecretProtector& default_secret_protector() {
  auto& holder = default_holder();
  std::lock_guard lock(holder.mutex);
  if (!holder.protector) holder.protector = std::make_unique<SecretProtector>(default_key_dir());
  return *holder.protector;
}

// Affects later calls to default_secret_protector only; references handed out before keep using
// their old folder and key.
void set_default_secret_key_dir(const std::filesystem::path& key_dir) {
  auto& holder = default_holder();
  std::lock_guard lock(holder.mutex);
  if (holder.protector) holder.retired.push_back(std::move(holder.protector));
  holder.protector = std::make_unique<SecretProtector>(key_dir);
}

// Empty text stays empty without needing a key, and a value that already carries the prefix is
// returned as it is, so passing a result in again does not seal it twice.
std::expected<std::string, std::string> protect_stored_secret(std::string_view secret, SecretProtector& protector) {
  if (secret.empty()) return std::string();
  if (secret.size() >= kStoredSecretPrefix.size() && secret.starts_with(kStoredSecretPrefix))
    return std::string(secret);
  auto blob = protector.protect_blob(secret);
  if (!blob) return std::unexpected(blob.error());
  return std::string(kStoredSecretPrefix) + base64_encode(*blob);
}

std::expected<std::string, std::string> protect_stored_secret(std::string_view secret) {
  return protect_stored_secret(secret, default_secret_protector());
}

}  // namespace kx
