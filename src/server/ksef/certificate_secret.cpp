// server/ksef/certificate_secret.cpp
#include "server/ksef/certificate_secret.h"

#include <nlohmann/json.hpp>

#include "support/crypto.h"
#include "support/crypto_certificate.h"
#include "support/json/json.h"
#include "support/json/record.h"

namespace kx::ksef {
namespace {

// The stored form as read: every member required once, others ignored.
struct StoredPemPair {
  std::string format;
  std::string certificate_path;
  std::string private_key_path;
  std::string password;
  // Runs on every way out of the parse, so the password of a text that is then rejected for its
  // format is wiped too.
  ~StoredPemPair() { wipe_text(password); }
};
constexpr auto json_record(std::type_identity<StoredPemPair>) {
  using namespace kx::json;
  using R = StoredPemPair;
  return record<R>("LocalCertificateSecret", field("format", &R::format),
                   field("certificate_path", &R::certificate_path), field("private_key_path", &R::private_key_path),
                   field("password", &R::password));
}

// A JSON string of the text; throws for a text that is not UTF-8.
std::string quoted(const std::string& text) { return nlohmann::json(text).dump(); }

// The event names the operation that failed; of the store's error only the text is carried over.
AppError store_error(std::string_view event, const CredentialError& error) {
  return AppError::invoice(event, error.text);
}

}  // namespace

// Writing, reading, checking and removing all derive the name here, so a change to the address or
// the digest would leave existing entries unfindable. Owner "7" and connection "42" hash the text
// "7:42". A failed digest gives an empty string.
std::string ksef_certificate_entry_name(std::string_view owner, std::string_view connection_id) {
  std::string address(owner);
  address += ':';
  address += connection_id;
  auto digest = sha256(address);
  return digest ? hex_lower(*digest) : std::string();
}

// The text is put together by hand, which keeps "format" first; a default nlohmann object would
// sort its keys.
Result<std::string> ksef_certificate_secret_json(const LocalCertificateSecret& secret) {
  std::string out;
  try {
    out = "{\"format\":\"PEM_PAIR\",\"certificate_path\":";
    out += quoted(secret.certificate_path);
    out += ",\"private_key_path\":";
    out += quoted(secret.private_key_path);
    out += ",\"password\":";
    // The quoted password gets a name so that it can be wiped; a temporary appended directly could
    // not be.
    std::string password = quoted(secret.password);
    out += password;
    wipe_text(password);
    out += '}';
  } catch (const nlohmann::json::exception& error) {
    // The text may already hold part of the secret when a later member throws.
    wipe_text(out);
    return fail(AppError::invoice("invoice.ksef.certificate.serialize", error.what()));
  }
  return out;
}

Result<LocalCertificateSecret> ksef_certificate_secret_parse(std::string_view text) {
  StoredPemPair stored;
  std::string error;
  if (!json::read_document(text, stored, error))
    return fail(AppError::invoice("invoice.ksef.certificate.deserialize", std::move(error)));
  // The format is compared only after the whole document has been read, so a missing member is
  // reported before a wrong format.
  if (stored.format != "PEM_PAIR")
    return fail(AppError::invoice("invoice.ksef.certificate.deserialize",
                                  "unknown variant `" + stored.format + "`, expected `PEM_PAIR`"));
  return LocalCertificateSecret(std::move(stored.certificate_path), std::move(stored.private_key_path),
                                std::move(stored.password));
}

Status ksef_certificate_secret_write(CredentialStore& store, std::string_view owner, std::string_view connection_id,
                                     const LocalCertificateSecret& secret) {
  std::string text = TRY(ksef_certificate_secret_json(secret));
  auto stored = store.put(kCertificateService, ksef_certificate_entry_name(owner, connection_id), text);
  // Wiped before the result is looked at, so a failed put does not skip it.
  wipe_text(text);
  if (!stored) return fail(store_error("invoice.ksef.certificate.store", stored.error()));
  return {};
}

Result<LocalCertificateSecret> ksef_certificate_secret_read(CredentialStore& store, std::string_view owner,
                                                            std::string_view connection_id) {
  auto text = store.get(kCertificateService, ksef_certificate_entry_name(owner, connection_id));
  if (!text) return fail(store_error("invoice.ksef.certificate.read", text.error()));
  auto secret = ksef_certificate_secret_parse(*text);
  // The parsed secret owns its strings by now, so wiping the text leaves it intact. This also runs
  // when the parse failed.
  wipe_text(*text);
  return secret;
}

// Looks for the entry only: a stored text that would not parse still counts as present.
bool ksef_certificate_secret_stored(CredentialStore& store, std::string_view owner, std::string_view connection_id) {
  return store.contains(kCertificateService, ksef_certificate_entry_name(owner, connection_id));
}

void ksef_certificate_secret_remove(CredentialStore& store, std::string_view owner, std::string_view connection_id) {
  (void)store.remove(kCertificateService, ksef_certificate_entry_name(owner, connection_id));
}

}  // namespace kx::ksef

// The type lives in this file's unnamed namespace, so its readers can only be defined here.
KX_JSON_READERS(kx::ksef::StoredPemPair);
