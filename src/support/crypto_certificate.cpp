// support/crypto_certificate.cpp
#include "support/crypto_certificate.h"

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <ctime>
#include <memory>

#include "support/utf8.h"

namespace kx {
namespace {

// Turns DER certificates and PEM private keys into plain values and owned keys through OpenSSL.
// The private key readers share one path: read_pem_block decodes a block into a PemBlock, a d2i
// call parses its bytes, and the resulting EVP_PKEY moves into a PrivateKey; an encrypted key must
// pass check_pbes2 before PKCS8_decrypt runs. Certificate fields are copied out, so nothing
// returned points into the X509, which is released on return. Parsed OpenSSL objects sit in
// unique_ptrs built on this deleter, so early returns release them too.
template <class T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* value) const { Free(value); }
};
using X509Ptr = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using SigPtr = std::unique_ptr<X509_SIG, Deleter<X509_SIG, X509_SIG_free>>;
using P8Ptr = std::unique_ptr<PKCS8_PRIV_KEY_INFO, Deleter<PKCS8_PRIV_KEY_INFO, PKCS8_PRIV_KEY_INFO_free>>;
using Pbe2Ptr = std::unique_ptr<PBE2PARAM, Deleter<PBE2PARAM, PBE2PARAM_free>>;
using Pbkdf2Ptr = std::unique_ptr<PBKDF2PARAM, Deleter<PBKDF2PARAM, PBKDF2PARAM_free>>;
using BnPtr = std::unique_ptr<BIGNUM, Deleter<BIGNUM, BN_clear_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;

constexpr std::string_view kInvalidName = "<X509Error: Invalid X.509 name>";

// One PEM block: its label and its decoded bytes, wiped when released.
struct PemBlock {
  std::string label;
  // Allocated by PEM_read_bio on OpenSSL's heap and owned by this block, hence the OpenSSL release
  // in the destructor.
  unsigned char* data = nullptr;
  long length = 0;
  PemBlock() = default;
  // A copy would release the same buffer twice.
  PemBlock(const PemBlock&) = delete;
  PemBlock& operator=(const PemBlock&) = delete;
  ~PemBlock() {
    if (data) OPENSSL_clear_free(data, static_cast<std::size_t>(length));
  }
};

// The block that opens at the first "-----BEGIN {label}-----" of the text,
// its label and headers checked.
StepStatus read_pem_block(std::string_view text, std::string_view label, PemBlock& block) {
  std::string marker = "-----BEGIN ";
  marker += label;
  marker += "-----";
  // The dashes and "BEGIN " are part of the search, so looking for "PRIVATE KEY" does not stop at
  // an "ENCRYPTED PRIVATE KEY" or "RSA PRIVATE KEY" block.
  const auto at = text.find(marker);
  if (at == std::string_view::npos) return step_fail("no PEM block labelled " + std::string(label));
  // PEM_read_bio takes the first block it meets, so the text is cut here to pass over earlier
  // blocks, such as a certificate in the same file.
  const std::string_view rest = text.substr(at);
  BioPtr bio(BIO_new_mem_buf(rest.data(), static_cast<int>(rest.size())));
  if (!bio) return step_fail("BIO_new_mem_buf failed");
  char* name = nullptr;
  char* header = nullptr;
  const int read = PEM_read_bio(bio.get(), &name, &header, &block.data, &block.length);
  // The label is compared again because PEM_read_bio passes over a malformed BEGIN line and may
  // return a later block. Headers must be empty: a traditional encrypted key carries "Proc-Type"
  // and "DEK-Info" there, and its body would be ciphertext.
  const bool plain = read == 1 && name && std::string_view(name) == label && header && header[0] == '\0';
  // Released only after `plain` has been computed from them; both are still null when the read
  // failed early, which OPENSSL_free accepts.
  OPENSSL_free(name);
  OPENSSL_free(header);
  if (!plain) return step_fail("not a PEM block labelled " + std::string(label));
  return {};
}

// Builds a separate key, so `info` stays the caller's to release. The key may be of any algorithm
// OpenSSL reads; functions that need RSA or EC check that themselves.
StepResult<PrivateKey> key_from_pkcs8_info(PKCS8_PRIV_KEY_INFO* info) {
  EVP_PKEY* key = EVP_PKCS82PKEY(info);
  if (!key) return step_fail("not a PKCS #8 private key");
  return PrivateKey(key);
}

// HMAC-SHA-1 and unknown identifiers (NID_undef) fall to the default and are refused.
bool allowed_prf(int nid) {
  switch (nid) {
    case NID_hmacWithSHA224:
    case NID_hmacWithSHA256:
    case NID_hmacWithSHA384:
    case NID_hmacWithSHA512:
    case NID_hmacWithSHA512_224:
    case NID_hmacWithSHA512_256: return true;
    default: return false;
  }
}

// AES-CBC, and the triple DES that `openssl req -newkey` writes by default.
bool allowed_cipher(int nid) {
  return nid == NID_aes_128_cbc || nid == NID_aes_192_cbc || nid == NID_aes_256_cbc || nid == NID_des_ede3_cbc;
}

// PBES2 with PBKDF2 (HMAC-SHA-2) or scrypt, and AES-CBC or DES-EDE3-CBC.
StepStatus check_pbes2(const X509_ALGOR* algorithm) {
  // Looks only at algorithm identifiers and parameters: no password is needed and no key is
  // derived.
  const ASN1_OBJECT* scheme = nullptr;
  int parameter_type = 0;
  const void* parameter = nullptr;
  X509_ALGOR_get0(&scheme, &parameter_type, &parameter, algorithm);
  // The type has to be checked before the cast below: only for a SEQUENCE is `parameter` known
  // here to be an ASN1_STRING holding the encoded parameters.
  if (OBJ_obj2nid(scheme) != NID_pbes2 || parameter_type != V_ASN1_SEQUENCE)
    return step_fail("the key is not encrypted with PBES2");
  // ASN1_TYPE_unpack_sequence wants an ASN1_TYPE, so the borrowed string is wrapped on the stack.
  // The wrapper owns nothing and must not be freed, since the string belongs to `algorithm`.
  ASN1_TYPE wrapped;
  wrapped.type = V_ASN1_SEQUENCE;
  wrapped.value.sequence = const_cast<ASN1_STRING*>(static_cast<const ASN1_STRING*>(parameter));
  Pbe2Ptr pbes2(static_cast<PBE2PARAM*>(ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBE2PARAM), &wrapped)));
  if (!pbes2 || !pbes2->keyfunc || !pbes2->encryption) return step_fail("malformed PBES2 parameters");
  if (!allowed_cipher(OBJ_obj2nid(pbes2->encryption->algorithm)))
    return step_fail("the key's cipher is neither AES-CBC nor DES-EDE3-CBC");
  const int derivation = OBJ_obj2nid(pbes2->keyfunc->algorithm);
  // The PRF check below concerns PBKDF2 parameters only, so scrypt is accepted here.
  if (derivation == NID_id_scrypt) return {};
  if (derivation != NID_id_pbkdf2) return step_fail("the key's derivation is neither PBKDF2 nor scrypt");
  // Unpacking gives null for absent parameters as well as for undecodable ones, so both end as
  // malformed.
  Pbkdf2Ptr pbkdf2(
      static_cast<PBKDF2PARAM*>(ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBKDF2PARAM), pbes2->keyfunc->parameter)));
  if (!pbkdf2) return step_fail("malformed PBKDF2 parameters");
  // An absent PRF is HMAC-SHA-1.
  if (!pbkdf2->prf || !allowed_prf(OBJ_obj2nid(pbkdf2->prf->algorithm)))
    return step_fail("the key's PBKDF2 function is not HMAC-SHA-2");
  return {};
}

// Two digits a byte, high half first: 0x0A gives "0A".
std::string upper_hex(const unsigned char* data, std::size_t size) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(2 * size);
  for (std::size_t i = 0; i < size; ++i) {
    out += kDigits[data[i] >> 4];
    out += kDigits[data[i] & 0x0F];
  }
  return out;
}

// The text of a string-typed value, or false when it cannot be decoded.
bool value_text(const ASN1_STRING* value, std::string& out) {
  // Text is appended to `out` as it is decoded, so after a false return `out` may hold part of the
  // value and the caller has to discard it.
  const unsigned char* data = ASN1_STRING_get0_data(value);
  const auto size = static_cast<std::size_t>(ASN1_STRING_length(value));
  switch (ASN1_STRING_type(value)) {
    case V_ASN1_UTF8STRING:
    case V_ASN1_PRINTABLESTRING:
    case V_ASN1_IA5STRING:
    case V_ASN1_VISIBLESTRING:
    case V_ASN1_NUMERICSTRING:
    // T61String bytes are taken as UTF-8 like the others; a value with a lone E9 byte (Latin-1
    // e-acute) is therefore refused.
    case V_ASN1_T61STRING: {
      std::string_view text(reinterpret_cast<const char*>(data), size);
      if (!is_valid_utf8(text)) return false;
      out += text;
      return true;
    }
    case V_ASN1_BMPSTRING: {
      // BMPString holds big-endian 16-bit units, so an odd length cannot be whole.
      if (size % 2 != 0) return false;
      for (std::size_t i = 0; i < size; i += 2) {
        char32_t unit = static_cast<char32_t>(data[i] << 8 | data[i + 1]);
        if (unit >= 0xD800 && unit <= 0xDBFF) {
          // The low half occupies bytes i + 2 and i + 3; a high surrogate at the very end has no
          // partner.
          if (i + 3 >= size) return false;
          char32_t low = static_cast<char32_t>(data[i + 2] << 8 | data[i + 3]);
          if (low < 0xDC00 || low > 0xDFFF) return false;
          // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
          unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
          // Steps over the low half; the loop's own step then passes the high half.
          i += 2;
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
          // A low surrogate with no high one before it.
          return false;
        }
        utf8_append(out, unit);
      }
      return true;
    }
    case V_ASN1_UNIVERSALSTRING: {
      if (size % 4 != 0) return false;
      for (std::size_t i = 0; i < size; i += 4) {
        const char32_t c = static_cast<char32_t>(data[i] << 24 | data[i + 1] << 16 | data[i + 2] << 8 | data[i + 3]);
        // Surrogates and values past the last Unicode code point have no valid UTF-8 form.
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
        utf8_append(out, c);
      }
      return true;
    }
    // Any other type is shown as the hexadecimal of its content bytes, without tag or length, and
    // so cannot fail.
    default: out += upper_hex(data, size); return true;
  }
}

std::string attribute_name(const ASN1_OBJECT* object) {
  // Three steps: the fixed labels below, then OpenSSL's short name for other attributes it knows,
  // then the dotted identifier as "OID(...)". "Email" is listed because OpenSSL's own short name
  // is "emailAddress".
  const int nid = OBJ_obj2nid(object);
  switch (nid) {
    case NID_commonName: return "CN";
    case NID_countryName: return "C";
    case NID_localityName: return "L";
    case NID_stateOrProvinceName: return "ST";
    case NID_organizationName: return "O";
    case NID_organizationalUnitName: return "OU";
    case NID_domainComponent: return "DC";
    case NID_pkcs9_emailAddress: return "Email";
    default: break;
  }
  if (nid != NID_undef) {
    if (const char* name = OBJ_nid2sn(nid)) return name;
  }
  char dotted[128];
  const int length = OBJ_obj2txt(dotted, sizeof dotted, object, 1);
  // OBJ_obj2txt returns the full length even when the buffer was too small, so a length of 128 or
  // more means the text was cut.
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof dotted) return "OID(?)";
  return "OID(" + std::string(dotted, static_cast<std::size_t>(length)) + ")";
}

std::string name_text(const X509_NAME* name) {
  std::string out;
  int previous_set = -1;
  for (int i = 0; i < X509_NAME_entry_count(name); ++i) {
    const X509_NAME_ENTRY* entry = X509_NAME_get_entry(name, i);
    const int set = X509_NAME_ENTRY_set(entry);
    // Entries of one multi-valued name share a set number: sets 0, 1, 1 give "C=... , O=... +
    // OU=..." with the comma before the new set and the plus inside it.
    if (i > 0) out += set == previous_set ? " + " : ", ";
    previous_set = set;
    out += attribute_name(X509_NAME_ENTRY_get_object(entry));
    out += '=';
    // One undecodable value replaces the entire name, which also drops the partial text value_text
    // may have left.
    if (!value_text(X509_NAME_ENTRY_get_data(entry), out)) return std::string(kInvalidName);
  }
  return out;
}

StepResult<std::int64_t> epoch_seconds(const ASN1_TIME* time) {
  std::tm parts{};
  // ASN1_TIME_to_tm fills in the current time when given null, so a missing time has to be refused
  // first.
  if (!time || ASN1_TIME_to_tm(time, &parts) != 1) return step_fail("unreadable certificate time");
  // timegm reads the parts as UTC; mktime would shift them by the local time zone.
  return static_cast<std::int64_t>(timegm(&parts));
}

// The content bytes of a DER INTEGER as encoded.
StepResult<std::vector<std::uint8_t>> integer_content(const ASN1_INTEGER* integer) {
  // With a null output i2d only measures. A tag and a length byte take two bytes, so a size of 2
  // or less leaves no content.
  const int size = i2d_ASN1_INTEGER(integer, nullptr);
  if (size <= 2) return step_fail("unreadable serial number");
  std::vector<std::uint8_t> der(static_cast<std::size_t>(size));
  // i2d advances the pointer it is given, hence a copy of the buffer's start.
  unsigned char* at = der.data();
  i2d_ASN1_INTEGER(integer, &at);
  std::size_t header = 2;
  // In the long form the low seven bits count the length bytes that follow: 16 content bytes
  // encode as 02 10 and the header is 2, while 200 encode as 02 81 C8 and the header is 3.
  if (der[1] & 0x80) header += der[1] & 0x7F;
  if (header >= der.size()) return step_fail("unreadable serial number");
  return std::vector<std::uint8_t>(der.begin() + static_cast<std::ptrdiff_t>(header), der.end());
}

// BN_num_bytes counts significant bytes only, so there are no leading zeros: 65537 gives 01 00 01,
// and zero gives an empty vector.
std::vector<std::uint8_t> bignum_bytes(const BIGNUM* number) {
  std::vector<std::uint8_t> out(static_cast<std::size_t>(BN_num_bytes(number)));
  BN_bn2bin(number, out.data());
  return out;
}

StepResult<std::vector<std::uint8_t>> bn_param(const CryptoKey& key, const char* name) {
  // Starting from null makes OpenSSL allocate the number, which then belongs to us.
  BIGNUM* raw = nullptr;
  if (EVP_PKEY_get_bn_param(key.raw(), name, &raw) != 1) return step_fail("not an RSA key");
  BnPtr number(raw);
  return bignum_bytes(number.get());
}

}  // namespace

StepResult<CertificateFields> x509_fields_from_der(std::span<const std::uint8_t> der) {
  // d2i_X509 moves this pointer past what it has read.
  const unsigned char* at = der.data();
  X509Ptr certificate(d2i_X509(nullptr, &at, static_cast<long>(der.size())));
  if (!certificate) return step_fail("not a DER X.509 certificate");
  CertificateFields fields;
  fields.serial_content = TRY(integer_content(X509_get0_serialNumber(certificate.get())));
  fields.not_before = TRY(epoch_seconds(X509_get0_notBefore(certificate.get())));
  fields.not_after = TRY(epoch_seconds(X509_get0_notAfter(certificate.get())));
  fields.subject = name_text(X509_get_subject_name(certificate.get()));
  fields.issuer = name_text(X509_get_issuer_name(certificate.get()));
  ASN1_OBJECT* algorithm = nullptr;
  const unsigned char* bits = nullptr;
  int bits_length = 0;
  // The key itself is not decoded, so a certificate with a key type OpenSSL cannot load still
  // yields its identifier and bits. `algorithm` and `bits` are borrowed from the certificate and
  // are copied below while it is alive.
  if (X509_PUBKEY_get0_param(&algorithm, &bits, &bits_length, nullptr, X509_get_X509_PUBKEY(certificate.get())) != 1 ||
      !algorithm)
    return step_fail("unreadable subject public key");
  char dotted[128];
  const int length = OBJ_obj2txt(dotted, sizeof dotted, algorithm, 1);
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof dotted) return step_fail("unreadable key algorithm");
  fields.key_algorithm_oid.assign(dotted, static_cast<std::size_t>(length));
  fields.public_key_bits.assign(bits, bits + bits_length);
  return fields;
}

StepResult<PrivateKey> private_key_from_pkcs8_pem(std::string_view text) {
  PemBlock block;
  TRY_STATUS(read_pem_block(text, "PRIVATE KEY", block));
  // d2i moves `at`, while block.data has to keep the start of the allocation for the destructor.
  const unsigned char* at = block.data;
  P8Ptr info(d2i_PKCS8_PRIV_KEY_INFO(nullptr, &at, block.length));
  if (!info) return step_fail("not a PKCS #8 private key");
  return key_from_pkcs8_info(info.get());
}

StepResult<PrivateKey> private_key_from_pkcs1_rsa_pem(std::string_view text) {
  PemBlock block;
  TRY_STATUS(read_pem_block(text, "RSA PRIVATE KEY", block));
  const unsigned char* at = block.data;
  // PKCS #1 carries no algorithm identifier, unlike PKCS #8, so the key type is given here.
  EVP_PKEY* key = d2i_PrivateKey(EVP_PKEY_RSA, nullptr, &at, block.length);
  if (!key) return step_fail("not a PKCS #1 RSA private key");
  return PrivateKey(key);
}

StepResult<bool> encrypted_pkcs8_scheme_supported(std::string_view text) {
  PemBlock block;
  TRY_STATUS(read_pem_block(text, "ENCRYPTED PRIVATE KEY", block));
  const unsigned char* at = block.data;
  SigPtr encrypted(d2i_X509_SIG(nullptr, &at, block.length));
  if (!encrypted) return step_fail("not an encrypted PKCS #8 private key");
  const X509_ALGOR* algorithm = nullptr;
  X509_SIG_get0(encrypted.get(), &algorithm, nullptr);
  // Each refusal by check_pbes2, malformed parameters included, becomes false; errors are left for
  // a block that cannot be read at all.
  return check_pbes2(algorithm).has_value();
}

StepResult<PrivateKey> private_key_from_encrypted_pkcs8_pem(std::string_view text, std::string_view password) {
  PemBlock block;
  TRY_STATUS(read_pem_block(text, "ENCRYPTED PRIVATE KEY", block));
  const unsigned char* at = block.data;
  SigPtr encrypted(d2i_X509_SIG(nullptr, &at, block.length));
  if (!encrypted) return step_fail("not an encrypted PKCS #8 private key");
  const X509_ALGOR* algorithm = nullptr;
  X509_SIG_get0(encrypted.get(), &algorithm, nullptr);
  // Comes before the decryption, so a refused scheme never gets to derive a key from the password.
  // It is the same check encrypted_pkcs8_scheme_supported makes, which keeps the two in agreement.
  TRY_STATUS(check_pbes2(algorithm));
  // The length is passed along, so the password needs no terminating zero.
  P8Ptr info(PKCS8_decrypt(encrypted.get(), password.data(), static_cast<int>(password.size())));
  if (!info) return step_fail("the key cannot be decrypted with this password");
  return key_from_pkcs8_info(info.get());
}

// An empty CryptoKey has 0 bits.
int key_bits(const CryptoKey& key) { return key.raw() ? EVP_PKEY_get_bits(key.raw()) : 0; }

StepResult<std::vector<std::uint8_t>> p256_public_point(const CryptoKey& key) {
  if (!key.raw() || EVP_PKEY_get_base_id(key.raw()) != EVP_PKEY_EC) return step_fail("not an EC key");
  char group[64] = {};
  std::size_t group_length = 0;
  // "prime256v1" is OpenSSL's name for P-256.
  if (EVP_PKEY_get_utf8_string_param(key.raw(), OSSL_PKEY_PARAM_GROUP_NAME, group, sizeof group, &group_length) != 1 ||
      std::string_view(group, group_length) != "prime256v1")
    return step_fail("not a P-256 key");
  // The format is stored in the key object, so despite the const reference this changes how the
  // key encodes its point from now on.
  EVP_PKEY_set_utf8_string_param(key.raw(), OSSL_PKEY_PARAM_EC_POINT_CONVERSION_FORMAT,
                                 OSSL_PKEY_EC_POINT_CONVERSION_FORMAT_UNCOMPRESSED);
  std::vector<std::uint8_t> point(65);
  std::size_t length = 0;
  if (EVP_PKEY_get_octet_string_param(key.raw(), OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY, point.data(), point.size(),
                                      &length) != 1 ||
      length != 65)
    return step_fail("the key's public point cannot be read");
  return point;
}

StepResult<RsaPublicNumbers> rsa_public_numbers(const CryptoKey& key) {
  if (!key.raw() || EVP_PKEY_get_base_id(key.raw()) != EVP_PKEY_RSA) return step_fail("not an RSA key");
  RsaPublicNumbers numbers;
  // bignum_bytes leaves no leading zeros, so equal numbers give equal vectors and operator==
  // compares values.
  numbers.modulus = TRY(bn_param(key, OSSL_PKEY_PARAM_RSA_N));
  numbers.exponent = TRY(bn_param(key, OSSL_PKEY_PARAM_RSA_E));
  return numbers;
}

StepResult<RsaPublicNumbers> rsa_public_numbers_from_pkcs1_der(std::span<const std::uint8_t> der) {
  const unsigned char* at = der.data();
  EVP_PKEY* raw = d2i_PublicKey(EVP_PKEY_RSA, nullptr, &at, static_cast<long>(der.size()));
  if (!raw) return step_fail("not a PKCS #1 RSA public key");
  // Takes ownership of `raw`. Going through rsa_public_numbers gives the same byte form as for a
  // loaded key, so the two can be compared.
  PublicKey key(raw);
  return rsa_public_numbers(key);
}

std::string unsigned_decimal(std::span<const std::uint8_t> bytes) {
  // Leading zeros do not alter the value: 00 01 00 gives "256". An empty span gives zero.
  BnPtr number(BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), nullptr));
  if (!number) return "0";
  char* text = BN_bn2dec(number.get());
  if (!text) return "0";
  std::string out(text);
  OPENSSL_free(text);
  return out;
}

void wipe_text(std::string& text) {
  // Growing to the present capacity does not reallocate, so the wipe reaches the old buffer,
  // including bytes left behind the current end by an earlier, longer text.
  text.resize(text.capacity());
  OPENSSL_cleanse(text.data(), text.size());
  text.clear();
}

}  // namespace kx
