// Signing the authorisation-token request: the one accepted form of the
// request, each refusal's message, the deterministic signature, and the
// signed document checked by xmlsec1 as a verifier of our own output.
#include "server/ksef_xades/xades_sign.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>

#include "server/ksef/certificate_factory.h"
#include "server/ksef/local_certificate.h"
#include "support/temp_folder.h"

namespace kx::ksef {
namespace {

using kx::testing::CertificateSpec;
using kx::testing::TestKey;

// Builds a canonical request, signs it with a freshly made certificate at a fixed moment, and
// checks the refusal or the signed text. The fixture's certificate() writes certificate and key to
// a temporary folder and loads them as a signer. It also fills cert_pem, which xmlsec_verifies()
// later writes out as the verification key, so certificate() has to run first. The refusal cases
// start from one valid request and spoil it in one place or more, while the two signing tests look
// into the output and then tamper with it.
constexpr std::int64_t kNow = 1'772'359'200;  // 2026-03-01T10:00:00Z
constexpr const char* kChallenge = "20260301-CR-0123456789-ABCDEF0123-4F";
constexpr const char* kNip = "5260250274";

WallTime at(std::int64_t seconds, int millis = 0) {
  return WallTime{} + std::chrono::seconds(seconds) + std::chrono::milliseconds(millis);
}

// The defaults give a request that signs, so a test passes just the part it wants wrong. Bad
// values are put in as they are, and the refusal comes from the signer.
std::string request(std::string_view ns = kAuthNamespace20, std::string_view challenge = kChallenge,
                    std::string_view nip = kNip) {
  return ksef_auth_request_canonical(ns, challenge, nip);
}

class XadesSign : public ::testing::Test {
 protected:
  LocalSigningCertificate certificate(const TestKey& key, std::string issuer_cn = "Pracownia Glinka") {
    CertificateSpec spec;
    // The leading zero byte keeps the number positive, because 0xA1 has its top bit set. The value
    // is 0xA1B2 = 161 * 256 + 178 = 41394, which the EC test looks for in decimal.
    spec.serial = {0x00, 0xA1, 0xB2};
    // The validity runs one day to either side of kNow, and loading is given kNow too, so the
    // result does not depend on the machine's clock.
    spec.not_before = kNow - 86'400;
    spec.not_after = kNow + 86'400;
    spec.subject = {{"CN", std::move(issuer_cn)}, {"C", "PL"}};
    const auto der = kx::testing::make_certificate(key, spec);
    cert_pem = kx::testing::pem_certificate(der);
    const auto dir = folder.path();
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the loader reads it.
    std::ofstream(dir / "c.crt", std::ios::binary) << cert_pem;
    std::ofstream(dir / "k.pem", std::ios::binary) << kx::testing::pkcs8_pem(key);
    auto loaded = load_local_certificate(LocalCertificateSecret((dir / "c.crt").string(), (dir / "k.pem").string(), ""),
                                         at(kNow));
    // ASSERT_TRUE would not compile here, since it returns without a value from a function that
    // must return one.
    EXPECT_TRUE(loaded) << loaded.error().detail;
    return std::move(loaded).value();
  }
  // xmlsec1's verdict on a signed document, with the certificate's key.
  bool xmlsec_verifies(const std::string& signed_document) {
    const auto dir = folder.path();
    std::ofstream(dir / "signed.xml", std::ios::binary) << signed_document;
    std::ofstream(dir / "cert.pem", std::ios::binary) << cert_pem;
    // Without a DTD, xmlsec1 does not know that Id on SignedProperties is an identifier, so the
    // signature's reference to that element would not resolve without --id-attr. The key comes
    // from the certificate file and not from the document.
    const std::string command =
        "xmlsec1 --verify --id-attr:Id 'http://uri.etsi.org/01903/v1.3.2#:SignedProperties' "
        "--pubkey-cert-pem '" +
        (dir / "cert.pem").string() + "' '" + (dir / "signed.xml").string() + "' >/dev/null 2>&1";
    // A failure to start xmlsec1 gives false as well, so the tests expect true for the untouched
    // document before they expect false for a tampered one.
    return std::system(command.c_str()) == 0;
  }

  kx::testing::TempFolder folder;
  std::string cert_pem;
};

TEST_F(XadesSign, ChallengeShapes) {
  struct Case {
    const char* text;
    bool ok;
  };
  const Case cases[] = {
      {kChallenge, true},
      {"20260301-CR-0123456789-abcdef0123-4F", false},
      {"20260301-cr-0123456789-ABCDEF0123-4F", false},
      {"20260301-CR-0123456789-ABCDEF0123-4F-00", false},
      {"2026030A-CR-0123456789-ABCDEF0123-4F", false},
      {"20260301-CR-012345678-ABCDEF0123-4F", false},
      {"", false},
  };
  for (const auto& entry : cases) EXPECT_EQ(ksef_challenge_shape_ok(entry.text), entry.ok) << entry.text;
}

TEST_F(XadesSign, RequestsOutsideTheOneFormAreRefused) {
  TestKey key = TestKey::ec("P-256");
  const auto signer = certificate(key);
  const std::string ns = std::string(kAuthNamespace20);
  std::string padded = request();
  // Zeros go into the NIP until the whole request is exactly 16000 bytes long. One more byte gives
  // the first case below.
  padded.insert(padded.find("</Nip>"), 16000 - padded.size(), '0');
  struct Case {
    const char* name;
    std::string document;
    std::string_view message;
  };
  // Several cases break more than one rule and so fix the order of the checks. The 16001-byte
  // request also has an overlong NIP but is refused for its size, and the one without a namespace
  // lacks children too but is refused for the namespace.
  const Case cases[] = {
      {"16001 bytes", padded + " ", kAuthDocumentInvalid},
      {"a DOCTYPE", "<!DOCTYPE x []>" + request(), kAuthDocumentInvalid},
      {"an entity", request() + "<!ENTITY", kAuthDocumentInvalid},
      {"not XML", "<AuthTokenRequest", kAuthDocumentInvalid},
      {"no namespace", "<AuthTokenRequest><Challenge>x</Challenge></AuthTokenRequest>", kAuthNoNamespace},
      {"another namespace", request("http://ksef.mf.gov.pl/auth/token/1.0"), kAuthNamespaceUnsupported},
      {"another root", "<Other xmlns=\"" + ns + "\"></Other>", kAuthNamespaceUnsupported},
      {"a Nip under the root",
       "<AuthTokenRequest xmlns=\"" + ns + "\"><Challenge>" + kChallenge + "</Challenge><Nip>" + kNip +
           "</Nip><SubjectIdentifierType>certificateSubject</SubjectIdentifierType></AuthTokenRequest>",
       kAuthStructureInvalid},
      {"four children", request().insert(request().size() - 19, "<Challenge>x</Challenge>"), kAuthStructureInvalid},
      {"an empty challenge", request(kAuthNamespace20, ""), kAuthValueMissing},
      {"lower-case hex", request(kAuthNamespace20, "20260301-CR-0123456789-abcdef0123-4F"), kAuthDataInvalid},
      {"a NIP of 9 digits", request(kAuthNamespace20, kChallenge, "526025027"), kAuthDataInvalid},
      {"a NIP with a hyphen", request(kAuthNamespace20, kChallenge, "526-025027"), kAuthDataInvalid},
      {"an XML declaration", "<?xml version=\"1.0\"?>" + request(), kAuthNotCanonical},
      {"a line break", std::regex_replace(request(), std::regex("<ContextIdentifier>"), "\n<ContextIdentifier>"),
       kAuthNotCanonical},
      {"a prefixed root",
       "<k:AuthTokenRequest xmlns:k=\"" + ns + "\" xmlns=\"" + ns + "\"><Challenge>" + kChallenge +
           "</Challenge><ContextIdentifier><Nip>" + kNip +
           "</Nip></ContextIdentifier><SubjectIdentifierType>certificateSubject</SubjectIdentifierType>"
           "</k:AuthTokenRequest>",
       kAuthNotCanonical},
      {"a second attribute",
       std::regex_replace(request(), std::regex("\">"), "\" a=\"1\">", std::regex_constants::format_first_only),
       kAuthNotCanonical},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.name);
    auto signed_document = xades_sign_auth_token_request(entry.document, signer, at(kNow));
    // This has to stop the test, because the next lines read error(), which a successful result
    // does not have.
    ASSERT_FALSE(signed_document);
    EXPECT_EQ(signed_document.error().event, "invoice.ksef.invalid");
    EXPECT_EQ(signed_document.error().detail, entry.message);
  }
  // 16000 bytes are examined (and this one's NIP is too long).
  EXPECT_EQ(xades_sign_auth_token_request(padded, signer, at(kNow)).error().detail, kAuthDataInvalid);
}

TEST_F(XadesSign, EcSignaturesAreDeterministicAndVerify) {
  TestKey key = TestKey::ec("P-256");
  const auto signer = certificate(key);
  const std::string document = request(kAuthNamespace21);
  auto first = xades_sign_auth_token_request(document, signer, at(kNow, 250));
  auto second = xades_sign_auth_token_request(document, signer, at(kNow, 250));
  ASSERT_TRUE(first && second) << (first ? "" : first.error().detail);
  // ECDSA usually draws a random number for each signature, so equal output requires one that is
  // derived from the input.
  EXPECT_EQ(*first, *second);
  // The last 19 characters are the closing tag </AuthTokenRequest>. The signature goes in before
  // it, and the request's own bytes ahead of that stay unchanged.
  EXPECT_TRUE(first->starts_with(document.substr(0, document.size() - 19)));
  EXPECT_TRUE(first->ends_with("</ds:Signature></AuthTokenRequest>"));
  // The signing time is set one minute before the given moment: 10:00:00.250 becomes 09:59:00.250.
  EXPECT_NE(first->find("<xades:SigningTime>2026-03-01T09:59:00.250Z</xades:SigningTime>"), std::string::npos);
  EXPECT_NE(first->find("<ds:X509SerialNumber xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\">41394<"),
            std::string::npos);
  EXPECT_NE(first->find("xmldsig-more#ecdsa-sha256"), std::string::npos);

  // A second later only the time and what is computed from it change.
  auto later = xades_sign_auth_token_request(document, signer, at(kNow + 1, 250));
  ASSERT_TRUE(later);
  // The digest alternative matches only the last reference in SignedInfo, the one that changes
  // with the time. Digests elsewhere stay in the text and must be equal in both documents.
  const std::regex varying(
      "<xades:SigningTime>[^<]*<|<ds:DigestValue>[^<]*</ds:DigestValue></ds:Reference></ds:"
      "SignedInfo>|<ds:SignatureValue>[^<]*<");
  EXPECT_NE(*later, *first);
  EXPECT_EQ(std::regex_replace(*later, varying, "~"), std::regex_replace(*first, varying, "~"));

  EXPECT_TRUE(xmlsec_verifies(*first));
  std::string tampered = *first;
  // Offset 30 falls in the second group of ten, on the 1 of ABCDEF0123. The challenge keeps its
  // valid shape, so the signature check alone can notice the change.
  tampered[tampered.find(kChallenge) + 30] = '5';
  EXPECT_FALSE(xmlsec_verifies(tampered));
}

TEST_F(XadesSign, RsaSignaturesVerifyAndTheIssuerIsEscaped) {
  TestKey key = TestKey::rsa(2048);
  const auto signer = certificate(key, "Glinka & \"Synowie\" <sp>");
  auto signed_document = xades_sign_auth_token_request(request(), signer, at(kNow));
  ASSERT_TRUE(signed_document) << signed_document.error().detail;
  // In element text the ampersand and the angle brackets are escaped, while the quotation marks
  // stay as they are. The leading > ties the match to the start of the name.
  EXPECT_NE(signed_document->find(">CN=Glinka &amp; \"Synowie\" &lt;sp&gt;, C=PL</ds:X509IssuerName>"),
            std::string::npos);
  EXPECT_NE(signed_document->find("xmldsig-more#rsa-sha256"), std::string::npos);
  EXPECT_TRUE(xmlsec_verifies(*signed_document));
  std::string tampered = *signed_document;
  tampered[tampered.find(kNip) + 9] = '5';
  EXPECT_FALSE(xmlsec_verifies(tampered));
}

}  // namespace
}  // namespace kx::ksef
