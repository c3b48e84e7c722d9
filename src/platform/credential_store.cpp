// platform/credential_store.cpp
#include "platform/credential_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <libsecret/secret.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <utility>

#include "platform/secret_protect.h"
#include "support/crypto.h"
#include "support/utf8.h"

namespace kx {
namespace {

// Growing the string to its capacity first brings the spare bytes into range without a
// reallocation, so leftovers of a longer earlier value go too: 20 characters in a capacity of 30
// get 30 zeros. The string ends up empty.
void wipe(std::string& text) {
  text.resize(text.capacity());
  // Writing through a volatile pointer keeps the compiler from dropping the zeroing as dead stores
  // ahead of the clear.
  volatile char* bytes = text.data();
  for (std::size_t i = 0; i < text.size(); ++i) bytes[i] = 0;
  text.clear();
}

// ---- memory ------------------------------------------------------------------

class MemoryStore final : public CredentialStore {
 public:
  std::string_view kind() const override { return "memory"; }
  CredentialResult<void> put(std::string_view service, std::string_view entry, std::string_view secret) override {
    std::lock_guard lock(mutex_);
    secrets_[key(service, entry)] = std::string(secret);
    return {};
  }
  // The caller receives a copy made under the lock, so a later put or remove does not touch it.
  CredentialResult<std::string> get(std::string_view service, std::string_view entry) override {
    std::lock_guard lock(mutex_);
    auto found = secrets_.find(key(service, entry));
    if (found == secrets_.end()) return std::unexpected(CredentialError{CredentialFailure::NoEntry, "no entry"});
    return found->second;
  }
  bool contains(std::string_view service, std::string_view entry) override {
    std::lock_guard lock(mutex_);
    return secrets_.contains(key(service, entry));
  }
  CredentialResult<void> remove(std::string_view service, std::string_view entry) override {
    std::lock_guard lock(mutex_);
    if (secrets_.erase(key(service, entry)) == 0)
      return std::unexpected(CredentialError{CredentialFailure::NoEntry, "no entry"});
    return {};
  }
  // The secrets are overwritten before the map frees their memory.
  ~MemoryStore() override {
    for (auto& [address, secret] : secrets_) wipe(secret);
  }

 private:
  // A pair keeps the boundary between the two names, so ("a", "bc") and ("ab", "c") stay separate
  // entries.
  static std::pair<std::string, std::string> key(std::string_view service, std::string_view entry) {
    return {std::string(service), std::string(entry)};
  }
  std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, std::string> secrets_;
};

// ---- sealed files ----------------------------------------------------------

class SealedFileStore final : public CredentialStore {
 public:
  SealedFileStore(std::filesystem::path folder, SecretProtector& protector)
      : folder_(std::move(folder)), protector_(protector) {}
  std::string_view kind() const override { return "sealed-files"; }

  // The secret is sealed before any file is opened, so only the sealed form is written. The new
  // content goes to a temporary file and takes the final name in one rename, so a reader finds
  // either the old credential or the complete new one, and a failed write leaves the old one in
  // place.
  CredentialResult<void> put(std::string_view service, std::string_view entry, std::string_view secret) override {
    std::error_code error;
    std::filesystem::create_directories(folder_, error);
    // The mode is set on each put, because create_directories leaves an existing folder's mode
    // alone and gives a new one a mode that depends on the umask.
    if (error || ::chmod(folder_.c_str(), 0700) != 0) return platform_failure("cannot make the credential folder");
    auto sealed = protector_.protect_blob(secret);
    if (!sealed) return platform_failure("cannot seal the secret: " + sealed.error());
    const auto target = path_of(service, entry);
    // The temporary file sits beside the target because rename cannot cross file systems. The
    // process id keeps two processes writing the same entry off each other's temporary file.
    const auto temporary = target.string() + ".tmp-" + std::to_string(::getpid());
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return platform_failure(std::string("cannot write the credential: ") + std::strerror(errno));
    const auto* data = sealed->data();
    std::size_t left = sealed->size();
    bool written = true;
    // write may take fewer bytes than asked, so the loop advances by what was accepted: if 60 of
    // 100 bytes go out, the next call starts at byte 60 with 40 left. An interrupted call is
    // repeated; another error, or a result of zero, ends the loop as a failure.
    while (left > 0) {
      const ssize_t n = ::write(fd, data, left);
      if (n <= 0) {
        if (n < 0 && errno == EINTR) continue;
        written = false;
        break;
      }
      data += n;
      left -= static_cast<std::size_t>(n);
    }
    // The data is flushed before the rename, so that a crash cannot leave the final name pointing
    // at content that never reached the disk.
    written = written && ::fsync(fd) == 0;
    ::close(fd);
    // A failed rename is handled like a failed write: the temporary file is removed and the target
    // is left as it was.
    if (!written || ::rename(temporary.c_str(), target.c_str()) != 0) {
      ::unlink(temporary.c_str());
      return platform_failure("cannot write the credential");
    }
    return {};
  }

  // Success means that the file opened, the blob unsealed and the plain text is UTF-8. A blob the
  // protector rejects is a PlatformFailure rather than NoEntry, so callers can tell an unreadable
  // credential from an absent one.
  CredentialResult<std::string> get(std::string_view service, std::string_view entry) override {
    std::ifstream in(path_of(service, entry), std::ios::binary);
    if (!in) return std::unexpected(CredentialError{CredentialFailure::NoEntry, "no entry"});
    // The extra parentheses around the first iterator stop the line from being parsed as a
    // function declaration.
    std::vector<std::uint8_t> blob((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto plain = protector_.unprotect_blob(blob);
    if (!plain) return platform_failure("the stored credential does not open under this user's key");
    // put seals whatever bytes it is given, so the encoding is checked here; rejected plain text
    // is wiped before the error is returned.
    if (!is_valid_utf8(*plain)) {
      wipe(*plain);
      return std::unexpected(CredentialError{CredentialFailure::BadEncoding, "the stored secret is not UTF-8"});
    }
    // The explicit move is needed because *plain is part of another object, which a plain return
    // would copy, leaving a second copy of the secret behind.
    return std::move(*plain);
  }

  // Looks only for the file and unseals nothing, so true does not promise that get will succeed.
  // The error_code overload turns a file system error into false instead of an exception.
  bool contains(std::string_view service, std::string_view entry) override {
    std::error_code error;
    return std::filesystem::is_regular_file(path_of(service, entry), error);
  }

  CredentialResult<void> remove(std::string_view service, std::string_view entry) override {
    std::error_code error;
    // remove returns false both for a missing file and for a failure; only the failure sets the
    // error code, so that is tested before NoEntry is reported.
    if (!std::filesystem::remove(path_of(service, entry), error)) {
      if (error) return platform_failure("cannot delete the credential: " + error.message());
      return std::unexpected(CredentialError{CredentialFailure::NoEntry, "no entry"});
    }
    return {};
  }

 private:
  static std::unexpected<CredentialError> platform_failure(std::string text) {
    return std::unexpected(CredentialError{CredentialFailure::PlatformFailure, std::move(text)});
  }
  // The newline separates the names before hashing: ("a", "bc") becomes "a\nbc" and ("ab", "c")
  // becomes "ab\nc", giving different digests. Changing this format or the suffix would make files
  // already stored unreachable.
  std::filesystem::path path_of(std::string_view service, std::string_view entry) const {
    std::string address(service);
    address += '\n';
    address += entry;
    auto digest = sha256(address);
    return folder_ / ((digest ? hex_lower(*digest) : std::string("invalid")) + ".sealed");
  }

  std::filesystem::path folder_;
  SecretProtector& protector_;
};

// ---- Secret Service ------------------------------------------------------------

const SecretSchema* credential_schema() {
  // Static because libsecret is handed a pointer to it. With SECRET_SCHEMA_NONE the schema name
  // takes part in matching, so items stored under one name are not found under another. The null
  // attribute ends the list.
  static const SecretSchema schema = {"com.halvik.dorvantel2.Credential",
                                      SECRET_SCHEMA_NONE,
                                      {
                                          {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                          {"entry", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                      },
                                      0,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr};
  return &schema;
}

// Takes ownership of the error and frees it, so callers must not use it afterwards. The message is
// copied out first, and a null error gives the text "failure".
CredentialError from_gerror(GError* error) {
  CredentialError out{CredentialFailure::PlatformFailure, error && error->message ? error->message : "failure"};
  // Codes are unique only within their domain, so both are compared. A denied D-Bus call and a
  // locked keyring become NoAccess; everything else stays PlatformFailure.
  if (error && error->domain == G_DBUS_ERROR && error->code == G_DBUS_ERROR_ACCESS_DENIED)
    out.failure = CredentialFailure::NoAccess;
  if (error && error->domain == SECRET_ERROR && error->code == SECRET_ERROR_IS_LOCKED)
    out.failure = CredentialFailure::NoAccess;
  g_clear_error(&error);
  return out;
}

// Only contains passes service_ to libsecret; put, get and remove use the secret_password
// functions, which take no service argument.
class SecretServiceStore final : public CredentialStore {
 public:
  // Takes over the caller's reference, which the destructor releases.
  explicit SecretServiceStore(SecretService* service) : service_(service) {}
  ~SecretServiceStore() override { g_object_unref(service_); }
  std::string_view kind() const override { return "secret-service"; }

  CredentialResult<void> put(std::string_view service, std::string_view entry, std::string_view secret) override {
    if (!is_valid_utf8(secret))
      return std::unexpected(CredentialError{CredentialFailure::BadEncoding, "the secret is not UTF-8"});
    // A string_view need not end in a null byte, and libsecret expects C strings, hence the
    // copies.
    const std::string service_text(service), entry_text(entry);
    // The secret goes through libsecret's own non-pageable buffer.
    gchar* copy = static_cast<gchar*>(g_malloc(secret.size() + 1));
    std::memcpy(copy, secret.data(), secret.size());
    copy[secret.size()] = '\0';
    GError* error = nullptr;
    const gboolean stored =
        secret_password_store_sync(credential_schema(), SECRET_COLLECTION_DEFAULT, service_text.c_str(), copy, nullptr,
                                   &error, "service", service_text.c_str(), "entry", entry_text.c_str(), nullptr);
    // The wipe only overwrites the buffer, so it must come before g_free, and it runs whether or
    // not storing succeeded.
    secret_password_wipe(copy);
    g_free(copy);
    if (!stored) return std::unexpected(from_gerror(error));
    return {};
  }

  CredentialResult<std::string> get(std::string_view service, std::string_view entry) override {
    const std::string service_text(service), entry_text(entry);
    GError* error = nullptr;
    gchar* found = secret_password_lookup_sync(credential_schema(), nullptr, &error, "service", service_text.c_str(),
                                               "entry", entry_text.c_str(), nullptr);
    // A null result has two meanings, so the error is checked first: with an error the lookup
    // failed, without one nothing matched.
    if (error) return std::unexpected(from_gerror(error));
    if (!found) return std::unexpected(CredentialError{CredentialFailure::NoEntry, "no entry"});
    std::string out(found);
    // This call clears libsecret's buffer as well as freeing it, so the copy above has to be made
    // first.
    secret_password_free(found);
    if (!is_valid_utf8(out)) {
      wipe(out);
      return std::unexpected(CredentialError{CredentialFailure::BadEncoding, "the stored secret is not UTF-8"});
    }
    return out;
  }

  bool contains(std::string_view service, std::string_view entry) override {
    const std::string service_text(service), entry_text(entry);
    // The table is created without destroy functions and merely borrows its keys and values, so
    // both strings must live until the search has returned.
    GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(attributes, const_cast<char*>("service"), const_cast<char*>(service_text.c_str()));
    g_hash_table_insert(attributes, const_cast<char*>("entry"), const_cast<char*>(entry_text.c_str()));
    GError* error = nullptr;
    // No unlock and no secrets loaded: a locked keyring still answers.
    GList* items =
        secret_service_search_sync(service_, credential_schema(), attributes, SECRET_SEARCH_ALL, nullptr, &error);
    g_hash_table_unref(attributes);
    // The error is dropped on purpose: a failed search yields no items and so answers false.
    g_clear_error(&error);
    const bool found = items != nullptr;
    g_list_free_full(items, g_object_unref);
    return found;
  }

  CredentialResult<void> remove(std::string_view service, std::string_view entry) override {
    const std::string service_text(service), entry_text(entry);
    GError* error = nullptr;
    const gboolean removed = secret_password_clear_sync(credential_schema(), nullptr, &error, "service",
                                                        service_text.c_str(), "entry", entry_text.c_str(), nullptr);
    // As in get, a false result without an error means that nothing matched.
    if (error) return std::unexpected(from_gerror(error));
    if (!removed) return std::unexpected(CredentialError{CredentialFailure::NoEntry, "no entry"});
    return {};
  }

 private:
  SecretService* service_;
};

}  // namespace

std::unique_ptr<CredentialStore> memory_credential_store() { return std::make_unique<MemoryStore>(); }

// Nothing is touched on disk here; the folder is created by the first put.
std::unique_ptr<CredentialStore> sealed_file_credential_store(std::filesystem::path folder,
                                                              SecretProtector& protector) {
  return std::make_unique<SealedFileStore>(std::move(folder), protector);
}

// Without a session bus address it returns before making any D-Bus call. Otherwise the connection
// and its session are opened here, so a missing service shows up now and not at the first put or
// get.
std::expected<std::unique_ptr<CredentialStore>, std::string> secret_service_credential_store() {
  if (!g_getenv("DBUS_SESSION_BUS_ADDRESS")) return std::unexpected(std::string("no D-Bus session"));
  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
  if (!service) {
    // The message belongs to the error, so it is copied before the error is cleared.
    std::string why = error && error->message ? error->message : "no Secret Service";
    g_clear_error(&error);
    return std::unexpected(std::move(why));
  }
  return std::make_unique<SecretServiceStore>(service);
}

// The choice is made once per call and the reason for falling back is discarded; kind() on the
// result tells which store was picked. Secrets are not carried over from one store to the other.
std::unique_ptr<CredentialStore> desktop_credential_store(const std::filesystem::path& fallback_folder) {
  if (auto service = secret_service_credential_store()) return std::move(*service);
  return sealed_file_credential_store(fallback_folder, default_secret_protector());
}

}  // namespace kx
