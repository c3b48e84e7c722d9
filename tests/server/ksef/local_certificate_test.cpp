// Loading a connection's certificate and key: each check's message in the
// order the checks run, the texts shown for a loaded certificate, and the
// key forms and encryption schemes that open.
#include "server/ksef/local_certificate.h"

#include <gtest/gtest.h>

#include <openssl/asn1.h>

#include <fstream>
#include <set>

#include "server/ksef/certificate_factory.h"
#include "support/temp_folder.h"

namespace kx::ksef {
namespace {

using kx::testing::CertificateSpec;
using kx::testing::KeyScheme;
using kx::testing::TestKey;

// Drives load_local_certificate with certificates and keys generated at run time and compares what
// comes back with fixed texts. The fixture writes each input into its own temporary folder, passes
// the paths and a password to the loader, and fixes the clock at kNow unless a test gives another
// instant. Successful loads are inspected field by field, while refusals are reduced to their
// message, whose notice is looked up in the refusal table on the way. Tests that start from
// valid_spec change just the fields they are about, so the remaining checks do not interfere.
constexpr std::int64_t kNow = 1'772'359'200;  // 2026-03-01T10:00:00Z
constexpr std::int64_t kDay = 86'400;

WallTime at(std::int64_t seconds) { return WallTime{} + std::chrono::seconds(seconds); }

// The window opens a day before kNow and closes 365 days after it, so a certificate built from
// this passes the date check at the default clock.
CertificateSpec valid_spec() {
  CertificateSpec spec;
  spec.not_before = kNow - kDay;
  spec.not_after = kNow + 365 * kDay;
  return spec;
}

class LocalCertificateLoad : public ::testing::Test {
 protected:
  // Writes the bytes under the given name and returns the path as the loader takes it. A repeated
  // name replaces the earlier file, so inputs that must coexist need different names.
  std::string file(const std::string& name, const std::string& bytes) {
    auto path = folder.path() / name;
    // The temporary stream closes at the end of this statement, so the bytes are on file before
    // the path is handed out. Binary mode keeps DER and line ends unchanged.
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
  }
  // Takes DER output. Building the string from iterators keeps zero bytes, which a C string would
  // cut at.
  std::string file(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    return file(name, std::string(bytes.begin(), bytes.end()));
  }
  Result<LocalSigningCertificate> load(const std::string& certificate, const std::string& key,
                                       const std::string& password = "", std::int64_t now = kNow) {
    return load_local_certificate(LocalCertificateSecret(certificate, key, password), at(now));
  }
  // The refusal's message; its error is the Invoice one with the message's
  // own code as the notice.
  std::string message(const Result<LocalSigningCertificate>& loaded) {
    // Success becomes a plain word, so one EXPECT_EQ on a string covers both outcomes and prints
    // the refusal's text when a load fails unexpectedly.
    if (loaded) return "loaded";
    EXPECT_EQ(loaded.error().key, AppErrorKey::Invoice);
    EXPECT_EQ(loaded.error().event, "invoice.ksef.invalid");
    EXPECT_EQ(loaded.error().notice, notice_of(loaded.error().detail)) << loaded.error().detail;
    return loaded.error().detail;
  }
  // Finds the notice by scanning the refusal table for the exact message. The first match wins, so
  // the lookup depends on messages being distinct.
  static std::string_view notice_of(std::string_view message) {
    for (int index = 0; index < kCertificateRefusalCount; ++index) {
      const CertificateRefusalText text = certificate_refusal_text(static_cast<CertificateRefusal>(index));
      if (text.message == message) return text.notice;
    }
    // A message absent from the table yields this text, so the notice comparison in message()
    // fails visibly instead of passing on an empty value.
    return "(no refusal has this message)";
  }

  // Googletest builds a new fixture for each test, so file names such as c.crt can be reused
  // between tests without clashing.
  kx::testing::TempFolder folder;
};

TEST_F(LocalCertificateLoad, ShowsTheCertificatesTexts) {
  TestKey key = TestKey::ec("P-256");
  CertificateSpec spec = valid_spec();
  // The leading zero byte tells the two serial forms apart: hex keeps it as 00A1B2, while decimal
  // drops it, 0xA1B2 being 161 * 256 + 178 = 41394.
  spec.serial = {0x00, 0xA1, 0xB2};
  // A single-digit day is chosen on purpose: the expected text pads it with a space, giving two
  // spaces in "Mar  7".
  spec.not_before = 1'741'338'300;  // 2025-03-07T09:05:00Z
  spec.subject = {{"C", "PL"},
                  {"O", "Pracownia Glinka"},
                  {"CN", "Jan Kowalski"},
                  {"serialNumber", "TINPL-5260250274", true},
                  {"2.5.4.97", "VATPL-5260250274"}};
  const auto der = kx::testing::make_certificate(key, spec);
  auto loaded = load(file("c.crt", der), file("k.pem", kx::testing::pkcs8_pem(key)));
  ASSERT_TRUE(loaded) << loaded.error().detail;
  EXPECT_EQ(loaded->key.kind, LocalSigningKeyKind::EcP256);
  EXPECT_EQ(loaded->certificate_der, der);
  EXPECT_EQ(loaded->serial_hex, "00A1B2");
  EXPECT_EQ(loaded->serial_decimal, "41394");
  EXPECT_EQ(loaded->valid_from, "Mar  7 09:05:00 2025 +00:00");
  EXPECT_EQ(loaded->valid_to, "Mar  1 10:00:00 2027 +00:00");
  EXPECT_EQ(loaded->subject,
            "C=PL, O=Pracownia Glinka, CN=Jan Kowalski + serialNumber=TINPL-5260250274, "
            "organizationIdentifier=VATPL-5260250274");
  EXPECT_EQ(loaded->issuer, loaded->subject);
  // A signature made with the loaded key verifies with the certificate's key.
  auto signature = sign_sha256(loaded->key.key, std::string_view("wyzwanie"));
  ASSERT_TRUE(signature);
  auto verified = verify_sha256(loaded->key.key, std::string_view("wyzwanie"), *signature);
  // Both parts matter: the first catches a verification that could not run, the second one that
  // ran and rejected the signature.
  EXPECT_TRUE(verified && *verified);
}

TEST_F(LocalCertificateLoad, NamesRenderBmpTextAndUnknownTypes) {
  TestKey key = TestKey::ec("P-256");
  CertificateSpec spec = valid_spec();
  // BMPString holds two bytes per character, high byte first: 01 41 is Ł and 00 F3 is ó. The
  // explicit length 4 is needed because the third byte is zero and would end a C string. The
  // second type has no known name, so its number is shown inside OID().
  spec.subject = {{"CN", std::string("\x01\x41\x00\xf3", 4), false, V_ASN1_BMPSTRING}, {"1.3.6.1.4.1.99999.1", "x"}};
  auto loaded =
      load(file("c.crt", kx::testing::make_certificate(key, spec)), file("k.pem", kx::testing::pkcs8_pem(key)));
  ASSERT_TRUE(loaded) << loaded.error().detail;
  EXPECT_EQ(loaded->subject, "CN=Łó, OID(1.3.6.1.4.1.99999.1)=x");
}

TEST_F(LocalCertificateLoad, EachCheckHasItsMessage) {
  TestKey ec = TestKey::ec("P-256");
  // Same curve as ec, so a certificate and key mixed from the two can differ only in the pairing,
  // not in the key type.
  TestKey other_ec = TestKey::ec("P-256");
  TestKey p384 = TestKey::ec("P-384");
  TestKey ed = TestKey::ed25519();
  TestKey rsa = TestKey::rsa(2048);
  TestKey rsa1024 = TestKey::rsa(1024);
  const auto ec_der = kx::testing::make_certificate(ec, valid_spec());
  CertificateSpec tomorrow = valid_spec();
  tomorrow.not_before = kNow + kDay;
  CertificateSpec expired = valid_spec();
  // One second before the clock, the nearest instant at which the certificate has already expired.
  expired.not_after = kNow - 1;

  const std::string ec_key = file("ec.pem", kx::testing::pkcs8_pem(ec));
  const std::string ec_cert = file("ec.crt", ec_der);
  struct Case {
    const char* name;
    std::string certificate, key, password;
    std::string_view expected;
  };
  // All files are written while this array is built, before the first load, so each row needs its
  // own file names. Some rows fix the order of checks: the certificate valid from tomorrow also
  // has a wrong key, yet the date is what gets reported. P-384 is refused as an unopened EC key,
  // whereas Ed25519 is refused by type. The last row's key is RSA-2048 despite its file name, so
  // it passes the length check and fails on pairing.
  const Case cases[] = {
      {"no certificate file", (folder.path() / "missing.crt").string(), ec_key, "", kCertificateUnreadable},
      {"a PEM start without a block", file("broken.crt", "-----BEGIN CERTIFICATE-----\nAAAA"), ec_key, "",
       kCertificateNotPem},
      {"no key file", ec_cert, (folder.path() / "missing.pem").string(), "", kKeyUnreadable},
      {"a key file that is not UTF-8", ec_cert, file("bin.pem", std::string("\xff\xfe\x00", 3)), "", kKeyNotPem},
      {"not a certificate", file("junk.crt", "junk"), ec_key, "", kCertificateNotX509},
      {"a byte-order mark before the PEM", file("bom.crt", "\xef\xbb\xbf" + kx::testing::pem_certificate(ec_der)),
       ec_key, "", kCertificateNotX509},
      {"valid from tomorrow, with a wrong key", file("t.crt", kx::testing::make_certificate(ec, tomorrow)),
       file("o.pem", kx::testing::pkcs8_pem(other_ec)), "", kCertificateNotValidNow},
      {"expired a second ago", file("e.crt", kx::testing::make_certificate(ec, expired)), ec_key, "",
       kCertificateNotValidNow},
      {"Ed25519", file("ed.crt", kx::testing::make_certificate(ed, valid_spec())),
       file("ed.pem", kx::testing::pkcs8_pem(ed)), "", kKeyTypeUnsupported},
      {"P-384", file("p384.crt", kx::testing::make_certificate(p384, valid_spec())),
       file("p384.pem", kx::testing::pkcs8_pem(p384)), "", kEcKeyUnopened},
      {"an EC key in the SEC1 form", ec_cert, file("sec1.pem", kx::testing::sec1_pem(ec)), "", kEcKeyUnopened},
      {"an encrypted EC key, wrong password", ec_cert,
       file("ece.pem", kx::testing::encrypted_pkcs8_pem(ec, "dobre", KeyScheme::Pbkdf2Sha256Aes256)), "złe",
       kEcKeyUnopened},
      {"an EC key of another certificate", ec_cert, file("o2.pem", kx::testing::pkcs8_pem(other_ec)), "",
       kKeyNotPaired},
      {"an encrypted RSA key, wrong password", file("rsa.crt", kx::testing::make_certificate(rsa, valid_spec())),
       file("rsae.pem", kx::testing::encrypted_pkcs8_pem(rsa, "dobre", KeyScheme::ScryptAes256)), "złe",
       kRsaKeyUnopened},
      // The right password: the encryption is named, the password is not blamed.
      {"an RSA key under PKCS #12's PBE", file("rsa2.crt", kx::testing::make_certificate(rsa, valid_spec())),
       file("rsa12.pem", kx::testing::encrypted_pkcs8_pem(rsa, "dobre", KeyScheme::Pkcs12TripleDes)), "dobre",
       kKeyEncryptionUnsupported},
      {"an EC key under PKCS #12's PBE", ec_cert,
       file("ec12.pem", kx::testing::encrypted_pkcs8_pem(ec, "dobre", KeyScheme::Pkcs12TripleDes)), "dobre",
       kKeyEncryptionUnsupported},
      {"RSA-1024", file("r1024.crt", kx::testing::make_certificate(rsa1024, valid_spec())),
       file("r1024.pem", kx::testing::pkcs8_pem(rsa1024)), "", kRsaKeyTooShort},
      {"an RSA key of another certificate", file("rsa3.crt", kx::testing::make_certificate(rsa, valid_spec())),
       file("r1024b.pem", kx::testing::pkcs8_pem(TestKey::rsa(2048))), "", kKeyNotPaired},
  };
  for (const auto& entry : cases) {
    // Names the row in any failure below, including those raised by the expectations inside
    // message().
    SCOPED_TRACE(entry.name);
    EXPECT_EQ(message(load(entry.certificate, entry.key, entry.password)), entry.expected);
  }
}

TEST_F(LocalCertificateLoad, KeyFormsThatOpen) {
  TestKey rsa = TestKey::rsa(2048);
  TestKey ec = TestKey::ec("P-256");
  // The RSA certificate is stored as PEM and the EC one as raw DER, so the rows cover both
  // encodings.
  const std::string rsa_cert =
      file("rsa.crt", kx::testing::pem_certificate(kx::testing::make_certificate(rsa, valid_spec())));
  const std::string ec_cert = file("ec.crt", kx::testing::make_certificate(ec, valid_spec()));
  struct Case {
    const char* name;
    std::string certificate, key, password;
    LocalSigningKeyKind kind;
  };
  // An unencrypted key opens whatever password is given, and an encrypted one may have an empty
  // password. Text before and after the PEM block is skipped. PKCS #1 is accepted for RSA,
  // although the SEC1 form is refused for EC.
  const Case cases[] = {
      {"RSA PKCS #1", rsa_cert, file("r1.pem", kx::testing::pkcs1_pem(rsa)), "", LocalSigningKeyKind::Rsa},
      {"RSA PKCS #8, any password", rsa_cert, file("r8.pem", kx::testing::pkcs8_pem(rsa)), "cokolwiek",
       LocalSigningKeyKind::Rsa},
      {"RSA PBKDF2-SHA-512 AES-128", rsa_cert,
       file("r8e.pem", kx::testing::encrypted_pkcs8_pem(rsa, "hasło", KeyScheme::Pbkdf2Sha512Aes128)), "hasło",
       LocalSigningKeyKind::Rsa},
      {"RSA PBKDF2-SHA-256 DES-EDE3 (openssl req)", rsa_cert,
       file("r3des.pem", kx::testing::encrypted_pkcs8_pem(rsa, "hasło", KeyScheme::Pbkdf2Sha256TripleDes)), "hasło",
       LocalSigningKeyKind::Rsa},
      {"EC PBKDF2-SHA-256 AES-192", ec_cert,
       file("e1.pem", kx::testing::encrypted_pkcs8_pem(ec, "hasło", KeyScheme::Pbkdf2Sha256Aes192)), "hasło",
       LocalSigningKeyKind::EcP256},
      {"EC scrypt AES-256, text around the block", ec_cert,
       file("e2.pem",
            "klucz firmowy\n" + kx::testing::encrypted_pkcs8_pem(ec, "", KeyScheme::ScryptAes256) + "koniec\n"),
       "", LocalSigningKeyKind::EcP256},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.name);
    auto loaded = load(entry.certificate, entry.key, entry.password);
    // An ASSERT, since the next line dereferences the result; the first row that fails to load
    // ends the test.
    ASSERT_TRUE(loaded) << loaded.error().detail;
    EXPECT_EQ(loaded->key.kind, entry.kind);
  }
}

// Each loading message reaches the seller as a code of its own.
TEST(LocalCertificateNotice, EveryMessageHasItsOwnCode) {
  // The order must follow the values of CertificateRefusal, because the loop casts each index to
  // that enum and compares it with the entry at the same place.
  const std::string_view messages[] = {
      kCertificateUnreadable,  kCertificateNotPem,   kKeyUnreadable,           kKeyNotPem,    kCertificateNotX509,
      kCertificateNotValidNow, kKeyTypeUnsupported,  kEcKeyUnopened,           kKeyNotPaired, kRsaKeyUnopened,
      kRsaKeyTooShort,         kRsaPublicKeyInvalid, kKeyEncryptionUnsupported};
  // Stops the test on a count mismatch, which would otherwise let the loop read past the end of
  // the array.
  ASSERT_EQ(std::size(messages), static_cast<std::size_t>(kCertificateRefusalCount));
  std::set<std::string_view> codes;
  for (int index = 0; index < kCertificateRefusalCount; ++index) {
    const CertificateRefusalText text = certificate_refusal_text(static_cast<CertificateRefusal>(index));
    EXPECT_EQ(text.message, messages[index]);
    EXPECT_TRUE(text.notice.starts_with("err_ksef_")) << text.message;
    codes.insert(text.notice);
  }
  // A set drops duplicates, so two refusals sharing a notice would leave it smaller than the
  // message list.
  EXPECT_EQ(codes.size(), std::size(messages));
}

// Loads the same two-block file with each certificate's key. The first key pairs, and the second
// is refused, which shows that the later block is not tried as a fallback.
TEST_F(LocalCertificateLoad, APemFileWithTwoBlocksUsesTheFirst) {
  TestKey ec = TestKey::ec("P-256");
  TestKey other = TestKey::ec("P-256");
  const std::string pem = kx::testing::pem_certificate(kx::testing::make_certificate(ec, valid_spec())) +
                          kx::testing::pem_certificate(kx::testing::make_certificate(other, valid_spec()));
  EXPECT_EQ(message(load(file("two.crt", pem), file("k.pem", kx::testing::pkcs8_pem(ec)))), "loaded");
  EXPECT_EQ(message(load(file("two.crt", pem), file("o.pem", kx::testing::pkcs8_pem(other)))), kKeyNotPaired);
}

// Moves the clock rather than the certificate: the exact first and last seconds load, and one
// second outside either end is refused.
TEST_F(LocalCertificateLoad, ValidityBoundsAreInclusive) {
  TestKey ec = TestKey::ec("P-256");
  CertificateSpec spec = valid_spec();
  const std::string certificate = file("c.crt", kx::testing::make_certificate(ec, spec));
  const std::string key = file("k.pem", kx::testing::pkcs8_pem(ec));
  EXPECT_EQ(message(load(certificate, key, "", spec.not_before)), "loaded");
  EXPECT_EQ(message(load(certificate, key, "", spec.not_after)), "loaded");
  EXPECT_EQ(message(load(certificate, key, "", spec.not_before - 1)), kCertificateNotValidNow);
  EXPECT_EQ(message(load(certificate, key, "", spec.not_after + 1)), kCertificateNotValidNow);
}

}  // namespace
}  // namespace kx::ksef
