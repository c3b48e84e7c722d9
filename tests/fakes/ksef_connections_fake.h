// fakes/ksef_connections_fake.h
//
// The KSeF connections of the account server's invoicing API, on the
// account-server stand-in (account_server.h), paths as the client writes
// them:
//   GET    /api/invoicing/ksef/connections       the seller's connections
//   POST   /api/invoicing/ksef/connections       creates the connection of
//          the body's "localProfileId" (or updates the one it has) and
//          answers it: {"id","localProfileId","displayName","nip",
//          "environment","status":"CONFIGURED"}; a body without the four
//          texts gets 400 {"message"}
//   DELETE /api/invoicing/ksef/connections/{id}  204; an unknown id 404
//   POST   .../connections/{id}/certificate/challenge
//          {"authTokenRequestXml": a canonical AuthTokenRequest (2.0) with a
//          fresh challenge and the connection's NIP (its ten digits)}
//   POST   .../connections/{id}/certificate/verify  {"signedXml": ...}
//          checks the signed document as KSeF would: it carries the last
//          challenge issued for the connection, and its XAdES signature
//          verifies (xmlsec1, with the certificate the document carries);
//          then {"status":"VERIFIED","connectionId"}, and the connection is
//          listed "VERIFIED" until it is saved again; else 400 {"message"}.
// Every route requires "Bearer {access_token}" (else 401), or what the
// given check accepts. Routes can still
// be scripted through the shared server (one-off replies come first).
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fakes/account_server.h"

namespace kx::fakes {

class KsefConnectionsFake {
 public:
  using Authorised = std::function<bool(const RecordedRequest& request)>;
  KsefConnectionsFake(AccountServerFake& server, std::string access_token);
  KsefConnectionsFake(AccountServerFake& server, Authorised authorised);
  KsefConnectionsFake(const KsefConnectionsFake&) = delete;
  KsefConnectionsFake& operator=(const KsefConnectionsFake&) = delete;

  // A connection held by the server (its "id" must be set).
  void put_connection(nlohmann::json connection);
  std::vector<nlohmann::json> connections() const;
  // The last challenge issued for the connection, and the signed documents
  // it received, in order.
  std::optional<std::string> last_challenge(const std::string& id) const;
  std::vector<std::string> signed_documents() const;
  // The verdict of the last verification ("" before any).
  std::string last_verdict() const;

  // xmlsec1's verdict on a signed document with the certificate inside it.
  static bool signature_verifies(const std::string& signed_xml);

 private:
  FakeReply list() const;
  FakeReply save(const RecordedRequest& request);
  FakeReply remove(const std::string& id);
  FakeReply certificate_step(const std::string& id, const std::string& step, const RecordedRequest& request);

  AccountServerFake& server_;
  Authorised authorised_;
  mutable std::mutex mutex_;
  std::vector<nlohmann::json> connections_;
  std::map<std::string, std::string> challenges_;
  std::vector<std::string> signed_;
  std::string verdict_;
  std::size_t issued_ = 0;
};

}  // namespace kx::fakes
