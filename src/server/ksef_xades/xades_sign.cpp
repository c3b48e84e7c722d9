// server/ksef_xades/xades_sign.cpp
#include "server/ksef_xades/xades_sign.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

#include "support/base64.h"
#include "support/crypto.h"
#include "support/ecdsa_deterministic.h"

namespace kx::ksef {
namespace {

// Signs an AuthTokenRequest document with an enveloped XAdES signature, assembled as plain text.
// xades_sign_auth_token_request has ksef_auth_request_read check the document, demands that it
// equal the canonical text rebuilt from its values, then digests it together with the signed
// properties, signs the SignedInfo that holds both digests, and inserts the signature before the
// closing tag. No canonicaliser runs: the builders write exclusive canonical XML directly.
// Whitespace, attribute order, namespace placement and start-end tag pairs in their literals are
// therefore part of what is signed, and a stray change makes verification fail.
constexpr std::string_view kDs = "http://www.w3.org/2000/09/xmldsig#";
constexpr std::string_view kXades = "http://uri.etsi.org/01903/v1.3.2#";
constexpr std::string_view kSha256 = "http://www.w3.org/2001/04/xmlenc#sha256";
constexpr std::string_view kExcC14n = "http://www.w3.org/2001/10/xml-exc-c14n#";
constexpr std::string_view kRsaSha256 = "http://www.w3.org/2001/04/xmldsig-more#rsa-sha256";
constexpr std::string_view kEcdsaSha256 = "http://www.w3.org/2001/04/xmldsig-more#ecdsa-sha256";
constexpr std::string_view kEnveloped = "http://www.w3.org/2000/09/xmldsig#enveloped-signature";
constexpr std::string_view kSignedPropertiesType = "http://uri.etsi.org/01903#SignedProperties";
constexpr std::string_view kClosingTag = "</AuthTokenRequest>";

std::unexpected<AppError> refuse(std::string_view message) {
  return fail(AppError::invoice("invoice.ksef.invalid", std::string(message)));
}

struct DocFree {
  void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};

// The view borrows libxml2's memory, so it must not outlive the document; null becomes an empty
// view.
std::string_view text_of(const xmlChar* text) {
  return text ? std::string_view(reinterpret_cast<const char*>(text)) : std::string_view();
}

// Direct children only; text, comments and processing instructions are left out of the count.
std::vector<xmlNode*> child_elements(xmlNode* parent) {
  std::vector<xmlNode*> out;
  for (xmlNode* node = parent->children; node; node = node->next)
    if (node->type == XML_ELEMENT_NODE) out.push_back(node);
  return out;
}

// The one child element of that local name, or null when there is none or
// more than one.
xmlNode* only_child(xmlNode* parent, std::string_view name) {
  xmlNode* found = nullptr;
  for (xmlNode* node : child_elements(parent)) {
    // The name carries no prefix and its namespace is not compared here; the signer's later
    // comparison with the canonical text settles that.
    if (text_of(node->name) != name) continue;
    if (found) return nullptr;
    found = node;
  }
  return found;
}

// The text of the element's first child, which must be a text node.
std::optional<std::string> value_of(xmlNode* element) {
  xmlNode* first = element->children;
  // An empty element has no child and a CDATA section is another node type, so both give none.
  // Text after a comment inside the element is not joined on.
  if (!first || first->type != XML_TEXT_NODE || !first->content) return std::nullopt;
  return std::string(text_of(first->content));
}

// True for empty text, so callers check the length as well.
bool all_of(std::string_view text, std::string_view allowed) {
  for (char c : text)
    if (allowed.find(c) == std::string_view::npos) return false;
  return true;
}

// Covers the markup characters that canonical XML escapes in text; quotes stay as they are there.
// One pass over the input means that an ampersand written by an escape is not escaped again.
std::string escape_issuer(std::string_view issuer) {
  std::string out;
  for (char c : issuer) {
    if (c == '&')
      out += "&amp;";
    else if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else
      out += c;
  }
  return out;
}

std::string signing_time(WallTime now) {
  // The time written is one minute before `now`: 12:00:30.250 gives 11:59:30.250Z.
  const auto at = now - std::chrono::seconds(60);
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
  // Rounds down for times before 1970 too, which keeps the fraction within 0 to 999: -1 ms gives
  // second -1 and fraction 999, where plain division would give second 0 and fraction -1.
  const std::time_t seconds = static_cast<std::time_t>(millis >= 0 ? millis / 1000 : (millis - 999) / 1000);
  const int fraction = static_cast<int>(millis - static_cast<long long>(seconds) * 1000);
  std::tm parts{};
  gmtime_r(&seconds, &parts);
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", parts.tm_year + 1900, parts.tm_mon + 1,
                parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec, fraction);
  return text;
}

std::string digest_base64(std::span<const std::uint8_t> bytes) {
  auto digest = sha256(bytes);
  return digest ? base64_encode(*digest) : std::string();
}
std::string digest_base64(std::string_view text) {
  return digest_base64(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// Exclusive canonical form declares a prefix on the outermost element that uses it, so each
// outermost ds element here repeats xmlns:ds, and SignedProperties declares xades itself although
// its later parent does so too. The issuer must arrive already escaped. The Id is what the second
// reference in signed_info points to.
std::string signed_properties(std::string_view time, std::string_view certificate_digest, std::string_view issuer,
                              std::string_view serial) {
  std::string out;
  out += "<xades:SignedProperties xmlns:xades=\"";
  out += kXades;
  out += "\" Id=\"SignedProperties\"><xades:SignedSignatureProperties><xades:SigningTime>";
  out += time;
  out += "</xades:SigningTime><xades:SigningCertificate><xades:Cert><xades:CertDigest><ds:DigestMethod xmlns:ds=\"";
  out += kDs;
  out += "\" Algorithm=\"";
  out += kSha256;
  out += "\"></ds:DigestMethod><ds:DigestValue xmlns:ds=\"";
  out += kDs;
  out += "\">";
  out += certificate_digest;
  out += "</ds:DigestValue></xades:CertDigest><xades:IssuerSerial><ds:X509IssuerName xmlns:ds=\"";
  out += kDs;
  out += "\">";
  out += issuer;
  out += "</ds:X509IssuerName><ds:X509SerialNumber xmlns:ds=\"";
  out += kDs;
  out += "\">";
  out += serial;
  out +=
      "</ds:X509SerialNumber></xades:IssuerSerial></xades:Cert></xades:SigningCertificate>"
      "</xades:SignedSignatureProperties></xades:SignedProperties>";
  return out;
}

std::string transform(std::string_view algorithm) {
  return "<ds:Transform Algorithm=\"" + std::string(algorithm) + "\"></ds:Transform>";
}
std::string digest_method() { return "<ds:DigestMethod Algorithm=\"" + std::string(kSha256) + "\"></ds:DigestMethod>"; }

// SignedInfo is canonicalised on its own when the signature is verified, so it declares ds itself,
// and its descendants then need no declaration. The first reference, with an empty URI, covers the
// whole document without the signature; the second covers the signed properties, found by their
// Id. `method` must match the kind of key that signs.
std::string signed_info(std::string_view method, std::string_view document_digest, std::string_view properties_digest) {
  std::string out;
  out += "<ds:SignedInfo xmlns:ds=\"";
  out += kDs;
  out += "\"><ds:CanonicalizationMethod Algorithm=\"";
  out += kExcC14n;
  out += "\"></ds:CanonicalizationMethod><ds:SignatureMethod Algorithm=\"";
  out += method;
  out += "\"></ds:SignatureMethod><ds:Reference URI=\"\"><ds:Transforms>";
  out += transform(kEnveloped);
  out += transform(kExcC14n);
  out += "</ds:Transforms>";
  out += digest_method();
  out += "<ds:DigestValue>";
  out += document_digest;
  out += "</ds:DigestValue></ds:Reference><ds:Reference Type=\"";
  out += kSignedPropertiesType;
  out += "\" URI=\"#SignedProperties\"><ds:Transforms>";
  out += transform(kExcC14n);
  out += "</ds:Transforms>";
  out += digest_method();
  out += "<ds:DigestValue>";
  out += properties_digest;
  out += "</ds:DigestValue></ds:Reference></ds:SignedInfo>";
  return out;
}

// `info` and `properties` go in exactly as they were signed and digested; reformatting either one
// here would invalidate the signature. The Id "Signature" is the target that QualifyingProperties
// names.
std::string signature_element(std::string_view info, std::string_view value, std::string_view certificate,
                              std::string_view properties) {
  std::string out;
  out += "<ds:Signature xmlns:ds=\"";
  out += kDs;
  out += "\" Id=\"Signature\">";
  out += info;
  out += "<ds:SignatureValue>";
  out += value;
  out += "</ds:SignatureValue><ds:KeyInfo><ds:X509Data><ds:X509Certificate>";
  out += certificate;
  out += "</ds:X509Certificate></ds:X509Data></ds:KeyInfo><ds:Object><xades:QualifyingProperties xmlns:xades=\"";
  out += kXades;
  out += "\" Target=\"#Signature\">";
  out += properties;
  out += "</xades:QualifyingProperties></ds:Object></ds:Signature>";
  return out;
}

}  // namespace

bool ksef_challenge_shape_ok(std::string_view text) {
  constexpr std::string_view kDigits = "0123456789";
  constexpr std::string_view kHex = "0123456789ABCDEF";
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t dash = text.find('-', start);
    // Empty pieces between dashes are kept as parts, so a doubled or trailing dash changes the
    // count and fails the test for five.
    parts.push_back(text.substr(start, dash == std::string_view::npos ? std::string_view::npos : dash - start));
    if (dash == std::string_view::npos) break;
    start = dash + 1;
  }
  // Accepts "20250101-CR-0123456789-ABCDEF0123-4F" but no lower-case hex. The first part is only
  // tested for eight digits, not for being a real date. The count comes first because the indexing
  // after it relies on it.
  return parts.size() == 5 && parts[0].size() == 8 && all_of(parts[0], kDigits) && parts[1] == "CR" &&
         parts[2].size() == 10 && all_of(parts[2], kHex) && parts[3].size() == 10 && all_of(parts[3], kHex) &&
         parts[4].size() == 2 && all_of(parts[4], kHex);
}

// Nothing is escaped here. The signer passes values that ksef_auth_request_read has limited to two
// known namespaces, digits, capitals and dashes; another caller has to supply text that needs no
// escaping either.
std::string ksef_auth_request_canonical(std::string_view ns, std::string_view challenge, std::string_view nip) {
  std::string out = "<AuthTokenRequest xmlns=\"";
  out += ns;
  out += "\"><Challenge>";
  out += challenge;
  out += "</Challenge><ContextIdentifier><Nip>";
  out += nip;
  out +=
      "</Nip></ContextIdentifier><SubjectIdentifierType>certificateSubject</SubjectIdentifierType>"
      "</AuthTokenRequest>";
  return out;
}

Result<AuthTokenRequestValues> ksef_auth_request_read(std::string_view document) {
  // These tests run on the raw text, so a document with such a declaration never reaches the
  // parser; the size limit also comes before the cast to int below.
  if (document.size() > kAuthRequestMaxBytes || document.find("<!DOCTYPE") != std::string_view::npos ||
      document.find("<!ENTITY") != std::string_view::npos)
    return refuse(kAuthDocumentInvalid);
  std::unique_ptr<xmlDoc, DocFree> doc(xmlReadMemory(document.data(), static_cast<int>(document.size()), nullptr,
                                                     nullptr,
                                                     XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
  // Looks at the parsed result for a document type again, whatever the text search found.
  if (!doc || doc->intSubset || doc->extSubset) return refuse(kAuthDocumentInvalid);
  xmlNode* root = xmlDocGetRootElement(doc.get());
  if (!root) return refuse(kAuthDocumentInvalid);
  if (!root->ns || !root->ns->href) return refuse(kAuthNoNamespace);
  // Points into the parsed document, so it is copied into the result before `doc` is freed on
  // return.
  const std::string_view ns = text_of(root->ns->href);
  if (text_of(root->name) != "AuthTokenRequest" || (ns != kAuthNamespace20 && ns != kAuthNamespace21))
    return refuse(kAuthNamespaceUnsupported);
  // Three children in all, together with the three single look-ups below, means each expected
  // element occurs once and nothing else stands beside them.
  if (child_elements(root).size() != 3) return refuse(kAuthStructureInvalid);
  xmlNode* challenge = only_child(root, "Challenge");
  if (!challenge) return refuse(kAuthStructureInvalid);
  xmlNode* context = only_child(root, "ContextIdentifier");
  if (!context) return refuse(kAuthStructureInvalid);
  xmlNode* nip = only_child(context, "Nip");
  if (!nip) return refuse(kAuthStructureInvalid);
  xmlNode* subject = only_child(root, "SubjectIdentifierType");
  if (!subject) return refuse(kAuthStructureInvalid);
  auto challenge_text = value_of(challenge);
  auto nip_text = value_of(nip);
  auto subject_text = value_of(subject);
  if (!challenge_text || !nip_text || !subject_text) return refuse(kAuthValueMissing);
  // The NIP is tested for ten digits only; its check digit is not computed.
  if (!ksef_challenge_shape_ok(*challenge_text) || nip_text->size() != 10 || !all_of(*nip_text, "0123456789") ||
      *subject_text != "certificateSubject")
    return refuse(kAuthDataInvalid);
  return AuthTokenRequestValues{std::string(ns), std::move(*challenge_text), std::move(*nip_text)};
}

Result<std::string> xades_sign_auth_token_request(std::string_view document, const LocalSigningCertificate& certificate,
                                                  WallTime now) {
  const AuthTokenRequestValues values = TRY(ksef_auth_request_read(document));
  // Byte equality is what allows the digest of `document` to stand for the digest of its canonical
  // form. An XML declaration, an indent or single-quoted attributes are refused here even though
  // they parse well.
  if (ksef_auth_request_canonical(values.ns, values.challenge, values.nip) != document)
    return refuse(kAuthNotCanonical);

  const std::string certificate_text = base64_encode(certificate.certificate_der);
  const std::string properties = signed_properties(signing_time(now), digest_base64(certificate.certificate_der),
                                                   escape_issuer(certificate.issuer), certificate.serial_decimal);
  const bool rsa = certificate.key.kind == LocalSigningKeyKind::Rsa;
  // The digest is taken before the signature is inserted, because the enveloped-signature
  // transform removes it again when the document is verified.
  const std::string info =
      signed_info(rsa ? kRsaSha256 : kEcdsaSha256, digest_base64(document), digest_base64(properties));
  const std::span<const std::uint8_t> info_bytes(reinterpret_cast<const std::uint8_t*>(info.data()), info.size());
  // XML Signature carries an ECDSA value as r and s side by side, 64 bytes for P-256, not as DER;
  // the result is encoded as it comes, so the signing function has to return that form.
  auto signature = rsa ? sign_sha256(certificate.key.key, info_bytes)
                       : ecdsa_p256_sign_deterministic(certificate.key.key, info_bytes);
  if (!signature) return refuse(rsa ? kAuthRsaSignFailed : kAuthEcdsaSignFailed);
  const std::string element = signature_element(info, base64_encode(*signature), certificate_text, properties);
  // The canonical text ends with this tag, so the comparison above already implies it; the check
  // keeps the length subtraction below valid should that comparison change.
  if (!document.ends_with(kClosingTag)) return refuse(kAuthDocumentInvalid);
  std::string out(document.substr(0, document.size() - kClosingTag.size()));
  out += element;
  out += kClosingTag;
  return out;
}

}  // namespace kx::ksef
