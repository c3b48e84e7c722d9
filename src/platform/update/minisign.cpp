// platform/update/minisign.cpp
#include "platform/update/minisign.h"

#include <sodium.h>

#include <cstdio>
#include <optional>
#include <vector>

#include "support/base64.h"

namespace kx {
namespace {

// Turns minisign text into fixed-size key and signature records and checks a file's bytes against
// them. Both readers take the same path: record_text finds the record, lines_of splits it,
// decode_field decodes a line, and the exact byte count is checked before anything is copied into
// the arrays. minisign_verify works on those parsed records alone. The three entry points that
// return a result go through ensure_sodium before they do anything else.
constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kTrusted = "trusted comment: ";

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\r' || text.front() == '\n'))
    text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
    text.remove_suffix(1);
  return text;
}

// A Base64 field of a minisign file: standard and padded, trimmed, line
// breaks inside ignored; an empty field is no field.
std::optional<std::vector<std::uint8_t>> decode_field(std::string_view text) {
  text = trim(text);
  if (text.empty()) return std::nullopt;
  return base64_decode(text, Base64::standard, "\r\n");
}

// The record's text: given as it is, or as Base64 of the whole text.
std::optional<std::string> record_text(std::string_view text) {
  text = trim(text);
  // Base64 has neither spaces nor colons, so a text that starts this way cannot be the encoded
  // form.
  if (text.starts_with(kUntrusted)) return std::string(text);
  auto decoded = decode_field(text);
  if (!decoded) return std::nullopt;
  std::string inner(decoded->begin(), decoded->end());
  // Other Base64 decodes too, such as a bare key line; nullopt here lets minisign_read_public_key
  // fall back to that form.
  if (!trim(inner).starts_with(kUntrusted)) return std::nullopt;
  return inner;
}

// The lines are views into `text`, which must outlive them. Blank lines are dropped only at the
// end, so the readers can rely on a line's position.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  while (!lines.empty() && trim(lines.back()).empty()) lines.pop_back();
  return lines;
}

AppError key_error(std::string detail) { return AppError::desktop("update.key.invalid", std::move(detail)); }
AppError signature_error(std::string detail) {
  return AppError::desktop("update.signature.malformed", std::move(detail));
}

bool ensure_sodium() {
  // sodium_init gives 1 when the library is already set up, so only a negative result is a
  // failure. The static runs it once, and a failure then holds for the life of the process.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

}  // namespace

Result<MinisignPublicKey> minisign_read_public_key(std::string_view text) {
  if (!ensure_sodium()) return fail(key_error("libsodium could not be initialised"));
  std::string key_line;
  if (auto record = record_text(text)) {
    auto lines = lines_of(*record);
    if (lines.size() != 2) return fail(key_error("a minisign public key has two lines"));
    // Copied, because the lines point into `record`, which is gone after this block.
    key_line = std::string(lines[1]);
  } else {
    key_line = std::string(trim(text));  // the key line alone
  }
  auto bytes = decode_field(key_line);
  // 42 = 2 algorithm bytes + 8 of key id + 32 of key. The fixed offsets below rely on this check.
  if (!bytes || bytes->size() != 42) return fail(key_error("the public key line is not 42 bytes of Base64"));
  if ((*bytes)[0] != 'E' || (*bytes)[1] != 'd') return fail(key_error("the public key is not an Ed25519 key"));
  MinisignPublicKey key;
  std::copy(bytes->begin() + 2, bytes->begin() + 10, key.key_id.begin());
  std::copy(bytes->begin() + 10, bytes->end(), key.key.begin());
  return key;
}

Result<MinisignSignature> minisign_read_signature(std::string_view text) {
  if (!ensure_sodium()) return fail(signature_error("libsodium could not be initialised"));
  auto record = record_text(text);
  if (!record) return fail(signature_error("the signature is not a minisign record"));
  auto lines = lines_of(*record);
  if (lines.size() != 4) return fail(signature_error("a minisign signature has four lines"));
  auto signature_bytes = decode_field(lines[1]);
  // 74 = 2 algorithm bytes + 8 of key id + 64 of signature.
  if (!signature_bytes || signature_bytes->size() != 74) {
    return fail(signature_error("the signature line is not 74 bytes of Base64"));
  }
  MinisignSignature signature;
  const std::uint8_t first = (*signature_bytes)[0], second = (*signature_bytes)[1];
  if (first == 'E' && second == 'D') {
    signature.prehashed = true;
  } else if (first == 'E' && second == 'd') {
    signature.prehashed = false;
  } else {
    return fail(signature_error("unknown signature algorithm"));
  }
  std::copy(signature_bytes->begin() + 2, signature_bytes->begin() + 10, signature.key_id.begin());
  std::copy(signature_bytes->begin() + 10, signature_bytes->end(), signature.signature.begin());
  if (!lines[2].starts_with(kTrusted)) return fail(signature_error("the trusted comment line is missing"));
  // The prefix ends with a space, so exactly the signed text is left. It is not trimmed, as one
  // byte more or less would break the global signature.
  signature.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  auto global = decode_field(lines[3]);
  if (!global || global->size() != 64) return fail(signature_error("the global signature is not 64 bytes of Base64"));
  std::copy(global->begin(), global->end(), signature.global_signature.begin());
  return signature;
}

Status minisign_verify(const MinisignPublicKey& key, const MinisignSignature& signature,
                       std::span<const std::uint8_t> file) {
  if (!ensure_sodium()) return fail(AppError::desktop("update.signature.invalid", "libsodium unavailable"));
  // The key id is no proof, since neither signature check covers it; comparing it first gives a
  // wrong key its own error.
  if (sodium_memcmp(key.key_id.data(), signature.key_id.data(), key.key_id.size()) != 0) {
    return fail(
        AppError::desktop("update.signature.key_mismatch", "signed with key " + minisign_key_id_text(signature.key_id) +
                                                               ", expected " + minisign_key_id_text(key.key_id)));
  }
  int verified = -1;
  if (signature.prehashed) {
    // BYTES_MAX is 64, which with no hash key makes this plain BLAKE2b-512. Another length would
    // give a different hash, not a shortened one.
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> hash{};
    crypto_generichash(hash.data(), hash.size(), file.data(), file.size(), nullptr, 0);
    verified = crypto_sign_verify_detached(signature.signature.data(), hash.data(), hash.size(), key.key.data());
  } else {
    verified = crypto_sign_verify_detached(signature.signature.data(), file.data(), file.size(), key.key.data());
  }
  if (verified != 0) {
    return fail(AppError::desktop("update.signature.invalid", "the package signature does not verify with key " +
                                                                  minisign_key_id_text(key.key_id)));
  }
  // Rebuilds the message of the global signature: the 64 signature bytes, then the comment without
  // its prefix. A 20-byte comment makes 84 bytes.
  std::vector<std::uint8_t> global(signature.signature.begin(), signature.signature.end());
  global.insert(global.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
  if (crypto_sign_verify_detached(signature.global_signature.data(), global.data(), global.size(), key.key.data()) !=
      0) {
    return fail(AppError::desktop("update.signature.comment",
                                  "the trusted comment does not verify with key " + minisign_key_id_text(key.key_id)));
  }
  return {};
}

std::string minisign_key_id_text(const std::array<std::uint8_t, 8>& key_id) {
  std::string text;
  char digits[3];
  // Counts from 7 down to 0; testing before the decrement keeps the unsigned index from wrapping.
  // Bytes 01 02 ... 08 give "0807060504030201".
  for (std::size_t i = key_id.size(); i-- > 0;) {
    std::snprintf(digits, sizeof digits, "%02X", key_id[i]);
    text += digits;
  }
  return text;
}

}  // namespace kx
