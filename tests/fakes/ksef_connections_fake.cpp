/*
 * Answers the KSeF connection routes from memory and runs the certificate handshake against them.
 * The constructor registers handlers that check authorisation first and then call the member for
 * the route. A connection comes from a save or from put_connection, a challenge is then issued for
 * its id, and a verify is measured against that challenge. Tests read the outcome through the
 * accessors while handlers may be running, so connections, challenges, signed documents and the
 * verdict share one mutex.
 */
#include "fakes/ksef_connections_fake.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace kx::fakes {
namespace {

constexpr const char* kConnections = "/api/invoicing/ksef/connections";
constexpr const char* kAuthNamespace = "http://ksef.mf.gov.pl/auth/token/2.0";

FakeReply message_reply(int status, const std::string& message) {
  return FakeReply::json(status, nlohmann::json{{"message", message}}.dump());
}

// Drops whatever is not an ASCII digit, so "526-000-12-46" becomes "5260001246".
std::string digits_of(const std::string& text) {
  std::string digits;
  for (char c : text)
    if (c >= '0' && c <= '9') digits.push_back(c);
  return digits;
}

// Pads with zeros to at least width digits, in upper case: 26 with width 4 gives "001A". A value
// needing more digits is not cut.
std::string hex(std::size_t value, int width) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%0*zX", width, value);
  return buffer;
}

// The text between the first `open` and the `close` after it.
std::optional<std::string> between(const std::string& text, const std::string& open, const std::string& close) {
  const auto start = text.find(open);
  if (start == std::string::npos) return std::nullopt;
  const auto end = text.find(close, start + open.size());
  if (end == std::string::npos) return std::nullopt;
  return text.substr(start + open.size(), end - start - open.size());
}

}  // namespace

KsefConnectionsFake::KsefConnectionsFake(AccountServerFake& server, std::string access_token)
    : KsefConnectionsFake(server, [token = "Bearer " + access_token](const RecordedRequest& request) {
        // A request without the header yields an empty optional, which equals no token, so it is
        // refused too.
        return request.header("Authorization") == token;
      }) {}

KsefConnectionsFake::KsefConnectionsFake(AccountServerFake& server, Authorised check)
    : server_(server), authorised_(std::move(check)) {
  // Wraps a route so that the check runs before any state is read or changed. The handlers keep
  // this pointer, so the fake must stay alive for as long as the server can call them.
  const auto authorised = [this](auto answer) {
    return [this, answer](const RecordedRequest& request) -> FakeReply {
      if (!authorised_(request)) return FakeReply::json(401, "");
      return answer(request);
    };
  };
  server_.handle_at("GET", kConnections, authorised([this](const RecordedRequest&) { return list(); }));
  server_.handle_at("POST", kConnections, authorised([this](const RecordedRequest& request) { return save(request); }));
  // The same string registers the prefix and is cut from the request path, so what is left starts
  // exactly at the connection id.
  const std::string prefix = AccountServerFake::served_path(std::string(kConnections) + "/");
  server_.handle_prefix("DELETE", prefix, authorised([this, prefix](const RecordedRequest& request) {
                          return remove(request.path.substr(prefix.size()));
                        }));
  server_.handle_prefix("POST", prefix, authorised([this, prefix](const RecordedRequest& request) {
                          const std::string rest = request.path.substr(prefix.size());
                          // The separator is 13 characters long: "abc/certificate/verify" has it
                          // at 3, which gives the id "abc" and, from position 16, the step
                          // "verify".
                          const auto slash = rest.find("/certificate/");
                          if (slash == std::string::npos) return FakeReply::json(404, "");
                          return certificate_step(rest.substr(0, slash), rest.substr(slash + 13), request);
                        }));
}

// The entry must be a JSON object, because the lookups call value() on it and that throws for
// other types.
void KsefConnectionsFake::put_connection(nlohmann::json connection) {
  std::lock_guard lock(mutex_);
  connections_.push_back(std::move(connection));
}

std::vector<nlohmann::json> KsefConnectionsFake::connections() const {
  std::lock_guard lock(mutex_);
  return connections_;
}

std::optional<std::string> KsefConnectionsFake::last_challenge(const std::string& id) const {
  std::lock_guard lock(mutex_);
  if (auto found = challenges_.find(id); found != challenges_.end()) return found->second;
  return std::nullopt;
}

std::vector<std::string> KsefConnectionsFake::signed_documents() const {
  std::lock_guard lock(mutex_);
  return signed_;
}

std::string KsefConnectionsFake::last_verdict() const {
  std::lock_guard lock(mutex_);
  return verdict_;
}

FakeReply KsefConnectionsFake::list() const {
  std::lock_guard lock(mutex_);
  return FakeReply::json(200, nlohmann::json(connections_).dump());
}

FakeReply KsefConnectionsFake::save(const RecordedRequest& request) {
  // With exceptions off, text that is not JSON yields a discarded value. It is no object, so the
  // loop answers 400 naming the first key, localProfileId.
  const auto body = nlohmann::json::parse(request.body, nullptr, false);
  for (const char* key : {"localProfileId", "displayName", "nip", "environment"})
    if (!body.is_object() || !body.contains(key) || !body[key].is_string())
      return message_reply(400, std::string("missing ") + key);
  std::lock_guard lock(mutex_);
  for (auto& connection : connections_) {
    if (connection.value("localProfileId", "") != body["localProfileId"]) continue;
    // Keys missing from the body keep their old values. The status is set after the copy, so a
    // "status" in the body cannot win and a verified connection falls back to CONFIGURED.
    for (const auto& [key, value] : body.items()) connection[key] = value;
    connection["status"] = "CONFIGURED";
    return FakeReply::json(200, connection.dump());
  }
  nlohmann::json connection = body;
  // The counter is shared with the challenges, so ids are distinct but need not be consecutive.
  // The first value issued ends the id in 000000000001.
  connection["id"] = "5f0c9a52-8b8e-4c1e-9a8e-" + hex(++issued_, 12);
  connection["status"] = "CONFIGURED";
  connections_.push_back(connection);
  return FakeReply::json(200, connection.dump());
}

FakeReply KsefConnectionsFake::remove(const std::string& id) {
  std::lock_guard lock(mutex_);
  for (auto it = connections_.begin(); it != connections_.end(); ++it) {
    if (it->value("id", "") != id) continue;
    connections_.erase(it);
    // The challenge goes with its connection, so last_challenge has nothing to return for a
    // removed id.
    challenges_.erase(id);
    return FakeReply::json(204, "");
  }
  return message_reply(404, "KSeF connection not found");
}

FakeReply KsefConnectionsFake::certificate_step(const std::string& id, const std::string& step,
                                                const RecordedRequest& request) {
  std::unique_lock lock(mutex_);
  // Points into connections_, so it is good only while the lock is held without a break. The code
  // after the xmlsec1 run searches again instead of using it.
  const nlohmann::json* connection = nullptr;
  for (const auto& held : connections_)
    if (held.value("id", "") == id) connection = &held;
  if (!connection) return message_reply(404, "KSeF connection not found");

  if (step == "challenge") {
    ++issued_;
    // With issued_ at 2 the parts are 0000000002, 0000003DDE (2 * 7919 = 15838) and 02. The
    // counter in the first part makes each challenge differ from the one before.
    const std::string challenge =
        "20261217-CR-" + hex(issued_, 10) + "-" + hex(issued_ * 7919, 10) + "-" + hex(issued_ % 256, 2);
    // Replaces the earlier challenge of this connection, so a document signed for the older one is
    // refused. A verify leaves the entry in place.
    challenges_[id] = challenge;
    const std::string document = std::string("<AuthTokenRequest xmlns=\"") + kAuthNamespace + "\"><Challenge>" +
                                 challenge + "</Challenge><ContextIdentifier><Nip>" +
                                 digits_of(connection->value("nip", "")) +
                                 "</Nip></ContextIdentifier><SubjectIdentifierType>certificateSubject"
                                 "</SubjectIdentifierType></AuthTokenRequest>";
    return FakeReply::json(200, nlohmann::json{{"authTokenRequestXml", document}}.dump());
  }
  if (step != "verify") return FakeReply::json(404, "");

  const auto body = nlohmann::json::parse(request.body, nullptr, false);
  if (!body.is_object() || !body.contains("signedXml") || !body["signedXml"].is_string())
    return message_reply(400, "missing signedXml");
  const std::string signed_xml = body["signedXml"];
  // Stored before the checks, so signed_documents also shows the documents that are refused below.
  signed_.push_back(signed_xml);
  const auto expected = challenges_.find(id);
  // The comparison is on plain text: the tags must appear without prefix or attributes. A document
  // lacking them gives an empty optional, which never equals the challenge.
  const bool challenge_ok =
      expected != challenges_.end() && between(signed_xml, "<Challenge>", "</Challenge>") == expected->second;
  lock.unlock();
  // xmlsec1 runs without the lock: it takes a while.
  const bool signature_ok = challenge_ok && signature_verifies(signed_xml);
  lock.lock();
  // A wrong challenge takes precedence, and the signature is not even tried then. Requests turned
  // away earlier, for an unknown id or a missing signedXml, leave the previous verdict standing.
  verdict_ = !challenge_ok ? "challenge" : !signature_ok ? "signature" : "verified";
  if (!challenge_ok) return message_reply(400, "the document does not answer the challenge issued");
  if (!signature_ok) return message_reply(400, "the signature does not verify");
  // The server keeps the outcome: the connection is verified until it is
  // saved again.
  for (auto& held : connections_)
    if (held.value("id", "") == id) held["status"] = "VERIFIED";
  return FakeReply::json(200, nlohmann::json{{"status", "VERIFIED"}, {"connectionId", id}}.dump());
}

bool KsefConnectionsFake::signature_verifies(const std::string& signed_xml) {
  const auto certificate = between(signed_xml, "<ds:X509Certificate>", "</ds:X509Certificate>");
  if (!certificate) return false;
  // mkdtemp writes the generated name over the X characters, so this has to be a writable array.
  // Each call gets its own folder, so concurrent verifications do not share files.
  char folder_template[] = "/tmp/kartonix-ksef-verify-XXXXXX";
  const char* folder = mkdtemp(folder_template);
  if (!folder) return false;
  const std::filesystem::path dir(folder);
  {
    // The inner scope closes the stream, which flushes the certificate to disk before xmlsec1
    // reads it.
    std::ofstream pem(dir / "certificate.pem", std::ios::binary);
    pem << "-----BEGIN CERTIFICATE-----\n";
    // PEM bodies are broken into lines of 64 characters: a text of 150 becomes lines of 64, 64 and
    // 22.
    for (std::size_t i = 0; i < certificate->size(); i += 64) pem << certificate->substr(i, 64) << "\n";
    pem << "-----END CERTIFICATE-----\n";
    std::ofstream(dir / "signed.xml", std::ios::binary) << signed_xml;
  }
  // Our own file names only: nothing from the request reaches the command line.
  const std::string command =
      "xmlsec1 --verify --id-attr:Id 'http://uri.etsi.org/01903/v1.3.2#:SignedProperties' --pubkey-cert-pem '" +
      (dir / "certificate.pem").string() + "' '" + (dir / "signed.xml").string() + "' >/dev/null 2>&1";
  // The --id-attr option makes the Id of SignedProperties count as an XML ID, so the signature's
  // reference to it can be resolved. A shell that cannot find xmlsec1 also returns non-zero, which
  // reads as not verified.
  const bool verified = std::system(command.c_str()) == 0;
  std::error_code ignored;
  // The error_code overload does not throw on a file system error, so a failed clean-up leaves the
  // verdict as it is.
  std::filesystem::remove_all(dir, ignored);
  return verified;
}

}  // namespace kx::fakes
