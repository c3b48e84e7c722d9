// KSeF connections against the account-server stand-in: saved for a seller
// profile, listed with whether a certificate is stored here, deleted with
// it; the checks of the input, the reply and the profile.
#include "server/ksef/ksef_connections.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "server/ksef/certificate_secret.h"
#include "server/ksef/ksef_fixture.h"
#include "support/json/json.h"

namespace kx::ksef {
namespace {

// Drives the saving, listing and deletion of KSeF connections through a scripted account server
// and checks three places for each step: the returned value, the requests the server recorded and
// the KSeF columns of the seller profile row. A save is checked first, then posted, then written
// into the profile with the id and status from the reply. A list merges the server's array with
// the certificates stored locally for the signed-in user. A deletion goes to the server first,
// then clears the stored secret and the profile's link. Cases that script a reply must queue it
// before the call that consumes it.
constexpr const char* kConnections = "/api/invoicing/ksef/connections";

SaveKsefConnectionInput input(std::string profile = "p-1", std::string nip = "5260250274",
                              std::string environment = "TEST", std::string name = "Sklep") {
  // The helper takes the NIP and environment before the name, while the struct is filled in the
  // order profile, name, NIP, environment, so the arguments are reordered here. The defaults form
  // an accepted input, which lets a case change one value.
  return SaveKsefConnectionInput{std::move(profile), std::move(name), std::move(nip), std::move(environment)};
}

class KsefConnections : public kx::testing::KsefFixture {
 protected:
  WallTime now() { return clock_.now_utc(); }
};

TEST_F(KsefConnections, SaveListAndDeleteWithTheLocalCertificate) {
  add_profile("p-1");
  auto saved = ksef_save_connection(server(), input("p-1", "526-025-02-74"), now());
  ASSERT_TRUE(saved) << saved.error().debug();
  const std::string id = (*saved)["id"];
  EXPECT_EQ((*saved)["status"], "CONFIGURED");
  // The id and status come from the reply. TEST is also what a fresh row holds, so this line alone
  // does not show that the environment was written; the PRODUCTION cases further down do.
  EXPECT_EQ(ksef_columns("p-1"), id + "|TEST|CONFIGURED");
  // add_profile writes 't0' here, so the new time shows that the save touched the row with the
  // time it was handed.
  EXPECT_EQ(scalar("SELECT updated_at FROM invoice_seller_profiles WHERE id='p-1'"), "2026-03-01T10:00:00+00:00");
  // The body as typed: the NIP is not reduced to its digits.
  const auto sent = nlohmann::json::parse(server_.requests_at("POST", kConnections).at(0).body);
  EXPECT_EQ(
      sent,
      (nlohmann::json{
          {"localProfileId", "p-1"}, {"displayName", "Sklep"}, {"nip", "526-025-02-74"}, {"environment", "TEST"}}));

  auto listed = ksef_list_connections(server(), *store_);
  ASSERT_TRUE(listed) << listed.error().debug();
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ((*listed)[0]["localCertificateStored"], false);
  // The secret is filed under user and connection id; u-1 is the user whom the fixture signs in.
  ASSERT_TRUE(ksef_certificate_secret_write(*store_, "u-1", id, LocalCertificateSecret("c.crt", "k.pem", "")));
  listed = ksef_list_connections(server(), *store_);
  ASSERT_TRUE(listed);
  EXPECT_EQ((*listed)[0]["localCertificateStored"], true);
  EXPECT_EQ((*listed)[0]["nip"], "526-025-02-74");  // the rest passes through

  ASSERT_TRUE(ksef_delete_connection(server(), *store_, id, "p-1", now()));
  // Deleting empties the link and resets the status but leaves the environment column as it was.
  EXPECT_EQ(ksef_columns("p-1"), "NULL|TEST|NOT_CONFIGURED");
  EXPECT_FALSE(ksef_certificate_secret_stored(*store_, "u-1", id));
  EXPECT_TRUE(ksef_.connections().empty());
  listed = ksef_list_connections(server(), *store_);
  ASSERT_TRUE(listed);
  EXPECT_TRUE(listed->empty());
}

TEST_F(KsefConnections, InputChecksComeBeforeAnyRequest) {
  add_profile("p-1");
  // A profile row with this 80-byte id must exist, because an accepted save ends by updating that
  // row and would otherwise fail there.
  const std::string id80(80, 'a');
  add_profile(id80);
  struct Case {
    const char* name;
    SaveKsefConnectionInput input;
    const char* detail;  // null: saved
  };
  // Lengths are counted in bytes: 254 letters plus the two bytes of "ń" make 256 and pass, 255
  // plus two make 257 and fail. The NIP needs ten digits, but its check digit is not verified:
  // 1234567890 gives 230 mod 11 = 10, which no issued NIP has, and is still accepted.
  const Case cases[] = {
      {"NIP with hyphens", input("p-1", "123-456-78-90"), nullptr},
      {"NIP of eleven digits", input("p-1", "12345678901"), "invalid KSeF connection data"},
      {"empty NIP", input("p-1", ""), "invalid KSeF connection data"},
      {"lower-case environment, before the rest", input("", "", "test", ""), "invalid KSeF environment"},
      {"DEMO", input("p-1", "5260250274", "DEMO"), nullptr},
      {"profile id of 80 bytes", input(id80), nullptr},
      {"profile id of 81 bytes", input(std::string(81, 'a')), "invalid KSeF connection data"},
      {"profile id of white space", input(" \t\u00a0"), "invalid KSeF connection data"},
      {"blank name", input("p-1", "5260250274", "TEST", "  "), "invalid KSeF connection data"},
      // Kept and listed by the server as typed: a name to 256 bytes, a NIP
      // with its separators to 64.
      {"name of 256 bytes", input("p-1", "5260250274", "TEST", std::string(254, 'n') + "ń"), nullptr},
      {"name of 257 bytes", input("p-1", "5260250274", "TEST", std::string(255, 'n') + "ń"),
       "invalid KSeF connection data"},
      {"name of a MiB", input("p-1", "5260250274", "TEST", std::string(1 << 20, 'n')), "invalid KSeF connection data"},
      {"NIP of 64 bytes", input("p-1", "5260250274" + std::string(54, '-')), nullptr},
      {"NIP of 65 bytes", input("p-1", "5260250274" + std::string(55, '-')), "invalid KSeF connection data"},
      {"NIP of a MiB", input("p-1", "5260250274" + std::string(1 << 20, ' ')), "invalid KSeF connection data"},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.name);
    // Without this the posts of earlier accepted cases would still be recorded, and the check that
    // a refused input sent nothing would fail.
    server_.clear_requests();
    auto saved = ksef_save_connection(server(), entry.input, now());
    if (!entry.detail) {
      EXPECT_TRUE(saved) << saved.error().debug();
      continue;
    }
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().event, "invoice.ksef.invalid");
    EXPECT_EQ(saved.error().detail, entry.detail);
    EXPECT_EQ(saved.error().display(), "i18n:err_invoice_operation");
    EXPECT_TRUE(server_.requests().empty());
  }
}

TEST_F(KsefConnections, TheReplysIdAndStatus) {
  add_profile("p-1");
  struct Case {
    const char* reply;
    const char* columns;  // null: refused
  };
  // The id must be a text inside an object; a number or an enclosing array is refused. A status
  // that is absent or not a text falls back to CONFIGURED.
  const Case cases[] = {
      {R"({"id":"c-1","status":"PENDING"})", "c-1|PRODUCTION|PENDING"},
      {R"({"id":"c-2"})", "c-2|PRODUCTION|CONFIGURED"},
      {R"({"id":"c-3","status":7})", "c-3|PRODUCTION|CONFIGURED"},
      {R"({"id":42,"status":"PENDING"})", nullptr},
      {R"([{"id":"c-4"}])", nullptr},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.reply);
    // The row still carries c-3 from the last accepted case when the refusals run, so they are
    // compared with the state just before the call and not with an empty link.
    const std::string before = ksef_columns("p-1");
    server_.enqueue_at("POST", kConnections, fakes::FakeReply::json(200, entry.reply));
    auto saved = ksef_save_connection(server(), input("p-1", "5260250274", "PRODUCTION"), now());
    if (entry.columns) {
      ASSERT_TRUE(saved) << saved.error().debug();
      // The caller gets the reply unaltered, even the status 7 that the profile column replaced
      // with CONFIGURED.
      EXPECT_EQ(*saved, nlohmann::json::parse(entry.reply));
      EXPECT_EQ(ksef_columns("p-1"), entry.columns);
    } else {
      ASSERT_FALSE(saved);
      EXPECT_EQ(saved.error().detail, "server did not return a KSeF connection id");
      EXPECT_EQ(ksef_columns("p-1"), before);
    }
  }
}

TEST_F(KsefConnections, AProfileOfNobodyFailsAfterTheServerDidItsPart) {
  add_profile("p-other", "5260250274", "u-2");
  auto saved = ksef_save_connection(server(), input("p-other"), now());
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().event, "invoice.ksef.invalid");
  EXPECT_EQ(saved.error().detail, "seller profile does not exist");
  // The connection now exists on the server although the save failed, since ownership of the
  // profile is only found out when its row is updated, after the post.
  ASSERT_EQ(ksef_.connections().size(), 1u);
  EXPECT_EQ(ksef_columns("p-other"), "NULL|TEST|NOT_CONFIGURED");

  const std::string id = ksef_.connections()[0]["id"];
  auto deleted = ksef_delete_connection(server(), *store_, id, "p-missing", now());
  ASSERT_FALSE(deleted);
  EXPECT_EQ(deleted.error().detail, "seller profile does not exist");
  // Deletion has the same order: the server's connection is gone before the missing profile is
  // reported.
  EXPECT_TRUE(ksef_.connections().empty());
}

TEST_F(KsefConnections, ListAddsTheFlagToObjectsOnly) {
  server_.enqueue_at("GET", kConnections,
                     fakes::FakeReply::json(200, R"([{"id":"c-1","localCertificateStored":true},{"name":"x"},5])"));
  // The secret belongs to c-2, so the listed c-1 must come out as false even though the server
  // claimed true. The object without an id also gets false, and the number 5 is left alone.
  ASSERT_TRUE(ksef_certificate_secret_write(*store_, "u-1", "c-2", LocalCertificateSecret("c", "k", "")));
  auto listed = ksef_list_connections(server(), *store_);
  ASSERT_TRUE(listed) << listed.error().debug();
  EXPECT_EQ(*listed, nlohmann::json::parse(R"([{"id":"c-1","localCertificateStored":false},
                                               {"name":"x","localCertificateStored":false},5])"));

  // A reply that is no array is passed on without the flag, even though c-2 does have a stored
  // secret.
  server_.enqueue_at("GET", kConnections, fakes::FakeReply::json(200, R"({"id":"c-2"})"));
  listed = ksef_list_connections(server(), *store_);
  ASSERT_TRUE(listed);
  EXPECT_EQ(*listed, nlohmann::json::parse(R"({"id":"c-2"})"));
}

TEST_F(KsefConnections, DeleteTakesTheIdAsWrittenAndRefusesOthersFirst) {
  add_profile("p-1");
  for (std::string id : {"{5f0c9a52-8b8e-4c1e-9a8e-2d6f0c2b1a77}", "urn:uuid:5f0c9a52-8b8e-4c1e-9a8e-2d6f0c2b1a77"}) {
    SCOPED_TRACE(id);
    ksef_.put_connection({{"id", id}});
    // The profile was never linked to either id, and the deletion still succeeds.
    ASSERT_TRUE(ksef_delete_connection(server(), *store_, id, "p-1", now()));
    EXPECT_EQ(server_.requests_at("DELETE", std::string(kConnections) + "/" + id).size(), 1u);
  }
  server_.clear_requests();
  // One hex digit short, 35 characters, so the identifier check stops it before a request is made.
  auto refused = ksef_delete_connection(server(), *store_, "5f0c9a52-8b8e-4c1e-9a8e-2d6f0c2b1a7", "p-1", now());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().detail, "invalid KSeF identifier");
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(KsefConnections, ASecondUnauthorisedReplyIsAnInvoiceFailure) {
  server_.accept_refresh("refresh-1", "access-2", std::nullopt);
  // The 401 stands for the repeated request too, so refreshing to access-2 does not help and the
  // failure surfaces as an invoice error.
  server_.reply_at("GET", kConnections, fakes::FakeReply::json(401, "{}"));
  auto listed = ksef_list_connections(server(), *store_);
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error().event, "invoice.ksef.server");
  EXPECT_EQ(listed.error().detail, "err_server_unauthorized");
  EXPECT_EQ(listed.error().display(), "i18n:err_invoice_operation");
}

TEST_F(KsefConnections, TheInputAsAnObjectOrAnArray) {
  // The index of a field is also its position when the input arrives as an array, so reordering
  // the fields would change what ["p","n","1","TEST"] means.
  EXPECT_EQ(save_ksef_connection_input_field("localProfileId"), 0);
  EXPECT_EQ(save_ksef_connection_input_field("displayName"), 1);
  EXPECT_EQ(save_ksef_connection_input_field("nip"), 2);
  EXPECT_EQ(save_ksef_connection_input_field("environment"), 3);
  EXPECT_EQ(save_ksef_connection_input_field("id"), std::nullopt);
  auto from_array = json::from_argument<SaveKsefConnectionInput>(nlohmann::json::parse(R"(["p","n","1","TEST"])"));
  ASSERT_TRUE(from_array);
  EXPECT_EQ(from_array->environment, "TEST");
  auto with_unknown = json::from_argument<SaveKsefConnectionInput>(
      nlohmann::json::parse(R"({"localProfileId":"p","displayName":"n","nip":"1","environment":"TEST","x":1})"));
  EXPECT_TRUE(with_unknown);
  EXPECT_FALSE(json::from_argument<SaveKsefConnectionInput>(nlohmann::json::parse(R"({"localProfileId":"p"})")));
}

}  // namespace
}  // namespace kx::ksef
