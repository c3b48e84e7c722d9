// server/ksef/local_certificate.cpp
#include "server/ksef/local_certificate.h"

#include <chrono>
#include <ctime>
#include <fstream>
#include <iterator>
#include <optional>
#include <string_view>

#include "support/base64.h"
#include "support/crypto_certificate.h"
#include "support/utf8.h"

namespace kx::ksef {
namespace {

// Turns a certificate file and a private key file into one LocalSigningCertificate, or into the
// refusal of the first check that fails. load_local_certificate drives the work: it reads both
// files, takes the certificate's fields from its DER bytes, checks the validity period and picks
// open_ec_key or open_rsa_key by the key algorithm's OID. The two openers return a bare
// CertificateRefusal, which refused() turns into an AppError through the table in
// certificate_refusal_text. The key's text stays in a WipedText throughout, so each early return
// wipes it too.
constexpr std::string_view kPemStart = "-----BEGIN";
constexpr std::string_view kOidEcPublicKey = "1.2.840.10045.2.1";
constexpr std::string_view kOidRsaEncryption = "1.2.840.113549.1.1.1";
constexpr int kMinimumRsaBits = 2048;

// Gives none when the file cannot be opened or a read breaks off midway. An empty file is no
// failure here: it comes back as an empty string and is left to the later checks.
std::optional<std::string> read_whole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

// Removing '\r' as well lets files with CRLF line ends decode, since the lines are split at '\n'
// alone.
std::string_view trim_right(std::string_view line) {
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r' || line.back() == '\n'))
    line.remove_suffix(1);
  return line;
}

// The base64 body of the file's first PEM block, decoded.
std::optional<std::vector<std::uint8_t>> first_pem_block(std::string_view text) {
  bool inside = false;
  std::string body;
  std::size_t at = 0;
  // The last line needs no line end: for "AB\nC" the second pass sets `end` to 4 and `at` to 5,
  // which ends the loop.
  while (at <= text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    at = end + 1;
    if (!inside) {
      // The label after BEGIN is not compared, so the first block counts whatever it is called,
      // and lines ahead of it are skipped.
      if (line.starts_with("-----BEGIN ")) inside = true;
      continue;
    }
    // An empty or undecodable body gives none, and so does a block whose END line never comes, by
    // running out of the loop.
    if (line.starts_with("-----END ")) {
      auto decoded = base64_decode(body);
      if (!decoded || decoded->empty()) return std::nullopt;
      return std::move(*decoded);
    }
    body += trim_right(line);
  }
  return std::nullopt;
}

// Two digits per byte, high half first, so zeros are kept: the byte 15 gives "0F".
std::string upper_hex(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (std::uint8_t byte : bytes) {
    out += kDigits[byte >> 4];
    out += kDigits[byte & 0x0F];
  }
  return out;
}

// The Invoice error the seller is told a refusal by.
std::unexpected<AppError> refused(CertificateRefusal refusal) {
  const CertificateRefusalText text = certificate_refusal_text(refusal);
  AppError error = AppError::invoice("invoice.ksef.invalid", std::string(text.message));
  error.notice = std::string(text.notice);
  return fail(std::move(error));
}

// The key file's text, wiped whatever happens once it is held.
struct WipedText {
  std::string text;
  ~WipedText() { wipe_text(text); }
};

// An encrypted key whose encryption the decryption does not accept: the
// password is not the reason, so the seller is not asked to check it.
bool encryption_unsupported(std::string_view key_text) {
  if (key_text.find(kEncryptedPkcs8Marker) == std::string_view::npos) return false;
  // When the scheme cannot be read at all, the answer is false: the opening is then attempted, and
  // its failure is what gets reported.
  auto supported = encrypted_pkcs8_scheme_supported(key_text);
  return supported && !*supported;
}

// The password is used only when the text carries the encrypted PKCS #8 marker. A key that opens
// but yields no P-256 point is refused in the same way as one that does not open.
std::expected<LocalSigningKey, CertificateRefusal> open_ec_key(std::string_view key_text, const std::string& password,
                                                               const CertificateFields& fields) {
  if (encryption_unsupported(key_text)) return std::unexpected(CertificateRefusal::KeyEncryptionUnsupported);
  auto key = key_text.find(kEncryptedPkcs8Marker) != std::string_view::npos
                 ? private_key_from_encrypted_pkcs8_pem(key_text, password)
                 : private_key_from_pkcs8_pem(key_text);
  if (!key) return std::unexpected(CertificateRefusal::EcKeyUnopened);
  auto point = p256_public_point(*key);
  if (!point) return std::unexpected(CertificateRefusal::EcKeyUnopened);
  // Pairing is a byte comparison of the key's own public point with the public key bits in the
  // certificate, so both have to be in the same point encoding.
  if (*point != fields.public_key_bits) return std::unexpected(CertificateRefusal::KeyNotPaired);
  return LocalSigningKey{LocalSigningKeyKind::EcP256, std::move(*key)};
}

std::expected<LocalSigningKey, CertificateRefusal> open_rsa_key(std::string_view key_text, const std::string& password,
                                                                const CertificateFields& fields) {
  if (encryption_unsupported(key_text)) return std::unexpected(CertificateRefusal::KeyEncryptionUnsupported);
  StepResult<PrivateKey> key = step_fail("no key");
  if (key_text.find(kEncryptedPkcs8Marker) != std::string_view::npos) {
    key = private_key_from_encrypted_pkcs8_pem(key_text, password);
  } else {
    key = private_key_from_pkcs8_pem(key_text);
    // Only an unencrypted key gets this second try, as a PKCS #1 RSA key, after it fails to read
    // as PKCS #8.
    if (!key) key = private_key_from_pkcs1_rsa_pem(key_text);
  }
  // Covers both a key that did not open and one that is not RSA; past the check below, `key` is
  // known to hold a value.
  auto numbers = key ? rsa_public_numbers(*key) : StepResult<RsaPublicNumbers>(step_fail("no key"));
  if (!numbers) return std::unexpected(CertificateRefusal::RsaKeyUnopened);
  if (key_bits(*key) < kMinimumRsaBits) return std::unexpected(CertificateRefusal::RsaKeyTooShort);
  // For RSA the certificate holds its public key as a DER structure, so it is decoded to numbers
  // before the comparison instead of being matched as bytes.
  auto certified = rsa_public_numbers_from_pkcs1_der(fields.public_key_bits);
  if (!certified) return std::unexpected(CertificateRefusal::RsaPublicKeyInvalid);
  if (*certified != *numbers) return std::unexpected(CertificateRefusal::KeyNotPaired);
  return LocalSigningKey{LocalSigningKeyKind::Rsa, std::move(*key)};
}

}  // namespace

LocalCertificateSecret::~LocalCertificateSecret() { wipe_text(password); }

CertificateRefusalText certificate_refusal_text(CertificateRefusal refusal) {
  // Indexed by the enum's value, so the rows must stay in the order of CertificateRefusal.
  // Swapping two rows still compiles but tells the seller the wrong reason; a new refusal needs
  // its enumerator, its row and a higher kCertificateRefusalCount together.
  static constexpr CertificateRefusalText kRows[kCertificateRefusalCount] = {
      {kCertificateUnreadable, "err_ksef_certificate_unreadable"},
      {kCertificateNotPem, "err_ksef_certificate_not_pem"},
      {kKeyUnreadable, "err_ksef_key_unreadable"},
      {kKeyNotPem, "err_ksef_key_not_pem"},
      {kCertificateNotX509, "err_ksef_certificate_not_x509"},
      {kCertificateNotValidNow, "err_ksef_certificate_not_valid_now"},
      {kKeyTypeUnsupported, "err_ksef_certificate_key_type"},
      {kEcKeyUnopened, "err_ksef_key_ec_unopened"},
      {kKeyNotPaired, "err_ksef_key_not_paired"},
      {kRsaKeyUnopened, "err_ksef_key_unopened"},
      {kRsaKeyTooShort, "err_ksef_key_too_short"},
      {kRsaPublicKeyInvalid, "err_ksef_certificate_public_key"},
      {kKeyEncryptionUnsupported, "err_ksef_key_encryption"},
  };
  return kRows[static_cast<std::size_t>(refusal)];
}

std::string certificate_time_text(std::int64_t seconds) {
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::time_t value = static_cast<std::time_t>(seconds);
  std::tm parts{};
  // gmtime_r gives null when the year does not fit its field; the text then says so instead of the
  // load failing. For 0 seconds the result is "Jan  1 00:00:00 1970 +00:00", the day padded with a
  // space to two places.
  if (!gmtime_r(&value, &parts)) return "Invalid date: time out of range";
  char text[64];
  std::snprintf(text, sizeof text, "%s %2d %02d:%02d:%02d %d +00:00", kMonths[parts.tm_mon], parts.tm_mday,
                parts.tm_hour, parts.tm_min, parts.tm_sec, parts.tm_year + 1900);
  return text;
}

Result<LocalSigningCertificate> load_local_certificate(const LocalCertificateSecret& secret, WallTime now) {
  auto certificate_file = read_whole(secret.certificate_path);
  if (!certificate_file) return refused(CertificateRefusal::CertificateUnreadable);
  std::vector<std::uint8_t> der;
  if (std::string_view(*certificate_file).starts_with(kPemStart)) {
    auto block = first_pem_block(*certificate_file);
    if (!block) return refused(CertificateRefusal::CertificateNotPem);
    der = std::move(*block);
  } else {
    der.assign(certificate_file->begin(), certificate_file->end());
  }

  // The key file is read before the certificate is parsed, so an unreadable key is reported ahead
  // of a malformed certificate.
  auto key_file = read_whole(secret.private_key_path);
  if (!key_file) return refused(CertificateRefusal::KeyUnreadable);
  WipedText key_text{std::move(*key_file)};
  // Moving a short string can leave its characters behind in the source's internal buffer, so the
  // moved-from string is wiped as well.
  wipe_text(*key_file);
  if (!is_valid_utf8(key_text.text)) return refused(CertificateRefusal::KeyNotPem);

  auto fields = x509_fields_from_der(der);
  if (!fields) return refused(CertificateRefusal::CertificateNotX509);
  const auto not_before = WallTime{} + std::chrono::seconds(fields->not_before);
  const auto not_after = WallTime{} + std::chrono::seconds(fields->not_after);
  if (now < not_before || now > not_after) return refused(CertificateRefusal::CertificateNotValidNow);

  // Starts out as the refusal, which stands when neither OID below matches.
  std::expected<LocalSigningKey, CertificateRefusal> key = std::unexpected(CertificateRefusal::KeyTypeUnsupported);
  if (fields->key_algorithm_oid == kOidEcPublicKey) {
    key = open_ec_key(key_text.text, secret.password, *fields);
  } else if (fields->key_algorithm_oid == kOidRsaEncryption) {
    key = open_rsa_key(key_text.text, secret.password, *fields);
  }
  if (!key) return refused(key.error());

  LocalSigningCertificate out;
  out.key = std::move(*key);
  out.serial_hex = upper_hex(fields->serial_content);
  out.serial_decimal = unsigned_decimal(fields->serial_content);
  out.valid_from = certificate_time_text(fields->not_before);
  out.valid_to = certificate_time_text(fields->not_after);
  out.subject = std::move(fields->subject);
  out.issuer = std::move(fields->issuer);
  // For a PEM file these are the decoded bytes, so the signature digests and embeds the same DER
  // whichever form the file had.
  out.certificate_der = std::move(der);
  return out;
}

void drop_local_signing_certificate(LocalSigningCertificate certificate) { (void)certificate; }

// The wiping is done by the parameter's destructor as the call ends. A caller has to move its
// secret in; passing it by copy wipes only the copy.
void drop_local_certificate_secret(LocalCertificateSecret secret) { (void)secret; }

}  // namespace kx::ksef
