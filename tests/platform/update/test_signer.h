// platform/update/test_signer.h
//
// Test helpers for update packages: a minisign signer with a key pair made
// for the test, and a small ustar writer for package archives.
#pragma once

#include <sodium.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "support/base64.h"

namespace kx::testing_update {

// Takes raw bytes, not just text: the records below pass binary keys and signatures through a
// string_view, which keeps embedded zero bytes.
inline std::string base64(std::string_view bytes) { return base64_encode(bytes); }

// Holds one Ed25519 key pair and one key id for its whole life, so records made by one instance
// match that instance's public key, while a second instance acts as a different signer.
class TestSigner {
 public:
  TestSigner() {
    // sodium_init returns 1 when the library is already set up, so only a negative result is a
    // failure and several signers can live in one process.
    if (sodium_init() < 0) std::abort();
    crypto_sign_keypair(public_key_.data(), secret_key_.data());
    randombytes_buf(key_id_.data(), key_id_.size());
  }

  std::string key_id_hex() const {
    std::string text;
    char digits[3];
    // Goes from the last byte to the first, since the id is printed as a little-endian number:
    // bytes 01 02 ... 08 give "0807060504030201". Testing before the decrement keeps the unsigned
    // index from wrapping at 0.
    for (std::size_t i = key_id_.size(); i-- > 0;) {
      std::snprintf(digits, sizeof digits, "%02X", key_id_[i]);
      text += digits;
    }
    return text;
  }

  // The public-key record's text, and its Base64 form as the configuration carries it.
  std::string public_key_record() const {
    // The encoded part is 42 bytes: 2 for the algorithm, 8 for the key id and 32 for the key.
    std::string line = "Ed";
    line.append(reinterpret_cast<const char*>(key_id_.data()), key_id_.size());
    line.append(reinterpret_cast<const char*>(public_key_.data()), public_key_.size());
    return "untrusted comment: minisign public key " + key_id_hex() + "\n" + base64(line) + "\n";
  }
  // The key is Base64 inside the record already; here the whole two-line text is encoded once
  // more.
  std::string public_key_base64() const { return base64(public_key_record()); }

  struct Options {
    bool prehashed = true;
    std::string trusted_comment = "timestamp:1765000000\tfile:kartonix.tar.gz\thashed";
    // A trusted comment put in the record after signing (the global signature then no longer matches).
    std::string replaced_comment;
    // Not owned, so the array must outlive the call to sign; null means the signer's own id.
    const std::array<std::uint8_t, 8>* key_id = nullptr;  // another key id written into the record
  };

  // The signature record's text for a file.
  std::string sign(std::string_view file, const Options& options) const {
    std::array<unsigned char, 64> signature{};
    if (options.prehashed) {
      // The signature then covers the 64-byte BLAKE2b hash and not the file's own bytes.
      std::array<unsigned char, crypto_generichash_BYTES_MAX> hash{};
      crypto_generichash(hash.data(), hash.size(), reinterpret_cast<const unsigned char*>(file.data()), file.size(),
                         nullptr, 0);
      crypto_sign_detached(signature.data(), nullptr, hash.data(), hash.size(), secret_key_.data());
    } else {
      crypto_sign_detached(signature.data(), nullptr, reinterpret_cast<const unsigned char*>(file.data()), file.size(),
                           secret_key_.data());
    }
    // The global signature covers the 64 raw signature bytes followed by the trusted comment,
    // without the "trusted comment: " label.
    std::string global_message(reinterpret_cast<const char*>(signature.data()), signature.size());
    global_message += options.trusted_comment;
    std::array<unsigned char, 64> global{};
    crypto_sign_detached(global.data(), nullptr, reinterpret_cast<const unsigned char*>(global_message.data()),
                         global_message.size(), secret_key_.data());
    // Another id changes only the bytes written into the record; both signatures still come from
    // this signer's key.
    const auto& id = options.key_id ? *options.key_id : key_id_;
    // This tag must agree with the branch taken above, as it tells a verifier whether to hash the
    // file first.
    std::string line = options.prehashed ? "ED" : "Ed";
    line.append(reinterpret_cast<const char*>(id.data()), id.size());
    line.append(reinterpret_cast<const char*>(signature.data()), signature.size());
    const std::string comment = options.replaced_comment.empty() ? options.trusted_comment : options.replaced_comment;
    return "untrusted comment: signature from minisign secret key\n" + base64(line) + "\ntrusted comment: " + comment +
           "\n" + base64(std::string_view(reinterpret_cast<const char*>(global.data()), global.size())) + "\n";
  }
  std::string sign(std::string_view file) const { return sign(file, Options{}); }
  std::string signature_base64(std::string_view file, const Options& options) const {
    return base64(sign(file, options));
  }
  std::string signature_base64(std::string_view file) const { return base64(sign(file, Options{})); }

 private:
  std::array<std::uint8_t, 32> public_key_{};
  std::array<std::uint8_t, 64> secret_key_{};
  std::array<std::uint8_t, 8> key_id_{};
};

struct TarFile {
  std::string name;
  std::string data;
  unsigned mode = 0644;
  char type = '0';
};

// A ustar archive of the files, with the two end blocks.
inline std::string tar_of(const std::vector<TarFile>& files) {
  std::string out;
  for (const TarFile& file : files) {
    // Starts all zero, so fields not set below read as empty.
    char header[512] = {};
    // Names are cut at 99 bytes, leaving room for the terminating zero.
    std::snprintf(header, 100, "%s", file.name.c_str());
    std::snprintf(header + 100, 8, "%07o", file.mode);
    std::snprintf(header + 108, 8, "%07o", 0);
    std::snprintf(header + 116, 8, "%07o", 0);
    // Eleven octal digits: 1000 bytes are written as "00000001750". Other entry types get size 0
    // even when data is set, matching the missing body below.
    std::snprintf(header + 124, 12, "%011zo", file.type == '0' ? file.data.size() : std::size_t{0});
    std::snprintf(header + 136, 12, "%011o", 0);
    header[156] = file.type;
    std::memcpy(header + 257, "ustar", 6);
    std::memcpy(header + 263, "00", 2);
    // The checksum is defined with its own field read as eight spaces, so this and the sum must
    // come after the other fields are filled.
    std::memset(header + 148, ' ', 8);
    unsigned sum = 0;
    for (unsigned char c : header) sum += c;
    // Writes six digits and a zero byte; the eighth byte keeps its space from above.
    std::snprintf(header + 148, 8, "%06o", sum);
    out.append(header, 512);
    if (file.type == '0') {
      out += file.data;
      // Pads the data to a full block: 1000 bytes get 24 zeros. The outer remainder gives 0 and
      // not 512 when the size is already a multiple of 512.
      out.append((512 - file.data.size() % 512) % 512, '\0');
    }
  }
  out.append(1024, '\0');
  return out;
}

}  // namespace kx::testing_update
